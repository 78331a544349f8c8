/*
 * Tests the local account from key derivation and hex coding up to setup, sign-in, lockout and
 * password change. LocalAuth::open turns the account file in a folder into a state: NeedsSetup
 * when nothing is there, Locked when a usable account is loaded, Unavailable when the file is
 * refused. Setup and sign-in lead to SignedIn, which a password change requires. The fixture gives
 * each test a folder and a fake clock, and opening the folder again plays the part of a restart.
 * Some tests assign the public state directly to lock the account.
 */
#include "local_access/local_auth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <regex>

#include "files.h"
#include "local_access/atomic_write.h"
#include "support/fake_clock.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace local_access {
namespace {

using local_access_test::mode_of;
using local_access_test::read_file;
using local_access_test::write_file;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::FakeClock;
using testing_support::IsOk;
using testing_support::TempFolder;

namespace fs = std::filesystem;

// Holds an upper-case letter, a lower-case letter and a digit in 13 characters, so it satisfies
// the password rule wherever a test is about something else.
constexpr char kPassword[] = "Correct1horse";
const std::vector<unsigned char> kSalt(16, 0x5a);

std::string hex(const std::vector<unsigned char>& bytes) { return hex_encode(bytes); }

// The account file text for `password` with the given fields; the hash is
// derived for real so the file signs in.
std::string account_text(const std::string& username = "alice", std::uint32_t iterations = 310000, int version = 1,
                         const std::string& salt_hex = hex(kSalt)) {
  // A salt that cannot be decoded, such as the 31-digit one, still goes into the text as given;
  // kSalt merely stands in so that a hash can be derived.
  const auto salt = hex_decode(salt_hex).value_or(kSalt);
  const std::string hash_hex = hex(pbkdf2_sha256(kPassword, salt, iterations, 32));
  // The name is inserted without JSON escaping, so callers must pass names that need none. The
  // layout is the one setup writes, as the regular expression in its test shows.
  return "{\n  \"version\": " + std::to_string(version) + ",\n  \"username\": \"" + username +
         "\",\n  \"iterations\": " + std::to_string(iterations) + ",\n  \"salt_hex\": \"" + salt_hex +
         "\",\n  \"hash_hex\": \"" + hash_hex + "\"\n}";
}

// The account text with its salt and hash written in upper-case digits.
std::string upper_hex_values(const std::string& text) {
  // Matches the quoted salt of 32 digits and the hash of 64. The keys and the name alice are too
  // short to match, so they keep their case.
  const std::regex hex_value("\"([0-9a-f]{32,64})\"");
  std::string out;
  std::size_t last = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), hex_value), end; it != end; ++it) {
    std::string digits = (*it)[1];
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The match includes both quotes, so they are put back around the raised digits. The text
    // since the previous match is copied first, and last then moves past the closing quote.
    out += text.substr(last, it->position() - last) + "\"" + digits + "\"";
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

TEST(Pbkdf2Test, KnownAnswer) {
  const std::vector<unsigned char> salt{'s', 'a', 'l', 't'};
  // A fixed answer is needed because account_text derives its hashes with this same function, so a
  // changed algorithm would otherwise agree with itself.
  EXPECT_EQ(hex(pbkdf2_sha256("passwd", salt, 1, 32)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

TEST(HexTest, EncodeAndDecode) {
  EXPECT_EQ(hex_encode({0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
  EXPECT_EQ(hex_decode("000FA5ff"), (std::vector<unsigned char>{0x00, 0x0f, 0xa5, 0xff}));
  // Empty text decodes successfully to no bytes. A caller for which an empty value is unacceptable
  // has to check for that itself, as verifies must for the hash.
  EXPECT_EQ(hex_decode(""), std::vector<unsigned char>{});
  // These are an odd length, a digit outside the hex range, and blanks and a sign that lenient
  // number parsers would accept.
  for (const char* bad : {"abc", "0g", "  ", "+1"}) EXPECT_FALSE(hex_decode(bad).has_value()) << bad;
}

TEST(LocalVerifierTest, UserNameAndPasswordRules) {
  const std::string name_rule = "用户名须为 2–32 个字符，不能包含控制符或路径符号";
  const std::string password_rule = "密码须为 8–256 位，同时包含大写字母、小写字母和数字";
  struct Case {
    std::string username;
    std::string password;
    std::string failure;  // empty: accepted
  };
  // Lengths count characters, not bytes: 中文 passes as 2, and Ab1 with five 中 passes as 8 although
  // it takes 18 bytes. Ab1 plus 253 letters is exactly 256 and passes, one more is refused. The
  // literal with \x7f is split because a following b would be read as part of the hex escape.
  const Case cases[] = {
      {"ab", kPassword, ""},
      {"中文", kPassword, ""},
      {"a b", kPassword, ""},
      {std::string(32, 'x'), kPassword, ""},
      {"a", kPassword, name_rule},
      {std::string(33, 'x'), kPassword, name_rule},
      {"a/b", kPassword, name_rule},
      {"a\\b", kPassword, name_rule},
      {"a\tb", kPassword, name_rule},
      {"a\u0085b", kPassword, name_rule},
      {"a\x7f"
       "b",
       kPassword, name_rule},
      {"alice", "Ab1中中中中中", ""},
      {"alice", "Ab1" + std::string(253, 'x'), ""},
      {"alice", "Ab1" + std::string(254, 'x'), password_rule},
      {"alice", "Abcdef1", password_rule},
      {"alice", "Abcdefgh", password_rule},
      {"alice", "abcdefg1", password_rule},
      {"alice", "ABCDEFG1", password_rule},
      {"alice", "Ａbcdefg1", password_rule},  // full-width capital is not ASCII
  };
  for (const auto& c : cases) {
    auto created = LocalVerifier::create(c.username, c.password);
    if (c.failure.empty()) {
      ASSERT_THAT(created, IsOk()) << c.username << " / " << c.password;
      EXPECT_EQ(created->username, c.username);
      EXPECT_EQ(created->iterations, 310000u);
      // Two digits per byte: a 16-byte salt gives 32 and a 32-byte hash gives 64.
      EXPECT_EQ(created->salt_hex.size(), 32u);
      EXPECT_EQ(created->hash_hex.size(), 64u);
    } else {
      EXPECT_THAT(created, FailsWith(c.failure)) << c.username << " / " << c.password;
    }
  }
}

TEST(LocalVerifierTest, NoRandomBytesFailsCreation) {
  // Stands in for the random source and reports failure. Creation must then fail too, instead of
  // going on with a salt that was not filled.
  auto no_random = [](unsigned char*, std::size_t) { return false; };
  EXPECT_THAT(LocalVerifier::create("alice", kPassword, no_random), FailsWith("安全随机数生成失败"));
}

TEST(LocalVerifierTest, VerifiesExactPairOnly) {
  LocalVerifier v{1, "alice", 310000, hex(kSalt), hex(pbkdf2_sha256(kPassword, kSalt, 310000, 32))};
  EXPECT_TRUE(v.verifies("alice", kPassword));
  EXPECT_FALSE(v.verifies("Alice", kPassword));
  auto created = LocalVerifier::create("中文 名", "Ab1中中中中中");
  ASSERT_THAT(created, IsOk());
  EXPECT_TRUE(created->verifies("中文 名", "Ab1中中中中中"));
  EXPECT_FALSE(v.verifies("alice", std::string(kPassword) + " "));

  // An empty stored hash must not accept every password.
  LocalVerifier empty_hash = v;
  empty_hash.hash_hex = "";
  EXPECT_FALSE(empty_hash.verifies("alice", kPassword));
  LocalVerifier bad_hex = v;
  // The hash still belongs to the right salt and password, so the refusal comes from the
  // undecodable salt alone.
  bad_hex.salt_hex = "zz";
  EXPECT_FALSE(bad_hex.verifies("alice", kPassword));
}

// [SECTION] opening

class LocalAuthTest : public ::testing::Test {
 protected:
  fs::path account() const { return dir_.path() / kAccountFileName; }
  // Reads the account file afresh, so failure counts and lockouts of an earlier LocalAuth are not
  // carried over.
  LocalAuth open() { return LocalAuth::open(dir_.path(), clock_); }

  TempFolder dir_;
  // Shared with the objects open() makes, so a test can advance the time they see without waiting.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(LocalAuthTest, MissingFileNeedsSetup) {
  LocalAuth auth = open();
  EXPECT_EQ(auth.state, LocalAuthState::NeedsSetup);
  EXPECT_EQ(auth.message, "");
  EXPECT_FALSE(auth.verifier.has_value());
  EXPECT_EQ(auth.auth_path, account());
}

TEST_F(LocalAuthTest, RefusedFiles) {
  const std::string not_regular = "本机认证文件不是普通文件或内容异常";
  const std::string damaged = "本机认证文件损坏或采用不支持的格式，已拒绝访问";
  struct Case {
    const char* what;
    std::string content;
    mode_t mode;
    std::string message;  // the message starts with it
  };
  const std::string good = account_text();
  // The oversized file is a good one padded with blanks to 4097 bytes; trailing blanks are legal
  // JSON, so its size is what is wrong. The blank name consists of an ideographic space and a
  // plain one, which checks that blankness is not judged by ASCII alone. 2000001 iterations is one
  // above the largest count accepted further down.
  const Case cases[] = {
      {"too large", good + std::string(4097 - good.size(), ' '), 0600, not_regular},
      {"group readable", good, 0640, "本机认证文件权限过宽（须为 0600），已拒绝登录"},
      {"others writable", good, 0602, "本机认证文件权限过宽（须为 0600），已拒绝登录"},
      {"too many iterations", account_text("alice", 2000001), 0600, damaged},
      {"too few iterations", account_text("alice", 300000), 0600, damaged},
      {"version 2", account_text("alice", 310000, 2), 0600, damaged},
      {"31-digit salt", account_text("alice", 310000, 1, hex(kSalt).substr(1)), 0600, damaged},
      {"blank user name", account_text("\u3000 "), 0600, damaged},
      {"user name over 128 bytes", account_text(std::string(129, 'u')), 0600, damaged},
      {"not JSON", "{", 0600, "无法读取本机认证配置："},
      {"missing key", R"({"version":1,"username":"a","iterations":310000,"salt_hex":""})", 0600,
       "无法读取本机认证配置：missing field `hash_hex`"},
      {"wrong type", R"({"version":1,"username":7,"iterations":310000,"salt_hex":"","hash_hex":""})", 0600,
       "无法读取本机认证配置：invalid type"},
      {"trailing data", good + " {}", 0600, "无法读取本机认证配置："},
  };
  for (const auto& c : cases) {
    write_file(account(), c.content, c.mode);
    LocalAuth auth = open();
    EXPECT_EQ(auth.state, LocalAuthState::Unavailable) << c.what;
    EXPECT_FALSE(auth.verifier.has_value()) << c.what;
    // Just the start is compared, because the parser's own details may follow the prefix.
    EXPECT_TRUE(auth.message.starts_with(c.message)) << c.what << ": " << auth.message;
    fs::remove(account());
  }
}

TEST_F(LocalAuthTest, LinksAndFoldersAtTheAccountPathAreRefused) {
  write_file(dir_.path() / "real.json", account_text());
  fs::create_symlink(dir_.path() / "real.json", account());
  // The link leads to a valid account file, so the refusal must come from looking at the path
  // itself and not at what it points to.
  LocalAuth linked = open();
  EXPECT_EQ(linked.state, LocalAuthState::Unavailable);
  EXPECT_EQ(linked.message, "本机认证文件不是普通文件或内容异常");
  fs::remove(account());

  fs::create_directory(account());
  EXPECT_EQ(open().message, "本机认证文件不是普通文件或内容异常");
  fs::remove(account());

  // An existence check that follows links would report this path as missing and offer setup. The
  // state must be Unavailable instead, and setup must be refused as well.
  fs::create_symlink(dir_.path() / "nowhere", account());
  LocalAuth dangling = open();
  EXPECT_EQ(dangling.state, LocalAuthState::Unavailable);
  EXPECT_EQ(dangling.message, "本机认证文件无效，不允许重新初始化");
  EXPECT_THAT(dangling.setup("alice", kPassword), FailsWith("已有本机账户，不允许覆盖初始化"));
  EXPECT_THAT(dangling.sign_in("alice", kPassword), FailsWith("当前不是登录状态"));
}

TEST_F(LocalAuthTest, AcceptedFilesSignIn) {
  struct Case {
    const char* what;
    std::string content;
    mode_t mode;
  };
  // Mode 0400 passes although the refusal message names 0600, so the permission check is not a
  // plain comparison with 0600.
  const Case cases[] = {
      {"read-only owner", account_text(), 0400},
      {"upper-case hex", upper_hex_values(account_text()), 0600},
      {"largest iteration count", account_text("alice", 2000000), 0600},
  };
  for (const auto& c : cases) {
    write_file(account(), c.content, c.mode);
    LocalAuth auth = open();
    ASSERT_EQ(auth.state, LocalAuthState::Locked) << c.what << ": " << auth.message;
    EXPECT_EQ(auth.message, "");
    EXPECT_THAT(auth.sign_in("alice", kPassword), IsOk()) << c.what;
    EXPECT_EQ(auth.state, LocalAuthState::SignedIn);
    ::chmod(account().c_str(), 0600);
    fs::remove(account());
  }
}

// [SECTION] setup

TEST_F(LocalAuthTest, SetupWritesPrivateFileAndSignsIn) {
  const fs::path data = dir_.path() / "missing" / "folder";
  // Opening does not need the folder to exist; setup creates both missing levels.
  LocalAuth auth = LocalAuth::open(data, clock_);
  ASSERT_EQ(auth.state, LocalAuthState::NeedsSetup);

  // Trimming covers the ideographic space as well as ASCII blanks, and the trimmed name is what
  // gets stored.
  ASSERT_THAT(auth.setup("  alice\u3000", kPassword), IsOk());
  EXPECT_EQ(auth.state, LocalAuthState::SignedIn);
  ASSERT_TRUE(auth.verifier.has_value());
  EXPECT_EQ(auth.verifier->username, "alice");

  const fs::path file = data / kAccountFileName;
  const std::string text = read_file(file);
  // Pins key order, indentation and the missing final newline, along with lower-case digits of the
  // exact lengths.
  EXPECT_TRUE(std::regex_match(text, std::regex("\\{\n  \"version\": 1,\n  \"username\": \"alice\",\n"
                                                "  \"iterations\": 310000,\n  \"salt_hex\": \"[0-9a-f]{32}\",\n"
                                                "  \"hash_hex\": \"[0-9a-f]{64}\"\n\\}")))
      << text;
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(sibling_with_pid(file, "enroll-")));

  // After a restart: the name is matched trimmed, case and password exactly.
  LocalAuth reopened = LocalAuth::open(data, clock_);
  ASSERT_EQ(reopened.state, LocalAuthState::Locked);
  EXPECT_THAT(reopened.sign_in("ALICE", kPassword), FailsWith("用户名或密码不正确"));
  EXPECT_THAT(reopened.sign_in("alice", std::string(kPassword) + " "), FailsWith("用户名或密码不正确"));
  EXPECT_THAT(reopened.sign_in(" alice ", kPassword), IsOk());
  EXPECT_THAT(reopened.setup("bob", kPassword), FailsWith("已有本机账户，不允许覆盖初始化"));
}

TEST_F(LocalAuthTest, SetupRefusalsKeepNeedsSetupAndLeaveNoEnrolmentFile) {
  const fs::path enrol = sibling_with_pid(account(), "enroll-");

  LocalAuth auth = open();
  EXPECT_THAT(auth.setup("a", kPassword), FailsWith("用户名须为 2–32 个字符，不能包含控制符或路径符号"));
  EXPECT_THAT(auth.setup("alice", "weak"), FailsWith("密码须为 8–256 位，同时包含大写字母、小写字母和数字"));

  // Something appeared at the path after opening.
  write_file(account(), "other");
  // Setup looks at the path again and does not rely on the NeedsSetup state found at opening.
  EXPECT_THAT(auth.setup("alice", kPassword), FailsWith("已存在认证文件，不能覆盖原账户"));
  EXPECT_EQ(read_file(account()), "other");
  fs::remove(account());

  // A leftover enrolment file of this process id blocks creation and is cleared.
  write_file(enrol, "leftover");
  // Unlike atomic_write, which leaves a foreign temporary file in place, a failed setup removes
  // the file under its enrolment name, so a later attempt is not blocked by it.
  EXPECT_THAT(auth.setup("alice", kPassword), FailsContaining("创建安全认证暂存文件失败："));
  EXPECT_FALSE(fs::exists(account()));

  EXPECT_EQ(auth.state, LocalAuthState::NeedsSetup);
  EXPECT_FALSE(fs::exists(fs::symlink_status(enrol)));
}

TEST_F(LocalAuthTest, SetupLosesRaceWithoutTouchingTheOtherFile) {
  LocalAuth auth = open();
  // Setup runs this callback after its own check for an existing file, as the different error
  // message below shows. The last step must therefore fail when the target exists; a plain rename
  // would replace the other account.
  auto other_process = [&] { write_file(account(), "written by the other process"); };

  EXPECT_THAT(auth.setup("alice", kPassword, other_process), FailsContaining("账户已存在或无法完成安全创建："));
  EXPECT_EQ(read_file(account()), "written by the other process");
  EXPECT_EQ(auth.state, LocalAuthState::NeedsSetup);
  EXPECT_FALSE(fs::exists(sibling_with_pid(account(), "enroll-")));
}

TEST_F(LocalAuthTest, SetupRefusesSymlinkedFolder) {
  fs::create_directory(dir_.path() / "real");
  fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
  LocalAuth auth = LocalAuth::open(dir_.path() / "link", clock_);
  // Opening through the link merely finds no account file, so the linked folder is refused at
  // setup and not before.
  ASSERT_EQ(auth.state, LocalAuthState::NeedsSetup);
  EXPECT_THAT(auth.setup("alice", kPassword), FailsWith("认证目录不可为符号链接"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "real"));
}

// [SECTION] sign-in and lockout

TEST_F(LocalAuthTest, LockoutAfterFiveFailuresOnMonotonicClock) {
  write_file(account(), account_text());
  LocalAuth auth = open();
  ASSERT_EQ(auth.state, LocalAuthState::Locked);

  // Four failures count up from 1 to 4; the fifth starts the lockout and sets the count back to 0,
  // so the next run again has five attempts.
  auto five_wrong = [&] {
    for (int i = 1; i <= 4; ++i) {
      EXPECT_THAT(auth.sign_in("alice", "Wrong1pass"), FailsWith("用户名或密码不正确")) << i;
      EXPECT_EQ(auth.failures, static_cast<std::uint32_t>(i));
    }
    // A wrong name with the right password counts like a wrong password.
    EXPECT_THAT(auth.sign_in("mallory", kPassword), FailsWith("登录尝试已达限制，请 60 秒后再试"));
    EXPECT_EQ(auth.failures, 0u);
  };
  five_wrong();

  clock_->advance(std::chrono::seconds(59));
  // One second is left, yet the message still says 60: the text is fixed and does not count down.
  // The right password is refused too.
  EXPECT_THAT(auth.sign_in("alice", kPassword), FailsWith("连续输错次数过多，请 60 秒后再试"));
  EXPECT_EQ(auth.failures, 0u);  // not counted

  // The lockout ends at exactly 60 seconds, not after them.
  clock_->advance(std::chrono::seconds(1));
  ASSERT_THAT(auth.sign_in("alice", kPassword), IsOk());
  EXPECT_FALSE(auth.lockout_until.has_value());

  // Lock again (as the shell does) and start a new run of failures.
  auth.state = LocalAuthState::Locked;
  five_wrong();
  EXPECT_THAT(auth.sign_in("alice", kPassword), FailsWith("连续输错次数过多，请 60 秒后再试"));

  // A restart clears both.
  LocalAuth restarted = open();
  EXPECT_EQ(restarted.failures, 0u);
  EXPECT_FALSE(restarted.lockout_until.has_value());
  EXPECT_THAT(restarted.sign_in("alice", kPassword), IsOk());
}

TEST_F(LocalAuthTest, SuccessResetsFailureCount) {
  write_file(account(), account_text());
  LocalAuth auth = open();
  // Four failures are one short of the lockout, so the next success must clear the count.
  for (int i = 0; i < 4; ++i) EXPECT_THAT(auth.sign_in("alice", "Wrong1pass"), FailsWith("用户名或密码不正确"));
  auth.message = "shown before";
  ASSERT_THAT(auth.sign_in("alice", kPassword), IsOk());
  EXPECT_EQ(auth.failures, 0u);
  EXPECT_EQ(auth.message, "");
  // Sign-in works from the Locked state; once signed in, even the right password is refused.
  EXPECT_THAT(auth.sign_in("alice", kPassword), FailsWith("当前不是登录状态"));
}

// [SECTION] password change

TEST_F(LocalAuthTest, PasswordChangeReplacesFile) {
  write_file(account(), account_text());
  LocalAuth auth = open();
  EXPECT_THAT(auth.change_password(kPassword, "Newer2pass"), FailsWith("请先登录再修改密码"));
  ASSERT_THAT(auth.sign_in("alice", kPassword), IsOk());
  const std::string before = read_file(account());

  EXPECT_THAT(auth.change_password("Wrong1pass", "Newer2pass"), FailsWith("原密码验证失败"));
  EXPECT_THAT(auth.change_password(kPassword, "NoDigitsHere"),
              FailsWith("密码须为 8–256 位，同时包含大写字母、小写字母和数字"));
  // Neither a wrong old password nor a weak new one may touch the file.
  EXPECT_EQ(read_file(account()), before);

  ASSERT_THAT(auth.change_password(kPassword, "Newer2pass"), IsOk());
  EXPECT_EQ(auth.state, LocalAuthState::SignedIn);
  EXPECT_EQ(mode_of(account()), 0600u);
  EXPECT_FALSE(fs::exists(sibling_with_pid(account(), "writing-")));

  LocalAuth reopened = open();
  ASSERT_EQ(reopened.state, LocalAuthState::Locked);
  EXPECT_EQ(reopened.verifier->iterations, 310000u);
  // A change draws a new salt, so the fixed salt of the test file must be gone. The next check
  // shows that the file and the verifier in memory hold the same hash.
  EXPECT_NE(reopened.verifier->salt_hex, hex(kSalt));
  EXPECT_EQ(reopened.verifier->hash_hex, auth.verifier->hash_hex);

  // Locking the same object checks that its verifier in memory was replaced too, not just the
  // file.
  auth.state = LocalAuthState::Locked;
  EXPECT_THAT(auth.sign_in("alice", kPassword), FailsWith("用户名或密码不正确"));
  EXPECT_THAT(auth.sign_in("alice", "Newer2pass"), IsOk());
}

// The change in its three steps, as the window runs it: a lock between the
// derivations and their end leaves the file and the verifier as they were.
TEST_F(LocalAuthTest, PasswordChangeInStepsIsRefusedOnceLocked) {
  write_file(account(), account_text());
  LocalAuth auth = open();
  EXPECT_THAT(auth.password_change_verifier(), FailsWith("请先登录再修改密码"));
  ASSERT_THAT(auth.sign_in("alice", kPassword), IsOk());
  const std::string before = read_file(account());
  auto current = auth.password_change_verifier();
  ASSERT_THAT(current, IsOk());
  // The derivation is a static function that takes its inputs as arguments, so it needs no
  // LocalAuth object and does not look at the state.
  EXPECT_THAT(LocalAuth::derive_password_change(*current, "Wrong1pass", "Newer2pass"), FailsWith("原密码验证失败"));
  auto created = LocalAuth::derive_password_change(*current, kPassword, "Newer2pass");
  ASSERT_THAT(created, IsOk());

  auth.state = LocalAuthState::Locked;
  // The state is checked again at the end, because a lock may have come while the hashes were
  // being derived.
  EXPECT_THAT(auth.finish_password_change(*created), FailsWith("请先登录再修改密码"));
  EXPECT_EQ(read_file(account()), before);
  EXPECT_EQ(auth.verifier->hash_hex, current->hash_hex);

  auth.state = LocalAuthState::SignedIn;
  // The refused attempt did not use up the derived verifier, so it can still be stored once the
  // state is SignedIn again.
  ASSERT_THAT(auth.finish_password_change(*created), IsOk());
  EXPECT_EQ(open().verifier->hash_hex, created->hash_hex);
}

TEST_F(LocalAuthTest, PasswordChangeEdgeStates) {
  LocalAuth no_verifier = open();
  // With no account file there is no verifier; setting the state by hand gets past the sign-in
  // check to the check behind it.
  no_verifier.state = LocalAuthState::SignedIn;
  EXPECT_THAT(no_verifier.change_password(kPassword, "Newer2pass"), FailsWith("本机授权未加载"));

  // A stored name over 32 characters loads, but the name rule blocks a change.
  const std::string long_name(40, 'n');
  write_file(account(), account_text(long_name));
  LocalAuth auth = open();
  ASSERT_THAT(auth.sign_in(long_name, kPassword), IsOk());
  const std::string before = read_file(account());
  EXPECT_THAT(auth.change_password(kPassword, "Newer2pass"),
              FailsWith("用户名须为 2–32 个字符，不能包含控制符或路径符号"));
  EXPECT_EQ(read_file(account()), before);
}

}  // namespace
}  // namespace local_access
