// The ini-set export of type 20: the settings of the items of one or all registered documents,
// chosen by ini set and priority, as wini text (or as I2C command lines) that the import reads back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dal/tevo/library.h"
#include "wini/wini.h"

namespace tevo {

enum class ExportScope { This, All, AllOpen, Selected };
enum class ExportFile { New, Append, None };

struct ExportOptions {
    ExportScope scope = ExportScope::This;
    ExportFile file = ExportFile::New;
    bool modified = false;  // only items whose written flag is set
    bool reset = false;     // clear the written flag of every exported item
    bool remove = false;    // forget the documents' registry instead of exporting
    bool header = true;     // "#kolvdir", the comment box and "#kolvfile" lines
    std::string selected;   // the document path of "scope_selected"
};

// Sets the options from the words found anywhere in the text, each by a plain substring search in
// table order, a later match overriding an earlier one for the same setting. False when
// "scope_selected" is not followed by a path in braces.
bool parseExportOptions(const char* text, ExportOptions* options);

// Names at most.
inline constexpr std::size_t kMaxIniSetNames = 49;
// The ini-set names of the list (blanks and commas separate them), "all" for an empty list. False
// when there are more than kMaxIniSetNames.
bool parseIniSetNames(const char* text, std::vector<std::string>* names);

// Whether the symbol's item is exported in the pass of the priority: a plain name whose init value
// the symbol has selects it, a name with a leading "-" excludes it at once.
bool iniSetSelected(const wini::WiniSymbol& symbol, int priority, const std::vector<std::string>& names);

// Formats a line (at most 999 characters) and prints it to the stream, or without one sends it to
// the latched host callback as a log line (cut to 255 characters).
void emitComment(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tevo
