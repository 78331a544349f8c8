// Checks shared by the golden tests of the stored records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.h"

namespace testing_support {

// A record's stored text read back: the same text written again, or, where a
// required number was not finite (and so written as null), the refusal.
template <class Record>
void expect_stored_text_reads_back(const std::string& text, bool reads_back) {
  auto back = Record::from_json_text(text);
  if (reads_back) {
    EXPECT_THAT(back, IsOk());
    if (back.ok()) {
      EXPECT_EQ(back->to_json_text(), text);
    }
  } else {
    EXPECT_THAT(back, FailsContaining("invalid type: null, expected f64 at line 1 column "));
  }
}

}  // namespace testing_support
