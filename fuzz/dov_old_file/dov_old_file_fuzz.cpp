// Any bytes as an old ".dov" file: the reader ends, never holds more than the file could carry,
// and takes every box name apart within the table.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dov/model/old_file.h"

using namespace dov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DovOldFile file = ParseDovOldFile(bytes);
    // Each create record takes at least 8 bytes, each input record 28.
    if (file.creates.size() * 8 > size) std::abort();
    size_t inputs = 0;
    for (const DovBoxRecord& box : file.boxes) {
        inputs += box.inputs.size();
        if (box.inputs.size() > box.inputCount) std::abort();
        const DovBoxName split = SplitDovBoxName(box.name);
        if (split.instance < 0 || split.channelOffset > 7) std::abort();
    }
    if (inputs * 28 > size) std::abort();
    size_t at = 0;
    std::string text;
    if (ReadArchiveString(bytes, at, text) && at > size) std::abort();
    return 0;
}
