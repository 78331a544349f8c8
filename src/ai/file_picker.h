// The choose-file dialog for contract documents: zenity run as a child
// process. Blocks until the dialog closes; call it from the picker thread,
// never from the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"

namespace ai {

// The dialog's argv after the program: title and one filter for PDF, DOC,
// DOCX and plain-text files.
std::vector<std::string> contract_dialog_arguments();

// The chosen path, trimmed. Nothing when the tool is missing, fails, is
// cancelled (exit 1), prints only white space or was ended through
// `dialogs` (at shutdown). Never fails otherwise.
std::optional<std::string> pick_contract_file_dialog(const common::ProcessRunner& runner,
                                                     const std::string& zenity = "/usr/bin/zenity",
                                                     std::shared_ptr<common::ProcessGroupRegistry> dialogs = nullptr);
std::optional<std::string> pick_contract_file_dialog(std::shared_ptr<common::ProcessGroupRegistry> dialogs = nullptr);

}  // namespace ai
