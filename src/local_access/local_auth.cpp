// [SECTION] hex and PBKDF2
// [SECTION] verifier
// [SECTION] opening
// [SECTION] setup, sign-in, password change
#include "local_access/local_auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>

#include <nlohmann/json.hpp>

#include "common/fd_io.h"
#include "common/files.h"
#include "common/json_reader.h"
#include "common/never_destroyed.h"
#include "common/text.h"
#include "local_access/atomic_write.h"
#include "local_access/fs_util.h"

namespace local_access {

using common::errno_text;
using detail::FdGuard;

// [SECTION] hex and PBKDF2

std::string hex_encode(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // The high half goes first: 0x3f gives 3 and 15, written as "3f".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

std::optional<std::vector<unsigned char>> hex_decode(std::string_view text) {
  // Empty text has an even length and decodes to an empty vector, not to nothing, so callers that
  // need bytes must check for that.
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Digits map to 0..15, so -1 cannot be mistaken for one; the loop below turns it into a
    // failure of the whole text.
    return -1;
  };
  std::vector<unsigned char> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "3F" the halves are 3 and 15, and 3 << 4 | 15 is 63.
    out.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return out;
}

std::vector<unsigned char> pbkdf2_sha256(std::string_view password, const std::vector<unsigned char>& salt,
                                         std::uint32_t iterations, std::size_t length) {
  // OpenSSL takes these sizes as int, so larger values are refused before the casts below could
  // change them. Zero iterations or zero length also give the empty result, which callers must
  // treat as a failure.
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || length == 0 ||
      length > static_cast<std::size_t>(INT_MAX) || password.size() > static_cast<std::size_t>(INT_MAX) ||
      salt.size() > static_cast<std::size_t>(INT_MAX)) {
    return {};
  }
  std::vector<unsigned char> out(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(length), out.data()) != 1) {
    return {};
  }
  return out;
}

bool system_random(unsigned char* out, std::size_t size) {
  // The size test comes first because the cast to int would distort a larger value. RAND_bytes
  // reports success with exactly 1.
  return size <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(size)) == 1;
}

// [SECTION] verifier

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMaxAccountFileBytes = 4096;
// A name of 32 characters at up to 4 UTF-8 bytes each takes at most 128 bytes, so the longest name
// that create accepts still passes verifier_in_range when the file is read back.
constexpr std::size_t kMaxStoredUsernameBytes = 128;

bool username_acceptable(const std::string& username) {
  // Length is counted in code points, not bytes: a name of two Chinese characters passes although
  // it takes six bytes.
  const std::u32string chars = common::decode_utf8(username);
  if (chars.size() < 2 || chars.size() > 32) return false;
  for (char32_t c : chars) {
    if (common::is_control_code_point(c) || c == U'/' || c == U'\\') return false;
  }
  return true;
}

bool password_acceptable(const std::string& password) {
  const std::u32string chars = common::decode_utf8(password);
  if (chars.size() < 8 || chars.size() > 256) return false;
  // Only ASCII letters and digits satisfy the three classes. Other characters are allowed and
  // count towards the length, so "Abcdef12" passes with exactly 8, while "abcdef12" fails for want
  // of a capital.
  bool upper = false, lower = false, digit = false;
  for (char32_t c : chars) {
    upper = upper || (c >= U'A' && c <= U'Z');
    lower = lower || (c >= U'a' && c <= U'z');
    digit = digit || (c >= U'0' && c <= U'9');
  }
  return upper && lower && digit;
}

}  // namespace

common::Result<LocalVerifier> LocalVerifier::create(const std::string& username, const std::string& password,
                                                    const RandomSource& random) {
  // Both cheap checks run before the salt and the slow derivation. The name is taken as given;
  // trimming is left to the caller, as setup does.
  if (!username_acceptable(username)) return common::fail("用户名须为 2–32 个字符，不能包含控制符或路径符号");
  if (!password_acceptable(password)) return common::fail("密码须为 8–256 位，同时包含大写字母、小写字母和数字");
  std::vector<unsigned char> salt(kSaltBytes);
  // An empty std::function would throw when called, so it is tested first and reported like a
  // failed source.
  if (!random || !random(salt.data(), salt.size())) return common::fail("安全随机数生成失败");
  const std::vector<unsigned char> hash = pbkdf2_sha256(password, salt, kNewVerifierIterations, kHashBytes);
  // The derivation fails only when the library cannot allocate; it has no
  // text of its own, and the verifier cannot be made either way.
  if (hash.size() != kHashBytes) return common::fail("安全随机数生成失败");
  LocalVerifier verifier;
  verifier.version = 1;
  verifier.username = username;
  verifier.iterations = kNewVerifierIterations;
  verifier.salt_hex = hex_encode(salt);
  verifier.hash_hex = hex_encode(hash);
  return verifier;
}

bool LocalVerifier::verifies(const std::string& given_username, const std::string& password) const {
  const auto salt = hex_decode(salt_hex);
  const auto expected = hex_decode(hash_hex);
  if (!salt || !expected) return false;
  // An empty hash would "match" any password.
  if (expected->empty()) return false;
  // Iteration count and length come from the stored record, not from the constants for new
  // verifiers, so a record made with another accepted count can still be checked.
  const std::vector<unsigned char> derived = pbkdf2_sha256(password, *salt, iterations, expected->size());
  // A failed derivation returns an empty vector. The size test turns that into a mismatch and
  // keeps CRYPTO_memcmp within both buffers.
  const bool hash_matches =
      derived.size() == expected->size() && CRYPTO_memcmp(derived.data(), expected->data(), derived.size()) == 0;
  // The name is compared only after the derivation has run, so a wrong name costs as much time as
  // a wrong password.
  return hash_matches && given_username == username;
}

common::Result<std::string> LocalVerifier::to_file_text() const {
  // ordered_json keeps insertion order, so the lines below fix the order of the members in the
  // file.
  nlohmann::ordered_json value;
  value["version"] = version;
  value["username"] = username;
  value["iterations"] = iterations;
  value["salt_hex"] = salt_hex;
  value["hash_hex"] = hash_hex;
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return common::fail(error.what());
  }
}

common::Status read_value(const common::json::Node& node, LocalVerifier& out) {
  // Built on the first call and shared by later ones; the language makes this initialisation safe
  // when several threads arrive together.
  static const common::NeverDestroyed<common::json::RecordReader<LocalVerifier>> reader(
      "LocalVerifier",
      std::vector<common::json::Field<LocalVerifier>>{common::json::field("version", &LocalVerifier::version),
                                                      common::json::field("username", &LocalVerifier::username),
                                                      common::json::field("iterations", &LocalVerifier::iterations),
                                                      common::json::field("salt_hex", &LocalVerifier::salt_hex),
                                                      common::json::field("hash_hex", &LocalVerifier::hash_hex)});
  return reader->read(node, out);
}

// [SECTION] opening

namespace {

// Takes the account by value and hands it back, so open can return the refusal in one step. The
// verifier is dropped so that no refused account keeps one.
LocalAuth unavailable(LocalAuth auth, std::string message) {
  auth.state = LocalAuthState::Unavailable;
  auth.message = std::move(message);
  auth.verifier.reset();
  return auth;
}

const char kNotRegular[] = "本机认证文件不是普通文件或内容异常";
const char kTooOpen[] = "本机认证文件权限过宽（须为 0600），已拒绝登录";

bool verifier_in_range(const LocalVerifier& v) {
  // The upper limit on iterations bounds the work that a file can demand at each sign-in, and the
  // lower one refuses cheaper hashes. Salt and hash must be 32 and 64 digits long; hex_decode is
  // needed as well because length says nothing about the characters.
  return v.iterations >= kMinIterations && v.iterations <= kMaxIterations && v.version == 1 &&
         !common::trim(v.username).empty() && v.username.size() <= kMaxStoredUsernameBytes &&
         v.salt_hex.size() == 2 * kSaltBytes && v.hash_hex.size() == 2 * kHashBytes &&
         hex_decode(v.salt_hex).has_value() && hex_decode(v.hash_hex).has_value();
}

}  // namespace

LocalAuth LocalAuth::open(const std::filesystem::path& data_folder, std::shared_ptr<const common::Clock> clock) {
  LocalAuth auth;
  auth.auth_path = data_folder / kAccountFileName;
  // A null clock is replaced here because the sign-in methods use it without a test.
  auth.clock = clock ? std::move(clock) : common::system_clock();
  const char* path = auth.auth_path.c_str();

  struct stat followed {};
  struct stat own {};
  // stat follows links and lstat does not. When only lstat succeeds, the name exists but its
  // target cannot be reached, as with a dangling link, and that must not count as first use.
  if (::stat(path, &followed) != 0) {
    if (::lstat(path, &own) != 0) return auth;  // nothing there: first use
    return unavailable(std::move(auth), "本机认证文件无效，不允许重新初始化");
  }
  if (::lstat(path, &own) != 0) return unavailable(std::move(auth), errno_text(errno));
  // This looks at the entry itself, so a link is refused even when it leads to a regular file.
  if (!S_ISREG(own.st_mode) || static_cast<std::uint64_t>(own.st_size) > kMaxAccountFileBytes) {
    return unavailable(std::move(auth), kNotRegular);
  }
  // The mask 077 covers the group and other bits: 0600 leaves 0 and passes, while 0644 leaves 044
  // and is refused.
  if ((own.st_mode & 077) != 0) return unavailable(std::move(auth), kTooOpen);

  // Checked again on the open descriptor, so a file swapped in after the
  // checks above is not read.
  FdGuard fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    return unavailable(std::move(auth), error == ELOOP ? std::string(kNotRegular) : errno_text(error));
  }
  // O_NONBLOCK keeps the open above from waiting for a writer if the path has become a FIFO; the
  // type test after this fstat then refuses it.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return unavailable(std::move(auth), errno_text(errno));
  if (!S_ISREG(opened.st_mode) || static_cast<std::uint64_t>(opened.st_size) > kMaxAccountFileBytes) {
    return unavailable(std::move(auth), kNotRegular);
  }
  if ((opened.st_mode & 077) != 0) return unavailable(std::move(auth), kTooOpen);

  // One byte more than the limit is requested, so a file that grew after fstat shows itself: 4096
  // bytes are accepted, 4097 are not.
  std::string text(kMaxAccountFileBytes + 1, '\0');
  const ssize_t got = common::read_full(fd.get(), text.data(), text.size());
  if (got < 0) return unavailable(std::move(auth), errno_text(errno));
  const auto filled = static_cast<std::size_t>(got);
  if (filled > kMaxAccountFileBytes) return unavailable(std::move(auth), kNotRegular);
  text.resize(filled);

  auto verifier = common::json::read_text<LocalVerifier>(text);
  if (!verifier.ok()) return unavailable(std::move(auth), "无法读取本机认证配置：" + verifier.error());
  // Well-formed JSON can still hold unusable values, so the ranges are checked before the verifier
  // is stored and the account becomes Locked.
  if (!verifier_in_range(*verifier)) {
    return unavailable(std::move(auth), "本机认证文件损坏或采用不支持的格式，已拒绝访问");
  }
  auth.verifier = std::move(*verifier);
  auth.state = LocalAuthState::Locked;
  return auth;
}

// [SECTION] setup, sign-in, password change

common::Status LocalAuth::setup(const std::string& username, const std::string& password,
                                const std::function<void()>& before_link) {
  // Checked before the derivation to avoid its cost, and again in setup_with, because the state
  // may change between the halves when they are run separately.
  QORV_RETURN_IF_ERROR(setup_check());
  QORV_ASSIGN_OR_RETURN(LocalVerifier created, LocalVerifier::create(common::trim(username), password));
  return setup_with(std::move(created), before_link);
}

common::Status LocalAuth::setup_check() const {
  if (state != LocalAuthState::NeedsSetup) return common::fail("已有本机账户，不允许覆盖初始化");
  return common::Status::Ok();
}

common::Status LocalAuth::setup_with(LocalVerifier created, const std::function<void()>& before_link) {
  QORV_RETURN_IF_ERROR(setup_check());
  // The text is made before the disk is touched, so a name that cannot be written as JSON leaves
  // nothing behind.
  QORV_ASSIGN_OR_RETURN(const std::string text, created.to_file_text());

  struct stat info {};
  // Success of either call means the name is taken; lstat also finds a dangling link, which stat
  // misses.
  if (::stat(auth_path.c_str(), &info) == 0 || ::lstat(auth_path.c_str(), &info) == 0) {
    return common::fail("已存在认证文件，不能覆盖原账户");
  }
  const std::filesystem::path parent = auth_path.parent_path();
  if (parent.empty()) return common::fail("认证路径缺失父目录");
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return common::fail("创建认证目录失败：" + ec.message());
  if (::lstat(parent.c_str(), &info) != 0) return common::fail(errno_text(errno));
  if (S_ISLNK(info.st_mode)) return common::fail("认证目录不可为符号链接");

  FdGuard dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int error = errno;
    return common::fail(error == ELOOP ? std::string("认证目录不可为符号链接") : errno_text(error));
  }
  const std::string account_name = auth_path.filename().string();
  const std::string enrol_name = sibling_with_pid(auth_path, "enroll-").filename().string();

  // From here on the enrolment file is removed whatever happens.
  auto finish = [&](common::Status outcome) {
    ::unlinkat(dir.get(), enrol_name.c_str(), 0);
    return outcome;
  };
  FdGuard enrol(::openat(dir.get(), enrol_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The message is built before finish runs, so errno is still that of the failed open. O_EXCL
  // refuses a leftover file of the same name, and finish then removes it.
  if (enrol.get() < 0) return finish(common::fail("创建安全认证暂存文件失败：" + errno_text(errno)));
  if (const int error = common::write_all(enrol.get(), text); error != 0) {
    return finish(common::fail(errno_text(error)));
  }
  // Contents are synced before the link, so the account name is not given to data that has yet to
  // reach the disk.
  if (::fdatasync(enrol.get()) != 0) return finish(common::fail(errno_text(errno)));
  // Closed by hand because the destructor would discard an error reported at this point.
  if (const int error = enrol.close(); error != 0) return finish(common::fail(errno_text(error)));

  if (before_link) before_link();
  // A hard link never replaces what stands at the target, so an account file
  // that appeared after the check above stays as it is.
  if (::linkat(dir.get(), enrol_name.c_str(), dir.get(), account_name.c_str(), 0) != 0) {
    return finish(common::fail("账户已存在或无法完成安全创建：" + errno_text(errno)));
  }
  ::unlinkat(dir.get(), enrol_name.c_str(), 0);

  // Memory changes only once the account file stands under its final name; each failure above
  // returns before this.
  verifier = std::move(created);
  state = LocalAuthState::SignedIn;
  message.clear();
  return common::Status::Ok();
}

common::Status LocalAuth::sign_in(const std::string& username, const std::string& password) {
  if (state != LocalAuthState::Locked) return common::fail("当前不是登录状态");
  const auto now = clock->monotonic_now();
  // An attempt during the lockout neither derives nor counts as a failure. The comparison is
  // strict, so one made exactly 60 seconds later goes through.
  if (lockout_until && now < *lockout_until) return common::fail("连续输错次数过多，请 60 秒后再试");
  // setup trims the name before storing it, so the same trim is needed here for the byte-for-byte
  // comparison to match.
  return finish_sign_in(verifier && verifier->verifies(common::trim(username), password));
}

common::Result<LocalVerifier> LocalAuth::sign_in_verifier() const {
  if (state != LocalAuthState::Locked) return common::fail("当前不是登录状态");
  if (lockout_until && clock->monotonic_now() < *lockout_until) {
    return common::fail("连续输错次数过多，请 60 秒后再试");
  }
  // Without a verifier nothing verifies: an empty hash never matches.
  return verifier.value_or(LocalVerifier{});
}

common::Status LocalAuth::finish_sign_in(bool verified) {
  // Only the state is checked again, since it may have changed during a derivation on another
  // thread. The lockout is not, so callers must first have passed the test in sign_in or
  // sign_in_verifier.
  if (state != LocalAuthState::Locked) return common::fail("当前不是登录状态");
  // Read after the derivation, so the lockout runs from the moment of the answer, not from the
  // start of the attempt.
  const auto now = clock->monotonic_now();
  if (verified) {
    failures = 0;
    lockout_until.reset();
    state = LocalAuthState::SignedIn;
    message.clear();
    return common::Status::Ok();
  }
  // Failures 1 to 4 get the plain refusal; the 5th sets the lockout and returns the count to 0,
  // which allows five more attempts once the time is over.
  ++failures;
  if (failures < kFailuresBeforeLockout) return common::fail("用户名或密码不正确");
  lockout_until = now + kLockoutLength;
  failures = 0;
  return common::fail("登录尝试已达限制，请 60 秒后再试");
}

common::Status LocalAuth::change_password(const std::string& old_password, const std::string& new_password) {
  QORV_ASSIGN_OR_RETURN(const LocalVerifier current, password_change_verifier());
  QORV_ASSIGN_OR_RETURN(LocalVerifier created, derive_password_change(current, old_password, new_password));
  return finish_password_change(std::move(created));
}

common::Result<LocalVerifier> LocalAuth::password_change_verifier() const {
  if (state != LocalAuthState::SignedIn) return common::fail("请先登录再修改密码");
  if (!verifier) return common::fail("本机授权未加载");
  // Returned as a copy, so the derivations can work on another thread without touching this
  // account.
  return *verifier;
}

common::Result<LocalVerifier> LocalAuth::derive_password_change(const LocalVerifier& current,
                                                                const std::string& old_password,
                                                                const std::string& new_password) {
  // Passing the record's own name makes the name comparison hold, so the old password alone
  // decides.
  if (!current.verifies(current.username, old_password)) return common::fail("原密码验证失败");
  // The name is kept, while create draws a fresh salt and applies the password rules to the new
  // password.
  return LocalVerifier::create(current.username, new_password);
}

common::Status LocalAuth::finish_password_change(LocalVerifier created) {
  // The account may have been locked while the derivations ran.
  if (state != LocalAuthState::SignedIn) return common::fail("请先登录再修改密码");
  QORV_ASSIGN_OR_RETURN(const std::string text, created.to_file_text());
  // The file is replaced before the loaded verifier. In the reverse order a failed write would
  // leave memory accepting a password that the file does not hold.
  QORV_RETURN_IF_ERROR(atomic_write(auth_path, text));
  verifier = std::move(created);
  return common::Status::Ok();
}

}  // namespace local_access
