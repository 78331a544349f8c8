#include "ui_style/areas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ui_style::ext {

// [SECTION] Collapsible sections

namespace {

// One storage per toolkit context, dropped when the context shuts down, so
// test contexts never see each other's sections.
std::map<ImGuiContext*, ImGuiStorage>& section_storages() {
  static auto* storages = new std::map<ImGuiContext*, ImGuiStorage>();
  return *storages;
}

ImGuiStorage& section_storage() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& storages = section_storages();
  auto it = storages.find(ctx);
  if (it == storages.end()) {
    // Built in place: copying an empty ImVector hands memcpy a null pointer.
    it = storages.try_emplace(ctx).first;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* gone, ImGuiContextHook*) { section_storages().erase(gone); };
    ImGui::AddContextHook(ctx, &hook);
  }
  return it->second;
}

ImGuiID section_key(std::string_view key) { return ImHashStr(key.data(), key.size()); }
ImGuiID offset_key(std::string_view key) { return ImHashStr(key.data(), key.size(), 0x5EC7u); }

}  // namespace

bool section_open(std::string_view key) { return section_storage().GetBool(section_key(key), false); }

void set_section_open(std::string_view key, bool open) { section_storage().SetBool(section_key(key), open); }

float section_offset(std::string_view key) { return section_storage().GetFloat(offset_key(key), 0.0f); }

bool collapsing_section(std::string_view key, std::string_view title, Color colour, Family family, float size) {
  FontScope font(family, size);
  note_text(title);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float width = std::max(available_width(), 40.0f);
  const float arrow = ImGui::GetFontSize();
  const float text_w = width - arrow - st.FramePadding.x * 2.0f - 6.0f;
  const auto lines = wrap_lines(title, ImGui::GetFont(), ImGui::GetFontSize(), std::max(text_w, 20.0f));
  const float line_h = ImGui::GetTextLineHeight();
  const float text_h = line_h * static_cast<float>(lines.size());
  const ImVec2 item(std::floor(width), std::ceil(std::max(text_h + st.FramePadding.y * 2.0f, 28.0f)));
  const ImVec2 pos = place(item);
  ImGui::PushID(key.data(), key.data() + key.size());
  const bool clicked = ImGui::InvisibleButton("##section", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  section_storage().SetFloat(offset_key(key), pos.y - window->Pos.y + window->Scroll.y);
  bool open = section_open(key);
  if (clicked && !disabled()) {
    open = !open;
    set_section_open(key, open);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + item.x, pos.y + item.y);
  dl->AddRectFilled(pos, max, to_u32(shade(hovered ? HOVER_FILL : INSET_FILL)), st.FrameRounding);
  dl->AddRect(pos, max, to_u32(shade(FRAME_STROKE)), st.FrameRounding, 0, 1.0f);
  const float top = pos.y + std::floor((item.y - text_h) * 0.5f);
  ImGui::RenderArrow(dl, ImVec2(pos.x + st.FramePadding.x, top + (line_h - arrow) * 0.5f + arrow * 0.1f),
                     to_u32(colour), open ? ImGuiDir_Down : ImGuiDir_Right, 0.8f);
  const float x = pos.x + st.FramePadding.x + arrow + 6.0f;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, top + line_h * static_cast<float>(n)),
                to_u32(colour), title.data() + lines[n].begin, title.data() + lines[n].end);
  }
  record(WidgetKind::Button, title, pos, max, true, open);
  return open;
}

// [SECTION] Scroll areas

namespace {

struct OpenArea {
  ImGuiID height_key = 0;
  float last_height = 0.0f;
  ImVec2 inner{};
  // Out of sight the child skips its items, so its content cannot be measured.
  bool measurable = false;
};
std::vector<OpenArea> g_areas;

}  // namespace

void begin_scroll_area(const char* id, float max_height, bool fixed_height) {
  ImGui::PushID(id);
  OpenArea area;
  area.height_key = ImGui::GetID("##content_height");
  area.last_height = ImGui::GetStateStorage()->GetFloat(area.height_key, max_height);
  const float width = std::max(available_width(), 1.0f);
  const float height = fixed_height ? max_height : std::clamp(area.last_height, 1.0f, max_height);
  const ImVec2 pos = place(ImVec2(width, height));
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool visible = ImGui::BeginChild("##scroll_area", ImVec2(width, height), false, ImGuiWindowFlags_NoBackground);
  area.measurable = visible && !ImGui::GetCurrentWindow()->SkipItems;
  area.inner = ImGui::GetCursorScreenPos();
  // Leaves room for the scroll bar once the content is taller than the area.
  const bool scrolls = area.last_height > height + 0.5f;
  const float inner_w = std::max(width - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f), 1.0f);
  g_areas.push_back(area);
  begin_region(Flow::Column, inner_w);
}

void end_scroll_area(bool stick_to_bottom) {
  const ImRect r = end_region();
  const OpenArea area = g_areas.back();
  g_areas.pop_back();
  const float h = std::max(r.Max.y - area.inner.y, 1.0f);
  if (area.measurable && stick_to_bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) {
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (area.measurable && std::fabs(h - area.last_height) > 0.5f) {
    ImGui::GetStateStorage()->SetFloat(area.height_key, h);
    request_relayout();
  }
  ImGui::PopID();
}

}  // namespace ui_style::ext
