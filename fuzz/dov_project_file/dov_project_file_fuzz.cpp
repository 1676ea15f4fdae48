// dov's outside texts: the input read as a project file (in pieces of at most 9998 characters per
// line), as a command line (arguments separated by NUL bytes), and each line as a stored colour
// text; the names and tools that result go through their checks and the tool list.
#include <cstdint>
#include <string>
#include <vector>

#include "dov/base/command_line.h"
#include "dov/ui/settings.h"
#include "dov/ui/tools.h"
#include "fuzz/support/memory_file.h"

using namespace dov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    CNewCommandLineInfo fromFile;
    fuzzsupport::MemoryFile file(data, size);
    fromFile.projectFileName = file.name();
    fromFile.ReadProjectFile();
    static_cast<void>(isUsableName(fromFile.device));
    static_cast<void>(isUsableName(fromFile.projectName));
    const auto tools = BuildToolList(fromFile.toolNames, fromFile.toolCommands);
    if (tools.size() < 6) __builtin_trap();

    std::vector<std::string> arguments = {"dov"};
    std::string current;
    for (char c : input) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    arguments.push_back(current);
    CNewCommandLineInfo fromLine;
    fromLine.ParseCommandLine(arguments);
    if (fromLine.pendingSwitch != CNewCommandLineInfo::kNone && arguments.size() > 1 && arguments.back().size() > 1 &&
        arguments.back()[0] != '-')
        __builtin_trap();  // a plain last argument always ends a pending switch

    size_t start = 0;
    while (start <= input.size()) {
        const auto end = input.find('\n', start);
        const std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const mfc::COLORREF color = ColorFromText(line);
        if (color > 0xFFFFFF || ColorFromText(ColorToText(color)) != color) __builtin_trap();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
