// The local account that guards the workbench: a user name and a salted
// PBKDF2-HMAC-SHA256 verifier in "local_auth.json" of the data folder, and the
// in-memory sign-in state with its lockout. The password is never stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/failure.h"
#include "common/json_reader.h"

namespace local_access {

inline constexpr const char kAccountFileName[] = "local_auth.json";
inline constexpr std::uint32_t kNewVerifierIterations = 310000;
inline constexpr std::uint32_t kMinIterations = 310000;
inline constexpr std::uint32_t kMaxIterations = 2000000;
inline constexpr std::uint32_t kFailuresBeforeLockout = 5;
inline constexpr std::chrono::seconds kLockoutLength{60};

// Lower-case hexadecimal, two digits per byte, high half first.
std::string hex_encode(const std::vector<unsigned char>& bytes);
// The bytes, or nothing for an odd length or a character outside 0-9, a-f, A-F.
std::optional<std::vector<unsigned char>> hex_decode(std::string_view text);

// PBKDF2 (RFC 8018) with HMAC-SHA-256; `length` bytes. Empty on a failure of
// the library. Any thread.
std::vector<unsigned char> pbkdf2_sha256(std::string_view password, const std::vector<unsigned char>& salt,
                                         std::uint32_t iterations, std::size_t length);

// Fills `out` with `size` secure random bytes; false when none could be had.
using RandomSource = std::function<bool(unsigned char* out, std::size_t size)>;
// The system's source (OpenSSL's RAND_bytes).
bool system_random(unsigned char* out, std::size_t size);

struct LocalVerifier {
  std::uint8_t version = 1;
  std::string username;
  std::uint32_t iterations = kNewVerifierIterations;
  std::string salt_hex;
  std::string hash_hex;

  // A new verifier for the pair: 16 random salt bytes, 310000 iterations.
  // Fails with "用户名须为 2–32 个字符，不能包含控制符或路径符号",
  // "密码须为 8–256 位，同时包含大写字母、小写字母和数字" or "安全随机数生成失败".
  // Runs the full derivation (slow by design). Any thread.
  static common::Result<LocalVerifier> create(const std::string& username, const std::string& password,
                                              const RandomSource& random = system_random);

  // True only when the password derives the stored hash (compared in constant
  // time) and `username` equals the stored one byte for byte. Any thread.
  bool verifies(const std::string& username, const std::string& password) const;

  // The account file's text: members one per line, two-space indent, no final
  // line end. Fails with the writer's message (invalid UTF-8 in the name).
  common::Result<std::string> to_file_text() const;
};

// Reader for the record machinery. Failure: the reader's text.
common::Status read_value(const common::json::Node& node, LocalVerifier& out);

enum class LocalAuthState { NeedsSetup = 0, Locked = 1, SignedIn = 2, Unavailable = 3 };

struct LocalAuth {
  std::filesystem::path auth_path;
  std::string message;
  std::optional<LocalVerifier> verifier;
  std::optional<std::chrono::steady_clock::time_point> lockout_until;
  std::uint32_t failures = 0;
  LocalAuthState state = LocalAuthState::NeedsSetup;
  // Monotonic clock of the lockout.
  std::shared_ptr<const common::Clock> clock = common::system_clock();

  // Loads "local_auth.json" of the folder: NeedsSetup when nothing is there,
  // Locked when the file is accepted, Unavailable with the reason in `message`
  // otherwise. Never fails. UI thread.
  static LocalAuth open(const std::filesystem::path& data_folder,
                        std::shared_ptr<const common::Clock> clock = common::system_clock());

  // Creates the account file (never replacing one) and signs in. Fails with
  // the account texts; the state then stays NeedsSetup. `before_link` runs
  // just before the file is linked into place (tests use it to race another
  // creator). UI thread.
  common::Status setup(const std::string& username, const std::string& password,
                       const std::function<void()>& before_link = {});
  // setup in two halves, so that the derivation can run on another thread:
  // setup_check fails as setup does before its derivation ("已有本机账户，不允许
  // 覆盖初始化"); LocalVerifier::create (any thread) derives; setup_with
  // writes the file and signs in as setup does after it. UI thread.
  common::Status setup_check() const;
  common::Status setup_with(LocalVerifier created, const std::function<void()>& before_link = {});

  // Signs a Locked account in; counts failures and locks out for 60 s after
  // the 5th in a row. Fails with "当前不是登录状态", "连续输错次数过多，请 60 秒后再试",
  // "用户名或密码不正确" or "登录尝试已达限制，请 60 秒后再试". UI thread.
  common::Status sign_in(const std::string& username, const std::string& password);
  // sign_in in two halves, so that the derivation can run on another thread:
  // sign_in_verifier fails as sign_in does before its derivation (not Locked,
  // locked out) and otherwise gives the verifier to check against; its
  // `verifies` (any thread) with the trimmed user name derives; finish_sign_in
  // takes that answer and does what sign_in does with it. UI thread.
  common::Result<LocalVerifier> sign_in_verifier() const;
  common::Status finish_sign_in(bool verified);

  // Replaces the verifier of a signed-in account through `atomic_write`. On
  // failure the file and the loaded verifier are unchanged. UI thread.
  common::Status change_password(const std::string& old_password, const std::string& new_password);
  // change_password in three steps, so that its two derivations can run on
  // another thread: password_change_verifier fails as change_password does
  // before them ("请先登录再修改密码", "本机授权未加载") and otherwise gives the
  // verifier to check against (UI thread); derive_password_change checks the
  // old password on it and derives the new verifier ("原密码验证失败", the
  // texts of LocalVerifier::create; any thread, touches nothing shared);
  // finish_password_change writes and takes that verifier as change_password
  // does, and refuses with "请先登录再修改密码" once the account is no longer
  // signed in (UI thread).
  common::Result<LocalVerifier> password_change_verifier() const;
  static common::Result<LocalVerifier> derive_password_change(const LocalVerifier& current,
                                                              const std::string& old_password,
                                                              const std::string& new_password);
  common::Status finish_password_change(LocalVerifier created);
};

}  // namespace local_access
