// Any bytes as the object dump of a module (section headers, symbol table, relocation records)
// for the module header tool, beside a fixed configuration in format 2.0 with a text, a data and
// a flash-text segment: read, carried through the flash-code stubs and made into a module record
// around a fixed image, which must walk as one whole module record. The tool's console messages
// go to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/image/image_format.h"
#include "tools/image/record_walk.h"
#include "tools/wokt32_add_mod_header/run.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

namespace {

const char* const kConfig =
    "configVersion:  2.0\n"
    "moduleName:     fuzz\n"
    "ProcID:         1\n"
    "ModuleID:       0x1234\n"
    "ModuleType:     1\n"
    "MemConfigNoSD:\n"
    "Text1:  0  0x04000000\n"
    "SData1: 0  0x08000000\n"
    "FText8: 1  0x20000000\n"
    "DData1: 1\n"
    "MemConfigSD:\n"
    "Text1:  2  0x04000000\n"
    "SData1: 3  0x08000000\n"
    "FText8: 1  0x20000000\n"
    "###\n";

std::vector<std::uint8_t> image() {
    kolv::image::ImageBlockHeader header;
    header.size = 8;
    const auto bytes = header.encode();
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    out.insert(out.end(), 8, 0xA5);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> kImage = image();
    std::istringstream config(kConfig);
    std::istringstream dump(std::string(reinterpret_cast<const char*>(data), size));
    addmodheader::RecordInputs inputs;
    inputs.config = &config;
    inputs.objectDump = &dump;
    inputs.image = kImage;
    inputs.configName = "module.cfg";
    inputs.inputName = "in.wbin";
    inputs.outputName = "fuzz_mod.wbin";
    addmodheader::Options options;
    addmodheader::ModuleConfig moduleConfig;
    std::vector<std::uint8_t> record;
    try {
        record = addmodheader::makeModuleRecord(options, moduleConfig, inputs);
    } catch (const addmodheader::ToolExit&) {
        return 0;
    }
    kolv::image::MemoryRecordSource source(record);
    const kolv::image::Walk walk = kolv::image::walkRecords(source, record.size());
    if (walk.error || walk.records.size() != 1 || walk.records[0].kind != kolv::image::RecordKind::Module) std::abort();
    return 0;
}
