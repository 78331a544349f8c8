/*
 * Reads and writes credentials through libsecret's blocking password calls. get and put use one
 * schema and the same pair of attributes, so what put stores under an account is what get looks
 * up. Secrets travel as binary values with an explicit length, and a GError from either call
 * becomes a failure text through take_error_text.
 */
#include "db/secret_service_store.h"

#include <libsecret/secret.h>

#include <utility>

#include "common/text.h"

namespace db {
namespace {

// Items are matched by their two attributes alone, so the same items can be
// inspected with the desktop's own tools.
const SecretSchema* credential_schema() {
  // Built on the first call, once even when several threads arrive together; static storage keeps
  // the returned pointer valid.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.qorv.TaxPlanner.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name marks the end of the attribute list for libsecret.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes ownership of `error`, which must not be null. The message belongs to it, so the text is
// copied before the free.
std::string take_error_text(GError* error) {
  std::string text = error->message != nullptr ? common::sanitize_utf8(error->message) : "";
  g_error_free(error);
  return text;
}

}  // namespace

MacKeychain::MacKeychain(std::string service) : service_(std::move(service)) {}

common::Result<std::string> MacKeychain::get(const std::string& account) const {
  GError* error = nullptr;
  // The attributes are name and value pairs closed by a null, without which the call would read
  // past its arguments. No match gives a null value and no error, hence the two separate checks
  // below.
  SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                          service_.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr) {
    if (value != nullptr) secret_value_unref(value);
    return common::fail("读取 macOS Keychain 失败：" + take_error_text(error));
  }
  if (value == nullptr) return common::fail("Keychain 凭证缺失/访问受限：" + account);

  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // `bytes` points into the value, so the copy must come before the unref.
  std::string secret = common::sanitize_utf8(std::string_view(bytes, length));
  secret_value_unref(value);
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return secret;
}

common::Status MacKeychain::put(const std::string& account, const std::string& secret) const {
  if (secret.empty()) return common::Status::Ok();

  const std::string label = service_ + " " + account;
  // The value copies the secret into the library's locked memory; the binary
  // form keeps every byte (a C string would cut at an embedded NUL).
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                        &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
  // Released before the checks, so that each return below leaves nothing behind.
  secret_value_unref(value);
  if (error != nullptr) return common::fail("写 macOS Keychain 失败：" + take_error_text(error));
  if (!stored) return common::fail("Keychain 写入失败，退出码 None；保留原有数据库记录不变");
  return common::Status::Ok();
}

}  // namespace db
