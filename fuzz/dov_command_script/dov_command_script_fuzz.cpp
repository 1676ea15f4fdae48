// The test seams' outside texts: each line of the input as a command-script line, and the whole
// input as a list of message-box answers asked for by boxes of every style.
#include <cstdint>
#include <string>

#include "platform/mfc/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        const auto end = input.find('\n', start);
        const std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const mfc::ScriptLine parsed = mfc::parseScriptLine(line);
        if (parsed.kind == mfc::ScriptLine::Kind::Dialog && line.find('=') == std::string::npos) __builtin_trap();
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // The boxes' answers, with standard error left alone: the seam notes only boxes, not answers.
    mfc::Seams::configureWith("fuzz", input, std::nullopt);
    for (unsigned style = 0; style < 8; ++style) {
        const int answer = *mfc::Seams::takeBoxAnswer(style | (style << 8));
        bool offered = false;
        for (int button : mfc::boxButtons(style)) offered = offered || button == answer;
        if (!offered) __builtin_trap();
    }
    mfc::Seams::configureWith("fuzz", std::nullopt, std::nullopt);
    return 0;
}
