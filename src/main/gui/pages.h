// The page dispatch: which function draws the body of each page. One line
// per page in pages.cpp, so this is where to look for any page's code.
#pragma once

#include "main/shell/app_state.h"

namespace app {

// Draws a page's body `page_width` wide inside the page's scroll area.
using PageBody = void (*)(QorvTaxPlannerApp& app, float page_width);

// The body of `page`, or null while the page has none.
PageBody page_body(NavPage page);

}  // namespace app
