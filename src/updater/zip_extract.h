// ZIP extraction that never writes outside its target folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update_error.h"

namespace updater {

inline constexpr std::uint64_t kMaxUnpackedBytes = 2ull * 1024 * 1024 * 1024;

// Whether an entry name may be unpacked: relative, no "..", no backslash,
// no control character or NUL, no drive prefix. Exposed for tests.
bool is_safe_entry_name(std::string_view name);

// Checks every entry first (names as above, no encrypted, link or device
// entries, declared sizes within `max_total`), then unpacks all of them into
// a fresh folder beside `target` (which must exist and not be a link),
// refusing an entry whose data runs past its declared size or whose size or
// CRC differs at its end. Only when every entry passed and fits over what
// `target` holds (no link or file where a folder is needed, no file onto a
// folder) are the files moved in through openat with O_NOFOLLOW, replacing
// files of the same name but never following a link found there; on any
// refusal the fresh folder goes and `target` is untouched. Returns the
// relative paths of the files written. Refusals are kArchiveRejected,
// I/O failures kOther. Any thread.
LibResult<std::vector<std::string>> extract_zip(const std::filesystem::path& archive,
                                                const std::filesystem::path& target,
                                                std::uint64_t max_total = kMaxUnpackedBytes);

}  // namespace updater
