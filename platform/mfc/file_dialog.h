// File dialogs taking MFC filter strings.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

#include <string>
#include <string_view>
#include <vector>

namespace mfc {

// "A (*.a)|*.a|B (*.b)|*.b||" as Qt's name filters: each description with the patterns of its
// pattern part (separated by ";") in parentheses when the description lacks them.
std::vector<std::string> qtNameFilters(std::string_view mfcFilter);

enum : unsigned { OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLESIZING = 0x800000 };

class FileDialog {
public:
    FileDialog(bool open, std::string defaultExtension, std::string fileName, unsigned flags, std::string filter);
    // IDOK with a chosen path, else IDCANCEL. The script's path for this command answers it.
    int doModal();
    const std::string& pathName() const { return path_; }

private:
    bool open_;
    std::string defaultExtension_;
    std::string fileName_;
    unsigned flags_;
    std::string filter_;
    std::string path_;
};

}  // namespace mfc
