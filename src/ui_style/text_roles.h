// The text roles the pages draw in: one family and size per role, so a page
// asks for "body" or "caption" rather than a size. Sizes are the ones the
// pages have always used; a new size gets a role here first.
#pragma once

#include "ui_style/imgui_ext.h"

namespace ui_style::role {

using ext::Family;
using ext::TextRole;

// The title of the sign-in screen.
inline constexpr TextRole page_title{Family::Bold, 22.0f};
// The title of an empty state.
inline constexpr TextRole empty_title{Family::Bold, 17.0f};
// Section and card titles.
inline constexpr TextRole heading{Family::Bold, 16.0f};
// Running text, values and table cells.
inline constexpr TextRole body{Family::Proportional, 13.5f};
// Bold running text: captions of buttons and emphasised values.
inline constexpr TextRole body_bold{Family::Bold, 13.5f};
// Field labels and grid labels.
inline constexpr TextRole field{Family::Proportional, 13.0f};
// Secondary lines under a title, list details.
inline constexpr TextRole detail{Family::Proportional, 12.5f};
inline constexpr TextRole detail_bold{Family::Bold, 12.5f};
// Notes, hints and explanations.
inline constexpr TextRole small{Family::Proportional, 12.0f};
inline constexpr TextRole small_bold{Family::Bold, 12.0f};
// Chips, badges and column captions.
inline constexpr TextRole caption{Family::Proportional, 11.5f};
// The smallest print: footnotes of cards.
inline constexpr TextRole fine{Family::Proportional, 11.0f};
// Digests, paths and codes.
inline constexpr TextRole mono{Family::Mono, 12.5f};
inline constexpr TextRole mono_body{Family::Mono, 13.0f};

}  // namespace ui_style::role
