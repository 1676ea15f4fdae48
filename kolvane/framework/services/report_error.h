// The error box every part of Kolvane reports through (reportError), and the two seams it needs:
// the message sink that beeps and shows the modal box (the GUI kit installs one; without one the
// text goes to stderr) and the application's getErrorText, which adds the interface texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kolv {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void beep() = 0;
    // Shows the modal error box; returns when the user closed it.
    virtual void postError(const std::string& text) = 0;
};

// Installs the process-wide sink (null: none) and returns the one it replaces.
MessageSink* setMessageSink(MessageSink* sink);

// Through the sink; without one a beep does nothing and the box's text goes to stderr.
void beep();
void showErrorBox(const std::string& text);

// The application object's getErrorText (KOLVApp's, with the interface texts); the application
// installs it when it is created and removes it (an empty function) when it goes. Returns the hook
// it replaces.
using ErrorTextHook = std::function<void(std::int32_t code, char* buffer, std::int32_t size)>;
ErrorTextHook setErrorTextHook(ErrorTextHook hook);

// The text of a code as reportError shows it: through the application's hook when one is
// installed, else as AppObject::getErrorText gives it.
void applicationErrorText(std::int32_t code, char* buffer, std::int32_t size);

// The error box: what (a message-table id) says what failed, code why. Nothing at all for code 0.
// Otherwise beeps and shows "<what>\n<code text>." when the two texts together are shorter than 200
// characters, else "<what>." alone; a what without a table text reads "What: %d".
void reportError(std::int32_t what, std::int32_t code);

}  // namespace kolv
