// The sign-in screen (create the account, sign in, or no way in while the
// account file is refused), the theme picker it shares with the settings
// page, and the body of the password window. UI thread, inside a frame.
#pragma once

#include "main/gui/frame_draw.h"
#include "main/shell/app_state.h"

namespace app {

// Draws the whole window as the sign-in screen for this frame.
void render_auth_screen(QorvTaxPlannerApp& app, GuiContext& gui, FrameDecision& decision);

// The theme row: "外观" and the three options; a new choice is saved and
// applied at once (the design system is re-applied when the palette flips).
void render_theme_picker(QorvTaxPlannerApp& app, FrameDecision& decision);

// The body of the window "修改本机登录密码"; true when the window is to close.
bool render_password_change(QorvTaxPlannerApp& app);

// Applies a frame decision's palette flip to the toolkit style.
void apply_theme_change(const FrameDecision& decision);

}  // namespace app
