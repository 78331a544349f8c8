/*
 * Runs zenity as a child process to let the user choose a contract document, and turns its
 * standard output into a trimmed path; the short overload supplies the POSIX runner and the
 * program's location.
 */
#include "ai/file_picker.h"

#include "common/text.h"

namespace ai {

std::vector<std::string> contract_dialog_arguments() {
  return {"--file-selection", "--title=请选择要导入的总包合同或主合同文件 (支持 PDF / DOC / DOCX)",
          "--file-filter=合同文件 (PDF / DOC / DOCX / TXT) | *.pdf *.PDF *.doc *.DOC *.docx *.DOCX *.txt *.TXT"};
}

std::optional<std::string> pick_contract_file_dialog(const common::ProcessRunner& runner, const std::string& zenity,
                                                     std::shared_ptr<common::ProcessGroupRegistry> dialogs) {
  common::ProcessSpec spec;
  spec.registry = std::move(dialogs);
  spec.argv = {zenity};
  for (auto& a : contract_dialog_arguments()) spec.argv.push_back(std::move(a));
  const common::ProcessOutcome out = runner.run(spec);
  if (!out.succeeded()) return std::nullopt;
  // zenity ends the printed path with a newline, so the output must be trimmed before it can serve
  // as a file name.
  std::string path = common::trim(common::sanitize_utf8(out.stdout_text));
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> pick_contract_file_dialog(std::shared_ptr<common::ProcessGroupRegistry> dialogs) {
  return pick_contract_file_dialog(*common::posix_process_runner(), "/usr/bin/zenity", std::move(dialogs));
}

}  // namespace ai
