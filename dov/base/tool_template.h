// The command templates of the custom tools, with no GUI: placeholders, the parse into literal
// parts and prompts, and the argument vector a program tool is started with. A template comes from
// the project file, so every text here is outside input: prompt values never split or join into
// other arguments, and nothing is handed to a shell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

// The most prompts a template may ask for (the rows of the tools dialog).
inline constexpr size_t kMaxToolPrompts = 30;

// What the four placeholders stand for.
struct ToolPlaces {
    std::string tmpdir;     // "%tmpdir%": path_tempFiles
    std::string appdir;     // "%appdir%": dov's program folder
    std::string projdir;    // "%projdir%": dov's working directory when the view was set up
    std::string symboldir;  // "%symboldir%": the symbol folders of the compiler
};

// One prompt of a template.
struct ToolPrompt {
    bool file = false;   // a file prompt ("%FILE" filter "{" label "}")
    std::string filter;  // a file prompt's filter, as written
};

struct ToolTemplate {
    // Literal text at even positions, prompt labels at odd ones; always an odd count (the last
    // literal may be empty).
    std::vector<std::string> parts;
    std::vector<ToolPrompt> prompts;  // one per label, in order
};

enum class ToolParse {
    Ok,
    MissingBrace,      // a label without its "}"
    FileWithoutBrace,  // a "%FILE" that no "{" follows
    TooManyPrompts,    // more than kMaxToolPrompts prompts
};

// Every placeholder replaced in one pass: a replacement is never read again for placeholders.
std::string ReplaceToolPlaceholders(std::string_view text, const ToolPlaces& places);

// Every occurrence of "Kolvane.exe" replaced by Kolvane's program path.
std::string ReplaceKolvaneProgram(std::string_view text, const std::string& programPath);

// Parses a program tool's template (placeholders already replaced). On failure the template is
// left empty.
ToolParse ParseToolTemplate(std::string_view text, ToolTemplate& parsed);

// The text between the first "(*." of a file filter and the next ")"; empty when there is none.
std::string ToolDefaultExtension(std::string_view filter);

// The command line as it is logged: literal parts as they stand, each value in double quotes.
std::string ToolCommandLine(const ToolTemplate& parsed, const std::vector<std::string>& values);

// The argument vector of a program tool. Literal parts are split at blanks (and tabs) outside
// double quotes, and the quotes are taken away; a prompt value is put in as it stands, never read
// for blanks or quotes, so it lies inside exactly one argument: its own, or one it is written
// against without a blank (as in "--out=%{File}"). A file value beginning with "-" gets "./" in
// front, so that the program cannot read it as an option. A "\" in the program's own path is a
// folder separator. Values missing from the list are empty. Empty when the template names no
// program.
std::vector<std::string> ToolArguments(const ToolTemplate& parsed, const std::vector<std::string>& values);

// A Kolvane document tool's template begins with "kolv".
bool IsKolvaneDocumentTool(std::string_view command);
// Its document path: the text after "kolv" and one blank, with blanks around it and one pair of
// enclosing double quotes taken away.
std::string KolvaneDocumentPath(std::string_view command);

}  // namespace dov
