#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai/advisor.h"
#include "ai/planning_review.h"
#include "data_agent/agent.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_draw.h"
#include "main/gui/window.h"
#include "main/shell/ai_figures.h"
#include "support/gui_harness.h"
#include "support/page_fixture.h"
#include "support/wait_until.h"
#include "ui_style/palette.h"

namespace app::testing {
namespace {

using ui_style::ext::Family;

// Text at sizes other than the baked ones used to be scaled from a
// neighbour whose advances were snapped to whole pixels at its own size, so
// letters ran unevenly ("ad min") and small Chinese text was soft.
TEST(FontSizes, EverySizeInUseAdvancesLikeAFontBakedAtThatSize) {
  FontManager& fonts = GuiHarness::manager();
  ImFontAtlas full;
  const FontBuild built = fonts.build(full, FontSet::Full);
  ASSERT_TRUE(built.installed);

  const std::u32string latin = U"admin SQLite |v2.3.0";
  const std::u32string chinese = U"主数据已备份并重置，合同";
  for (Family family : {Family::Proportional, Family::Bold, Family::Mono}) {
    for (float size : baked_sizes(family, FontSet::Full)) {
      ImFontAtlas reference;
      ImFontGlyphRangesBuilder glyphs;
      for (char32_t c : latin + chinese) glyphs.AddChar(static_cast<ImWchar>(c));
      ImVector<ImWchar> ranges;
      glyphs.BuildRanges(&ranges);
      ImFont* exact = fonts.add_plain(reference, family, size, ranges.Data);
      ASSERT_NE(exact, nullptr);
      ASSERT_TRUE(reference.Build());

      ImFont* drawn = ui_style::ext::best_baked(built.families[static_cast<int>(family)], size);
      ASSERT_NE(drawn, nullptr);
      const float scale = size / drawn->FontSize;
      for (char32_t c : latin + chinese) {
        const float got = drawn->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        const float want = exact->GetCharAdvance(static_cast<ImWchar>(c));
        EXPECT_NEAR(got, want, 0.5f) << "family " << static_cast<int>(family) << " size " << size << " U+" << std::hex
                                     << static_cast<unsigned>(c);
      }
    }
  }
}

// [SECTION] Every character drawn

// Characters beyond U+FFFF decode to U+FFFD in the toolkit: their glyph is
// the one baked at their stand-in.
const ImFontGlyph* glyph_for(const ImFont* font, char32_t c, const std::vector<ui_style::ext::StandIn>& stand_ins) {
  if (c < 0x10000) return font->FindGlyphNoFallback(static_cast<ImWchar>(c));
  for (const ui_style::ext::StandIn& s : stand_ins) {
    if (s.character == c) return font->FindGlyphNoFallback(s.stand_in);
  }
  return nullptr;
}

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X ", static_cast<unsigned>(c));
  return buf;
}

// The built-in advisor answer ended with "💡", which no face had and the
// toolkit cannot even decode: it showed as a box. Every character of the
// program's own texts, those of the built-in answers included, has a glyph
// of its own in every font baked.
TEST(FixedTexts, EveryCharacterHasAGlyphInEveryBakedFont) {
  const std::vector<char32_t> chars = fixed_text_characters();
  ASSERT_TRUE(std::binary_search(chars.begin(), chars.end(), U'\U0001F4A1')) << "the scan stops at U+FFFF";
  ASSERT_TRUE(std::binary_search(chars.begin(), chars.end(), U'筹'));
  FontManager& fonts = GuiHarness::manager();
  for (FontSet set : {FontSet::Startup, FontSet::Full}) {
    ImFontAtlas atlas;
    const FontBuild built = fonts.build(atlas, set);
    ASSERT_TRUE(built.installed);
    for (Family family : {Family::Proportional, Family::Bold, Family::Mono}) {
      for (const auto& [size, font] : built.families[static_cast<int>(family)].baked) {
        std::string missing;
        for (char32_t c : chars) {
          const ImFontGlyph* g = glyph_for(font, c, built.stand_ins);
          if (!g || (c > 0x20 && !g->Visible && c != 0x3000 && c != 0xA0 && !(c >= 0x2000 && c <= 0x200F))) {
            missing += hex(c);
          }
        }
        EXPECT_EQ(missing, "") << "family " << static_cast<int>(family) << " size " << size;
      }
    }
  }
}

TEST(FixedTexts, TheBuiltInAnswersDrawEveryCharacter) {
  PageFixture fixture;
  QorvTaxPlannerApp& app = fixture.signed_in();
  use_feasible_plan(app);
  ASSERT_TRUE(app.current_plan && app.optimization_report);
  const NewProjectPlanResponse& plan = *app.current_plan;
  const AlgorithmicOptimizationReport& report = *app.optimization_report;

  std::vector<std::string> texts;
  const auto [answer, engine] = ai::ask_ai_tax_advisor_with_failover({}, plan, report, app.ai_question);
  ASSERT_NE(answer.find("\U0001F4A1"), std::string::npos);
  texts.push_back(answer);
  texts.push_back(engine);
  const ai::AiPlanningReviewResult review = ai::local_planning_review(plan, report);
  texts.push_back(review.executive_summary);
  texts.push_back(review.reasoning_text);
  for (const std::string& why : review.why_recommended) texts.push_back(why);
  for (const ai::AiFinding& f : review.findings) texts.insert(texts.end(), {f.category, f.title, f.detail});
  for (const ai::AiActionableAdjustment& a : review.actionable_adjustments) {
    texts.insert(texts.end(), {a.title, a.detail});
  }
  AgentSystemSnapshot snapshot;
  snapshot.entities = app.entities;
  snapshot.existing_projects = app.existing_projects;
  snapshot.active_plan = plan;
  snapshot.optimization_report = report;
  for (const AgentTemplate& t : kAgentQuickTemplates) {
    const AgentTurnReply reply = data_agent::run_data_agent_turn(snapshot, {}, t.question);
    texts.push_back(reply.content);
    texts.push_back(reply.data_card.value_or(""));
    texts.push_back(reply.source_model);
    for (const AgentCitation& c : reply.citations) texts.push_back(c.label);
  }

  GuiHarness gui;
  const ImFont* body = ui_style::ext::font_for(Family::Proportional, 13.5f);
  ASSERT_NE(body, nullptr);
  for (const std::string& text : texts) {
    // As the widgets draw it: with the stand-ins in place, every character
    // its own glyph, none the toolkit's replacement.
    const std::string shown = ui_style::ext::with_stand_ins(text);
    std::string missing;
    for (const char* p = shown.data(); p < shown.data() + shown.size();) {
      unsigned int c = 0;
      p += std::max(ImTextCharFromUtf8(&c, p, shown.data() + shown.size()), 1);
      if (c >= 0x20 && (c == 0xFFFD || !body->FindGlyphNoFallback(static_cast<ImWchar>(c)))) missing += hex(c);
    }
    EXPECT_EQ(missing, "") << text;
  }

  // The widgets draw the bulb with its own glyph.
  const ImFontGlyph* bulb = glyph_for(body, U'\U0001F4A1', ui_style::ext::stand_ins());
  ASSERT_NE(bulb, nullptr);
  gui.in_window(600.0f,
                [] { ui_style::ext::text("\U0001F4A1 提示", ui_style::TEXT_MAIN, Family::Proportional, 13.5f); });
  bool drawn = false;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) drawn |= v.uv.x == bulb->U0 && v.uv.y == bulb->V0;
  }
  EXPECT_TRUE(drawn);
  EXPECT_NE(gui.find(WidgetKind::Label, "\U0001F4A1 提示"), nullptr) << "the recorded text keeps the real character";
}

TEST(FontSizes, AnExactBakeWinsOverAScaledNeighbour) {
  ImFontAtlas atlas;
  ImFont* a = atlas.AddFontDefault();
  ImFont* b = atlas.AddFontDefault();
  ImFont* c = atlas.AddFontDefault();
  const ui_style::ext::FamilyFonts fonts{{{12.0f, a}, {12.5f, b}, {13.5f, c}}, {}};
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 12.5f), b);
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 12.0f), a);
  // Between baked sizes: the smallest not below 95 %.
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 13.0f), b);
  EXPECT_EQ(ui_style::ext::best_baked(fonts, 20.0f), c);
  EXPECT_EQ(ui_style::ext::best_baked(ui_style::ext::FamilyFonts{}, 12.0f), nullptr);
}

// The window's first atlas holds the sign-in screen's sizes only; a page
// drawing another size used to get a scaled neighbour for good. Now the
// size is heard of, drawn with the neighbour for that frame (which the
// window does not show) and baked at its own size by the next build.
TEST(FontSizes, ASizeFirstDrawnIsBakedAtItsOwnSize) {
  FontManager fonts(locate_font_files());
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.install(atlas, FontSet::SignIn));
  std::vector<std::pair<Family, float>> heard;
  ui_style::ext::set_size_sink([&](Family family, float size) {
    heard.push_back({family, size});
    fonts.note_size(family, size);
  });
  WindowFonts window(fonts, nullptr);
  struct Row {
    Family family;
    float asked, baked_at;
  } rows[] = {
      {Family::Bold, 15.0f, 15.0f},
      {Family::Proportional, 15.8f, 16.0f},  // between sizes: the one best_baked's rule picks
      {Family::Mono, 12.5f, 12.5f},
  };
  for (const Row& r : rows) {
    heard.clear();
    ImFont* stand_in = ui_style::ext::font_for(r.family, r.asked);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_NE(stand_in->FontSize, r.baked_at);
    ASSERT_EQ(heard.size(), 1u) << r.asked;
    EXPECT_EQ(heard[0].first, r.family);
    EXPECT_EQ(heard[0].second, r.baked_at);
  }
  EXPECT_TRUE(window.hold_frame(false)) << "a frame drawn with a stand-in size is not shown";
  // Sizes of the sign-in screen are heard of by no one.
  heard.clear();
  for (float size : baked_sizes(Family::Proportional, FontSet::SignIn))
    ui_style::ext::font_for(Family::Proportional, size);
  for (float size : baked_sizes(Family::Bold, FontSet::SignIn)) ui_style::ext::font_for(Family::Bold, size);
  EXPECT_TRUE(heard.empty());

  ASSERT_TRUE(fonts.has_pending());
  ASSERT_TRUE(fonts.rebuild_if_needed(atlas));
  EXPECT_FALSE(fonts.has_pending());
  heard.clear();
  for (const Row& r : rows) EXPECT_EQ(ui_style::ext::font_for(r.family, r.asked)->FontSize, r.baked_at) << r.asked;
  for (float size : baked_sizes(Family::Bold, FontSet::SignIn)) {
    EXPECT_EQ(ui_style::ext::font_for(Family::Bold, size)->FontSize, size) << "sizes baked before stay";
  }
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(window.hold_frame(false));
  ui_style::ext::set_size_sink(nullptr);
  GuiHarness::manager().install(GuiHarness::atlas());
}

// The sign-in screen drew its title at a size the window's first atlas
// lacked, so the first frame waited for a second build before it showed.
// Every size it draws, in every account state, palette and window size, is
// in that atlas.
TEST(FontSizes, TheSignInScreenDrawsOnlyTheSizesOfTheFirstAtlas) {
  GuiHarness::atlas();  // built first: it registers its own fonts
  FontManager fonts(locate_font_files());
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.install(atlas, FontSet::SignIn));
  std::set<std::pair<Family, float>> heard;
  ui_style::ext::set_size_sink([&](Family family, float size) { heard.insert({family, size}); });
  struct Case {
    AccountState state;
    const char* message;
  } cases[] = {
      {AccountState::NeedsSetup, ""},
      {AccountState::NeedsSetup, "两次输入的密码不一致"},
      {AccountState::Locked, ""},
      {AccountState::Locked, "密码错误，还可尝试 4 次"},
      {AccountState::Unavailable, "认证文件权限过宽"},
  };
  for (const Case& c : cases) {
    for (bool light : {true, false}) {
      for (ImVec2 display : {ImVec2(1360, 840), ImVec2(980, 680)}) {
        Harness h;
        h.account->state = c.state;
        h.account->message = c.message;
        h.app().choose_theme(light ? ThemeChoice::Light : ThemeChoice::Dark);
        GuiHarness g(display);
        GuiContext ctx;
        // Hovering every part of the card as well.
        for (int i = 0; i < 8; ++i) {
          ImGui::GetIO().MousePos = ImVec2(display.x * 0.5f, display.y * (0.1f + 0.1f * static_cast<float>(i)));
          g.frame([&] { draw_app_frame(h.app(), ctx, {}); });
        }
        for (const auto& [family, size] : heard) {
          ADD_FAILURE() << "family " << static_cast<int>(family) << " size " << size << " state "
                        << static_cast<int>(c.state) << (light ? " light" : " dark");
        }
        heard.clear();
      }
    }
  }
  ui_style::ext::set_size_sink(nullptr);
  ui_style::ACTIVE_LIGHT = false;
  GuiHarness::manager().install(GuiHarness::atlas());
}

// Sizes used to be baked only once a page had drawn them, and the window
// held that page's frames meanwhile (a third of a second on a first visit).
// The window's first build bakes the whole set while the user signs in;
// only characters noted later start another.
TEST(FontSizes, TheFirstBuildBakesEverySizeOfTheFullSet) {
  FontManager fonts(locate_font_files());
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.install(atlas, FontSet::SignIn));
  std::atomic<int> done{0};
  const auto wake = [&] { ++done; };
  ASSERT_TRUE(fonts.start_next_build(wake));
  EXPECT_FALSE(fonts.start_next_build(wake)) << "one build at a time";
  ASSERT_TRUE(testing_support::wait_until([&] { return done > 0; }, "the full set's build"));
  ASSERT_NE(fonts.take_finished_build(), nullptr);
  EXPECT_EQ(fonts.installed_set(), FontSet::Full);
  EXPECT_FALSE(fonts.start_next_build(wake)) << "nothing is left to bake";
  fonts.note_text("\u4E28");  // a character outside every baked range
  ASSERT_TRUE(fonts.start_next_build(wake));
  ASSERT_TRUE(testing_support::wait_until([&] { return done > 1; }, "the build of the noted character"));
  ASSERT_NE(fonts.take_finished_build(), nullptr);
  EXPECT_EQ(fonts.installed_set(), FontSet::Full) << "the sizes stay baked";
  EXPECT_TRUE(fonts.contains(0x4E28));
  GuiHarness::manager().install(GuiHarness::atlas());
}

// A build on its own thread counted its allocations in the context the
// frames were using, a plain int both threads wrote.
TEST(FontSizes, ABackgroundBuildLeavesTheLiveContextsAllocationCountAlone) {
  GuiHarness gui;
  std::atomic<bool> release{false}, building{false}, finished{false};
  FontManager fonts(locate_font_files(), [&] {
    building = true;
    EXPECT_TRUE(testing_support::wait_until([&] { return release.load(); }, "the test to release the build"));
  });
  fonts.start_full_build([&] { finished = true; });
  ASSERT_TRUE(testing_support::wait_until([&] { return building.load(); }, "the build to start"));
  const int before = ImGui::GetIO().MetricsActiveAllocations;
  release = true;
  ASSERT_TRUE(testing_support::wait_until([&] { return finished.load(); }, "the build to finish"));
  EXPECT_EQ(ImGui::GetIO().MetricsActiveAllocations, before);
  // Taken on this thread, the atlas is counted like one made here.
  FontManager::AtlasPtr atlas = fonts.take_finished_build();
  ASSERT_NE(atlas, nullptr);
  EXPECT_GT(ImGui::GetIO().MetricsActiveAllocations, before);
  GuiHarness::manager().install(GuiHarness::atlas());
}

TEST(FontSizes, BackgroundBuildIsAdoptedOnlyWhenTaken) {
  FontManager fonts(locate_font_files());
  ImFontAtlas startup;
  ASSERT_TRUE(fonts.install(startup, FontSet::Startup));
  EXPECT_EQ(fonts.installed_set(), FontSet::Startup);
  std::atomic<bool> finished{false};
  fonts.start_full_build([&] { finished = true; });
  EXPECT_TRUE(fonts.building());
  // A second request while one runs changes nothing.
  fonts.start_full_build();
  ASSERT_TRUE(testing_support::wait_until([&] { return finished.load(); }, "the background build"));
  FontManager::AtlasPtr next = fonts.take_finished_build();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(fonts.building());
  EXPECT_EQ(fonts.installed_set(), FontSet::Full);
  EXPECT_EQ(fonts.take_finished_build(), nullptr);
  // The harness's fonts are the shared ones again for the other tests.
  GuiHarness::manager().install(GuiHarness::atlas());
}

}  // namespace
}  // namespace app::testing
