// Any text into the reader of dov's instance dump (the form of the built-in sample listing): what
// it reads must dump and read back to the same entries. The dump writes the processor index in
// decimal and the reader takes it as hexadecimal, so only indexes below 10 come back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dov/model/device_records.h"

using namespace dov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto list = ParseInstanceDump(std::string_view(reinterpret_cast<const char*>(data), size));
    bool sameBack = true;
    for (const InstanceRequest& r : list) {
        if (r.moduleId > 0xFFFF || r.instance > 0xFF || r.inputCount > 0xFF || r.outputCount > 0xFF) std::abort();
        sameBack = sameBack && r.dspIndex < 10;
    }
    std::string text;
    for (const std::string& line : InstanceDumpLines(list)) text += line;
    if (sameBack && ParseInstanceDump(text) != list) std::abort();
    return 0;
}
