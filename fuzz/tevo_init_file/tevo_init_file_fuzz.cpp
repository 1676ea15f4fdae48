// Any bytes as a tevo.dal init file, loaded through an init-file item with transfer callbacks that
// check every transfer the loader asks for, and scanned whole as one transfer line. The file lies
// in a scratch folder made once at start (removed at exit) beside two files it may include; waits
// and the ready poll run on a virtual clock.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dal/tevo/engines.h"
#include "dal/tevo/frame.h"
#include "dal/tevo/init_file.h"
#include "platform/win/clock.h"

namespace {

std::string gScratch;
win::VirtualClock gClock;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratch, ignored);
}

void write(const std::string& name, const std::string& text) {
    std::ofstream(gScratch + "/" + name, std::ios::binary) << text;
}

// A transfer must name its bytes within the limits of a line: never a negative length, never more
// than a line holds, never a null buffer for bytes it names.
void checkTransfer(std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength, const std::uint8_t* data) {
    if (subLength < 0 || dataLength < 0 || subLength > 128 || dataLength > 128) std::abort();
    if ((subLength > 0 && !sub) || (dataLength > 0 && !data)) std::abort();
}

std::int16_t onWrite(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                     std::uint8_t* data) {
    checkTransfer(subLength, sub, dataLength, data);
    if (device > 0x7F) std::abort();
    // A write of the byte 0xEE fails, so that the failing paths run too.
    return dataLength > 0 && data[0] == 0xEE ? 1234 : 0;
}

std::int16_t onRead(std::uint8_t, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                    std::uint8_t* data) {
    checkTransfer(subLength, sub, dataLength, data);
    if (dataLength > 12) std::abort();
    // The ready status at once.
    std::memset(data, 0x01, static_cast<std::size_t>(dataLength));
    return 0;
}

std::int16_t onHost(const char*, const char*, const char*, std::int16_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tevo-init-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    gScratch = pattern;
    std::atexit(removeScratch);
    write("inner.ini", "<0x80 0x12 0x00 0x02 0x12 0x01>\nwait 5\n#include deeper.ini\n");
    write("deeper.ini", "<0x80 0x13 0x00 0x18 <0x81 0x00 0x00>\n");
    win::setClock(&gClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tevo::TransferLine line = tevo::scanTransferLine(text);
    if (line.bytes.size() > size || line.readSeparators < 0) std::abort();

    const std::string path = gScratch + "/init.ini";
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    std::string name = path;
    kolv::ItemRecord item{};
    item.name = name.data();
    item.hostCallback = onHost;
    const std::int16_t code = tevo::loadInitLines(onRead, onWrite, &item);
    if (std::strlen(item.text) > 63) std::abort();
    if (name != path) std::abort();
    (void)code;
    return 0;
}
