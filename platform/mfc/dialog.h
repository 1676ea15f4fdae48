// Modal dialogs built from templates given as C++ tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/types.h"

namespace mfc {

enum class ControlKind { Label, Edit, MultiLineEdit, Button, DefaultButton, CheckBox, GroupBox };

// One control of a dialog template; positions in dialog units (about 1.5 by 1.75 pixels).
struct DialogControl {
    uint32_t id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;
};

struct DialogTemplate {
    uint32_t id;
    const char* caption;
    int width, height;  // dialog units
    std::vector<DialogControl> controls;
};

class Dialog {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog and runs it until endDialog; gives back the result. With a script's
    // "dialog" lines pending they fill the controls and the dialog is OK-ed unseen; while a seam
    // is set, an unprepared dialog is closed with its default button. Either way standard error
    // says what it answered ("<program> dialog: <caption>: not prepared, answered OK").
    int doModal();
    void endDialog(int result);
    bool isOpen() const;

    std::string text(uint32_t control) const;
    // A label or read-only text shows "\r\n" and "\n\r" as one line break.
    void setText(uint32_t control, std::string_view text);
    bool checked(uint32_t control) const;
    void setChecked(uint32_t control, bool checked);
    std::string caption() const;
    void setCaption(std::string_view caption);

    // Runs the dialog's handler of a button as a click would.
    void click(uint32_t control);

    // Tests drive a dialog in place of a user: called once the dialog is set up, in place of
    // showing it; it must end the dialog.
    using Driver = std::function<void(Dialog&)>;
    static void setDriver(Driver driver);

protected:
    virtual bool onInitDialog() { return true; }
    // A button other than OK and Cancel.
    virtual void onCommand(uint32_t /*control*/) {}
    virtual void onOK() { endDialog(IDOK); }
    virtual void onCancel() { endDialog(IDCANCEL); }

private:
    // Ends a dialog whose OK was refused, through its Cancel handler.
    void cancelRefused();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mfc
