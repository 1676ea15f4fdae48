// The debug log. The named mutex keeps each line whole against the worker thread; it is let go
// before a box opens, so that a line logged while the box runs its event loop (a paint, or the
// worker waiting for the box) can never wait on it.
#include "dov/base/debug_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/win/clock.h"
#include "platform/win/named_mutex.h"
#include "platform/win/paths.h"

namespace dov {

namespace {

const DebugLogHost kNoHost;

struct LogState {
    win::NamedMutex mutex;
    bool mutexOpen = false;
    std::recursive_mutex fallback;  // when the named mutex cannot be opened
    FILE* file = nullptr;
    bool failing = false;  // the file could not be opened; the box was shown for this streak
    uint64_t startMs = win::nowMs();
    const DebugLogHost* host = &kNoHost;
};

LogState& state() {
    static LogState s;
    return s;
}

class LogLock {
public:
    LogLock() : s_(state()) {
        if (!s_.mutexOpen) s_.mutexOpen = s_.mutex.open("___DBGPRINTF_MUTEX___") == 0;
        if (s_.mutexOpen && s_.mutex.lock() == 0) named_ = true;
        else
            s_.fallback.lock();
    }
    ~LogLock() { release(); }
    void release() {
        if (released_) return;
        released_ = true;
        if (named_) s_.mutex.unlock();
        else
            s_.fallback.unlock();
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    LogState& s_;
    bool named_ = false;
    bool released_ = false;
};

constexpr const char* kPrefixes[] = {"", "Info: ", "Warning: ", "Error: "};

void logLine(int level, const std::string& message) {
    if (level < 0) level = 0;
    if (level > 3) level = 3;
    LogState& s = state();
    LogLock lock;
    std::string line = kPrefixes[level] + message;
    if (line.size() > kDebugLineMax) line.resize(kDebugLineMax);

    const DebugLogHost& host = *s.host;
    const bool verbose = host.verbose();
    std::string failedPath;
    const auto folder = verbose && !s.file ? host.folder() : std::nullopt;
    if (folder) {
        const std::string path = win::joinPath(*folder, kDebugLogName);
        s.file = std::fopen(path.c_str(), "w");
        if (!s.file) {
            // Shown once per streak of failures; later lines try again quietly.
            if (!s.failing) failedPath = path;
            s.failing = true;
        } else {
            s.failing = false;
        }
    }
    if (verbose && s.file) {
        const auto ms = static_cast<long long>(win::nowMs() - s.startMs);
        std::fprintf(s.file, "[%lld]%s", ms, line.c_str());
        std::fflush(s.file);
    }
    const bool quiet = host.quietWarnings();
    lock.release();

    if (!failedPath.empty()) host.box("Cannot open dbg file\n<" + failedPath + ">", "", DebugBox::Plain);
    // The caption names the level; the text is the message alone, not the log line again.
    if (level == 3) host.box(message, "Error", DebugBox::Error);
    else if (level == 2 && !quiet)
        host.box(message, "Warning", DebugBox::Warning);
}

std::string format(const char* fmt, va_list args) {
    char buffer[kDebugLineMax + 1];
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    if (n < 0) return {};
    return buffer;
}

}  // namespace

void DebugLog(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string message = format(fmt, args);
    va_end(args);
    logLine(level, message);
}

void DebugPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string message = format(fmt, args);
    va_end(args);
    logLine(0, message);
}

int StreamPrintf(FILE* file, const char* fmt, ...) {
    if (!file) return 0;
    va_list args;
    va_start(args, fmt);
    const int n = std::vfprintf(file, fmt, args);
    va_end(args);
    return n;
}

const DebugLogHost* SetDebugLogHost(const DebugLogHost* host) {
    LogState& s = state();
    LogLock lock;
    const DebugLogHost* replaced = s.host == &kNoHost ? nullptr : s.host;
    s.host = host ? host : &kNoHost;
    return replaced;
}

void DebugLogReset() {
    LogState& s = state();
    LogLock lock;
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.failing = false;
    s.startMs = win::nowMs();
}

}  // namespace dov
