#include "ai/contract_extraction.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"

namespace ai {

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
// keeps a name such as "-o.pdf" from being read as an option.
std::string as_operand(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return "./" + path;
  return (cwd / path).string();
}

std::optional<std::string> run_tool(const ContractTools& tools, std::vector<std::string> argv,
                                    std::size_t more_than) {
  if (argv.empty() || argv.front().empty() || !tools.runner) return std::nullopt;
  common::ProcessSpec spec;
  spec.argv = std::move(argv);
  // From "/", so Python never imports a module lying next to the user's file.
  spec.working_directory = "/";
  spec.timeout = tools.tool_timeout;
  const common::ProcessOutcome out = tools.runner->run(spec);
  if (!out.succeeded()) return std::nullopt;
  std::string text = common::trim(common::sanitize_utf8(out.stdout_text));
  if (!acceptable(text, more_than)) return std::nullopt;
  return text;
}

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0";

bool file_starts_with(const std::string& path, std::string_view magic) {
  std::ifstream in(path, std::ios::binary);
  std::string head(magic.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in.gcount() == static_cast<std::streamsize>(magic.size()) && head == magic;
}

bool starts_with_container_magic(const std::string& bytes) {
  static const std::string_view kMagic[] = {"%PDF", std::string_view("PK\x03\x04", 4), kOleMagic};
  for (auto m : kMagic)
    if (std::string_view(bytes).starts_with(m)) return true;
  return false;
}

bool is_dropped_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::optional<std::string> direct_read(const ContractTools& tools, const std::string& path,
                                       Chain chain) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > tools.max_direct_read_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // A converter that failed on a real PDF or Word file must not let the raw
  // container pass as contract text.
  if (chain != Chain::kDirect && starts_with_container_magic(bytes)) return std::nullopt;
  std::u32string cps = common::decode_utf8(bytes);
  std::erase_if(cps, is_dropped_control);
  std::string text = common::trim(common::encode_utf8(cps));
  if (!acceptable(text, 7)) return std::nullopt;
  return text;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

PathParts split_contract_path(std::string_view path) {
  PathParts parts;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !common::is_valid_utf8(name)) return parts;
  parts.file_name = std::string(name);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = std::string(name);
  } else {
    parts.stem = std::string(name.substr(0, dot));
    parts.extension = std::string(name.substr(dot + 1));
  }
  return parts;
}

ContractTools default_contract_tools() {
  ContractTools tools;
  tools.runner = common::posix_process_runner();
  return tools;
}

common::Result<std::string> extract_text_from_contract_file(const ContractTools& tools,
                                                            const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return common::fail("文件不存在：" + common::sanitize_utf8(path));
  }
  const PathParts parts = split_contract_path(path);
  const std::string ext = parts.extension ? lower_ascii(*parts.extension) : std::string();
  const Chain chain = (ext == "docx" || ext == "doc") ? Chain::kWord
                      : ext == "pdf"                  ? Chain::kPdf
                                                      : Chain::kDirect;
  const std::string operand = as_operand(common::sanitize_utf8(path));

  if (chain == Chain::kWord) {
    // catdoc "converts" any non-Word file as 8-bit text, which turns UTF-8
    // into mojibake; only an OLE compound file goes to the .doc converters.
    if (ext == "doc" && file_starts_with(path, kOleMagic)) {
      if (auto t = run_tool(tools, {tools.antiword, "-m", "UTF-8.txt", "-w", "0", operand}, 9)) return *t;
      if (auto t = run_tool(tools, {tools.catdoc, "-d", "utf-8", "-w", operand}, 9)) return *t;
    }
    for (const auto& py : tools.interpreters)
      if (auto t = run_tool(tools, {py, "-c", kDocxParagraphScript, operand}, 9)) return *t;
  } else if (chain == Chain::kPdf) {
    for (const auto& conv : tools.pdf_converters)
      if (auto t = run_tool(tools, {conv, operand, "-"}, 14)) return *t;
    for (const auto& py : tools.interpreters)
      if (auto t = run_tool(tools, {py, "-c", kPdfPageScript, operand}, 14)) return *t;
    if (auto t = run_tool(tools, {tools.metadata_tool, "-raw", "-name", "kMDItemTextContent", operand}, 14);
        t && *t != "(null)")
      return *t;
  }
  if (auto t = direct_read(tools, path, chain)) return *t;
  return common::fail("无法从文件【" + parts.file_name.value_or("合同文件") +
                      "】中提取有效文本（如为扫描版图片 PDF，请使用文字版 PDF 或 Word 合同）");
}

common::Result<std::string> extract_text_from_contract_file(const std::string& path) {
  return extract_text_from_contract_file(default_contract_tools(), path);
}

}  // namespace ai
