// The ini-set export: options, ini-set selection, the comment box and the item lines.
#include "dal/tevo/ini_export.h"

#include <cstdarg>
#include <cstring>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/registry.h"
#include "dal/tevo/safe_file.h"
#include "platform/ground/no_case.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"

namespace tevo {

namespace {

// Bounds the strnlen over the item's name, so at most 255 characters of it become the path.
constexpr std::size_t kNameLimit = 255;
// Counts the retries after the first attempt: ten pauses of 100 ms make about one second of
// waiting before the open is given up.
constexpr int kOpenRetries = 10;
constexpr std::uint32_t kOpenRetryPauseMs = 100;
constexpr int kPriorities = 10;
constexpr std::size_t kHostLogLimit = 255;
constexpr std::size_t kSaveNoteLimit = 250;

enum class Setting { Scope, File, Modified, Reset, Remove, Header, Selected };

// The value matters only for Scope and File rows; for the other settings the switch in
// parseExportOptions applies a fixed effect and ignores it.
struct OptionWord {
    const char* word;
    Setting setting;
    int value;
};

// In the order of the search: a later word wins over an earlier one of the same setting, so
// "scope_allopen" (which holds "scope_all") ends as all open documents.
constexpr OptionWord kOptionWords[] = {
    {"scope_this", Setting::Scope, static_cast<int>(ExportScope::This)},
    {"scope_all", Setting::Scope, static_cast<int>(ExportScope::All)},
    {"scope_allopen", Setting::Scope, static_cast<int>(ExportScope::AllOpen)},
    {"file_new", Setting::File, static_cast<int>(ExportFile::New)},
    {"file_append", Setting::File, static_cast<int>(ExportFile::Append)},
    {"file_no", Setting::File, static_cast<int>(ExportFile::None)},
    {"modified", Setting::Modified, 1},
    {"reset", Setting::Reset, 1},
    {"remove", Setting::Remove, 1},
    {"no_header", Setting::Header, 0},
    {"scope_selected", Setting::Selected, static_cast<int>(ExportScope::Selected)},
};

// The result is limited to 999 characters; vsnprintf cuts longer text and still terminates it.
std::string formatText(const char* format, va_list args) {
    char text[1000];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The part of a document key after its last "\", else its last "/".
std::string documentFileName(const std::string& key) {
    // A slash counts only when the key has no backslash at all, so "a/b\c.x" gives "c.x" while
    // "a\b/c.x" gives "b/c.x".
    std::size_t separator = key.rfind('\\');
    if (separator == std::string::npos) separator = key.rfind('/');
    return separator == std::string::npos ? key : key.substr(separator + 1);
}

// Decides the output form from the text after the last dot, ignoring case: "set.I2C" selects
// generated command lines, and a path without a dot selects symbolic lines.
bool commandLineForm(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && ground::equalsNoCase(std::string_view(path).substr(dot + 1), "i2c");
}

// The attempt is tested after the open, so there are eleven tries and no pause after the last one.
bool opensAfterRetries(SafeFile& file, const std::string& path, bool append) {
    for (int attempt = 0;; ++attempt) {
        if (file.open(path, append)) return true;
        if (attempt == kOpenRetries) return false;
        win::sleepMs(kOpenRetryPauseMs);
    }
}

// Each line is 121 characters wide: 16 for the label, 103 for the padded text and 2 for the
// closing " *". A longer text is not cut but pushes the closing star to the right. The first line
// opens the C comment and the last closes it, so both must be written.
void commentBox(std::FILE* out, const std::string& from, const std::string& to, const char* sets, const char* flags) {
    const std::string stars(120, '*');
    emitComment(out, "/%s", stars.c_str());
    if (!from.empty()) emitComment(out, "*  Export from: %-103s *", from.c_str());
    emitComment(out, "*  Export to  : %-103s *", to.c_str());
    emitComment(out, "*  IniSet     : %-103s *", sets);
    if (flags && flags[0]) emitComment(out, "*  Flags      : %-103s *", flags);
    emitComment(out, "%s/", stars.c_str());
}

// The references and the stream are borrowed from exportIniSets, whose locals must outlive the
// run.
struct Run {
    const ExportOptions& options;
    const std::vector<std::string>& names;
    std::FILE* out;      // null with "file_no"
    bool commandLines;   // ".i2c": generated command lines instead of symbolic ones
    std::string path;    // the export file
    bool namesDocument;  // the export's own document key names a path
};

// The other two scopes, This and AllOpen, leave out documents with no registration and nodes that
// are not bound.
bool includesUnbound(ExportScope scope) { return scope == ExportScope::All || scope == ExportScope::Selected; }

void exportItem(const Run& run, wini::WiniSymbol& symbol, ItemRecord* item, const std::string& fileName,
                bool* fileLineDone) {
    // Evaluated before the reset at the end of this function, so an item's written state is judged
    // as it was before this export touched it.
    const bool skipUnmodified = run.options.modified && !itemWritten(item);
    if (run.out && !skipUnmodified) {
        if (run.commandLines) {
            // The generator also performs the lines when the library holds the host's write callback.
            std::FILE* previous = setGeneratedLineStream(run.out);
            wini::winiGenerateCommand("WR", static_cast<std::int32_t>(loadValue32(item)), symbol, symbol.instance,
                                      symbol.name.c_str(), 0);
            // The stream setting is shared with the generator, so the previous one is put back
            // after each item; otherwise later generated lines would still go to this file.
            setGeneratedLineStream(previous);
        } else {
            // The flag belongs to the caller and spans all priorities of one document, so the file
            // line appears once, just before the first symbolic line. A document that yields no
            // lines gets none.
            if (run.options.header && !*fileLineDone) emitComment(run.out, "#kolvfile \"%s\"", fileName.c_str());
            *fileLineDone = true;
            buildItemCommandLine(run.out, "WR", 1, static_cast<std::int16_t>(symbol.type), item, symbol.name.c_str());
        }
    }
    // Applies to each selected item, even when its line was skipped as unmodified or there is no
    // output file.
    if (run.options.reset) item->reserved2 = 0;
}

// Handles one document in the order remove, scope check, header box, host note, then the item
// lines by priority.
void exportDocument(const Run& run, DocumentRecord& document, const ItemRecord* exportItemRecord) {
    const ExportOptions& o = run.options;
    // Drops the two-character "__" prefix that exportIniSets also puts before a path to form a
    // key; every key must be at least that long.
    const std::string documentPath = document.key.substr(2);
    // Removal replaces the export: no box, note or item line follows, and the document record is
    // not used after the call.
    if (o.remove) {
        forgetDocument(documentPath);
        return;
    }
    if (document.registered == 0 && !includesUnbound(o.scope)) return;
    if (run.out && o.header)
        commentBox(run.out, run.namesDocument ? documentPath : std::string(), run.path,
                   exportItemRecord->fromFieldText && exportItemRecord->fromFieldText[0]
                       ? exportItemRecord->fromFieldText
                       : "all",
                   exportItemRecord->extra2FieldText);
    if (run.out && gDalHostCallback) {
        // The 250-character limit is below the 255 of the host log, so emitComment does not
        // shorten the note again.
        const std::string note = cut("/*Save settings of " + documentPath + " to " + run.path + "*/", kSaveNoteLimit);
        emitComment(nullptr, "%s", note.c_str());
    }
    const std::string fileName = documentFileName(document.key);
    bool fileLineDone = false;
    // With priority as the outer loop, everything marked for priority 0 comes before anything
    // marked for priority 1, whatever the node order. An item with markers at several priorities
    // is visited once for each.
    for (int priority = 0; priority < kPriorities; ++priority) {
        // Generating command lines may register nothing, but keep to a copy of the list all the same.
        const std::vector<RegistryNode> nodes = document.nodes;
        for (const RegistryNode& node : nodes) {
            if (!node.bound && !includesUnbound(o.scope)) continue;
            wini::WiniSymbol* symbol = node.symbol;
            ItemRecord* item = symbolItem(symbol);
            if (!symbol || symbol->name.empty() || !item) continue;
            if (!iniSetSelected(*symbol, priority, run.names)) continue;
            exportItem(run, *symbol, item, fileName, &fileLineDone);
        }
    }
}

}  // namespace

// Words are found as case-sensitive substrings, so they need no separators, and unknown words are
// ignored. Null text keeps the caller's defaults. On false, settings from earlier words may
// already be stored in options.
bool parseExportOptions(const char* text, ExportOptions* options) {
    if (!text) return true;
    for (const OptionWord& option : kOptionWords) {
        const char* found = std::strstr(text, option.word);
        if (!found) continue;
        switch (option.setting) {
            case Setting::Scope: options->scope = static_cast<ExportScope>(option.value); break;
            case Setting::File: options->file = static_cast<ExportFile>(option.value); break;
            case Setting::Modified: options->modified = true; break;
            case Setting::Reset: options->reset = true; break;
            case Setting::Remove: options->remove = true; break;
            case Setting::Header: options->header = false; break;
            case Setting::Selected: {
                // Takes the text between the first "{" after the word and the next "}":
                // "scope_selected{C:\a.x}" stores "C:\a.x". Empty braces are accepted and give an
                // empty path.
                const char* open = std::strchr(found + std::strlen(option.word), '{');
                const char* close = open ? std::strchr(open + 1, '}') : nullptr;
                if (!close) return false;
                options->scope = ExportScope::Selected;
                options->selected.assign(open + 1, close);
                break;
            }
        }
    }
    return true;
}

bool parseIniSetNames(const char* text, std::vector<std::string>* names) {
    names->clear();
    std::string name;
    for (const char* p = text ? text : "";; ++p) {
        const char c = *p;
        if (c == '\0' || c == ' ' || c == ',' || c == '\t') {
            // Runs of separators add no empty names, so "a, -b" gives "a" and "-b"; the
            // terminating null also passes here and flushes the last name.
            if (!name.empty()) names->push_back(name);
            name.clear();
            if (names->size() > kMaxIniSetNames) return false;
            if (c == '\0') break;
            continue;
        }
        name += c;
    }
    // Empty, null or separator-only text thus selects the set "all".
    if (names->empty()) names->push_back("all");
    return true;
}

// Selection rests on marker symbols in the symbol's own table: for the symbol "Gain", set "all"
// and priority 3 the name looked up is "Gain.#INISET_all_3". A list of exclusions alone selects
// nothing, as only a plain name can set the result to true.
bool iniSetSelected(const wini::WiniSymbol& symbol, int priority, const std::vector<std::string>& names) {
    bool selected = false;
    for (const std::string& name : names) {
        const bool exclude = !name.empty() && name[0] == '-';
        const std::string set = exclude ? name.substr(1) : name;
        const std::string marker = symbol.name + ".#INISET_" + set + "_" + std::to_string(priority);
        const wini::WiniSymbol* found = wini::lookupSymbol(symbol.table, marker);
        if (!found || found->kind != wini::WINI_KIND_INISET) continue;
        // An exclusion wins wherever it stands in the list, but only for a priority at which the
        // excluded set has a marker.
        if (exclude) return false;
        selected = true;
    }
    return selected;
}

// A null stream sends the text to the host log instead, without a line break; with no host
// callback it is dropped.
void emitComment(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    if (stream) {
        std::fprintf(stream, "%s\n", text.c_str());
        return;
    }
    if (gDalHostCallback) gDalHostCallback(nullptr, cut(text, kHostLogLimit).c_str(), nullptr, kolv::HCB_LOG_LINE);
}

// Options, names and path are checked before the file is opened, so a parameter error leaves the
// file untouched.
std::int16_t exportIniSets(ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    ExportOptions options;
    if (!parseExportOptions(item->extra2FieldText, &options)) {
        setItemText(item, "TEVO.dal: scope_selected needs a {document path}");
        return kolv::ERR_INVALID_PARAMETER;
    }
    std::vector<std::string> names;
    if (!parseIniSetNames(item->fromFieldText, &names)) {
        setItemText(item, "TEVO.dal: more than %zu ini-set names", kMaxIniSetNames);
        return kolv::ERR_INVALID_PARAMETER;
    }
    // The name is required even with "file_no", since its path still goes into the run and the
    // host note is built only for a real stream.
    if (!item->name || !item->name[0]) return kolv::ERR_INVALID_PARAMETER;
    const std::string path = win::nativePath(std::string(item->name, ::strnlen(item->name, kNameLimit)));

    SafeFile file;
    if (options.file != ExportFile::None && !opensAfterRetries(file, path, options.file == ExportFile::Append)) {
        setItemTextWithPath(item, "TEVO.dal: Can't open file %s", path.c_str(), "TEVO.dal: Can't open file.");
        return kolv::ERR_DAL;
    }
    const bool everyDocument = options.scope == ExportScope::All || options.scope == ExportScope::AllOpen;
    const std::string keyPath = options.scope == ExportScope::Selected ? options.selected : itemDocumentPath(item);
    const std::string key = "__" + keyPath;
    const Run run{options, names, file.stream(), commandLineForm(path), path, !keyPath.empty()};
    // The documents may grow while generated lines run; walk them by index.
    const std::deque<DocumentRecord>& documents = registryDocuments();
    std::size_t first = 0;
    DocumentRecord* own = everyDocument ? nullptr : findDocument(key);
    if (own) {
        // Turns the pointer into an index by comparing addresses; this ends only because the
        // record found lies in this same deque.
        for (first = 0; &documents[first] != own; ++first) {}
    }
    if (run.out && options.header) emitComment(run.out, "#kolvdir \"%%TEVO_SYMBOLDIR%%\"");
    // The end is fixed before the loop, so documents added during the run are not exported. The
    // min keeps the range empty when no document is registered.
    const std::size_t last = everyDocument ? documents.size() : std::min(first + 1, documents.size());
    for (std::size_t k = first; k < last; ++k) exportDocument(run, const_cast<DocumentRecord&>(documents[k]), item);

    // With "file_no" there is no stream and nothing to commit; otherwise 0 is returned only once
    // the commit succeeds.
    if (run.out && !file.commit()) {
        setItemTextWithPath(item, "TEVO.dal: Can't write file %s", path.c_str(), "TEVO.dal: Can't write file.");
        return kolv::ERR_DAL;
    }
    return 0;
}

}  // namespace tevo
