// Tool templates: placeholders, parsing, the logged command line and the argument vector.
#include "dov/base/tool_template.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dov {

namespace {

// Turns a tool's template text into the program and arguments to start, and into the line shown in
// the log. Placeholders are replaced first, then ParseToolTemplate separates literals from
// prompts, and ToolCommandLine and ToolArguments each walk the parts with the values entered. Both
// rely on the parser's alternation: part i is literal when i is even, and otherwise belongs to
// prompt i / 2. ArgumentBuilder keeps its quote and argument state between parts, which lets an
// argument begin in one literal and go on through a value into the next. Templates beginning with
// "kolv" are read by two separate functions that take the raw text.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits literal text at blanks outside double quotes, continuing the argument in progress.
class ArgumentBuilder {
public:
    void literal(std::string_view text) {
        for (char c : text) {
            if (c == '"') {
                quoted_ = !quoted_;
                started_ = true;  // "" is an empty argument
            } else if (isBlank(c) && !quoted_) {
                finish();
            } else {
                current_ += c;
                started_ = true;
            }
        }
    }
    // Adds to the argument in progress without looking at the characters. Setting started_ even
    // for empty text makes an empty value an argument of its own: "prog ", "", " x" gives prog, an
    // empty argument and x.
    void value(std::string_view text) {
        current_ += text;
        started_ = true;
    }
    // Closes the last argument, which has no blank after it to end it. A quote still open at this
    // point simply runs to the end of the text.
    std::vector<std::string> take() {
        finish();
        return std::move(arguments_);
    }

private:
    // started_ rather than the length of current_ decides whether there is an argument, so a run
    // of blanks adds nothing while "" adds an empty one. The clear puts the moved-from string back
    // into a known state.
    void finish() {
        if (started_) arguments_.push_back(std::move(current_));
        current_.clear();
        started_ = false;
    }

    std::vector<std::string> arguments_;
    std::string current_;
    bool started_ = false;
    bool quoted_ = false;
};

}  // namespace

std::string ReplaceToolPlaceholders(std::string_view text, const ToolPlaces& places) {
    const std::array<std::pair<std::string_view, const std::string*>, 4> names = {{
        {"%tmpdir%", &places.tmpdir},
        {"%appdir%", &places.appdir},
        {"%projdir%", &places.projdir},
        {"%symboldir%", &places.symboldir},
    }};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '%') {
            for (const auto& [name, value] : names) {
                if (text.substr(i, name.size()) == name) {
                    out += *value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A "%" that begins none of the names is copied as an ordinary character, and the scan
        // goes on right after it.
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string ReplaceKolvaneProgram(std::string_view text, const std::string& programPath) {
    static constexpr std::string_view kName = "Kolvane.exe";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, kName.size()) == kName) {
            out += programPath;
            i += kName.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Example: "cc %{In} -o%FILE(*.o){Out}" gives the parts "cc ", "In", " -o", "Out" and "", and two
// prompts, the second a file prompt with the filter "(*.o)". The text after the last prompt is
// added even when empty, which keeps the count of parts odd.
ToolParse ParseToolTemplate(std::string_view text, ToolTemplate& parsed) {
    parsed = ToolTemplate{};
    // Filled separately and moved into parsed at the end, so that an early return leaves the
    // caller an empty template instead of a half-read one.
    ToolTemplate result;
    size_t position = 0;
    while (true) {
        const size_t prompt = text.find("%{", position);
        const size_t file = text.find("%FILE", position);
        if (prompt == std::string_view::npos && file == std::string_view::npos) {
            result.parts.emplace_back(text.substr(position));
            break;
        }
        ToolPrompt entry;
        size_t labelStart = 0;
        // npos is the largest size_t, so the minimum picks the prompt that comes first even when
        // the other kind is absent.
        const size_t start = std::min(prompt, file);
        if (start == prompt) {
            labelStart = prompt + 2;
        } else {
            const size_t brace = text.find('{', file + 5);
            if (brace == std::string_view::npos) return ToolParse::FileWithoutBrace;
            entry.file = true;
            entry.filter = std::string(text.substr(file + 5, brace - file - 5));
            labelStart = brace + 1;
        }
        const size_t end = text.find('}', labelStart);
        if (end == std::string_view::npos) return ToolParse::MissingBrace;
        // Tested before the prompt is added: the 30th is accepted and the 31st refused.
        if (result.prompts.size() == kMaxToolPrompts) return ToolParse::TooManyPrompts;
        result.parts.emplace_back(text.substr(position, start - position));
        result.parts.emplace_back(text.substr(labelStart, end - labelStart));
        result.prompts.push_back(std::move(entry));
        position = end + 1;
    }
    parsed = std::move(result);
    return ToolParse::Ok;
}

// "Objects (*.o)" gives "o". With several patterns the text runs on to the bracket: "(*.c;*.h)"
// gives "c;*.h".
std::string ToolDefaultExtension(std::string_view filter) {
    const size_t start = filter.find("(*.");
    if (start == std::string_view::npos) return {};
    const size_t end = filter.find(')', start + 3);
    if (end == std::string_view::npos) return {};
    return std::string(filter.substr(start + 3, end - start - 3));
}

std::string ToolCommandLine(const ToolTemplate& parsed, const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        if (i % 2 == 0) {
            line += parsed.parts[i];
        } else {
            const size_t prompt = i / 2;
            line += '"';
            if (prompt < values.size()) line += values[prompt];
            line += '"';
        }
    }
    return line;
}

std::vector<std::string> ToolArguments(const ToolTemplate& parsed, const std::vector<std::string>& values) {
    ArgumentBuilder builder;
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        if (i % 2 == 0) {
            builder.literal(parsed.parts[i]);
            continue;
        }
        const size_t prompt = i / 2;
        std::string value = prompt < values.size() ? values[prompt] : std::string();
        // The prefix goes in front of the value itself, even when that is written against a
        // literal: "--out=" with "-x" becomes "--out=./-x". An empty value stays empty.
        if (prompt < parsed.prompts.size() && parsed.prompts[prompt].file && !value.empty() && value.front() == '-')
            value.insert(0, "./");
        builder.value(value);
    }
    std::vector<std::string> arguments = builder.take();
    // Leading blanks in the template add no argument, so the first one is the program. A template
    // starting with "" has an empty program name and yields an empty vector.
    if (arguments.empty() || arguments.front().empty()) return {};
    std::replace(arguments.front().begin(), arguments.front().end(), '\\', '/');
    return arguments;
}

bool IsKolvaneDocumentTool(std::string_view command) { return command.substr(0, 4) == "kolv"; }

// Trimming comes before the quotes are removed, so blanks inside the quotes survive: kolv  " a.x "
// gives " a.x " without its quotes.
std::string KolvaneDocumentPath(std::string_view command) {
    // substr throws when its start lies past the end, hence the length test. The character after
    // "kolv" is dropped whatever it is.
    std::string_view path = command.size() > 5 ? command.substr(5) : std::string_view();
    while (!path.empty() && isBlank(path.front())) path.remove_prefix(1);
    while (!path.empty() && isBlank(path.back())) path.remove_suffix(1);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    return std::string(path);
}

}  // namespace dov
