// Scripted user input of a headless program: the parser of the action text and the actions as a
// user's, through the backend's own input path.
#include "platform/kit/headless_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/kit/app.h"
#include "platform/kit/simulate.h"

namespace kit {

namespace {

constexpr std::size_t kMaxActions = 10000;

bool readNumber(const std::string& word, long long* out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || end == word.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

Window* firstDocumentWindow(App& app) {
    for (Window* w : app.windows())
        if (w->isAlive() && w->kind() == WindowKind::document) return w;
    return nullptr;
}

}  // namespace

std::vector<ScriptedAction> parseScriptedInput(std::string_view text, int* rejected) {
    std::vector<ScriptedAction> actions;
    int bad = 0;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line) && actions.size() < kMaxActions;) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string at, verb, arg;
        if (!(words >> at)) continue;
        words >> verb >> arg;
        long long time = 0, value = 0;
        ScriptedAction a;
        if (!readNumber(at, &time) || time < 0) {
            ++bad;
            continue;
        }
        a.at = time;
        if (verb == "close" && arg.empty()) {
            a.kind = ScriptedAction::Kind::close;
        } else if ((verb == "command" || verb == "click") && readNumber(arg, &value) && value >= 0 &&
                   value <= 0x7FFFFFFF) {
            a.kind = verb == "command" ? ScriptedAction::Kind::command : ScriptedAction::Kind::click;
            a.value = static_cast<int>(value);
        } else {
            ++bad;
            continue;
        }
        actions.push_back(a);
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const ScriptedAction& x, const ScriptedAction& y) { return x.at < y.at; });
    if (rejected) *rejected = bad;
    return actions;
}

void ScriptedInput::loadFromEnvironment() {
    const char* path = std::getenv("KOLV_KIT_INPUT");
    if (!path || !*path) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    load(parseScriptedInput(text.str()));
}

std::optional<std::int64_t> ScriptedInput::nextDue() const {
    if (next_ >= actions_.size()) return std::nullopt;
    return actions_[next_].at;
}

void ScriptedInput::runDue(App& app, std::int64_t elapsed) {
    while (next_ < actions_.size() && actions_[next_].at <= elapsed) {
        const ScriptedAction a = actions_[next_++];
        if (a.kind == ScriptedAction::Kind::close) {
            app.requestClose();
            continue;
        }
        Window* w = firstDocumentWindow(app);
        if (!w) continue;
        if (a.kind == ScriptedAction::Kind::command) {
            simulate::command(*w, a.value);
        } else if (Control* c = w->control(a.value)) {
            simulate::click(*c);
        }
    }
}

}  // namespace kit
