// Any bytes as a wbin file for the record walk that wbinEdit and the module header tool share:
// walked from memory and from a stream (which must agree), every module's full name read back,
// and the records found must lie end to end inside the file.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/image/image_format.h"
#include "tools/image/record_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kolv::image;
    MemoryRecordSource memory({data, size});
    const Walk walk = walkRecords(memory, size);

    std::uint64_t end = 0;
    for (const RecordInfo& info : walk.records) {
        if (info.position != end || info.kind == RecordKind::Invalid) std::abort();
        end = info.position + info.recordBytes();
        if (end > size) std::abort();
        if (info.nameText().size() >= kRecordNameBytes) std::abort();
    }
    if (walk.error ? walk.error->position != end : end != size) std::abort();
    if (size == 0) return 0;

    std::vector<char> bytes(data, data + size);
    std::FILE* stream = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream) std::abort();
    const Walk again = walkRecords(stream);
    if (again.records.size() != walk.records.size() || again.error.has_value() != walk.error.has_value() ||
        (walk.error && (again.error->position != walk.error->position || again.error->detail != walk.error->detail)))
        std::abort();
    for (const RecordInfo& info : walk.records) {
        if (info.kind != RecordKind::Module) continue;
        const std::string name = fullModuleName(stream, info);
        if (name.compare(0, info.nameText().size(), info.nameText()) != 0) std::abort();
    }
    std::fclose(stream);
    return 0;
}
