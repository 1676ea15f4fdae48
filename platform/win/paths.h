// Paths and folders: joining, names written with "\", the program's own folder, the folders that
// stand for APPDATA, the temporary folder, the Windows folder and the user's runtime folder, and
// listing a folder's files by a pattern matched without case.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace win {

// "dir/name"; the name alone when it is absolute or dir is empty.
std::string joinPath(std::string_view dir, std::string_view name);
// A name that came from a document or a setting: every "\" read as a separator.
std::string nativePath(std::string_view path);
// The file a text names, for a text typed by hand: the program keeps typed letters as
// Windows-1252 bytes where it can, the file system spells names in UTF-8. A text that is not
// UTF-8 is read as Windows-1252 and given as UTF-8, unless its own bytes name something already.
std::string fileNameOfText(std::string_view text);
// The folder part without its trailing "/" ("" when there is none, "/" for the root).
std::string dirName(std::string_view path);
// The part after the last "/".
std::string baseName(std::string_view path);

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Creates the folder and every missing parent. Returns 0 or an errno value.
int makeDirectories(const std::string& path, mode_t mode = 0755);

// The running program's file (from /proc/self/exe) and its folder.
std::string programPath();
std::string programDir();

// $HOME, else the password database.
std::string homeDir();
// $XDG_CONFIG_HOME, else ~/.config (and the same for data and cache).
std::string configHome();
std::string dataHome();
std::string cacheHome();
// What APPDATA stands for: the user's data folder.
std::string appDataDir();
// The user's temporary folder, <cache>/kolvane/tmp, created private (0700) when missing.
std::string tempDir();
// The folder that stands for the Windows folder, where bare profile file names are looked for:
// $KOLV_WINDOWS_DIR, else <config>/kolvane.
std::string windowsDir();
// The user's private runtime folder: $XDG_RUNTIME_DIR/kolvane, else /tmp/kolvane-<uid>; created
// with mode 0700 and used only when it is a real folder owned by the user that nobody else may
// enter. Returns 0 or an errno value (EACCES for a folder that fails the check).
int userRuntimeDir(std::string& out);
// Where that folder is, checked or not: for messages about a folder that fails the check.
std::string userRuntimeDirPath();
// A private subfolder of the runtime folder (<runtime>/<name>), made and checked the same way.
int userRuntimeSubdir(std::string_view name, std::string& out);

// Matches a pattern of "*" and "?" against a name without case ("*.*" matches every name).
bool matchPattern(std::string_view pattern, std::string_view name);
// The names of the regular files of a folder that match the pattern, hidden names (starting with
// ".") left out, sorted without case. Returns 0 or an errno value.
int listFiles(const std::string& dir, std::string_view pattern, std::vector<std::string>& names);
// The names of the subfolders of a folder, hidden ones left out, sorted without case.
int listDirectories(const std::string& dir, std::vector<std::string>& names);
// An existing path as given; otherwise each component that does not exist is matched without case
// among its folder's entries (as Windows would find it). Components that match nothing stay as they are.
std::string resolveNoCase(std::string_view path);

}  // namespace win
