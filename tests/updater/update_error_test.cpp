/*
 * Pins the user-facing Chinese text that format_self_update_error() builds from an UpdateError.
 * The kind selects the sentence, and fields such as url, path or reason fill its gaps. The
 * rate-limit text also depends on the current time, which the second test passes in so that the
 * waiting hint is exact.
 */
#include "updater/update_error.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using K = UpdateError::Kind;
using std::chrono::seconds;

TEST(FormatSelfUpdateErrorTest, TextPerKind) {
  auto make = [](K kind) {
    UpdateError e;
    e.kind = kind;
    return e;
  };
  // Has no reason, so the text falls back to a general phrase; the next error shares the same
  // prefix but carries its own reason.
  UpdateError sig = make(K::kSignatureRejected);
  UpdateError sig_reason = make(K::kArchiveRejected);
  sig_reason.reason = "坏包";
  UpdateError mismatch = make(K::kChecksumMismatch);
  mismatch.expected = "aa";
  mismatch.computed = "bb";
  // No http_status is set, yet the expected text says HTTP 404; for kUnauthorized the number, here
  // 403, is set in the field.
  UpdateError missing = make(K::kNotFound);
  missing.url = "https://h/m.json";
  UpdateError unauthorized = make(K::kUnauthorized);
  unauthorized.http_status = 403;
  unauthorized.url = "https://api/x";
  UpdateError not_writable = make(K::kInstallPathNotWritable);
  not_writable.path = "/opt/app";
  UpdateError translocated = make(K::kTranslocated);
  translocated.path = "/private/var/AppTranslocation/x";
  struct Case {
    UpdateError error;
    std::string text;
  } cases[] = {
      {sig, "安装包安全签名校验被拒绝：未通过完整性核验"},
      {sig_reason, "安装包安全签名校验被拒绝：坏包"},
      {mismatch, "安装包 SHA-256 完整性校验未通过！期望值 `aa`，实际计算 `bb`，已中止替换以保护数据安全。"},
      {missing, "未找到远端版本清单或发布包资源（HTTP 404：https://h/m.json）"},
      {unauthorized, "远端更新源鉴权未通过（HTTP 403：https://api/x），请检查访问令牌配置"},
      {not_writable, "目标安装路径不可写（/opt/app），请将客户端移至有写权限的目录后再执行更新。"},
      {translocated,
       "检测到 macOS AppTranslocation 只读隔离路径（/private/var/AppTranslocation/x），请先将应用移入 /Applications "
       "后再试。"},
      {UpdateError::other("连接被拒绝"), "更新通道请求异常：连接被拒绝"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_self_update_error(c.error), c.text);
}

// The hint prefers retry_after to the reset time, so 30 beats 500. A retry_after of 0 is raised to
// 1 second, but a reset time already past, such as -5, drops the hint altogether.
TEST(FormatSelfUpdateErrorTest, RateLimitWaitHint) {
  // A fixed clock value: reset_at becomes 1,000,090 s in the 90-second row, and the formatter must
  // get back exactly 90.
  const auto now = std::chrono::system_clock::time_point(seconds(1'000'000));
  const std::string head = "远端接口触发访问频率限制 `https://api/x`";
  const std::string tail = "。建议切换至 Cloudflare 自定义域名主通道，或在设置中配置只读 GitHub Token。";
  struct Case {
    std::optional<seconds> retry_after;
    std::optional<seconds> reset_in;  // relative to now
    std::string hint;
  } cases[] = {
      {seconds(30), seconds(500), "（建议等待约 30 秒后重试）"},  // Retry-After wins
      {seconds(0), std::nullopt, "（建议等待约 1 秒后重试）"},
      {std::nullopt, seconds(90), "（建议等待约 90 秒后重试）"},
      {std::nullopt, seconds(-5), ""},  // reset already past
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    UpdateError e;
    e.kind = K::kRateLimited;
    e.url = "https://api/x";
    e.retry_after = c.retry_after;
    // reset_at is an absolute time, so the offset is added to the same `now` that the formatter
    // receives; without an offset it stays unset.
    if (c.reset_in) e.reset_at = now + *c.reset_in;
    EXPECT_EQ(format_self_update_error(e, now), head + c.hint + tail);
  }
}

}  // namespace
}  // namespace updater
