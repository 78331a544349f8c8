// The allocation sheet of a plan as CSV: UTF-8 with a byte-order mark, a
// fixed header, 21 quoted cells per allocation, guarded against formulas.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "main/shell/shell_types.h"

namespace app {

// A file-name stem from a project code: at most 96 characters, every
// character but letters, digits, "-", "." and "_" replaced by "_", ".." runs
// collapsed, "_" and "." stripped from both ends, cut to at most 150 bytes on
// a character boundary; "project" when nothing is left.
std::string safe_project_filename(std::string_view text);

// The cell quoted, with an apostrophe before a value whose first character
// after leading white space and control characters is "=", "+", "-" or "@".
std::string csv_escape_cell(std::string_view cell);

// "{stem}_26家公司子项目拆分底稿.csv" for the plan's project code.
std::string allocation_csv_file_name(const NewProjectPlanResponse& plan);
// The whole file content (BOM, header, one line per allocation, no final
// line break).
std::string allocation_csv_content(const NewProjectPlanResponse& plan);

}  // namespace app
