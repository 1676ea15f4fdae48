// dov's temporary folder is emptied at every start; its path comes from the command line and the
// project file, so only a folder dov made itself and marked is ever emptied: a marker file is
// written when dov creates the folder, symbolic links are never followed (a link inside is
// removed, not its target), and nothing outside the folder is touched.
#pragma once

#include <string>

namespace dov {

inline constexpr const char* kTempFolderMarker = ".dov-temporary-folder";

enum class TempFolderResult {
    Emptied,    // everything but the marker is gone
    NotMarked,  // a folder dov did not make: left as it is
    NotFolder,  // missing, not a folder, or a symbolic link: left as it is
    Failed,     // something inside could not be removed (errno kept in the error)
};

// Creates the folder (not its parents) and marks it when dov makes it. created tells whether
// this call made it. Returns 0 or an errno value (0 too when it already is a folder).
int createTempFolderPart(const std::string& path, bool& created);

// Writes the marker into a folder. Returns 0 or an errno value.
int markTempFolder(const std::string& path);

// Empties a marked folder, subfolders included; the folder and its marker stay.
TempFolderResult emptyTempFolder(const std::string& path, int* error = nullptr);

}  // namespace dov
