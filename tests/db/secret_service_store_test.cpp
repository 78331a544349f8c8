// The real credential store against a running Secret Service. Every test
// uses a service name of its own process so the application's items are
// never touched, and removes what it wrote.
#include "db/secret_service_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/result_matchers.h"

namespace db {
namespace {

using testing_support::FailsWith;
using testing_support::IsOk;

// The function-local static is built once and lives until the process ends, so the returned
// pointer stays valid for libsecret. The third attribute, with a null name, ends the list.
const SecretSchema* test_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.qorv.TaxPlanner.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable that is set but empty counts as no bus. The skip keeps the test body from
    // running, but TearDown still runs.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
      GTEST_SKIP() << "no session bus (DBUS_SESSION_BUS_ADDRESS unset): run inside dbus-run-session "
                      "with an unlocked gnome-keyring-daemon";
    }
  }
  void TearDown() override {
    // Matches on the service alone, so one call clears the items of whichever accounts a test
    // wrote. The null error argument means a failed clear goes unreported.
    secret_password_clear_sync(test_schema(), nullptr, nullptr, "service", service_.c_str(), nullptr);
  }

  // Must stay declared before store_, which is constructed from it. The process id keeps parallel
  // runs apart.
  const std::string service_ = "qorv-tax-planner-test-" + std::to_string(::getpid());
  const MacKeychain store_{service_};
};

TEST_F(SecretServiceStoreTest, PutThenGetAndReplace) {
  ASSERT_THAT(store_.put("acct", "first-秘密"), IsOk());
  auto got = store_.get("acct");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "first-秘密");

  ASSERT_THAT(store_.put("acct", "second"), IsOk());
  EXPECT_EQ(*store_.get("acct"), "second");

  // Another service with the same account is another item.
  const MacKeychain other(service_ + "-other");
  EXPECT_THAT(other.get("acct"), FailsWith("Keychain 凭证缺失/访问受限：acct"));
}

TEST_F(SecretServiceStoreTest, MissingItemAndEmptySecret) {
  EXPECT_THAT(store_.get("nobody"), FailsWith("Keychain 凭证缺失/访问受限：nobody"));
  // Storing an empty secret succeeds, yet the next get still reports the item as missing.
  ASSERT_THAT(store_.put("nobody", ""), IsOk());
  EXPECT_THAT(store_.get("nobody"), FailsWith("Keychain 凭证缺失/访问受限：nobody"));

  ASSERT_THAT(store_.put("kept", "value"), IsOk());
  ASSERT_THAT(store_.put("kept", ""), IsOk());  // does not clear it
  EXPECT_EQ(*store_.get("kept"), "value");
}

TEST_F(SecretServiceStoreTest, ReadStripsOnlyTrailingLineEnds) {
  ASSERT_THAT(store_.put("acct", "  tok en \r\n\n\r"), IsOk());
  // The whole mixed run of CR and LF at the end goes; the space before it and the leading spaces
  // stay.
  EXPECT_EQ(*store_.get("acct"), "  tok en ");
  ASSERT_THAT(store_.put("acct", "\r\nlead"), IsOk());
  EXPECT_EQ(*store_.get("acct"), "\r\nlead");
}

TEST_F(SecretServiceStoreTest, UsableFromSeveralThreads) {
  std::vector<std::thread> threads;
  // Elements of int are separate memory locations, so each thread may write its own slot without a
  // lock. The packed bits of vector<bool> would race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string account = "thread-" + std::to_string(t);
      const std::string secret = "secret-" + std::to_string(t);
      // The value is dereferenced only after an ok() check, because && stops at the first failure.
      ok[t] = store_.put(account, secret).ok() && store_.get(account).ok() && *store_.get(account) == secret;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace db
