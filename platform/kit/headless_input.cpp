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

// Reads a script of timed user actions and plays it into the app. parseScriptedInput() turns the
// text into actions sorted by time, and ScriptedInput works through them by its position next_.
// The run loop asks nextDue() how long it may wait and calls runDue() to carry out what is due. An
// action may itself let events in and so enter runDue() again, which is why next_ moves on before
// an action runs. Parsing stops once this many actions are accepted.
constexpr std::size_t kMaxActions = 10000;

// The whole word must be a number: "12x" and values out of range fail. Base 0 also takes 0x10 as
// 16 and 010 as 8. errno is cleared first because strtoll() does not reset it on success.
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

// The control of that id in the first living window that shows it.
Control* shownControl(App& app, int id) {
    for (Window* w : app.windows())
        if (w->isAlive())
            if (Control* c = w->control(id); c && c->isShown()) return c;
    return nullptr;
}

}  // namespace

// A line such as "1500 click 0x20 # ok" gives a click on control 32 at 1500 ms. Blank and
// comment-only lines are passed over; a bad time, verb or argument counts as rejected and drops
// only that line.
std::vector<ScriptedAction> parseScriptedInput(std::string_view text, int* rejected) {
    std::vector<ScriptedAction> actions;
    int bad = 0;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line) && actions.size() < kMaxActions;) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string at, verb, arg, arg2;
        if (!(words >> at)) continue;
        words >> verb >> arg >> arg2;
        long long time = 0, value = 0, y = 0;
        ScriptedAction a;
        if (!readNumber(at, &time) || time < 0) {
            ++bad;
            continue;
        }
        a.at = time;
        const auto inRange = [](long long v) { return v >= 0 && v <= 0x7FFFFFFF; };
        if (verb == "close" && arg.empty()) {
            a.kind = ScriptedAction::Kind::close;
        } else if (verb == "mouse" && readNumber(arg, &value) && readNumber(arg2, &y) && value >= 0 &&
                   value <= 0x7FFF && y >= 0 && y <= 0x7FFF) {
            a.kind = ScriptedAction::Kind::mouse;
            // The 0x7FFF limit above lets both coordinates fit the 16-bit Point built in runDue().
            a.value = static_cast<int>(value);
            a.y = static_cast<int>(y);
        } else if ((verb == "command" || verb == "click" || verb == "key" || verb == "await") &&
                   readNumber(arg, &value) && inRange(value) && arg2.empty()) {
            a.kind = verb == "command" ? ScriptedAction::Kind::command
                     : verb == "click" ? ScriptedAction::Kind::click
                     : verb == "key"   ? ScriptedAction::Kind::key
                                       : ScriptedAction::Kind::await;
            a.value = static_cast<int>(value);
        } else {
            ++bad;
            continue;
        }
        actions.push_back(a);
    }
    // Stable, so actions with the same time keep their order in the text.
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

void ScriptedInput::runDue(App& app, std::int64_t elapsed, bool awaitsOnly) {
    while (next_ < actions_.size() && actions_[next_].at <= elapsed) {
        const ScriptedAction a = actions_[next_];
        // Stopping instead of skipping keeps the script in order. With a click at 100 and an await
        // at 200, the click is taken and starts a long call, and the nested call made from it
        // finds the await next.
        if (awaitsOnly && a.kind != ScriptedAction::Kind::await) return;
        if (a.kind == ScriptedAction::Kind::await) {
            Control* c = shownControl(app, a.value);
            if (!c) return;  // not yet: the actions after it wait
            ++next_;
            simulate::click(*c);
            continue;
        }
        // Taken before it runs: the long call it may start comes back here for the awaits.
        ++next_;
        if (a.kind == ScriptedAction::Kind::close) {
            app.requestClose();
            continue;
        }
        Window* w = firstDocumentWindow(app);
        // The action is already taken, so without a document window it is dropped and not tried
        // again.
        if (!w) continue;
        switch (a.kind) {
            case ScriptedAction::Kind::command: simulate::command(*w, a.value); break;
            case ScriptedAction::Kind::mouse: {
                const Point where{static_cast<std::int16_t>(a.y), static_cast<std::int16_t>(a.value)};
                simulate::mouse(*w, EventType::mouseDown, where);
                simulate::mouse(*w, EventType::mouseUp, where);
            } break;
            case ScriptedAction::Kind::key: simulate::key(*w, a.value); break;
            default:
                // A click looks only in this document window, unlike an await, which searches
                // every living window.
                if (Control* c = w->control(a.value)) simulate::click(*c);
                break;
        }
    }
}

}  // namespace kit
