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

#include "fuzz/support/module_record.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream config(kConfig);
    std::istringstream dump(std::string(reinterpret_cast<const char*>(data), size));
    fuzzsupport::checkModuleRecord(config, dump, "module.cfg", "fuzz_mod.wbin");
    return 0;
}
