// Symbol files: Kolvane documents read for their watch items, found along the symbol directories
// and read at most once per process.
#include "wini/internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ground/no_case.h"

namespace wini {

namespace {

struct WatchTypeName {
    const char* name;    // value of the watchType attribute
    int table;           // device family
    std::uint16_t type;  // type code
};

// Names are compared exactly, case included. The row found sets both symbol table and type code:
// "LMT_16bit_Module" puts the item in table 2 with type 2.
constexpr WatchTypeName kWatchTypes[] = {
    {"TEVO_16bit_Module", 1, 9}, {"TEVO_32bit_Module", 1, 10}, {"TEVO_16bit_Msk_Module", 1, 11},
    {"TEVO_Instance", 1, 13},    {"LMT_8bit_Module", 2, 1},    {"LMT_16bit_Module", 2, 2},
    {"LMT_32bit_Memory", 2, 3},  {"LMT_Instance", 2, 0},
};

// winiDefineSymbol cuts a record to the same 1000 labels, so the two limits belong together.
constexpr std::size_t kMaxLabels = 1000;

// Text that does not parse yields 0, the same result as a real "0".
std::int32_t readNumber(const std::string& text) {
    std::int32_t number = 0;
    return detail::readNumber(text, &number) ? number : 0;
}

// Reads the subset of a Kolvane document that describes watch items: outside an item only
// "<watchItem" counts; inside, the attributes below, labels, the name and the closing tag.
class SymbolFileReader {
public:
    // Holds a view, not a copy: the text must outlive the reader.
    explicit SymbolFileReader(std::string_view text) : text_(text) {}

    // Each turn consumes a recognised construct or a single character, so the loop always ends. An
    // item still open at the end of the text is not defined.
    void run() {
        while (pos_ < text_.size()) {
            if (!inside_) {
                if (at("<watchItem")) {
                    pos_ += std::strlen("<watchItem");
                    // Without this reset, attributes and labels the new item lacks would keep the
                    // previous item's values.
                    item_ = WiniItem{};
                    type_ = WINI_TYPE_NONE;
                    table_ = 0;
                    inside_ = true;
                    continue;
                }
                advance();
                continue;
            }
            if (at("</watchItem>")) {
                pos_ += std::strlen("</watchItem>");
                // The definition copies item_ into its own record, so the member can be reused. A
                // new symbol records gWiniLineNumber, which here is the line of the closing tag.
                if (type_ != WINI_TYPE_NONE) winiDefineSymbol(table_, type_, item_);
                inside_ = false;
                continue;
            }
            // A reader that returns false leaves pos_ alone, so the next can try the same place.
            // Label texts and names are consumed whole, which keeps words in them from being taken
            // for attributes.
            if (readLabelValue() || readLabelText() || readName() || readAttribute()) continue;
            advance();
        }
    }

private:
    bool at(std::string_view word) const { return text_.compare(pos_, word.size(), word) == 0; }

    void advance() {
        if (text_[pos_] == '\n') ++gWiniLineNumber;
        ++pos_;
    }

    // For jumps over several characters; call it before pos_ moves, as advance() counts just the
    // newlines it steps over itself.
    void countLines(std::size_t from, std::size_t to) {
        gWiniLineNumber += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                                       text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    }

    void skipBlanks(std::size_t& p) const {
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    }

    // A quoted value at p: its text, p moved behind the closing quote.
    bool quoted(std::size_t& p, std::string* value) const {
        // On failure p and value stay unchanged. Nothing is unescaped: the value ends at the next
        // double quote and may span lines.
        if (p >= text_.size() || text_[p] != '"') return false;
        const std::size_t close = text_.find('"', p + 1);
        if (close == std::string_view::npos) return false;
        *value = std::string(text_.substr(p + 1, close - p - 1));
        p = close + 1;
        return true;
    }

    // name = "value" for the attribute name at the read position.
    bool attributeValue(std::string_view name, std::string* value) {
        if (!at(name)) return false;
        std::size_t p = pos_ + name.size();
        skipBlanks(p);
        // Requiring "=" here also rejects longer words that merely begin with the name. With max =
        // "12" at position 40, p goes from 43 to the "=" at 44, then to the quote at 46, and ends
        // at 50 with the value 12.
        if (p >= text_.size() || text_[p] != '=') return false;
        ++p;
        skipBlanks(p);
        if (!quoted(p, value)) return false;
        countLines(pos_, p);
        pos_ = p;
        return true;
    }

    bool readAttribute() {
        // The four numeric fields keep their texts as well.
        static constexpr struct {
            const char* name;
            std::int32_t WiniItem::*number;
            std::string WiniItem::*text;
        } kFields[] = {
            {"fromField", &WiniItem::fromField, &WiniItem::fromFieldText},
            {"toField", &WiniItem::toField, &WiniItem::toFieldText},
            {"extra1Field", &WiniItem::extra1Field, &WiniItem::extra1FieldText},
            {"extra2Field", &WiniItem::extra2Field, &WiniItem::extra2FieldText},
        };
        std::string value;
        for (const auto& field : kFields) {
            if (attributeValue(field.name, &value)) {
                // Text that is no number stores 0 here, so the text kept beside it is what still
                // shows the original value.
                item_.*field.number = readNumber(value);
                item_.*field.text = value;
                return true;
            }
        }
        if (attributeValue("sideField", &value)) {
            item_.sideField = static_cast<std::int16_t>(readNumber(value));
        } else if (attributeValue("min", &value)) {
            item_.minimum = readNumber(value);
        } else if (attributeValue("max", &value)) {
            item_.maximum = readNumber(value);
        } else if (attributeValue("moduleName", &value)) {
            item_.moduleName = value;
        } else if (attributeValue("description", &value)) {
            item_.description = value;
        } else if (attributeValue("watchType", &value)) {
            // An unknown type leaves type_ and table_ as they were, yet the attribute counts as
            // read. If no known type follows or came before, run() drops the item at its closing
            // tag.
            for (const WatchTypeName& known : kWatchTypes) {
                if (value == known.name) {
                    type_ = known.type;
                    table_ = known.table;
                }
            }
        } else {
            return false;
        }
        return true;
    }

    // <label value="n": a new label with that value.
    bool readLabelValue() {
        if (!at("<label value=")) return false;
        std::size_t p = pos_ + std::strlen("<label value=");
        std::string value;
        if (!quoted(p, &value)) return false;
        countLines(pos_, p);
        pos_ = p;
        // Labels beyond the limit are still consumed, but with labelOpen_ false, so that the text
        // of label 1001 does not overwrite that of label 1000.
        if (item_.labels.size() < kMaxLabels) {
            item_.labels.push_back(WiniLabel{std::string(), readNumber(value)});
            labelOpen_ = true;
        } else {
            labelOpen_ = false;
        }
        return true;
    }

    // >text</label>: the text of the label just opened.
    bool readLabelText() {
        // Any ">" inside an item gets here, so the next "<" must begin "</label>". The ">" that
        // ends the opening tag, followed by "<name>", is refused and stepped over as a plain
        // character.
        if (text_[pos_] != '>') return false;
        const std::size_t lt = text_.find('<', pos_ + 1);
        if (lt == std::string_view::npos || text_.compare(lt, 8, "</label>") != 0) return false;
        if (labelOpen_ && !item_.labels.empty())
            item_.labels.back().text = std::string(text_.substr(pos_ + 1, lt - pos_ - 1));
        labelOpen_ = false;
        countLines(pos_, lt + 8);
        pos_ = lt + 8;
        return true;
    }

    // <name>text: the item's name, up to the next "<".
    bool readName() {
        if (!at("<name>")) return false;
        const std::size_t start = pos_ + std::strlen("<name>");
        // The read position stays on the "<", leaving the closing tag to the main loop. With no
        // "<" left the name takes the rest of the text, and the item ends undefined.
        std::size_t end = text_.find('<', start);
        if (end == std::string_view::npos) end = text_.size();
        item_.name = std::string(text_.substr(start, end - start));
        countLines(pos_, end);
        pos_ = end;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool inside_ = false;
    bool labelOpen_ = false;
    WiniItem item_;
    std::uint16_t type_ = WINI_TYPE_NONE;
    int table_ = 0;
};

// On a read error the function returns false, but text keeps what arrived before it.
bool readWhole(std::FILE* file, std::string* text) {
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
    return !std::ferror(file);
}

// "*" matches any run of characters; letters match without regard to case.
bool matches(std::string_view pattern, std::string_view name) {
    // On a mismatch the latest "*" takes one more character and matching resumes behind it;
    // earlier stars need no retry. For "a*b" and "axbxb", the "b" at index 2 leaves name over, so
    // mark moves on to 3 and then 4, where the last "b" fits.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && ground::lowerAscii(pattern[p]) == ground::lowerAscii(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Regular files of a folder whose names match the pattern, in name order.
std::vector<std::string> matchingFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::string reached;
    // A folder that cannot be reached or opened gives an empty list, which loadSymbolFiles treats
    // like a folder without matches.
    if (!detail::reachablePath(folder.empty() ? "." : folder, &reached)) return names;
    DIR* dir = ::opendir(reached.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !matches(pattern, name)) continue;
        const std::string path = detail::joinPath(folder, name);
        struct stat info {};
        if (detail::reachablePath(path, &reached) && ::stat(reached.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(path);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the order in which files are loaded repeatable.
    std::sort(names.begin(), names.end(), ground::lessNoCaseStable);
    return names;
}

int loadOpenFile(const std::string& path, detail::FilePtr file) {
    bool existed = false;
    // The marker symbol in table 0 is what prevents a second read. It is entered before reading,
    // so a file whose read fails counts as seen too. resetSymbols clears it along with the tables.
    insertSymbol(0, "##symbol_" + path, &existed);
    if (existed) return 0;
    std::string text;
    const bool read = readWhole(file.get(), &text);
    file.reset();
    // Symbols record these globals as their place of definition. They are put back at the end so
    // that a caller in the middle of another text continues with its own position.
    const std::string savedName = gWiniFileName;
    const int savedLine = gWiniLineNumber;
    gWiniFileName = path;
    gWiniLineNumber = 1;
    if (!read) winiMessage(WINI_ERROR, "%s", "input in flex scanner failed");
    SymbolFileReader(text).run();
    // Runs after the items, since they define the modules it works through, and before the globals
    // are restored, since instance symbols record this file's name too.
    winiCreateInstanceSymbols();
    gWiniFileName = savedName;
    gWiniLineNumber = savedLine;
    return 0;
}

}  // namespace

// Returns 0 on success, also for a file read earlier, and otherwise an errno value.
int winiLoadSymbolFile(const std::string& path) {
    const std::string expanded = detail::expandPath(path);
    // Cleared so that a failure which sets no errno is not reported with a stale code; ENOENT
    // stands in for it below.
    errno = 0;
    std::string reached;
    detail::FilePtr file(detail::reachablePath(expanded, &reached) ? std::fopen(reached.c_str(), "rb") : nullptr);
    if (!file) {
        // Saved first, because reporting the message may change errno.
        const int error = errno;
        winiMessage(WINI_ERROR, "cannot open symbol file <%s>", path.c_str());
        return error != 0 ? error : ENOENT;
    }
    return loadOpenFile(expanded, std::move(file));
}

// The first directory with a file that opens ends the search; all its matching files are loaded
// and later directories are not consulted.
void loadSymbolFiles(const std::string& name) {
    const std::vector<std::string>& dirs = detail::gCompile.running && detail::gCompile.symbolDirs
                                               ? *detail::gCompile.symbolDirs
                                               : winiSymbolDirectories();
    // Loading may extend nothing, but take a copy: a file's messages go out through owner hooks.
    const std::vector<std::string> search = dirs;
    for (const std::string& dir : search) {
        const std::string full = detail::expandPath(detail::joinPath(dir, name));
        const std::size_t slash = full.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string()
                                   : slash == 0               ? "/"
                                                              : full.substr(0, slash);
        const std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
        bool found = false;
        for (const std::string& path : matchingFiles(folder, pattern)) {
            std::string reached;
            if (!detail::reachablePath(path, &reached)) continue;
            detail::FilePtr file(std::fopen(reached.c_str(), "rb"));
            if (!file) continue;
            // Set even when loadOpenFile finds the file already read, so a repeated request does
            // not fall through to the next directory.
            found = true;
            loadOpenFile(path, std::move(file));
        }
        if (found) return;
    }
    winiMessage(WINI_ERROR, "cannot open symbol file <%s>", name.c_str());
}

}  // namespace wini
