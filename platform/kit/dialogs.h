// The kit's standard dialogs as requests, the answers they give, and the script that answers them
// in tests (and, headless, in place of a user).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/menu.h"
#include "platform/kit/types.h"

namespace kit {

class Window;

enum class DialogKind : std::uint8_t {
    note,     // a message with one button
    warning,  // the same with a warning sign
    error,    // the same with an error sign
    ask,      // a message with two or three buttons
    prompt,   // a message with a text field
    openFile,
    saveFile,
    modal,      // a dialog built from a table, run by App::runModal
    popupMenu,  // a pop-up menu
};

// What a dialog asked; every request is kept in App::dialogLog().
struct DialogRequest {
    DialogKind kind = DialogKind::note;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;       // ask: the button texts; prompt: the default text
    FileSpec file;                          // file dialogs: where they start
    const MenuTree* menu = nullptr;         // pop-up menus, valid during the request only
    bool scripted = false;                  // answered from the script, not shown to the user
    std::vector<std::string> filters = {};  // file dialogs: the name filters offered, the first chosen
    int defaultButton = 0;                  // ask: the button RETURN presses
};

// One scripted answer. Which fields count depends on the dialog it answers.
struct DialogAnswer {
    int button = 0;                      // ask: 0-based button; popupMenu: the chosen tag (0 none)
    std::optional<std::string> text;     // prompt: the text, or none for cancel
    std::optional<FileSpec> file;        // file dialogs: the choice, or none for cancel
    std::function<void(Window&)> modal;  // modal: acts on the dialog and ends it (endModal)
    // popupMenu: sees the menu as it is shown.
    std::function<void(const MenuTree&)> inspectMenu;

    static DialogAnswer pressButton(int index) {
        DialogAnswer a;
        a.button = index;
        return a;
    }
    static DialogAnswer enterText(std::string t) {
        DialogAnswer a;
        a.text = std::move(t);
        return a;
    }
    static DialogAnswer chooseFile(FileSpec f) {
        DialogAnswer a;
        a.file = std::move(f);
        return a;
    }
    static DialogAnswer cancel() { return DialogAnswer{}; }
    static DialogAnswer chooseMenu(int tag) {
        DialogAnswer a;
        a.button = tag;
        return a;
    }
    // Chooses the tag (0 none) after looking at the menu shown.
    static DialogAnswer chooseMenu(int tag, std::function<void(const MenuTree&)> inspect) {
        DialogAnswer a;
        a.button = tag;
        a.inspectMenu = std::move(inspect);
        return a;
    }
    static DialogAnswer actOnModal(std::function<void(Window&)> fn) {
        DialogAnswer a;
        a.modal = std::move(fn);
        return a;
    }
};

// The name filters a file dialog offers for a kit file type. The type names one or more
// extensions, with or without "*." and separated by ";", "," or blanks ("kolv", "kolv;*.mdb"):
// the first filter lists them under the label ("Kolvane documents (*.kolv *.mdb)"; without a
// label, "KOLV, MDB files"), the second is "All files (*)". A type that is empty, "*" or "*.*"
// (or holds nothing usable as an extension) gives "All files (*)" alone.
std::vector<std::string> fileDialogFilters(const std::string& type, const std::string& label = {});

// Answers waiting for the next dialogs, first in first out. While it holds answers, dialogs are
// not shown to the user on any backend.
class DialogScript {
public:
    void push(DialogAnswer a) { answers_.push_back(std::move(a)); }
    bool empty() const { return answers_.empty(); }
    std::size_t size() const { return answers_.size(); }
    void clear() { answers_.clear(); }
    std::optional<DialogAnswer> take() {
        if (answers_.empty()) return std::nullopt;
        DialogAnswer a = std::move(answers_.front());
        answers_.pop_front();
        return a;
    }

private:
    std::deque<DialogAnswer> answers_;
};

}  // namespace kit
