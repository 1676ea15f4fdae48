// i2c_socket_sim: the adapter simulator as a program, fronting one register device or a simulated
// TEVO processor with its serial flash.
//
//   i2c_socket_sim --socket PATH [--device register|tevo] [--address A] [--sub-bytes N] [--size N]
//                  [--firmware-build N] [--modules ID[:IN:OUT],...] [--instance MODULE.INSTANCE[:IN:OUT]]...
//                  [--flash FILE] [--flash-modules ID[=NAME],...] [--delay-us N] [--log FILE]
//                  [--exit-with-parent 1]
//
// --device register (the default) is a memory device: --address is its 7-bit address (default
// 0x50), --sub-bytes its sub-address length (default 1), --size its memory (default 256 bytes).
// --device tevo is a TEVO processor at --address (default 0x40) with a 2 MiB flash, answering
// downloads, flash commands and the flash CRC engine; --firmware-build is its build (default
// 2400, above the build from which the processor checks flash CRCs itself). Every module id can
// be made unless --modules lists the ones that can, each with the input and output counts its
// instances report in the instance chain (none given: 0 and 0); --instance (repeatable) adds an
// instance that runs from the start with its input and output counts; --flash FILE fills the flash from its
// start with the file's bytes; --flash-modules (after it) writes one module record per id, back to
// back from address 0, with the name as its name tag (default "m<id>"), so that a program that
// walks the flash finds those modules. --delay-us is the time each request takes.
// --log appends one line per transfer, written as it happens:
//   <R|W> <address> <written bytes> <read bytes> <ack|nack>
// in lowercase hexadecimal, "-" for no bytes. It serves until SIGTERM or SIGINT, or, with
// --exit-with-parent 1, until the process that started it ends (so that a test that dies leaves
// no simulator behind).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/i2c_socket_sim/register_device.h"
#include "testing/i2c_socket_sim/socket_simulator.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace {

int gStopPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t k = ::write(gStopPipe[1], &b, 1);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return "-";
    std::string s;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

int usage() {
    std::fprintf(stderr,
                 "usage: i2c_socket_sim --socket PATH [--device register|tevo] [--address A] [--sub-bytes N] "
                 "[--size N] [--firmware-build N] [--modules ID[:IN:OUT],...] [--instance MODULE.INSTANCE[:IN:OUT]]... "
                 "[--flash FILE] [--flash-modules ID[=NAME],...] [--delay-us N] [--log FILE] "
                 "[--exit-with-parent 1]\n"
                 "  --device tevo: a TEVO processor (default address 0x40) with its serial flash;\n"
                 "  --firmware-build N: its firmware build (default 2400);\n"
                 "  --modules: the module ids that can be made (default: every one), with the input and\n"
                 "    output counts of their instances;\n"
                 "  --instance: an instance running from the start, with input and output counts (repeatable);\n"
                 "  --flash FILE: the flash contents from address 0;\n"
                 "  --flash-modules ID[=NAME],...: module records for these ids at the flash start\n");
    return 2;
}

std::optional<unsigned long> number(const std::string& text, unsigned long max) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || end != text.c_str() + text.size() || n > max) return std::nullopt;
    return n;
}

struct InstanceArgument {
    std::uint16_t module = 0;
    std::uint8_t instance = 0, inputs = 0, outputs = 0;
};

// ":INPUTS:OUTPUTS" (the text after the first colon); false when it is not two counts.
bool parseCounts(const std::string& text, std::uint8_t& inputs, std::uint8_t& outputs) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto in = number(text.substr(0, colon), 0xFF);
    const auto out = number(text.substr(colon + 1), 0xFF);
    if (!in || !out) return false;
    inputs = static_cast<std::uint8_t>(*in);
    outputs = static_cast<std::uint8_t>(*out);
    return true;
}

// MODULE.INSTANCE[:INPUTS:OUTPUTS], each number decimal, 0x hex or octal.
std::optional<InstanceArgument> parseInstance(const std::string& text) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const size_t colon = text.find(':', dot);
    const auto module = number(text.substr(0, dot), 0xFFFF);
    const auto instance =
        number(text.substr(dot + 1, colon == std::string::npos ? std::string::npos : colon - dot - 1), 0xFF);
    if (!module || !instance) return std::nullopt;
    InstanceArgument a{static_cast<std::uint16_t>(*module), static_cast<std::uint8_t>(*instance), 0, 0};
    if (colon != std::string::npos && !parseCounts(text.substr(colon + 1), a.inputs, a.outputs)) return std::nullopt;
    return a;
}

// ID[:INPUTS:OUTPUTS],... : the modules that can be made, with the channel counts their instances
// report (a graph read back from the chain keeps its ports only when they are there).
std::optional<std::vector<tevosim::CatalogueModule>> parseModules(const std::string& list) {
    std::vector<tevosim::CatalogueModule> modules;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string one = list.substr(start, comma - start);
        const size_t colon = one.find(':');
        const auto id = number(one.substr(0, colon), 0xFFFF);
        if (!id) return std::nullopt;
        tevosim::CatalogueModule m{};
        m.id = static_cast<std::uint16_t>(*id);
        if (colon != std::string::npos && !parseCounts(one.substr(colon + 1), m.inputs, m.outputs)) return std::nullopt;
        modules.push_back(m);
        start = comma + 1;
    }
    return modules;
}

struct FlashModule {
    std::uint16_t id = 0;
    std::string name;
};

// ID[=NAME],... ; a name is 1 to 64 printable characters without a comma.
std::optional<std::vector<FlashModule>> parseFlashModules(const std::string& list) {
    std::vector<FlashModule> modules;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string one = list.substr(start, comma - start);
        const size_t equals = one.find('=');
        const auto id = number(one.substr(0, equals), 0xFFFF);
        if (!id) return std::nullopt;
        FlashModule m{static_cast<std::uint16_t>(*id), ""};
        if (equals != std::string::npos) {
            m.name = one.substr(equals + 1);
            if (m.name.empty() || m.name.size() > 64) return std::nullopt;
            for (char c : m.name)
                if (c < 0x20 || c > 0x7E) return std::nullopt;
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "m%04x", m.id);
            m.name = text;
        }
        modules.push_back(std::move(m));
        start = comma + 1;
    }
    return modules;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Module records as a flash walk reads them: header (mark 0xFFF4, processor 0; module id and
// trailer length in words; record length), then a trailer of one name tag (type 3).
std::vector<std::uint8_t> moduleRecords(const std::vector<FlashModule>& modules) {
    std::vector<std::uint8_t> bytes;
    for (const FlashModule& m : modules) {
        const auto nameWords = static_cast<std::uint32_t>(m.name.size() / 4 + 1);  // at least one zero byte
        const std::uint32_t trailerWords = 1 + nameWords;
        putBe32(bytes, 0xFFF40000u);
        putBe32(bytes, static_cast<std::uint32_t>(m.id) << 16 | trailerWords << 8);
        putBe32(bytes, 4 * trailerWords);
        putBe32(bytes, 3u << 16 | nameWords);
        std::vector<std::uint8_t> name(4 * nameWords, 0);
        std::copy(m.name.begin(), m.name.end(), name.begin());
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::string logPath;
    std::string deviceKind = "register";
    unsigned long address = 0;
    bool addressGiven = false;
    unsigned long firmwareBuild = 2400;
    unsigned long subBytes = 1;
    unsigned long size = 256;
    unsigned long delayUs = 0;
    unsigned long exitWithParent = 0;
    std::vector<InstanceArgument> instances;
    std::optional<std::vector<tevosim::CatalogueModule>> modules;
    std::string flashPath;
    std::optional<std::vector<FlashModule>> flashModules;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--socket") {
            socketPath = value;
        } else if (arg == "--log") {
            logPath = value;
        } else if (arg == "--device") {
            deviceKind = value;
        } else if (arg == "--flash") {
            flashPath = value;
        } else if (arg == "--flash-modules") {
            flashModules = parseFlashModules(value);
            if (!flashModules) return usage();
        } else if (arg == "--instance") {
            const auto parsed = parseInstance(value);
            if (!parsed) return usage();
            instances.push_back(*parsed);
        } else if (arg == "--modules") {
            modules = parseModules(value);
            if (!modules) return usage();
        } else {
            unsigned long n = std::strtoul(value, &end, 0);
            if (end == value || *end != '\0') return usage();
            if (arg == "--address") {
                address = n;
                addressGiven = true;
            } else if (arg == "--firmware-build") {
                firmwareBuild = n;
            } else if (arg == "--sub-bytes") {
                subBytes = n;
            } else if (arg == "--size") {
                size = n;
            } else if (arg == "--delay-us") {
                delayUs = n;
            } else if (arg == "--exit-with-parent") {
                exitWithParent = n;
            } else {
                return usage();
            }
        }
    }
    const bool tevo = deviceKind == "tevo";
    if (!addressGiven) address = tevo ? 0x40 : 0x50;
    if ((!tevo && deviceKind != "register") || firmwareBuild > 0xFFFF) return usage();
    if (!tevo && (!instances.empty() || modules || !flashPath.empty() || flashModules)) return usage();
    if (socketPath.empty() || address > 0x7F || subBytes < 1 || subBytes > 4 || size < 1 || size > (1ul << 24)) {
        return usage();
    }

    // Closed on every way out, so that no line written stays in a buffer.
    std::unique_ptr<FILE, int (*)(FILE*)> logFile(nullptr, &std::fclose);
    if (!logPath.empty()) {
        logFile.reset(std::fopen(logPath.c_str(), "a"));
        if (!logFile) {
            std::perror(logPath.c_str());
            return 1;
        }
    }
    FILE* log = logFile.get();

    std::unique_ptr<i2csim::I2cDeviceModel> device;
    if (tevo) {
        auto processor = std::make_unique<tevosim::TevoProcessor>(static_cast<std::uint8_t>(address));
        processor->setFirmwareBuild(static_cast<std::uint16_t>(firmwareBuild));
        if (modules) {
            for (const tevosim::CatalogueModule& m : *modules) processor->addModule(m);
        } else {
            processor->setAnyModuleCreatable(true);
        }
        for (const InstanceArgument& a : instances) processor->addInstance(a.module, a.instance, a.inputs, a.outputs);
        if (!flashPath.empty()) {
            std::ifstream in(flashPath, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "i2c_socket_sim: cannot read %s\n", flashPath.c_str());
                return 1;
            }
            if (!in.is_open() || bytes.size() > processor->flash().size()) {
                std::fprintf(stderr, "i2c_socket_sim: %s cannot be read or is larger than the flash\n",
                             flashPath.c_str());
                return 1;
            }
            processor->flash().setBytes(0, bytes);
        }
        if (flashModules) processor->flash().setBytes(0, moduleRecords(*flashModules));
        device = std::move(processor);
    } else {
        device = std::make_unique<i2csim::RegisterDevice>(static_cast<std::uint8_t>(address), subBytes, size);
    }
    i2csim::SocketSimulator simulator(*device, socketPath);
    simulator.setRequestDelay(std::chrono::microseconds(delayUs));
    if (log) {
        simulator.setObserver([log](const i2csim::TransferRecord& r) {
            std::fprintf(log, "%c %02x %s %s %s\n", r.read ? 'R' : 'W', r.address, hex(r.written).c_str(),
                         hex(r.readBytes).c_str(), r.acknowledged ? "ack" : "nack");
            std::fflush(log);
        });
    }
    if (int e = simulator.listen(); e != 0) {
        std::fprintf(stderr, "i2c_socket_sim: cannot listen on %s: %s\n", socketPath.c_str(), std::strerror(e));
        return 1;
    }

    if (::pipe(gStopPipe) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    if (exitWithParent != 0) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) onSignal(SIGTERM);
    }
    simulator.start();
    char b;
    while (::read(gStopPipe[0], &b, 1) < 0 && errno == EINTR) {}
    simulator.stop();
    return 0;
}
