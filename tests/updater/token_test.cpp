/*
 * Checks which GitHub token is chosen from a credential store and the environment, and what saving
 * one writes to the store. A usable stored token wins, then GH_TOKEN, then GITHUB_TOKEN, with
 * outer blanks trimmed. Saving a blank token writes the marker `__CLEARED__`, which loads as no
 * token, so the choice falls back to the environment.
 */
#include "updater/token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/memory_credential_store.h"
#include "support/result_matchers.h"

namespace updater {
namespace {

using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::MemoryCredentialStore;

// Captures the map by value, because callers pass temporaries that are gone before the lookup
// runs. An unset variable gives nullopt, which differs from one set to an empty string.
EnvLookup env_of(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(GithubTokenTest, PrecedenceOfEnvironmentAndStore) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    std::optional<std::string> stored;  // nothing: no item
    bool store_fails;
    std::optional<std::string> expected;
  } cases[] = {
      {"none", {}, std::nullopt, false, std::nullopt},
      {"GH_TOKEN first", {{"GH_TOKEN", " gh "}, {"GITHUB_TOKEN", "github"}}, std::nullopt, false, "gh"},
      {"blank GH_TOKEN skipped", {{"GH_TOKEN", " \u3000"}, {"GITHUB_TOKEN", "github"}}, std::nullopt, false, "github"},
      {"invalid UTF-8 skipped", {{"GH_TOKEN", "\xff"}, {"GITHUB_TOKEN", "github"}}, std::nullopt, false, "github"},
      {"stored replaces env", {{"GH_TOKEN", "gh"}}, " kept \n", false, "kept"},
      {"cleared marker with blanks", {{"GH_TOKEN", "gh"}}, "  __CLEARED__ ", false, "gh"},
      {"empty stored", {}, "", false, std::nullopt},
      {"store failure means none", {{"GITHUB_TOKEN", "github"}}, "kept", true, "github"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    // Without a stored value no item is created; the "empty stored" row does create one, holding
    // an empty string.
    if (c.stored) store.set(kGithubTokenAccount, *c.stored);
    // Set after the item is written, so the last row has "kept" in the store and must still yield
    // "github".
    if (c.store_fails) store.fail_gets("访问被拒绝");
    EXPECT_EQ(choose_github_token(&store, env_of(c.env)), c.expected) << c.label;
  }
  EXPECT_EQ(choose_github_token(nullptr, env_of({{"GH_TOKEN", "gh"}})), "gh");
}

TEST(GithubTokenTest, SaveTrimsAndClearsWithTheMarker) {
  MemoryCredentialStore store;
  ASSERT_THAT(save_github_token(store, "  ghp_abc \n"), IsOk());
  EXPECT_EQ(store.secret(kGithubTokenAccount), "ghp_abc");
  ASSERT_THAT(save_github_token(store, " \t "), IsOk());
  EXPECT_EQ(store.secret(kGithubTokenAccount), "__CLEARED__");
  EXPECT_EQ(load_github_token(store), std::nullopt);

  // The store's own message must follow the fixed prefix in the error.
  store.fail_puts("钥匙串被锁定");
  EXPECT_THAT(save_github_token(store, "x"), FailsWith("保存 GitHub 只读令牌失败：钥匙串被锁定"));
}

}  // namespace
}  // namespace updater
