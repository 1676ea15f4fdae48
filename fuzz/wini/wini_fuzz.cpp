// Any bytes as a wini source, compiled by the dov build's path with the symbols of two small
// symbol files. The compiler is confined to a scratch folder made once at start (removed at exit)
// that holds those symbol files and two include files, so a source reaches no other file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wini/wini.h"

namespace {

const char* const kEq =
    "<Kolvane>\n<name>EQ</name>\n"
    "<watchItem sideField=\"0\" fromField=\"0x20010\" toField=\"0x80121234\" extra1Field=\"0xffff\" "
    "watchType=\"TEVO_16bit_Module\" moduleName=\"EQ\"><initValue set=\"Default\" priority=\"0\">0x0</initValue>"
    "<name>gain</name></watchItem>\n"
    "<watchItem sideField=\"0\" fromField=\"0x20012\" toField=\"0x80121234\" extra1Field=\"0xf0\" "
    "watchType=\"TEVO_16bit_Msk_Module\" moduleName=\"EQ\"><labels><label value=\"1\">ON</label>"
    "<label value=\"0x2\">BYPASS</label><label value=\"0\">OFF</label></labels><name>mode</name></watchItem>\n"
    "<watchItem sideField=\"1\" fromField=\"0x20014\" toField=\"0x80121234\" extra1Field=\"0xff00\" "
    "watchType=\"TEVO_16bit_Module\" moduleName=\"EQ\"><name>level</name></watchItem>\n"
    "<watchItem fromField=\"0x20020\" toField=\"0x80121234\" extra1Field=\"0xffffffff\" "
    "watchType=\"TEVO_32bit_Module\" moduleName=\"EQ\"><name>coeff</name></watchItem>\n"
    "<watchItem fromField=\"0x20030\" toField=\"0x80121234\" extra1Field=\"0xff00\" "
    "watchType=\"TEVO_16bit_Msk_Module\" moduleName=\"EQ\"><name>title</name></watchItem>\n"
    "<watchItem fromField=\"0x23000\" toField=\"0x80121234\" extra1Field=\"0xffff\" "
    "watchType=\"TEVO_16bit_Module\" moduleName=\"EQ\"><name>far</name></watchItem>\n"
    "</Kolvane>\n";

const char* const kMix =
    "<Kolvane>\n<name>MIX</name>\n"
    "<watchItem fromField=\"0x10010\" toField=\"0x80120200\" extra1Field=\"0xffff\" "
    "watchType=\"TEVO_16bit_Module\" moduleName=\"MIX\"><name>vol</name></watchItem>\n"
    "<watchItem sideField=\"0\" fromField=\"0x0\" toField=\"0x80020001\" watchType=\"TEVO_Instance\" "
    "moduleName=\"MIX\"><name>make</name></watchItem>\n"
    "</Kolvane>\n";

std::string gScratch;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratch, ignored);
}

void write(const std::string& name, const std::string& text) {
    std::ofstream(gScratch + "/" + name, std::ios::binary) << text;
}

void onInstruction(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t, std::int32_t) {}

// The dov build's hooks without its console output; raw lines go through the line decoder.
class FuzzHooks final : public wini::WiniHooks {
public:
    void rawI2CLine(const char* text) const override { wini::winiRunI2CLine(text); }
};
const FuzzHooks kHooks;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/wini-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    gScratch = pattern;
    std::atexit(removeScratch);
    std::filesystem::create_directories(gScratch + "/lib");
    write("eq.kolv", kEq);
    write("lib/mix.kolv", kMix);
    write("a.wini", "#define FROM_A 0x10\n<WR EQ.2.gain FROM_A>\n#include \"b.wini\"\n");
    write("lib/b.wini", "#ifdef FROM_A\n<0x80 0x12 0xfe 0x12 0x34 0x02>\n#endif\n");
    if (!wini::winiConfineFiles(gScratch)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wini::winiReset();
    wini::winiSetHooks(kHooks);
    wini::winiSetOwnerHandlers(onInstruction, nullptr);
    wini::gWiniOwnerSink = onInstruction;
    wini::winiAddSymbolDir("");
    wini::winiAddSymbolDir("lib");
    // A stream over a copy, so that the source may hold any byte, zero included.
    std::vector<char> bytes(data, data + size);
    if (bytes.empty()) bytes.push_back('\n');  // a stream cannot be empty
    std::FILE* input = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!input) std::abort();
    std::vector<std::string> includeDirs = {"", "lib"};
    wini::winiCompile("fuzz.wini", input, includeDirs, wini::winiSymbolDirectories());
    std::fclose(input);
    return 0;
}
