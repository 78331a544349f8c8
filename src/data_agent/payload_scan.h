// A single pass over a stored payload that accepts exactly the texts the
// JSON reader accepts and finds the top-level member "request", without
// building any value: the archive index reads tens of thousands of payloads
// of tens of kilobytes, most of which is a plan the index never looks at.
// Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace data_agent {

struct PayloadScan {
  // The JSON reader would read the whole text (a leading byte-order mark,
  // surrounding blanks and anything after a NUL byte that ends the value
  // included, as it does).
  bool valid = false;
  // The text of the value of the last top-level member "request" (its name
  // compared after unescaping) when the text is a valid object holding one.
  std::optional<std::string_view> request;
};

PayloadScan scan_payload(std::string_view text);

}  // namespace data_agent
