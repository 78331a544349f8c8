// Helpers for the self-update tests: ZIP fixtures built with libzip, a
// context aimed at a loopback server, and small file helpers.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/http.h"
#include "support/memory_credential_store.h"
#include "updater/context.h"

namespace updater_test {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // S_IFREG | 0644
  const char* password = nullptr;     // encrypts the entry
};

// Writes a ZIP archive with the entries, in order; returns its bytes.
inline std::string make_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  if (za == nullptr) return {};
  for (const auto& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    EXPECT_GE(index, 0) << e.name;
    if (index < 0) continue;
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
    if (e.password) {
      EXPECT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, e.password), 0);
    }
  }
  EXPECT_EQ(zip_close(za), 0);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites fields of the named entry of a ZIP file written by make_zip, in
// its local and its central header alike: the CRC-32 and the size after
// unpacking, as a hostile or damaged archive would state them.
inline void patch_zip_entry(const std::filesystem::path& file, const std::string& name,
                            std::optional<std::uint32_t> crc, std::optional<std::uint32_t> size) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  struct Header {
    const char* signature;
    std::size_t crc, size, name_length, name;
  };
  int patched = 0;
  for (const Header& h : {Header{"PK\x03\x04", 14, 22, 26, 30}, Header{"PK\x01\x02", 16, 24, 28, 46}}) {
    for (std::size_t at = bytes.find(h.signature); at != std::string::npos; at = bytes.find(h.signature, at + 4)) {
      if (at + h.name > bytes.size() || bytes.compare(at + h.name, u16(at + h.name_length), name) != 0 ||
          u16(at + h.name_length) != name.size()) {
        continue;
      }
      if (crc) put32(at + h.crc, *crc);
      if (size) put32(at + h.size, *size);
      ++patched;
    }
  }
  EXPECT_EQ(patched, 2) << name;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline updater::EnvLookup env_of(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The real HTTP client aimed at `api_base`, no environment token, the given
// store, and `executable` as the running program.
inline updater::UpdaterContext test_context(const std::string& api_base, const std::filesystem::path& executable,
                                            std::shared_ptr<const db::EndpointCredentialStore> store = nullptr) {
  updater::UpdaterContext c;
  c.http = common::curl_http_client();
  c.github_api_base = api_base;
  c.credentials = std::move(store);
  c.environment = env_of({});
  c.clock = common::system_clock();
  c.executable_path = [executable]() -> common::Result<std::filesystem::path> { return executable; };
  c.check_timeout = std::chrono::milliseconds(5000);
  c.install_timeout = std::chrono::milliseconds(5000);
  return c;
}

}  // namespace updater_test
