// A shared object with its own build of the wini compiler and hooks that tag what they record
// with WINI_PROBE_TAG; the tests load two of them into one process.
#include "wini/wini.h"

#include <string>

#ifndef WINI_PROBE_TAG
#error "WINI_PROBE_TAG names the build"
#endif

namespace {

std::string gRecord;

class ProbeHooks final : public wini::WiniHooks {
public:
    void message(int level, const char* message, const char*, int line) const override {
        gRecord += std::string(WINI_PROBE_TAG) + " message " + std::to_string(level) + " " + std::to_string(line) +
                   " " + message + "\n";
    }
    void rawI2CLine(const char* text) const override { gRecord += std::string(WINI_PROBE_TAG) + " raw " + text + "\n"; }
    void generatedLine(const wini::WiniGeneratedLine& line) const override {
        gRecord += std::string(WINI_PROBE_TAG) + " line " + line.comment + "\n";
    }
};
const ProbeHooks kProbeHooks;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* probeCompile(const char* text) {
    wini::winiSetHooks(kProbeHooks);
    gRecord.clear();
    wini::winiCompileText(text);
    return gRecord.c_str();
}

extern "C" __attribute__((visibility("default"))) int probeErrorCount() {
    return wini::gWiniMessageCounts[wini::WINI_ERROR];
}

extern "C" __attribute__((visibility("default"))) const void* probeStateAddress() { return &wini::gWiniMessageCounts; }
