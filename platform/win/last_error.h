// The calling thread's last system error: an errno-like code and its message text.
#pragma once

#include <string>

namespace win {

// Records an error for the calling thread. An empty message takes the system's text for the code.
void setLastError(int code, std::string message = {});
// Records errno of the moment, with the system's text.
void setLastErrorFromErrno();
void clearLastError();

// 0 when nothing has failed on this thread since it started or was cleared.
int lastError();
// The message of the last error; empty when there is none.
std::string lastErrorMessage();

// The system's text for an errno value ("No such file or directory").
std::string systemErrorText(int code);

}  // namespace win
