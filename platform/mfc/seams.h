// Test seams of a program written against this layer, named by the program's prefix (for dov:
// DOV_BOX_ANSWERS and DOV_COMMAND_SCRIPT): message boxes answered from a list, and a command
// script whose lines run commands, answer file dialogs and fill modal dialogs. Every box, every
// script line run and every dialog closed unprepared is also written to standard error, so that
// a test of the running program can follow it.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mfc {

// One line of a command script.
struct ScriptLine {
    enum class Kind { Empty, Comment, Command, Dialog, Wait, Invalid };
    Kind kind = Kind::Empty;
    uint32_t id = 0;      // Command: the command id; Dialog: the control id
    std::string text;     // Command: the path answering its file dialog; Dialog: the control's text
    uint32_t waitMs = 0;  // Wait
};

// Reads one line (without its line end; a trailing CR is dropped): "<command id> [path]",
// "dialog <control id>=<text>", "wait <ms>", "#..." or blank. Anything else is Invalid.
ScriptLine parseScriptLine(std::string_view line);

// Button names of message boxes, compared without case: "OK", "Cancel", "Abort", "Retry",
// "Ignore", "Yes", "No"; 0 for a name that is none of them.
int buttonByName(std::string_view name);
// The buttons a box style shows, in order, and its default button.
std::vector<int> boxButtons(unsigned style);
int boxDefaultButton(unsigned style);
// What the Escape key answers: Cancel where the box has one, else its only button, else its
// default.
int boxEscapeButton(unsigned style);
const char* buttonName(int button);
// A dialog's or box's result as standard error names it: the button's name, else its number.
std::string resultName(int result);

class Seams {
public:
    // Reads <PREFIX>_BOX_ANSWERS and <PREFIX>_COMMAND_SCRIPT from the environment; program is
    // the name written in front of the lines on standard error.
    static void configure(std::string_view program, std::string_view prefix);
    // Sets the seams directly (tests of the layer).
    static void configureWith(std::string_view program, std::optional<std::string> boxAnswers,
                              std::optional<std::string> commandScript);

    // Whether either variable is set: no modal window may wait for a user then.
    static bool active();
    static const std::string& program();
    static const std::optional<std::string>& commandScript();

    // Writes "<program> <what>: <text>" to standard error.
    static void note(std::string_view what, std::string_view text);

    // The answer to a box of that style: the next name of the list (the last one repeats); a
    // name the box lacks picks its default. None when no list is set.
    static std::optional<int> takeBoxAnswer(unsigned style);

    // The path a command line of the script gave for the next file dialog.
    static void setFileAnswer(std::optional<std::string> path);
    static std::optional<std::string> takeFileAnswer();

    // The "dialog" lines gathered for the next modal dialog.
    static void addDialogFill(uint32_t control, std::string text);
    static std::vector<std::pair<uint32_t, std::string>> takeDialogFills();
};

}  // namespace mfc
