/*
 * Holds the payload scan to the behaviour of the nlohmann JSON reader. Texts go through one helper
 * that compares the verdict on validity and the dates found by either route, so expected results
 * are computed, not listed. The tests aim in turn at numbers, strings and structure, and the last
 * one alters a whole payload byte by byte. A few dates are also written out, because a comparison
 * alone would pass if both routes were wrong in the same way.
 */
#include "data_agent/payload_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_agent/archive_meta.h"
#include "planner/request.h"

namespace data_agent {
namespace {

// The scan must accept exactly what the JSON reader accepts and find the
// request the reader builds: the index's dates stand for a full read.
void expect_as_the_reader(const std::string& text, const std::string& what) {
  const PayloadScan scan = scan_payload(text);
  // accept() gives the reader's verdict without building a value or throwing, so broken texts can
  // be compared like good ones.
  EXPECT_EQ(scan.valid, nlohmann::json::accept(text)) << what;
  // The dates are compared for refused texts as well, so both routes must also agree on what a
  // broken payload yields.
  EXPECT_EQ(read_archive_payload_dates(text), read_archive_payload_dates_by_reader(text)) << what;
}

std::string dated_request(const std::string& period) {
  planner::NewProjectPlanRequest r;
  r.project_name = "税务\"引号\"工程·边界";
  r.sub_projects.resize(1);
  r.sub_projects[0].name = "主体结构";
  // The number test finds this value by its text, 12345.5, and swaps it for another number.
  // Changing it here breaks that search.
  r.contract_gross_amount = 12345.5;
  r.tax_evidence.tax_period = period;
  r.tax_evidence.contract_signed_date = "2024-05-06";
  return r.serialize().dump();
}

// The request is joined as text, not as a JSON value, so a malformed one gets in unchanged. The
// plan stands before it and makes the scan pass numbers, literals, an escape and an empty object
// first.
std::string payload(const std::string& request) {
  return R"({"format":"qorv.saved-plan.v2","plan":{"rows":[1,-2.5e3,true,false,null,"中文\n"],"x":{}},"request":)" +
         request + "}";
}

TEST(PayloadScan, NumbersAtTheEdgesOfADouble) {
  const std::string digits309(309, '1');
  // Grammar alone does not settle validity, because the reader also refuses a number that
  // overflows a double. 10e307 equals 1e308 and fits, while 100e307 equals 1e309 and does not,
  // though the exponent is the same. 0.001e311 fits again, and zero fits with any exponent.
  // Numbers too small for a double, such as 1e-400, round to zero and are accepted.
  const char* const numbers[] = {
      // clang-format off
      "0", "-0", "1", "-1", "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "1e-", "1E5", "1e05", "0.0e-0",
      "1e308", "1e309", "-1e309", "10e307", "100e307", "0.001e311", "0.0000e400", "0e99999999999999999999",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "-1.7976931348623159e308",
      "9.9999999999999999e307", "1e-400", "4.9e-324", "2.4e-324", "1e-99999999999999999999",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one number, split in three literals for the width
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286"
      "416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571"
      "366959622842914819860834936475292719074168444365510704342711559699508093042880177904174",
      "1.5.3", "1e5e5", "--1", "NaN", "Infinity", "-Infinity", "0x10", "1_000",
      // clang-format on
  };
  for (const char* n : numbers) {
    // The same number is tried where the end of the text closes it, where a bracket does, and
    // inside a request that is then deserialized.
    expect_as_the_reader(n, std::string("bare ") + n);
    // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
    expect_as_the_reader(std::string("[") + n + "]", std::string("in an array ") + n);
    std::string request = dated_request("2019-03");
    // 7 is the length of 12345.5, so exactly that number is replaced.
    request.replace(request.find("12345.5"), 7, n);
    expect_as_the_reader(payload(request), std::string("in the request ") + n);
  }
  // Long digit runs, where the count of digits decides: 1 and 308 zeros is 1e308 and fits, 2 and
  // 308 zeros does not. The number with 700 zeros after the point has exponent 400 but is only
  // 1e-301.
  for (const std::string& n : {"1" + std::string(308, '0'), "2" + std::string(308, '0'), digits309,
                               "0." + std::string(700, '0') + "1e400", "-" + digits309 + "e-1"}) {
    expect_as_the_reader(n, "long " + n.substr(0, 12));
  }
}

TEST(PayloadScan, StringsEscapesAndUtf8) {
  // Many of these sit on either side of a UTF-8 limit: C2 80 is the first two-byte character and
  // C1 BF an overlong form, ED A0 80 is a surrogate, and F4 90 80 80 lies above U+10FFFF. The
  // escapes do the same for surrogate pairs, with halves missing, alone or wrongly followed. The
  // NUL is built by count, since a literal holding just that byte would convert to an empty
  // string.
  const std::string pieces[] = {
      // clang-format off
      "\xC2\x80", "\xC1\xBF", "\xDF\xBF", "\xE0\x9F\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80",
      "\xEF\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "\x80", "\xE4\xB8", "\xE4\xB8\xAD", "\xFF", "\x7F", "\x1F", std::string(1, '\0'), "\t",
      "\\u0041", "\\uD83D\\uDE00", "\\uD83D", "\\uDE00", "\\uD83Dx", "\\uD83D\\u0041", "\\u12", "\\x", "\\/",
      "\\U0041", "\\ud83d\\ude00", "\\uDBFF\\uDFFF", "\\\"", "\\\\", "\\b\\f\\n\\r\\t", "\\",
      // clang-format on
  };
  for (const std::string& piece : pieces) {
    // At every place of a 16-byte block, and at the end of the text.
    for (std::size_t at : {0, 1, 14, 15, 16, 17, 31, 40}) {
      // At 14 a four-byte piece fills bytes 14 to 17 of the string and so crosses a block
      // boundary. The 20 letters behind it give more than one further block of plain text.
      std::string text = std::string(at, 'a') + piece + std::string(20, 'b');
      expect_as_the_reader("\"" + text + "\"", "string with " + piece + " at " + std::to_string(at));
      // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
      expect_as_the_reader(std::string("\"").append(at, 'a') + piece, "unclosed at " + std::to_string(at));
      expect_as_the_reader(payload(dated_request("2019-" + text)), "period with " + piece);
    }
  }
}

TEST(PayloadScan, StructureAndTheRequestMember) {
  // Two periods, so that with a repeated request the date tells which one was used.
  const std::string r19 = dated_request("2019-03");
  const std::string r21 = dated_request("2021-07");
  const std::string p = payload(r19);
  // Positions 6, 12 and 14 are used again after the loop, so new cases belong at the end. The deep
  // case nests 100000 arrays, which would strain the stack of a scan that calls itself for each
  // bracket. The byte-order mark is tried whole, cut short and after a blank, because the reader
  // skips it only when whole and at the very start.
  const std::pair<const char*, std::string> cases[] = {
      {"plain", p},
      {"byte-order mark", "\xEF\xBB\xBF" + p},
      {"half a mark", "\xEF\xBB" + p},
      {"a mark later", " \xEF\xBB\xBF" + p},
      {"blanks around", " \t\r\n" + p + "\n\t "},
      {"form feed", "\f" + p},
      {"NUL after", p + std::string(1, '\0') + "不是 JSON"},
      {"NUL inside", p.substr(0, 20) + std::string(1, '\0') + p.substr(20)},
      {"text after", p + " x"},
      {"second value", p + p},
      {"empty", ""},
      {"blank", "   "},
      {"repeated request", R"({"request":)" + r19 + R"(,"request":)" + r21 + "}"},
      {"repeated, last unreadable", R"({"request":)" + r19 + R"(,"request":[]})"},
      {"escaped name", R"({"requ\u0065st":)" + r21 + "}"},
      {"escaped and plain", R"({"request":)" + r19 + R"(,"\u0072equest":)" + r21 + "}"},
      {"name with a blank", R"({"request ":)" + r19 + "}"},
      {"blanks around the colon", "{ \"request\" \n:\t" + r19 + " }"},
      {"request in an array", "[" + p + "]"},
      {"request only nested", R"({"plan":{"request":)" + r19 + "}}"},
      {"scalar request", R"({"request":"2019-03"})"},
      {"empty request", R"({"request":{}})"},
      {"trailing comma", R"({"request":)" + r19 + ",}"},
      {"missing colon", R"({"request" )" + r19 + "}"},
      {"unclosed", R"({"request":)" + r19},
      {"deep", R"({"plan":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"request":)" + r19 + "}"},
      {"deep and cut", R"({"plan":)" + std::string(1000, '[') + R"(,"request":)" + r19 + "}"},
      {"literals", R"({"a":[true,false,null],"request":)" + r19 + "}"},
      {"broken literals", R"({"a":[tru],"request":)" + r19 + "}"},
      {"literal glued", R"({"a":truex,"request":)" + r19 + "}"},
  };
  for (const auto& [what, text] : cases) expect_as_the_reader(text, what);
  EXPECT_EQ(read_archive_payload_dates(cases[12].second).tax_period, "2021-07");
  EXPECT_EQ(read_archive_payload_dates(cases[14].second).tax_period, "2021-07");
  // The reader takes a NUL outside a string as the end of the input, so what follows it does not
  // spoil the payload.
  EXPECT_EQ(read_archive_payload_dates(cases[6].second).tax_period, "2019-03");
}

// Every cut and every odd byte at every place of a payload: the scan and
// the reader must never part.
TEST(PayloadScan, EveryCutAndOddByteOfAPayload) {
  // Every altered text is read from its start, so the work grows with the square of this payload's
  // length; it pays to keep it short.
  const std::string p = payload(dated_request("2019-03"));
  // Besides structural characters these include a lone continuation byte, a lead byte without its
  // followers and a control character, so damage inside strings is covered too.
  const char odd[] = {'\0', '"', '\\', '}', ']', ',', ':', 'x', '0', '-', '.', '\x80', '\xED', '\x1F'};
  // The end position is included: there the cut is the whole payload and an insertion appends to
  // it.
  for (std::size_t at = 0; at <= p.size(); ++at) {
    expect_as_the_reader(p.substr(0, at), "cut at " + std::to_string(at));
    for (char c : odd) {
      std::string inserted = p;
      inserted.insert(at, 1, c);
      expect_as_the_reader(inserted, "inserted at " + std::to_string(at));
      // Replacing needs an existing byte, so the end position is left out here. Every other place
      // gets 1 cut, 14 insertions and 14 replacements.
      if (at < p.size()) {
        std::string replaced = p;
        replaced[at] = c;
        expect_as_the_reader(replaced, "replaced at " + std::to_string(at));
      }
    }
  }
}

}  // namespace
}  // namespace data_agent
