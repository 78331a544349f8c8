// For the static checks only (tools/dev.sh lint forces it in before each
// file). Debian's clang 14 lacks the built-in that the standard library's
// <source_location> is written for, so there the header declares nothing and
// every file that uses std::source_location fails to compile: clang-tidy
// would check none of them. This stand-in has the same interface (constexpr:
// clang 14 refuses a consteval one in a default argument); a compiler
// with the built-in skips it and uses the real header.
#pragma once

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location out;
    out.file_ = file;
    out.function_ = function;
    out.line_ = line;
    out.column_ = column;
    return out;
  }
  constexpr source_location() noexcept = default;
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
}  // namespace std
#endif
