// Contract documents to plain text: a chain of sources per file kind (system
// converters, inline Python scripts, the file's own bytes); the first source
// with enough text wins. Runs child processes and blocks; call it from a job
// thread, never from the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/process.h"

namespace ai {

// One cap on a contract's text, whichever source gives it, in UTF-8 bytes;
// the direct read loads no larger file either, so a file too large for it
// is refused the same way as a converter's output over the cap. 32 MiB is
// about ten times a thousand-page Chinese contract: anything larger is an
// archive or noise, and the keyword scans over it would cost seconds and
// hundreds of megabytes.
inline constexpr std::size_t kMaxContractTextBytes = std::size_t{32} * 1024 * 1024;

// Where the outside tools live. Every path is absolute; an empty text (or an
// empty list) means the tool is absent and its step is passed over.
struct ContractTools {
  std::shared_ptr<const common::ProcessRunner> runner;
  // ".doc" only, tried in this order before the interpreters.
  std::string antiword = "/usr/bin/antiword";
  std::string catdoc = "/usr/bin/catdoc";
  std::vector<std::string> interpreters = {"/usr/bin/python3"};
  std::vector<std::string> pdf_converters = {"/usr/bin/pdftotext"};
  // The desktop metadata index; none on Linux.
  std::string metadata_tool;
  // A hung converter counts as a failed attempt after this long.
  std::chrono::milliseconds tool_timeout{30000};
  // The text cap (kMaxContractTextBytes), lowered by tests.
  std::size_t max_text_bytes = kMaxContractTextBytes;
};

// The tools at their Debian locations, run by the posix_spawn runner.
ContractTools default_contract_tools();

// File facts shared with the contract reading. Each part is kept only when
// it is valid UTF-8 on its own, so a name such as "\xff.pdf" still has the
// extension "pdf".
struct PathParts {
  std::optional<std::string> file_name;  // last component
  std::optional<std::string> stem;       // file name without its last extension
  std::optional<std::string> extension;  // after the last '.', as written
};
PathParts split_contract_path(std::string_view path);

// The text of the contract file, trimmed. Failure: "文件不存在：{path}" when
// the path cannot be reached; the too-large message
//   "合同文件【{name}】过大（正文超过 {cap}），请拆分或提供摘要后再导入"
// when a source's text (or the file read directly) is over the cap; else the
// no-text message
//   "无法从文件【{name}】中提取有效文本（如为扫描版图片 PDF，请使用文字版 PDF 或 Word 合同）"
// (also for anything but a regular file, raw PDF/ZIP/OLE bytes and text that
// is mostly U+FFFD). The path is opened without blocking and checked to be a
// regular file before any byte is read or any tool starts, so a FIFO or a
// link to a device never stalls the thread. Relative paths are resolved
// against the current directory. Job threads only.
common::Result<std::string> extract_text_from_contract_file(const ContractTools& tools, const std::string& path);
common::Result<std::string> extract_text_from_contract_file(const std::string& path);

// The Python programs, each taking the file path as its only argument.
extern const char* const kDocxParagraphScript;
extern const char* const kPdfPageScript;

}  // namespace ai
