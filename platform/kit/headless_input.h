// Scripted user input for a headless program: a text of timed actions that the headless loop
// carries out as a user would (menu commands, control clicks, closing the program), so that a test
// can drive a program it started as a process of its own. The file is named by KOLV_KIT_INPUT.
//
// One action a line, "#" starts a comment, times in milliseconds since the loop started:
//   <ms> command <tag>      a menu command to the first document window
//   <ms> click <control id> a click on a control of the first document window
//   <ms> mouse <x> <y>      a left click at that point of the first document window
//   <ms> key <code>         a key (its character code; 13 is Return) to the first document window
//   <ms> await <control id> a click on the control as soon as a window shows it; later actions
//                           wait for it (a progress window's "Stop" during a long call)
//   <ms> close              the user closes the program's main window
// An await also runs while a long call lets the program process pending events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class App;

struct ScriptedAction {
    enum class Kind : std::uint8_t { command, click, mouse, key, await, close };
    std::int64_t at = 0;  // milliseconds since the loop started
    Kind kind = Kind::command;
    int value = 0;  // the command tag, the control id, the key code or the mouse's x
    int y = 0;      // the mouse's y
};

// The actions of a script text in the order of their times (equal times keep their order); lines
// that are no action are skipped and counted in rejected when given.
std::vector<ScriptedAction> parseScriptedInput(std::string_view text, int* rejected = nullptr);

// The actions of the file KOLV_KIT_INPUT names, carried out as their time comes.
class ScriptedInput {
public:
    // Reads the file the environment names (none: no actions).
    void loadFromEnvironment();
    void load(std::vector<ScriptedAction> actions) {
        actions_ = std::move(actions);
        next_ = 0;
    }
    // The time of the next action; none when all ran.
    std::optional<std::int64_t> nextDue() const;
    // Carries out every action due at elapsed milliseconds; with awaitsOnly, only the awaits next
    // in line (what runs while a long call processes pending events).
    void runDue(App& app, std::int64_t elapsed, bool awaitsOnly = false);

private:
    std::vector<ScriptedAction> actions_;
    std::size_t next_ = 0;
};

}  // namespace kit
