// The error box and its sink.
#include "kolvane/framework/services/report_error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "kolvane/framework/services/error_texts.h"

namespace kolv {
namespace {

// Both texts of the box are cut to this many characters.
constexpr std::int32_t kLineBuffer = 256;
// Counts the two texts alone, without the line break and the final period: 199 characters together
// still give two lines, 200 give one.
constexpr std::size_t kTwoLineLimit = 200;

// Not owned: whoever installs a sink keeps it alive until another one, or null, has replaced it.
std::atomic<MessageSink*> gSink{nullptr};
std::mutex gHookGuard;
ErrorTextHook gErrorTextHook;

}  // namespace

MessageSink* setMessageSink(MessageSink* sink) { return gSink.exchange(sink); }

void beep() {
    if (MessageSink* sink = gSink.load()) {
        sink->beep();
    }
}

void showErrorBox(const std::string& text) {
    if (MessageSink* sink = gSink.load()) {
        sink->postError(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

ErrorTextHook setErrorTextHook(ErrorTextHook hook) {
    std::lock_guard lock(gHookGuard);
    // After the swap the parameter holds the former hook, which goes back to the caller for
    // restoring later.
    std::swap(gErrorTextHook, hook);
    return hook;
}

void applicationErrorText(std::int32_t code, char* buffer, std::int32_t size) {
    ErrorTextHook hook;
    {
        std::lock_guard lock(gHookGuard);
        // The copy lets the hook run outside the lock, so a hook that itself calls
        // setErrorTextHook does not deadlock.
        hook = gErrorTextHook;
    }
    if (hook) {
        hook(code, buffer, size);
    } else {
        getErrorText(code, buffer, size);
    }
}

void reportError(std::int32_t what, std::int32_t code) {
    if (code == 0) {
        return;
    }
    beep();
    char first[kLineBuffer];
    if (const char* text = errorTableText(what)) {
        std::snprintf(first, sizeof first, "%s", text);
    } else {
        std::snprintf(first, sizeof first, "What: %d", static_cast<int>(what));
    }
    char second[kLineBuffer] = "";
    applicationErrorText(code, second, kLineBuffer);
    // A hook may write nothing or leave out the terminator. The empty start value and this last
    // byte keep strlen within the buffer in both cases.
    second[kLineBuffer - 1] = '\0';
    if (std::strlen(first) + std::strlen(second) < kTwoLineLimit) {
        showErrorBox(std::string(first) + "\n" + second + ".");
    } else {
        showErrorBox(std::string(first) + ".");
    }
}

}  // namespace kolv
