/*
 * Checks how the text of a contract file is obtained: the extension selects a chain of external
 * tools, each answer is held against a minimum length and a size cap, and reading the bytes
 * directly comes last. Most tests use a fixture whose stub programs print fixed output and record
 * their calls, so order, arguments and working directory can be compared. A second group runs the
 * installed converters on small PDF and DOCX files built here. The last group covers the file
 * dialog, which is also an external program and may be ended from outside while it is open.
 */
#include "ai/contract_extraction.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "ai/file_picker.h"
#include "support/result_matchers.h"
#include "support/stub_tools.h"

namespace ai {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::StubTools;
using testing_support::TempFolder;

// Refusals for lack of text share this one message, so tests that must know how far a chain got
// look at the recorded tool calls too.
std::string no_text_message(const std::string& name) {
  return "无法从文件【" + name + "】中提取有效文本（如为扫描版图片 PDF，请使用文字版 PDF 或 Word 合同）";
}

// A one-page PDF with the given ASCII line, with a correct cross-reference table.
std::string make_pdf(const std::string& line) {
  // The line goes unescaped into a PDF string literal, so it must not hold a backslash or an
  // unpaired parenthesis.
  const std::string content = "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one object, split in two literals for the width
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the position of
    // its first byte. Object numbers start at 1, so offsets[i] belongs to object i + 1.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count includes the free entry 0 that opens the table: five objects give 6, the same number
  // as /Size in the trailer.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char buf[32];
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a blank, 5 digits, a blank, the
    // letter n, and a two-byte end made of a blank and a line feed. Dropping the blank before the
    // line feed would spoil the table.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A ZIP archive at `path` holding the given entries.
void make_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // In a helper, ASSERT leaves only the helper. The calling test goes on and then fails when it
  // reads the file.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // The final 0 means that libzip neither copies nor frees the buffer. The entries must
    // therefore stay alive until zip_close, which is when the data is written.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Starts with every converter absent, so a test sees only the tools it adds and the ones installed
// on the machine cannot change the result.
class ContractExtraction : public testing::Test {
 protected:
  ContractExtraction() {
    tools_.runner = common::posix_process_runner();
    tools_.antiword = stubs_.missing("antiword");
    tools_.catdoc = stubs_.missing("catdoc");
    tools_.interpreters = {};
    tools_.pdf_converters = {};
    tools_.metadata_tool = "";
    tools_.tool_timeout = 5000ms;
  }
  // Writes a file into the stub folder and returns its path; a second call with the same name
  // replaces the content.
  std::string file(const std::string& name, const std::string& bytes) { return stubs_.dir().write(name, bytes); }

  StubTools stubs_;
  ContractTools tools_;
};

TEST_F(ContractExtraction, DirectReadThresholdAndControlCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text;  // nullopt: refused
  };
  // The limit is 8 characters, counted after control characters are dropped and the ends trimmed.
  // The strings with a NUL need an explicit length, or they would end at it. The split before
  // "defg" is needed too: joined to \x85, the letters d, e and f would be read as further hex
  // digits. Of those 12 bytes only abcdefg remains, 7 characters.
  const std::vector<Case> cases = {
      {"7 characters after trimming", "  一二三四五六七 \n", std::nullopt},
      {"8 characters", "一二三四五六七八", "一二三四五六七八"},
      {"tab, line feed and carriage return stay", "ab\tcd\r\nef\ngh", "ab\tcd\r\nef\ngh"},
      {"NUL, ESC, DEL and U+0085 are dropped before counting",
       std::string("abc\0\x1b\x7f\xC2\x85"
                   "defg",
                   12),
       std::nullopt},
      {"dropped controls do not join the count", std::string("abcd\0efgh", 9), "abcdefgh"},
      {"mostly invalid bytes are noise", "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8 abc", std::nullopt},
      {"a few invalid bytes are kept as U+FFFD", "合同文本内容共计十一字\xFF", "合同文本内容共计十一字\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const std::string path = file("contract.txt", c.bytes);
    const auto got = extract_text_from_contract_file(tools_, path);
    if (c.text) {
      ASSERT_THAT(got, IsOk()) << c.what;
      EXPECT_EQ(*got, *c.text) << c.what;
    } else {
      EXPECT_THAT(got, FailsWith(no_text_message("contract.txt"))) << c.what;
    }
  }
}

TEST_F(ContractExtraction, MissingPathFailsBeforeAnyToolAndAFolderFailsLater) {
  // The stub would give a long enough answer, so an empty call list shows that existence is
  // checked before a converter starts.
  tools_.pdf_converters = {stubs_.add("pdftotext", "never printed, never printed")};
  const std::string missing = stubs_.dir().file("gone.pdf");
  EXPECT_THAT(extract_text_from_contract_file(tools_, missing), FailsWith("文件不存在：" + missing));
  EXPECT_TRUE(stubs_.calls().empty());

  // A folder does exist, so it passes the first check and ends in the message about missing text
  // instead.
  std::filesystem::create_directory(stubs_.dir().file("folder"));
  EXPECT_THAT(extract_text_from_contract_file(tools_, stubs_.dir().file("folder")),
              FailsWith(no_text_message("folder")));
}

TEST_F(ContractExtraction, ExtensionSelectsTheChainWhateverItsCase) {
  const std::string pdf_text = "PDF converter output text";
  tools_.pdf_converters = {stubs_.add("pdftotext", pdf_text)};
  tools_.interpreters = {stubs_.add("python3", "DOCX script paragraph text")};
  struct Case {
    std::string name;
    std::vector<std::string> tools;
  };
  // Only the last extension counts: d.pdf.txt is read as plain text and starts no converter.
  const std::vector<Case> cases = {
      {"a.PDF", {"pdftotext"}}, {"b.Docx", {"python3"}}, {"c.txt", {}}, {"noext", {}}, {"d.pdf.txt", {}},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    const auto got = extract_text_from_contract_file(tools_, file(c.name, "plain text of the contract"));
    ASSERT_THAT(got, IsOk()) << c.name;
    const auto called = stubs_.called_tools();
    // The call record grows over the whole test. Skipping the first `seen` names leaves just the
    // calls made for this row.
    EXPECT_EQ(std::vector<std::string>(called.begin() + static_cast<long>(seen), called.end()), c.tools) << c.name;
    seen = called.size();
  }
}

TEST_F(ContractExtraction, PdfChainOrderThresholdsAndNullIndex) {
  // Output from a PDF tool must be longer than 14 characters, and a non-zero exit discards the
  // output however long it is. Neither refusal ends the chain; the next tool is tried.
  tools_.pdf_converters = {stubs_.add("conv1", "fourteen chars"),  // exactly 14: refused
                           stubs_.missing("conv2"),                // absent: passed over
                           stubs_.add("conv3", "failed but printed a lot", 1)};
  tools_.interpreters = {stubs_.add("py1", "")};
  // The literal "(null)" is the tool's way of saying that it has no text, so it must not be taken
  // as an answer.
  tools_.metadata_tool = stubs_.add("mdls", "(null)\n");
  const std::string path = file("-scan.pdf", "%PDF-1.4 binary rest of a scanned file");
  // The raw container must not pass as text: the chain ends in the message.
  EXPECT_THAT(extract_text_from_contract_file(tools_, path), FailsWith(no_text_message("-scan.pdf")));
  // conv2 is missing from the list because a program that does not exist leaves no record. That is
  // also why index 2 below is py1 and index 3 is mdls.
  EXPECT_THAT(stubs_.called_tools(), ElementsAre("conv1", "conv3", "py1", "mdls"));
  for (const auto& call : stubs_.calls()) EXPECT_EQ(call.cwd, "/") << call.tool();
  // The last argument "-" sends the converted text to standard output, where the runner can
  // collect it.
  EXPECT_EQ(stubs_.calls()[0].argv, (std::vector<std::string>{tools_.pdf_converters[0], path, "-"}));
  const auto py = stubs_.calls()[2];
  ASSERT_EQ(py.argv.size(), 4u);
  EXPECT_EQ(py.argv[1], "-c");
  EXPECT_EQ(py.argv[2], kPdfPageScript);
  EXPECT_EQ(stubs_.calls()[3].argv,
            (std::vector<std::string>{tools_.metadata_tool, "-raw", "-name", "kMDItemTextContent", path}));
}

// Tools run from "/": a relative path must reach them made absolute (which
// also keeps a leading '-' from reading as an option).
TEST_F(ContractExtraction, RelativePathReachesToolsAsAnAbsolutePath) {
  tools_.pdf_converters = {stubs_.add("pdftotext", "converted text of the contract")};
  file("-o.pdf", "%PDF");
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // since a failure there would leave the test early and let later tests run inside the temporary
  // folder.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(stubs_.dir().path());
  const auto got = extract_text_from_contract_file(tools_, "-o.pdf");
  std::filesystem::current_path(old_cwd);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(stubs_.calls().at(0).argv,
            (std::vector<std::string>{tools_.pdf_converters[0], stubs_.dir().file("-o.pdf"), "-"}));
}

TEST_F(ContractExtraction, PdfWithoutAnyToolIsReadDirectlyWhenItIsText) {
  tools_.metadata_tool = stubs_.add("mdls", "(null)");
  // The content has no %PDF header, so it may pass as text; the control character in front is
  // dropped and the rest trimmed.
  EXPECT_EQ(*extract_text_from_contract_file(tools_, file("plain.pdf", "\x01 text saved as pdf")), "text saved as pdf");
  tools_.metadata_tool = stubs_.add("mdls2", "metadata index holds this contract text");
  // The raw bytes would be refused because of their header, so this answer can only come from the
  // metadata tool.
  EXPECT_EQ(*extract_text_from_contract_file(tools_, file("plain.pdf", "%PDF-1.4 ...")),
            "metadata index holds this contract text");
}

TEST_F(ContractExtraction, WordChainOrderAndThresholds) {
  tools_.antiword = stubs_.add("antiword", "", 1);
  tools_.catdoc = stubs_.add("catdoc", "ninechars");  // exactly 9: refused
  // The length is measured after trimming: py1 prints more than nine characters but only nine
  // remain, one too few for a Word tool. The ten from py2 are enough.
  tools_.interpreters = {stubs_.add("py1", "  ninechars \n"), stubs_.add("py2", "ten chars!")};
  // The signature at the start of an OLE compound file, the container of old .doc files. The .doc
  // converters run only when the content begins with it.
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  EXPECT_EQ(*extract_text_from_contract_file(tools_, file("a.doc", ole)), "ten chars!");
  EXPECT_THAT(stubs_.called_tools(), ElementsAre("antiword", "catdoc", "py1", "py2"));
  const auto calls = stubs_.calls();
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{tools_.antiword, "-m", "UTF-8.txt", "-w", "0", stubs_.dir().file("a.doc")}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{tools_.catdoc, "-d", "utf-8", "-w", stubs_.dir().file("a.doc")}));
  EXPECT_EQ(calls[2].argv[2], kDocxParagraphScript);

  // The .doc converters are tried neither for .docx nor for a .doc that is
  // no Word file (catdoc would turn its UTF-8 into mojibake).
  for (const char* name : {"b.docx", "c.doc"}) {
    // Remembers how many calls came before this file, so that only the new ones are compared.
    const std::size_t before = stubs_.calls().size();
    EXPECT_EQ(*extract_text_from_contract_file(tools_, file(name, "x")), "ten chars!");
    const auto names = stubs_.called_tools();
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()),
              (std::vector<std::string>{"py1", "py2"}))
        << name;
  }
}

// Raw container bytes passed as contract text when the name selected the
// direct read alone (".txt", no extension, or a name that lost its extension).
TEST_F(ContractExtraction, DirectReadRefusesRawContainersAndBinaryNoiseInEveryChain) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(20260305);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  const std::vector<std::pair<const char*, std::string>> contents = {
      {"zip", std::string("PK\x03\x04 rest of a zip archive, long enough")},
      {"ole", std::string("\xD0\xCF\x11\xE0 rest of an OLE file, long enough")},
      {"pdf", std::string("%PDF-1.4 binary rest of a scanned file")},
      {"noise", noise},
  };
  // Five names times four contents. The fixture has no working tool, so each chain falls through
  // to the direct read, which has to judge by content and not by name.
  for (const char* name : {"broken.docx", "broken.doc", "broken.pdf", "notes.txt", "noext"}) {
    for (const auto& [what, bytes] : contents) {
      EXPECT_THAT(extract_text_from_contract_file(tools_, file(name, bytes)), FailsWith(no_text_message(name)))
          << name << " holding " << what;
    }
  }
}

// A name that is not valid UTF-8 lost its extension, so "\xff.pdf" skipped the
// PDF chain and its raw bytes were read directly.
TEST_F(ContractExtraction, NameThatIsNotUtf8KeepsAValidExtension) {
  tools_.pdf_converters = {stubs_.add("pdftotext", "PDF converter output text")};
  tools_.interpreters = {stubs_.add("python3", "DOCX script paragraph text")};
  struct Case {
    std::string name;
    std::vector<std::string> tools;
    std::optional<std::string> extension;
  };
  const std::vector<Case> cases = {
      {"\xff.pdf", {"pdftotext"}, "pdf"},
      {"\xfe\xff.Docx", {"python3"}, "Docx"},
      {"\xe5\x90\x88.\xff", {}, std::nullopt},  // the extension itself is not text: direct read
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    // Looks at the split alone first: a file name that is not UTF-8 gives no file_name, yet the
    // extension survives as long as its own bytes are valid.
    const PathParts parts = split_contract_path("/d/" + c.name);
    EXPECT_EQ(parts.file_name, std::nullopt);
    EXPECT_EQ(parts.extension, c.extension);
    const std::string path = file(c.name, "plain text of the contract");
    ASSERT_THAT(extract_text_from_contract_file(tools_, path), IsOk());
    const auto calls = stubs_.calls();
    std::vector<std::string> called;
    for (std::size_t i = seen; i < calls.size(); ++i) {
      called.push_back(calls[i].tool());
      EXPECT_THAT(calls[i].argv, testing::Contains(path));  // the very bytes of the name, not a lossy copy
    }
    EXPECT_EQ(called, c.tools);
    seen = calls.size();
  }
  // With the converters gone, the name still selects the PDF chain and the raw bytes are refused.
  // The message says 合同文件 because the real name cannot be shown as text.
  tools_.pdf_converters = {};
  tools_.interpreters = {};
  EXPECT_THAT(extract_text_from_contract_file(tools_, file("\xff.pdf", "%PDF-1.4 raw bytes of a pdf file")),
              FailsWith(no_text_message("合同文件")));

  const PathParts parts = split_contract_path("/d/\xff.pdf");
  EXPECT_EQ(parts.stem, std::nullopt);
  // Stem and extension are judged separately, so a bad extension does not cost the valid stem.
  EXPECT_EQ(split_contract_path("/d/\xe5\x90\x88.\xff").stem, "\xe5\x90\x88");
}

// A FIFO named ".doc" blocked the job thread for ever in the first read;
// devices behind a link were handed to the tools.
TEST_F(ContractExtraction, FifoOrDeviceIsRefusedBeforeAnyByteIsReadOrToolStarts) {
  // Each stub would print enough to be accepted, so a tool started by mistake would show up both
  // in the result and in the call list.
  tools_.antiword = stubs_.add("antiword", "never printed, never printed");
  tools_.catdoc = stubs_.add("catdoc", "never printed, never printed");
  tools_.interpreters = {stubs_.add("python3", "never printed, never printed")};
  tools_.pdf_converters = {stubs_.add("pdftotext", "never printed, never printed")};
  const std::string dir = stubs_.dir().path();
  const std::string fifo = dir + "/pipe.doc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The links carry ordinary contract names, so the type has to be checked on what the link leads
  // to. /dev/zero never ends, and reading it to the end would not return.
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.doc");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.txt");
  std::filesystem::create_symlink("/dev/null", dir + "/null.pdf");

  // Should an open block, a writer after 5 s lets it go on, so the test
  // fails on the tool calls instead of hanging.
  std::atomic<bool> finished{false};
  std::thread release([&] {
    // 500 waits of 10 ms make up the 5 s. Checking the flag each time lets the thread end soon
    // after the loop below is done.
    for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(10ms);
    if (finished) return;
    // Without O_NONBLOCK this open would itself wait for a reader. With it the call fails at once
    // when nobody is reading; a blocked reader is released and sees the end of the data when the
    // descriptor is closed.
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  });
  for (const char* name : {"pipe.doc", "zero.doc", "zero.txt", "null.pdf"}) {
    // Must stay an EXPECT: returning here would destroy a thread that was not joined, which ends
    // the whole program.
    EXPECT_THAT(extract_text_from_contract_file(tools_, dir + "/" + name), FailsWith(no_text_message(name))) << name;
  }
  finished = true;
  release.join();
  EXPECT_TRUE(stubs_.calls().empty());
}

TEST_F(ContractExtraction, HungToolCountsAsAFailedAttempt) {
  tools_.tool_timeout = 300ms;
  // The last two stub arguments are the exit code and the delay in seconds. The 30 s delay is far
  // beyond the 300 ms limit, so the output that would have been long enough never counts.
  tools_.pdf_converters = {stubs_.add("slow", "would be long enough text", 0, 30),
                           stubs_.add("fast", "answer from the second converter")};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(*extract_text_from_contract_file(tools_, file("x.pdf", "%PDF")), "answer from the second converter");
  // Wide enough for a slow machine, yet well below the 30 s that waiting for the hung tool would
  // take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// An absurdly large text became a "contract" (from a converter), or was
// refused as if it were a scanned PDF (read directly).
TEST_F(ContractExtraction, TextOverTheCapIsRefusedAsTooLargeInEveryChain) {
  tools_.max_text_bytes = 64;
  // The braces are a plain placeholder that the lambda below replaces with the file name.
  const std::string too_large = "合同文件【{}】过大（正文超过 64 字节），请拆分或提供摘要后再导入";
  auto message = [&](const std::string& name) {
    std::string m = too_large;
    return m.replace(m.find("{}"), 2, name);
  };
  // One byte more than the cap of 64; together with the 64-byte file further down it fixes the
  // limit as inclusive.
  const std::string long_text(65, 'a');
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  tools_.catdoc = stubs_.add("catdoc", long_text);
  // The blanks at the ends do not decide the case: after trimming, 65 bytes are left and still
  // exceed the cap.
  tools_.pdf_converters = {stubs_.add("pdftotext", "  " + long_text + "  ")};
  tools_.interpreters = {stubs_.add("python3", std::string(1000, 'b'))};
  EXPECT_THAT(extract_text_from_contract_file(tools_, file("big.txt", long_text)), FailsWith(message("big.txt")));
  EXPECT_THAT(extract_text_from_contract_file(tools_, file("big.pdf", "%PDF")), FailsWith(message("big.pdf")));
  EXPECT_THAT(extract_text_from_contract_file(tools_, file("big.docx", "PK")), FailsWith(message("big.docx")));
  EXPECT_THAT(extract_text_from_contract_file(tools_, file("big.doc", ole)), FailsWith(message("big.doc")));
  // The first text over the cap ends the chain.
  EXPECT_THAT(stubs_.called_tools(), ElementsAre("pdftotext", "python3", "catdoc"));

  EXPECT_EQ(*extract_text_from_contract_file(tools_, file("ok.txt", std::string(64, 'a'))), std::string(64, 'a'));

  // The real cap, on a sparse file that is never read.
  tools_.max_text_bytes = kMaxContractTextBytes;
  const std::string huge = file("huge.txt", "");
  // Resizing sets the length without writing data, so the test needs almost no disk space although
  // the file is one byte over the cap.
  std::filesystem::resize_file(huge, kMaxContractTextBytes + 1);
  EXPECT_THAT(extract_text_from_contract_file(tools_, huge),
              FailsWith("合同文件【huge.txt】过大（正文超过 32 MiB），请拆分或提供摘要后再导入"));
}

// The real converters of the Debian packages.
TEST(ContractExtractionRealTools, PdftotextAndPypdfReadATextPdf) {
  TempFolder dir;
  const std::string path = dir.write("real.pdf", make_pdf("Contract price 12000 wan signed 2026-03-05"));
  ContractTools tools = default_contract_tools();
  // Leaves the interpreters out so that the answer must come from a converter; further down the
  // converters are removed to test the script in the same way.
  tools.interpreters = {};
  const auto by_converter = extract_text_from_contract_file(tools, path);
  ASSERT_THAT(by_converter, IsOk());
  EXPECT_EQ(*by_converter, "Contract price 12000 wan signed 2026-03-05");

  tools = default_contract_tools();
  tools.pdf_converters = {};
  const auto by_script = extract_text_from_contract_file(tools, path);
  ASSERT_THAT(by_script, IsOk());
  // Only part of the line is compared, so the script's layout of the page text may differ from
  // that of the converter.
  EXPECT_THAT(*by_script, testing::HasSubstr("Contract price 12000 wan"));
}

TEST(ContractExtractionRealTools, DocxScriptReadsParagraphsIncludingTableCells) {
  TempFolder dir;
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  // The runs of a paragraph must be joined without a separator, since Word may split a phrase
  // anywhere. The blank paragraph must disappear, and the table cell must give a trimmed line of
  // its own even though its blanks are marked as preserved.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w +
                          "\"><w:body>"
                          "<w:p><w:r><w:t>工程名称：</w:t></w:r><w:r><w:t>《滨江综合体》</w:t></w:r></w:p>"
                          "<w:p><w:r><w:t>   </w:t></w:r></w:p>"
                          "<w:tbl><w:tr><w:tc><w:p><w:r><w:t xml:space=\"preserve\"> 签约合同价：1.2亿元 "
                          "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                          "</w:body></w:document>";
  const std::string path = dir.file("c.docx");
  make_zip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
  ContractTools tools = default_contract_tools();
  const auto got = extract_text_from_contract_file(tools, path);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "工程名称：《滨江综合体》\n签约合同价：1.2亿元");
}

TEST(ContractExtractionRealTools, DocThatNoConverterReadsFallsToTheDirectRead) {
  TempFolder dir;
  // Not a Word file: antiword and catdoc refuse it, the DOCX script prints an
  // empty line, and the bytes are text.
  const std::string path = dir.write("old.doc", "这是一份以纯文本保存的合同正文内容");
  const auto got = extract_text_from_contract_file(default_contract_tools(), path);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "这是一份以纯文本保存的合同正文内容");
}

TEST(ContractFileDialog, ZenityOutcomes) {
  struct Case {
    const char* what;
    std::string output;
    int exit_code;
    std::optional<std::string> path;
  };
  // A path counts only with exit code 0 and something left after trimming. The row with code 5
  // prints a path and still gives none.
  const std::vector<Case> cases = {
      {"chosen, trimmed", "  /home/u/合同 A.pdf \n", 0, "/home/u/合同 A.pdf"},
      {"cancelled", "", 1, std::nullopt},
      {"failed", "/x.pdf\n", 5, std::nullopt},
      {"blank answer", " \n", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // New stubs for each row, so the call count below starts from zero.
    StubTools stubs;
    const std::string zenity = stubs.add("zenity", c.output, c.exit_code);
    EXPECT_EQ(pick_contract_file_dialog(*common::posix_process_runner(), zenity), c.path) << c.what;
    ASSERT_EQ(stubs.calls().size(), 1u);
    std::vector<std::string> expected = {zenity};
    for (auto& a : contract_dialog_arguments()) expected.push_back(a);
    EXPECT_EQ(stubs.calls()[0].argv, expected);
  }
  StubTools stubs;
  // A missing dialog program gives the same answer as a cancelled one, so the caller cannot tell
  // the two apart.
  EXPECT_EQ(pick_contract_file_dialog(*common::posix_process_runner(), stubs.missing("zenity")), std::nullopt);
}

TEST(ContractFileDialog, EndedDialogAnswersNone) {
  // Fault: a contract dialog still open when the program ended stayed on the screen.
  StubTools stubs;
  const std::string zenity = stubs.add("zenity", "/home/u/late.pdf\n", 0, 30);
  auto dialogs = std::make_shared<common::ProcessGroupRegistry>();
  const auto started = std::chrono::steady_clock::now();
  // The outer optional tells whether the call returned at all, the inner one whether a file was
  // chosen. A single optional would mix up the two.
  std::optional<std::optional<std::string>> answer;
  std::thread picker([&] { answer = pick_contract_file_dialog(*common::posix_process_runner(), zenity, dialogs); });
  // Waits up to 5 s for the dialog to be recorded as started, so that end_all meets a running
  // process and not an empty registry.
  for (int i = 0; i < 500 && stubs.calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  dialogs->end_all();
  picker.join();
  EXPECT_EQ(stubs.calls().size(), 1u);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
  // The stub sleeps for 30 s, so coming back within 10 s shows that the dialog was ended and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace ai
