// Any bytes as a module configuration ("module.cfg") for the module header tool, beside a fixed
// object dump (sections in three segments, flash-code relocations) and a fixed image: read in
// format 2.0 and, for an older file, in format 0, then made into a module record, which must walk
// as one whole module record. The tool's console messages go to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/support/module_record.h"

namespace {

const char* const kObjectDump =
    "Sections:\n"
    "Idx Name          Size      VMA       LMA       File off  Algn\n"
    "  0 .text         00000100  04000000  04000000  00000034  2**2\n"
    "  1 .data         00000020  08000000  08000000  00000134  2**2\n"
    "  2 .ftext        00000040  20000000  20000000  00000154  2**2\n"
    "SYMBOL TABLE:\n"
    "04000000 l    d  .text  00000000 .text\n"
    "08000000 l    d  .data  00000000 .data\n"
    "20000000 l    d  .ftext 00000000 .ftext\n"
    "20000010 g     F .ftext 00000010 flashFn\n"
    "00010002 g       *ABS*  WOKT_MODULE_VERSION\n"
    "RELOCATION RECORDS FOR [.text]:\n"
    "OFFSET   TYPE              VALUE\n"
    "00000010 R_WOKT_PTR_LO16   flashFn\n"
    "00000014 R_WOKT_PTR_HI16   flashFn\n"
    "00000020 R_WOKT_32         .data+0x4\n"
    "RELOCATION RECORDS FOR [.ftext]:\n"
    "00000000 R_WOKT_CONST_LO16 .data\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream config(std::string(reinterpret_cast<const char*>(data), size));
    std::istringstream dump(kObjectDump);
    fuzzsupport::checkModuleRecord(config, dump, "cfg/fuzz_mod.cfg", "out/fuzz_mod.wbin");
    return 0;
}
