// [SECTION] The reading scripts
// [SECTION] Checks and reads of the file
// [SECTION] One extraction
// [SECTION] Paths and the entry points
#include "ai/contract_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/text.h"

namespace ai {

// [SECTION] The reading scripts

const char* const kDocxParagraphScript = R"PY(import sys, zipfile
import xml.etree.ElementTree as ET
lines = []
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        if 'word/document.xml' in z.namelist() and z.getinfo('word/document.xml').file_size <= 67108864:
            root = ET.fromstring(z.read('word/document.xml'))
            for el in root.iter():
                if isinstance(el.tag, str) and el.tag.endswith('}p'):
                    text = ''.join(t.text for t in el.iter()
                                   if isinstance(t.tag, str) and t.tag.endswith('}t') and t.text)
                    text = text.strip()
                    if text:
                        lines.append(text)
except Exception:
    pass
sys.stdout.buffer.write('\n'.join(lines).encode('utf-8', 'replace') + b'\n')
)PY";

const char* const kPdfPageScript = R"PY(import sys
pages = []
try:
    import pdfplumber
    with pdfplumber.open(sys.argv[1]) as pdf:
        for page in pdf.pages[:35]:
            text = page.extract_text()
            if text:
                pages.append(text)
except Exception:
    pass
if not pages:
    try:
        from pypdf import PdfReader
        reader = PdfReader(sys.argv[1])
        for page in reader.pages[:35]:
            text = page.extract_text()
            if text:
                pages.append(text)
    except Exception:
        pass
sys.stdout.buffer.write('\n'.join(pages).encode('utf-8', 'replace') + b'\n')
)PY";

// [SECTION] Checks and reads of the file

namespace {

enum class Chain { kWord, kPdf, kDirect };

// A source's text is accepted when it is long enough and is not mostly
// replacement characters (binary noise read as text).
bool acceptable(const std::string& text, std::size_t more_than) {
  const std::u32string cps = common::decode_utf8(text);
  if (cps.size() <= more_than) return false;
  std::size_t bad = 0;
  for (char32_t c : cps) bad += (c == U'\uFFFD');
  return bad * 10 <= cps.size();
}

// Tools run from "/", so a relative path is made absolute first; that also
// keeps a name such as "-o.pdf" from being read as an option. The bytes stay
// as they are: the tool must open the very file that was checked.
std::string as_operand(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return "./" + path;
  return (cwd / path).string();
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024, kMiB = std::size_t{1024} * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " 字节";
}

// An open descriptor, closed with the object.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Up to `limit` bytes from `offset` on; nullopt on a read error.
std::optional<std::string> read_at(int fd, off_t offset, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t got = ::pread(fd, buffer, want, offset + static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0";

// Raw PDF, ZIP (DOCX) and OLE (DOC) bytes are never contract text, whatever
// the file is called.
bool is_container(std::string_view head) {
  static const std::string_view kMagic[] = {"%PDF", std::string_view("PK\x03\x04", 4), kOleMagic};
  for (auto m : kMagic)
    if (head.starts_with(m)) return true;
  return false;
}

bool is_dropped_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return common::is_control_code_point(c);
}

// [SECTION] One extraction

// One extraction: the checked file, its name and the cap.
class Extraction {
 public:
  Extraction(const ContractTools& tools, const std::string& path, const PathParts& parts, int fd)
      : tools_(tools), fd_(fd), operand_(as_operand(path)), name_(parts.file_name.value_or("合同文件")) {}

  // nullopt: the source gave nothing usable and the chain goes on; else the
  // accepted text or the too-large refusal, which ends the chain.
  using Attempt = std::optional<common::Result<std::string>>;

  Attempt run_tool(std::vector<std::string> argv, std::size_t more_than, std::string_view refused = {}) const {
    if (argv.empty() || argv.front().empty() || !tools_.runner) return std::nullopt;
    common::ProcessSpec spec;
    spec.argv = std::move(argv);
    // From "/", so Python never imports a module lying next to the user's file.
    spec.working_directory = "/";
    spec.timeout = tools_.tool_timeout;
    // One byte over the cap is enough to know the text is too large.
    spec.max_output_bytes = tools_.max_text_bytes + 1;
    const common::ProcessOutcome out = tools_.runner->run(spec);
    if (!out.succeeded()) return std::nullopt;
    if (out.output_truncated) return too_large();
    std::string text = common::trim(common::sanitize_utf8(out.stdout_text));
    if (text.size() > tools_.max_text_bytes) return too_large();
    if (!acceptable(text, more_than) || (!refused.empty() && text == refused)) return std::nullopt;
    return common::Result<std::string>(std::move(text));
  }

  bool starts_with(std::string_view magic) const {
    const auto head = read_at(fd_, 0, magic.size());
    return head && *head == magic;
  }

  Attempt direct_read() const {
    const auto head = read_at(fd_, 0, 8);
    if (!head || is_container(*head)) return std::nullopt;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    if (static_cast<std::uintmax_t>(st.st_size) > tools_.max_text_bytes) return too_large();
    // One byte more than the cap tells a file that grew since.
    const auto bytes = read_at(fd_, 0, tools_.max_text_bytes + 1);
    if (!bytes) return std::nullopt;
    if (bytes->size() > tools_.max_text_bytes) return too_large();
    std::u32string cps = common::decode_utf8(*bytes);
    std::erase_if(cps, is_dropped_control);
    std::string text = common::trim(common::encode_utf8(cps));
    if (text.size() > tools_.max_text_bytes) return too_large();
    if (!acceptable(text, 7)) return std::nullopt;
    return common::Result<std::string>(std::move(text));
  }

  const std::string& operand() const { return operand_; }

  common::Failure no_text() const {
    return common::fail("无法从文件【" + name_ +
                        "】中提取有效文本（如为扫描版图片 PDF，请使用文字版 PDF 或 Word 合同）");
  }

 private:
  Attempt too_large() const {
    return common::Result<std::string>(common::fail("合同文件【" + name_ + "】过大（正文超过 " +
                                                    size_text(tools_.max_text_bytes) + "），请拆分或提供摘要后再导入"));
  }

  const ContractTools& tools_;
  int fd_;
  std::string operand_;
  std::string name_;
};

}  // namespace

// [SECTION] Paths and the entry points

PathParts split_contract_path(std::string_view path) {
  PathParts parts;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return parts;
  auto text = [](std::string_view part) -> std::optional<std::string> {
    if (!common::is_valid_utf8(part)) return std::nullopt;
    return std::string(part);
  };
  parts.file_name = text(name);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = text(name);
  } else {
    parts.stem = text(name.substr(0, dot));
    parts.extension = text(name.substr(dot + 1));
  }
  return parts;
}

ContractTools default_contract_tools() {
  ContractTools tools;
  tools.runner = common::posix_process_runner();
  return tools;
}

common::Result<std::string> extract_text_from_contract_file(const ContractTools& tools, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return common::fail("文件不存在：" + common::sanitize_utf8(path));
  }
  // Only a regular file, checked again on the descriptor: a FIFO, a device
  // (or a link to one) would block a reader or never end. Opened without
  // blocking, since opening a FIFO waits for a writer.
  const int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  const Descriptor file(fd);
  const PathParts parts = split_contract_path(path);
  const Extraction x(tools, path, parts, fd);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return x.no_text();

  const std::string ext = parts.extension ? common::ascii_lower(*parts.extension) : std::string();
  const Chain chain = (ext == "docx" || ext == "doc") ? Chain::kWord : ext == "pdf" ? Chain::kPdf : Chain::kDirect;
  const std::string& operand = x.operand();

  if (chain == Chain::kWord) {
    // catdoc "converts" any non-Word file as 8-bit text, which turns UTF-8
    // into mojibake; only an OLE compound file goes to the .doc converters.
    if (ext == "doc" && x.starts_with(kOleMagic)) {
      if (auto t = x.run_tool({tools.antiword, "-m", "UTF-8.txt", "-w", "0", operand}, 9)) return *t;
      if (auto t = x.run_tool({tools.catdoc, "-d", "utf-8", "-w", operand}, 9)) return *t;
    }
    for (const auto& py : tools.interpreters)
      if (auto t = x.run_tool({py, "-c", kDocxParagraphScript, operand}, 9)) return *t;
  } else if (chain == Chain::kPdf) {
    for (const auto& conv : tools.pdf_converters)
      if (auto t = x.run_tool({conv, operand, "-"}, 14)) return *t;
    for (const auto& py : tools.interpreters)
      if (auto t = x.run_tool({py, "-c", kPdfPageScript, operand}, 14)) return *t;
    if (auto t = x.run_tool({tools.metadata_tool, "-raw", "-name", "kMDItemTextContent", operand}, 14, "(null)"))
      return *t;
  }
  if (auto t = x.direct_read()) return *t;
  return x.no_text();
}

common::Result<std::string> extract_text_from_contract_file(const std::string& path) {
  return extract_text_from_contract_file(default_contract_tools(), path);
}

}  // namespace ai
