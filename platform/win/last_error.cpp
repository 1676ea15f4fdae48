// The thread-local last error.
#include "platform/win/last_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace win {
namespace {

struct LastError {
    int code = 0;
    std::string message;
};

thread_local LastError tLastError;

}  // namespace

std::string systemErrorText(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

void setLastError(int code, std::string message) {
    tLastError.code = code;
    tLastError.message = message.empty() && code != 0 ? systemErrorText(code) : std::move(message);
}

void setLastErrorFromErrno() { setLastError(errno); }

void clearLastError() { tLastError = LastError{}; }

int lastError() { return tLastError.code; }

std::string lastErrorMessage() { return tLastError.message; }

}  // namespace win
