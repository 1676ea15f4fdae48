// Test seams: script lines, box answers and what is pending for the next dialog.
#include "platform/mfc/seams.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/ground/no_case.h"
#include "platform/mfc/types.h"
#include "platform/win/text.h"

namespace mfc {

namespace {

// Lets prepared answers stand in for a user: script lines are parsed, message boxes answered, and
// a file path and control texts kept until a dialog takes them. configure reads the environment
// and passes it to configureWith, which resets the one state the process shares; the take methods
// then hand the answers out, box answers in turn, the path and the fills once. Changes are made
// under the mutex, but program, commandScript and note read without it, so configuration must be
// finished before other threads use them.
struct State {
    std::mutex guard;
    std::string program = "app";
    std::optional<std::string> boxAnswers;
    std::optional<std::string> commandScript;
    std::vector<std::string> answers;
    size_t nextAnswer = 0;
    std::optional<std::string> fileAnswer;
    std::vector<std::pair<uint32_t, std::string>> fills;
};

State& state() {
    static State s;
    return s;
}

// A decimal number of at most nine digits filling the whole text.
std::optional<uint32_t> readNumber(std::string_view text) {
    // Nine digits reach 999999999, which fits in 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

ScriptLine parseScriptLine(std::string_view line) {
    ScriptLine result;
    // Cuts the carriage return from the line itself, not just the trimmed copy, because the dialog
    // text is taken from the untrimmed line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = win::trimBlanks(line);
    if (trimmed.empty()) return result;
    if (trimmed.front() == '#') {
        result.kind = ScriptLine::Kind::Comment;
        return result;
    }
    const auto blank = trimmed.find_first_of(" \t");
    const std::string_view word = trimmed.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view{} : trimmed.substr(blank + 1);
    // The line stays Invalid unless a branch below manages to read all it needs.
    result.kind = ScriptLine::Kind::Invalid;
    if (word == "wait") {
        if (auto ms = readNumber(win::trimBlanks(rest))) {
            result.kind = ScriptLine::Kind::Wait;
            result.waitMs = *ms;
        }
        return result;
    }
    if (word == "dialog") {
        // The text runs to the line's end, blanks included.
        const std::string_view spec = line.substr(line.find("dialog") + 6);
        const auto start = spec.find_first_not_of(" \t");
        // The first "=" ends the number and later ones belong to the text: "dialog 1001= a=b"
        // gives the id 1001 and the text " a=b", leading blank included.
        const auto equals = spec.find('=');
        if (start == std::string_view::npos || equals == std::string_view::npos || equals < start) return result;
        if (auto id = readNumber(win::trimBlanks(spec.substr(start, equals - start)))) {
            result.kind = ScriptLine::Kind::Dialog;
            result.id = *id;
            result.text = std::string(spec.substr(equals + 1));
        }
        return result;
    }
    // Any other first word must be a number: "57 abc" is command 57 with the text "abc". Without
    // anything after the number the text is empty.
    if (auto id = readNumber(word)) {
        result.kind = ScriptLine::Kind::Command;
        result.id = *id;
        result.text = std::string(win::trimBlanks(rest));
    }
    return result;
}

// Ignores case and surrounding blanks. An unknown name gives 0, which takeBoxAnswer answers with
// the box's default button.
int buttonByName(std::string_view name) {
    static constexpr std::pair<const char*, int> kNames[] = {
        {"OK", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
        {"Ignore", IDIGNORE}, {"Yes", IDYES},       {"No", IDNO}};
    const std::string_view trimmed = win::trimBlanks(name);
    for (const auto& [text, id] : kNames) {
        if (ground::equalsNoCase(trimmed, text)) return id;
    }
    return 0;
}

const char* buttonName(int button) {
    switch (button) {
        case IDOK: return "OK";
        case IDCANCEL: return "Cancel";
        case IDABORT: return "Abort";
        case IDRETRY: return "Retry";
        case IDIGNORE: return "Ignore";
        case IDYES: return "Yes";
        case IDNO: return "No";
        default: return "";
    }
}

std::string resultName(int result) {
    const char* name = buttonName(result);
    // A result that is no known button is shown as its number.
    return *name ? std::string(name) : std::to_string(result);
}

std::vector<int> boxButtons(unsigned style) {
    // The low four bits choose the set of buttons; a value not listed gets OK alone.
    switch (style & 0xF) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

int boxDefaultButton(unsigned style) {
    const auto buttons = boxButtons(style);
    // Bits 8 to 11 hold the default button's index: MB_YESNO with 0x100 gives index 1, so IDNO. An
    // index beyond the set falls back to the first button.
    const size_t index = (style >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int boxEscapeButton(unsigned style) {
    const auto buttons = boxButtons(style);
    for (int button : buttons) {
        if (button == IDCANCEL) return IDCANCEL;
    }
    // Without a Cancel button, a single button also serves as the way out; among several, such as
    // Yes and No, the default is taken.
    return buttons.size() == 1 ? buttons.front() : boxDefaultButton(style);
}

void Seams::configure(std::string_view program, std::string_view prefix) {
    auto get = [&](const char* suffix) -> std::optional<std::string> {
        const std::string name = std::string(prefix) + suffix;
        const char* value = std::getenv(name.c_str());
        // An unset variable gives no value, while one set to empty text still counts as set and
        // makes the seam active.
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    configureWith(program, get("_BOX_ANSWERS"), get("_COMMAND_SCRIPT"));
}

void Seams::configureWith(std::string_view program, std::optional<std::string> boxAnswers,
                          std::optional<std::string> commandScript) {
    State& s = state();
    std::lock_guard lock(s.guard);
    s.program = std::string(program);
    s.boxAnswers = std::move(boxAnswers);
    s.commandScript = std::move(commandScript);
    // Answers left from an earlier configuration are dropped, so each configuration starts from
    // the first answer.
    s.answers.clear();
    s.nextAnswer = 0;
    s.fileAnswer.reset();
    s.fills.clear();
    if (!s.boxAnswers) return;
    // Splits at commas and trims each part: "Yes, No" becomes "Yes" and "No". The view stays valid
    // because boxAnswers is not changed in the loop.
    std::string_view list = *s.boxAnswers;
    while (true) {
        const auto comma = list.find(',');
        s.answers.emplace_back(win::trimBlanks(list.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

bool Seams::active() {
    State& s = state();
    std::lock_guard lock(s.guard);
    return s.boxAnswers.has_value() || s.commandScript.has_value();
}

const std::string& Seams::program() { return state().program; }

const std::optional<std::string>& Seams::commandScript() { return state().commandScript; }

void Seams::note(std::string_view what, std::string_view text) {
    std::string line = state().program + " " + std::string(what) + ": " + std::string(text);
    // The ": " added above means the line is not empty, so back() has a character to read.
    if (line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed at once so that the line is out even if the program ends abruptly afterwards.
    std::fflush(stderr);
}

std::optional<int> Seams::takeBoxAnswer(unsigned style) {
    State& s = state();
    std::lock_guard lock(s.guard);
    if (!s.boxAnswers) return std::nullopt;
    std::string name;
    if (!s.answers.empty()) {
        // The last answer repeats once the list is used up: with "Yes,No", three boxes get Yes, No
        // and No.
        name = s.answers[std::min(s.nextAnswer, s.answers.size() - 1)];
        if (s.nextAnswer < s.answers.size()) ++s.nextAnswer;
    }
    const int wanted = buttonByName(name);
    // Only a button the box really has is accepted: "Cancel" for a Yes/No box gives the default
    // button, and that answer is still used up.
    for (int button : boxButtons(style)) {
        if (button == wanted) return button;
    }
    return boxDefaultButton(style);
}

void Seams::setFileAnswer(std::optional<std::string> path) {
    State& s = state();
    std::lock_guard lock(s.guard);
    s.fileAnswer = std::move(path);
}

std::optional<std::string> Seams::takeFileAnswer() {
    State& s = state();
    std::lock_guard lock(s.guard);
    // The exchange empties the slot, so one path answers one request and the next finds nothing.
    return std::exchange(s.fileAnswer, std::nullopt);
}

void Seams::addDialogFill(uint32_t control, std::string text) {
    State& s = state();
    std::lock_guard lock(s.guard);
    s.fills.emplace_back(control, std::move(text));
}

std::vector<std::pair<uint32_t, std::string>> Seams::takeDialogFills() {
    State& s = state();
    std::lock_guard lock(s.guard);
    // Hands over all the fills in the order they were added and leaves none for a later dialog.
    return std::exchange(s.fills, {});
}

}  // namespace mfc
