/*
 * Turns an UpdateError into the one Chinese sentence shown to the user, choosing by kind and
 * reading just the fields that kind fills; a rate limit also gets a waiting time from wait_hint.
 */
#include "updater/update_error.h"

namespace updater {

namespace {

std::string wait_hint(const UpdateError& e, std::chrono::system_clock::time_point now) {
  std::optional<std::chrono::seconds> delay = e.retry_after;
  // The server's own delay takes precedence over the reset time, and a reset already past gives no
  // hint.
  if (!delay && e.reset_at && *e.reset_at > now) {
    delay = std::chrono::duration_cast<std::chrono::seconds>(*e.reset_at - now);
  }
  if (!delay) return {};
  // The cast above drops fractions, so a reset 0.4 seconds away becomes 0 and is shown as 1.
  long long secs = delay->count() < 1 ? 1 : static_cast<long long>(delay->count());
  return "（建议等待约 " + std::to_string(secs) + " 秒后重试）";
}

}  // namespace

std::string format_self_update_error(const UpdateError& e, std::chrono::system_clock::time_point now) {
  using K = UpdateError::Kind;
  switch (e.kind) {
    case K::kSignatureRejected:
    // Both rejections share one text; a missing reason gets a general phrase.
    case K::kArchiveRejected: return "安装包安全签名校验被拒绝：" + e.reason.value_or("未通过完整性核验");
    case K::kChecksumMismatch:
      return "安装包 SHA-256 完整性校验未通过！期望值 `" + e.expected + "`，实际计算 `" + e.computed +
             "`，已中止替换以保护数据安全。";
    case K::kNotFound: return "未找到远端版本清单或发布包资源（HTTP 404：" + e.url + "）";
    case K::kUnauthorized:
      return "远端更新源鉴权未通过（HTTP " + std::to_string(e.http_status) + "：" + e.url + "），请检查访问令牌配置";
    case K::kRateLimited:
      return "远端接口触发访问频率限制 `" + e.url + "`" + wait_hint(e, now) +
             "。建议切换至 Cloudflare 自定义域名主通道，或在设置中配置只读 GitHub Token。";
    case K::kInstallPathNotWritable:
      return "目标安装路径不可写（" + e.path + "），请将客户端移至有写权限的目录后再执行更新。";
    case K::kTranslocated:
      return "检测到 macOS AppTranslocation 只读隔离路径（" + e.path + "），请先将应用移入 /Applications 后再试。";
    case K::kOther: break;
  }
  return "更新通道请求异常：" + e.description;
}

}  // namespace updater
