// The message table of error codes and their texts, the mapping of the system's errno values onto
// it, and the text of a code as the application gives it (AppObject::getErrorText, with the
// interface texts of 1232 to 1235 that KOLVApp::getErrorText adds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kolv/error_codes.h"
#include "kolv/interface_kinds.h"
#include "kolvane/framework/services/message_table.h"

namespace kolv {

// The code of the message table for an errno value of this system, whose numbers above 34 differ
// from the table's (ENOTEMPTY is 39 here, "Directory not empty" is 66 there). An errno without an
// entry gives 5 ("I/O error"); 0 gives 0.
std::uint16_t errorCodeFromErrno(int error);

// AppObject::getErrorText: writes the text of a code, at most size - 1 characters and terminated.
// 0 gives the empty text; 108 the system's message for the calling thread's last error with only
// its printable characters ("Win32 error" when there is none); any other code its table text, or
// "Error: %d". Writes nothing for a null buffer or a size below 1.
void getErrorText(std::int32_t code, char* buffer, std::int32_t size);

// Asks an interface object for its last error text the way Interface::getErrorText answers: it
// copies at most size characters and puts the terminator at buffer[size].
using InterfaceTextSource = std::function<void(char* buffer, std::int16_t size)>;

// Installed by the code that creates a kind's interface object, and removed (an empty source) when the
// object is deleted; kept only for a kind with a failure code of its own (kOwnFailureText). Not
// thread-safe: the bus interfaces live on the GUI thread.
void setInterfaceTextSource(InterfaceKind kind, InterfaceTextSource source);

// The part KOLVApp::getErrorText adds: for a kind's own failure code (1232 parallel port, 1233 USB
// adapter, 1234 interface library, 1235 ECP driver) writes the kind's object's text, or the kind's
// missing-object text of the kinds' table when that object does not exist, cut to size - 1
// characters; answers true. Any other code: false, nothing written (the caller goes on to getErrorText). A null
// buffer or a size below 1 writes nothing.
bool interfaceErrorText(std::int32_t code, char* buffer, std::int32_t size);

}  // namespace kolv
