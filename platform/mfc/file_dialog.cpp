// File dialogs over QFileDialog.
#include "platform/mfc/file_dialog.h"

#include <QFileDialog>

#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/win/text.h"

namespace mfc {

// Asks the user for one file through QFileDialog, with filters written the MFC way. The
// constructor only stores the settings; doModal first looks for a scripted path, then cancels if
// the program is ending or a seam is set, and only after that builds the Qt dialog. The filter
// string is cut at its bars into description and pattern pairs, so "Text (*.txt)|*.txt;*.log||"
// becomes "Text (*.txt *.log)". A chosen path is left in path_ for the caller to read after IDOK.
std::vector<std::string> qtNameFilters(std::string_view mfcFilter) {
    std::vector<std::string> parts;
    while (!mfcFilter.empty()) {
        const auto bar = mfcFilter.find('|');
        parts.emplace_back(mfcFilter.substr(0, bar));
        if (bar == std::string_view::npos) break;
        mfcFilter.remove_prefix(bar + 1);
    }
    std::vector<std::string> filters;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description(win::trimBlanks(parts[i]));
        if (description.empty()) break;
        std::string patterns(win::trimBlanks(parts[i + 1]));
        for (char& c : patterns) {
            if (c == ';') c = ' ';
        }
        // Qt reads the patterns from the last parentheses: the description's own go.
        if (const auto open = description.rfind('('); open != std::string::npos && description.back() == ')')
            description = std::string(win::trimBlanks(description.substr(0, open)));
        filters.push_back(description + " (" + patterns + ")");
    }
    return filters;
}

FileDialog::FileDialog(bool open, std::string defaultExtension, std::string fileName, unsigned flags,
                       std::string filter)
    : open_(open),
      defaultExtension_(std::move(defaultExtension)),
      fileName_(std::move(fileName)),
      flags_(flags),
      filter_(std::move(filter)) {}

int FileDialog::doModal() {
    // The scripted path comes before the other checks, so it is used even while the program is
    // ending.
    if (auto answer = Seams::takeFileAnswer()) {
        path_ = *answer;
        return IDOK;
    }
    const char* caption = open_ ? "Open" : "Save As";
    if (terminationRequested()) {
        Seams::note("dialog", std::string(caption) + ": not shown, the program is ending: answered Cancel");
        return IDCANCEL;
    }
    if (Seams::active()) {
        Seams::note("dialog", std::string(caption) + ": no file given, answered Cancel");
        return IDCANCEL;
    }
    QFileDialog dialog(nullptr, caption);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& f : qtNameFilters(filter_)) filters << qs(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!defaultExtension_.empty()) dialog.setDefaultSuffix(qs(defaultExtension_));
    // A name holding "*" is a pattern and not a file, so it is not preselected.
    if (!fileName_.empty() && fileName_.find('*') == std::string::npos) dialog.selectFile(qs(fileName_));
    // Qt asks before overwriting unless told not to, so the missing flag has to switch the
    // question off.
    if (!(flags_ & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // On cancel path_ keeps its previous value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = str(dialog.selectedFiles().front());
    return IDOK;
}

}  // namespace mfc
