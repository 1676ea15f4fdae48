// A custom tool's command template from the project file: placeholders, the parse, the logged
// command line and the argument vector. Whatever the values hold, they never change how many
// arguments the template makes.
#include <cstdint>
#include <string>
#include <vector>

#include "dov/base/tool_template.h"

using namespace dov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = ReplaceKolvaneProgram(
        ReplaceToolPlaceholders(input, {"/tmp/dov temp", "/opt/dov", "/home/u/proj", "/s1;/s2"}), "/opt/Kolvane");
    if (IsKolvaneDocumentTool(input)) static_cast<void>(KolvaneDocumentPath(text));

    ToolTemplate parsed;
    if (ParseToolTemplate(text, parsed) != ToolParse::Ok) {
        if (!parsed.parts.empty() || !parsed.prompts.empty()) __builtin_trap();
        return 0;
    }
    if (parsed.prompts.size() > kMaxToolPrompts || parsed.parts.size() != 2 * parsed.prompts.size() + 1)
        __builtin_trap();
    for (const ToolPrompt& prompt : parsed.prompts) static_cast<void>(ToolDefaultExtension(prompt.filter));

    const std::vector<std::string> plain(parsed.prompts.size(), "a");
    const std::vector<std::string> hostile(parsed.prompts.size(), " \"b\" ; $(c) `d` ");
    static_cast<void>(ToolCommandLine(parsed, hostile));
    const auto one = ToolArguments(parsed, plain);
    const auto other = ToolArguments(parsed, hostile);
    if (one.size() != other.size()) __builtin_trap();
    return 0;
}
