/*
 * Appends a text line per frame or event, flushed at once so another process can read it while the
 * window runs. The log owns its file from creation until its destructor closes it. A frame line
 * hashes the full draw data, so its cost grows with what was drawn.
 */
#include "main/gui/frame_log.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

namespace app {

namespace {

constexpr std::uint64_t kOffset = 1469598103934665603ull;
constexpr std::uint64_t kPrime = 1099511628211ull;

// The state in `h` carries over from call to call, so the order of bytes and of calls changes the
// result; a size of zero leaves it as it was.
void mix(std::uint64_t& h, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= kPrime;
  }
}

}  // namespace

std::uint64_t draw_data_digest(const ImDrawData& data) {
  std::uint64_t h = kOffset;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    mix(h, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(h, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // Fields go in one by one: the whole command also holds a callback pointer and may hold
      // padding bytes.
      mix(h, &cmd.ClipRect, sizeof cmd.ClipRect);
      mix(h, &cmd.TextureId, sizeof cmd.TextureId);
      mix(h, &cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  return h;
}

std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::unique_ptr<FrameLog> FrameLog::from_environment() {
  const char* path = std::getenv("QORV_FRAME_LOG");
  // An empty value counts as unset.
  if (!path || !*path) return nullptr;
  std::FILE* file = std::fopen(path, "ae");
  if (!file) return nullptr;
  return std::make_unique<FrameLog>(file);
}

FrameLog::~FrameLog() { std::fclose(file_); }

void FrameLog::frame(const ImDrawData& data, const FrameFacts& facts) {
  std::fprintf(file_,
               "frame t=%" PRId64 " digest=%016" PRIx64
               " held=%d stand_in=%d signed_in=%d loading=%d page=%d agent=%zu jobs=%d draw_ms=%.2f render_ms=%.2f"
               " font_held=%d unsettled=%d text=%d plans=%zu\n",
               steady_ns(), draw_data_digest(data), facts.held, facts.stand_in_sizes, facts.signed_in,
               facts.data_loading, facts.page, facts.agent_messages, facts.jobs_running, facts.draw_ms, facts.render_ms,
               facts.held_for_fonts, facts.layout_unsettled, facts.text_chars, facts.saved_plans);
  std::fflush(file_);
}

void FrameLog::event(std::string_view what, std::string_view detail) {
  // The views need not end in a null byte, so a precision bounds each one.
  std::fprintf(file_, "%.*s t=%" PRId64 " %.*s\n", static_cast<int>(what.size()), what.data(), steady_ns(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(file_);
}

}  // namespace app
