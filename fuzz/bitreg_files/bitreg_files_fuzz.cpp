// Any text into bitreg.dal's file readers, through its exports as Kolvane calls them: the low
// bits of the first byte pick the reader (register init, bit-slice init, Verilog command, info
// file, or the update file of a bit-slice init file), the rest is the file. A small info file is
// loaded first so that bit-slice names resolve; with bit 4 of the first byte set the model is then
// saved in every form and the saved info file is read back. Files live in a folder of the harness's own; an input whose
// include names leave that folder is skipped.
#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/clock.h"

namespace {

constexpr char kBaseInfo[] =
    "// Format: ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset ::function "
    "::block ::alias\n"
    "Gain dev 7'h4c 8'h10 0'h0 8'h0f BREG_8Bit_Register RW 3 Ctrl Ctrl gain\n"
    "Mute dev 7'h4c 8'h10 0'h0 8'h80 BREG_8Bit_Register_SARW RW 0 Ctrl Ctrl unknown\n"
    "Word dev 7'h4c 16'h0120 0'h0 16'hffff BREG_16Bit_Register_BANK_STORECMD RW 0 Misc Blk unknown\n"
    "Text dev 7'h4c 8'h30 0'h0 32'hffffffff BREG_String_Parameter W 0 Misc Misc unknown\n";

std::int16_t transfer(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t length, std::uint8_t* data) {
    for (std::int16_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(0x5A + i);
    return 0;
}
std::int16_t write(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t, std::uint8_t*) { return 0; }

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bitreg-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

Folder& folder() {
    static Folder f;
    return f;
}

void put(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Includes stay in the folder: a name with a separator could reach any file of the system.
bool includesStayInside(std::string_view text) {
    std::size_t at = 0;
    while ((at = text.find("#include", at)) != std::string_view::npos) {
        const std::size_t end = text.find('\n', at);
        const std::string_view rest = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        if (rest.find_first_of("/\\") != std::string_view::npos) return false;
        at += 8;
    }
    return true;
}

// Runs one access of a file item: the item's name is the path.
std::int16_t fileAccess(std::int16_t type, const std::string& path, std::int16_t side, const char* from,
                        const char* to) {
    kolv::ItemRecord item{};
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char fromText[80] = {}, toText[80] = {};
    std::snprintf(fromText, sizeof fromText, "%s", from);
    std::snprintf(toText, sizeof toText, "%s", to);
    item.name = name.data();
    item.sideField = side;
    item.fromFieldText = fromText;
    item.toFieldText = toText;
    item.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    if (Use(type, &item) != 0) std::abort();
    const std::int16_t code = Write(type, &transfer, &write, &item);
    Release(type, &item);
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!includesStayInside(text)) return 0;
    win::VirtualClock clock;
    win::ScopedClock scoped(clock);
    std::vector<kolv::DataTypeEntry> types(GetNTypes());
    GetTypes(types.data());

    const Folder& f = folder();
    put(f.file("base.txt"), kBaseInfo);
    if (fileAccess(19, f.file("base.txt"), 0, "", "") != 0) std::abort();

    static const char* const kNames[] = {"in.ini", "in.bsi", "in.dat", "in.txt", "in.bsi"};
    const int kind = (data[0] & 0x0F) % 5;
    const std::string input = f.file(kNames[kind]);
    put(input, text);
    switch (kind) {
        case 0: fileAccess(16, input, 0, "", ""); break;
        case 1: fileAccess(16, input, 0, "", "bitslice"); break;
        case 2: fileAccess(16, input, 0, "", "verilog"); break;
        case 3: fileAccess(19, input, 0, "", ""); break;
        case 4: fileAccess(16, input, 0, "file", "bitslice"); break;
    }

    // Saves flush to disk, which is slow: only inputs that ask for them.
    if (!(data[0] & 0x10)) return 0;
    fileAccess(16, f.file("out.ini"), 1, "", "");
    fileAccess(16, f.file("out.dat"), 1, "", "verilog");
    fileAccess(16, f.file("out.bsi"), 1, "", "bitslice");
    if (fileAccess(19, f.file("out.txt"), 1, "", "") != 0) std::abort();
    fileAccess(19, f.file("out.txt"), 0, "", "");
    return 0;
}
