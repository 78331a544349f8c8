/*
 * Follows a release manifest from its JSON text to the download chosen from it. Parsing yields
 * releases whose asset addresses are already resolved against the manifest's own address; the
 * greatest version is then picked, an asset is matched to the target, and its published digest is
 * split into algorithm and hex. Paging through `Link` headers is tested separately. Most tests are
 * tables that print the row's label or input on failure.
 */
#include "updater/release_source.h"

#include <gtest/gtest.h>

#include "updater/digest.h"

namespace updater {
namespace {

constexpr const char kBase[] = "https://h/x/m.json";

// There are two grades of bad input. A wrong type, a missing required key, a duplicate key or
// broken JSON fails the whole manifest, while a version that is text but badly formed drops only
// its own release. In the "bad version skipped" row `v2.4.0` and `2.4` are dropped and `2.5.0`
// remains, giving 1. Unknown keys are ignored, and the schema must be the integer 1, so even `1.0`
// fails.
TEST(ManifestParseTest, ValidReleasesOrWholeManifestFails) {
  struct Case {
    const char* label;
    const char* body;
    int valid_releases;  // -1: the manifest fails
  } cases[] = {
      {"minimal", R"({"schema":1})", 0},
      {"empty releases", R"({"schema":1,"releases":[]})", 0},
      {"one release", R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":"a","url":"u"}]}]})", 1},
      {"unknown keys ignored",
       R"({"schema":1,"x":{},"releases":[{"version":"2.4.0","y":1,"assets":[{"name":"a","url":"u","z":2}]}]})", 1},
      {"bad version skipped", R"({"schema":1,"releases":[{"version":"v2.4.0"},{"version":"2.4"},{"version":"2.5.0"}]})",
       1},
      {"schema 2", R"({"schema":2,"releases":[]})", -1},
      {"schema float", R"({"schema":1.0})", -1},
      {"schema text", R"({"schema":"1"})", -1},
      {"schema negative", R"({"schema":-1})", -1},
      {"schema missing", R"({"releases":[]})", -1},
      {"duplicate top key", R"({"schema":1,"schema":1})", -1},
      {"duplicate release key", R"({"schema":1,"releases":[{"version":"2.4.0","version":"2.5.0"}]})", -1},
      {"duplicate asset key",
       R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":"a","name":"b","url":"u"}]}]})", -1},
      {"version missing", R"({"schema":1,"releases":[{"date":"2026-01-01"}]})", -1},
      {"version number", R"({"schema":1,"releases":[{"version":240}]})", -1},
      {"asset url missing", R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":"a"}]}]})", -1},
      {"digest not text",
       R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":"a","url":"u","digest":5}]}]})", -1},
      {"date not text", R"({"schema":1,"releases":[{"version":"2.4.0","date":5}]})", -1},
      {"releases not array", R"({"schema":1,"releases":{}})", -1},
      {"trailing text", R"({"schema":1} x)", -1},
      {"not an object", R"([1])", -1},
      {"invalid UTF-8", "{\"schema\":1,\"releases\":[{\"version\":\"2.4.0\",\"notes\":\"\xc3\"}]}", -1},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.body, kBase);
    // Only the failure is checked, not its wording, so the parser's messages can change freely.
    if (c.valid_releases < 0) {
      EXPECT_FALSE(r.ok()) << c.label;
    } else {
      ASSERT_TRUE(r.ok()) << c.label << ": " << r.error.description;
      EXPECT_EQ(static_cast<int>(r.value->size()), c.valid_releases) << c.label;
    }
  }
}

// Versions are compared by number: 10 is greater than 9 and 4, though as text `2.10.0` would sort
// before `2.4.0`. The indexes below also rely on releases keeping the manifest's order.
TEST(ManifestParseTest, LatestIsGreatestVersionAndAssetsAreResolved) {
  auto r = parse_manifest(R"({"schema":1,"releases":[
      {"version":"2.4.0","date":"d1","assets":[{"name":"a","url":"a/b.zip","digest":"sha256:00"}]},
      {"version":"2.10.0","assets":[{"name":"b","url":"https://h/dl/b.zip"}]},
      {"version":"2.9.0-rc.1"}]})",
                          kBase);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r.value)[0].assets[0].url, "https://h/x/a/b.zip");
  EXPECT_EQ((*r.value)[0].assets[0].digest, "sha256:00");
  EXPECT_EQ((*r.value)[0].date, "d1");
  // A missing date becomes an empty string and not an error.
  EXPECT_EQ((*r.value)[1].date, "");
  EXPECT_EQ((*r.value)[1].assets[0].url, "https://h/dl/b.zip");
  EXPECT_EQ(latest_release(*r.value)->version, "2.10.0");
  // An empty list has no latest release, so callers must test the result before using it.
  EXPECT_FALSE(latest_release({}).has_value());
}

// Fault: an asset address on a host of its own failed the whole manifest, so
// every release in it was lost.
TEST(ManifestParseTest, AssetAddressIsAbsoluteOnlyWithALowerCaseHttpScheme) {
  constexpr const char kManifest[] = "https://m.example/dir/manifest.json";
  struct Case {
    const char* url;
    const char* resolved;
  } cases[] = {
      {"b.zip", "https://m.example/dir/b.zip"},
      {"a/b.zip", "https://m.example/dir/a/b.zip"},
      {"b.zip?sig=a/b:c", "https://m.example/dir/b.zip?sig=a/b:c"},
      {"/abs/b.zip", "https://m.example/dir//abs/b.zip"},
      {"//host/b.zip", "https://m.example/dir///host/b.zip"},
      {"HTTPS://dl.example/b.zip", "https://m.example/dir/HTTPS://dl.example/b.zip"},
      {"Http://dl.example/b.zip", "https://m.example/dir/Http://dl.example/b.zip"},
      {" https://dl.example/b.zip", "https://m.example/dir/ https://dl.example/b.zip"},
      {"v2.4.0:b.zip", "https://m.example/dir/v2.4.0:b.zip"},
      {"ftp://dl.example/b.zip", "https://m.example/dir/ftp://dl.example/b.zip"},
      {"https://dl.example/v2.4.0/b.zip", "https://dl.example/v2.4.0/b.zip"},
      {"https://m.example:8443/b.zip", "https://m.example:8443/b.zip"},
      // Kept as written; the download refuses plain http to a host that is not loopback.
      {"http://dl.example/b.zip", "http://dl.example/b.zip"},
  };
  for (const Case& c : cases) {
    // The address is pasted into the JSON without escaping, so a new row must not contain quotes
    // or backslashes.
    const std::string body =
        std::string(R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":"a","url":")") + c.url +
        R"("}]}]})";
    auto r = parse_manifest(body, kManifest);
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error.description;
    EXPECT_EQ((*r.value)[0].assets[0].url, c.resolved) << c.url;
  }
}

TEST(ManifestParseTest, AssetsOnOtherHostsLeaveEveryReleaseReadable) {
  // Three forms of address that point away from the manifest's host: plain http, https and one
  // without a scheme. None may cost the manifest a release, and the third is simply appended to
  // the folder, which gives three slashes in a row.
  auto r = parse_manifest(R"({"schema":1,"releases":[
      {"version":"2.4.0","assets":[{"name":"a","url":"http://dl.example/a.zip"}]},
      {"version":"2.5.0","assets":[{"name":"b","url":"https://cdn.example/b.zip","digest":"sha256:00"}]},
      {"version":"2.6.0","assets":[{"name":"c","url":"//cdn.example/c.zip"}]}]})",
                          kBase);
  ASSERT_TRUE(r.ok()) << r.error.description;
  ASSERT_EQ(r.value->size(), 3u);
  EXPECT_EQ((*r.value)[0].assets[0].url, "http://dl.example/a.zip");
  EXPECT_EQ((*r.value)[1].assets[0].url, "https://cdn.example/b.zip");
  EXPECT_EQ((*r.value)[1].assets[0].digest, "sha256:00");
  EXPECT_EQ((*r.value)[2].assets[0].url, "https://h/x///cdn.example/c.zip");
  EXPECT_EQ(latest_release(*r.value)->version, "2.6.0");
}

TEST(ManifestParseTest, ReleaseNotesAreKeptAsTheBody) {
  // Fault: the manifest's notes were read and dropped, so the release had no body.
  auto r = parse_manifest(R"({"schema":1,"releases":[
      {"version":"2.4.0","notes":"  修复说明 \n"},
      {"version":"2.5.0"}]})",
                          kBase);
  ASSERT_TRUE(r.ok()) << r.error.description;
  // Notes keep their outer blanks and newline. The `\n` inside the raw string is a JSON escape,
  // which the parser turns into a real newline.
  EXPECT_EQ((*r.value)[0].body, "  修复说明 \n");
  // Missing notes give `nullopt`, unlike a missing date, so no notes and empty notes remain
  // distinct.
  EXPECT_FALSE((*r.value)[1].body.has_value());
}

TEST(ResolveReferenceTest, KeepsSchemeAndAuthority) {
  struct Case {
    const char* base;
    const char* ref;
    const char* expected;
  } cases[] = {
      {"https://h/x/m.json", "a/b.zip", "https://h/x/a/b.zip"},
      {"https://h", "a.zip", "https://h/a.zip"},
      {"https://h:8443?v=/q/", "a.zip", "https://h:8443/a.zip"},
      {"https://h/x/m.json?v=a/b", "a.zip", "https://h/x/a.zip"},
      {"https://h/x/m.json", "/top.zip", "https://h/top.zip"},
      {"http://127.0.0.1:9/m.json", "https://cdn/a.zip", "https://cdn/a.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_reference(c.base, c.ref), c.expected) << c.base << " + " << c.ref;
}

// A name holding the full target wins even when a looser match is listed first. Failing that, the
// first name with both architecture and system is taken, whatever their order in it or its suffix,
// so the `.tar` wins in the third row. In the fourth row each name has only one of the two, so
// nothing is chosen.
TEST(ChooseAssetTest, FullTargetThenArchitectureAndOs) {
  auto names = [](const std::vector<std::string>& n) {
    std::vector<ReleaseAsset> out;
    for (const auto& s : n) out.push_back({s, "u/" + s, std::nullopt});
    return out;
  };
  const std::string target = "x86_64-unknown-linux-gnu";
  struct Case {
    std::vector<std::string> assets;
    std::optional<std::string> chosen;
  } cases[] = {
      {{"app-aarch64-apple-darwin.zip", "app-x86_64-unknown-linux-gnu.zip"}, "app-x86_64-unknown-linux-gnu.zip"},
      {{"app-x86_64-linux.zip", "app-x86_64-unknown-linux-gnu.zip"}, "app-x86_64-unknown-linux-gnu.zip"},
      {{"app-linux-x86_64.tar", "app-x86_64-linux.zip"}, "app-linux-x86_64.tar"},
      {{"app-aarch64-linux.zip", "app-x86_64-windows.zip"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto a = choose_asset(names(c.assets), target, "linux");
    // Turns the asset into its name or `nullopt`, so a missing choice can be compared with the
    // table directly.
    EXPECT_EQ(a ? std::optional<std::string>(a->name) : std::nullopt, c.chosen);
  }
}

// The link is found by its relation and not by its place: `next` comes first in one header and
// second in the other. Without it the answer is `nullopt`.
TEST(LinkHeaderTest, FindsNextRelation) {
  EXPECT_EQ(link_next(R"(<https://api/r?page=2>; rel="next", <https://api/r?page=5>; rel="last")"),
            "https://api/r?page=2");
  EXPECT_EQ(link_next(R"(<https://api/r?page=1>; rel="prev", <https://api/r?page=3>; rel="next")"),
            "https://api/r?page=3");
  EXPECT_EQ(link_next(R"(<https://api/r?page=1>; rel="first")"), std::nullopt);
  EXPECT_EQ(link_next(""), std::nullopt);
}

// The algorithm word is matched in any case, outer blanks are trimmed and the hex is lower-cased.
// One hex digit holds 4 bits, so SHA-256 needs 64 digits and SHA-512 needs 128.
TEST(PublishedDigestTest, AlgorithmWordAndLength) {
  const std::string h64(64, 'a');
  const std::string h128(128, 'B');
  EXPECT_EQ(parse_published_digest(" SHA256:" + h64 + " ")->hex, h64);
  EXPECT_EQ(parse_published_digest("sha512:" + h128)->algorithm, DigestAlgorithm::kSha512);
  EXPECT_EQ(parse_published_digest("sha512:" + h128)->hex, std::string(128, 'b'));
  EXPECT_FALSE(parse_published_digest("md5:" + std::string(32, 'a')));
  EXPECT_FALSE(parse_published_digest("sha256:" + std::string(63, 'a')));
  // The length is right at 64, but `g` is not a hex digit, so this fails on content where the line
  // above fails on length.
  EXPECT_FALSE(parse_published_digest("sha256:" + std::string(63, 'a') + "g"));
  // Bare hex is refused even at a valid length: the algorithm must be named and is not inferred.
  EXPECT_FALSE(parse_published_digest(h64));
  EXPECT_EQ(hex_digest(DigestAlgorithm::kSha256, "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace updater
