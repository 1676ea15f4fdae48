// serial_sim: the serial adapter or interface board on a pseudo-terminal. Prints the terminal's
// path on the first line, then one hex line per frame received, until it is stopped (SIGINT or
// SIGTERM).
//
//   serial_sim [--board] [--status <hex>] [--data <hex bytes>] [--noise <hex bytes>] [--silent]
//              [--delay <ms>] [--repeat <ms>] [--chatter] [--hang-up]
//
// --delay spaces the bytes of each reply, --repeat sends each reply again this often until the
// next frame, --hang-up closes the line when the first frame arrives (and ends the program).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "testing/serial_sim/serial_sim.h"

namespace {

std::atomic<bool> gStop{false};

void onSignal(int) { gStop.store(true); }

std::vector<std::uint8_t> bytesOf(const char* text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string part;
    while (in >> part) bytes.push_back(static_cast<std::uint8_t>(std::strtoul(part.c_str(), nullptr, 16)));
    return bytes;
}

int usage() {
    std::fprintf(stderr,
                 "usage: serial_sim [--board] [--status <hex>] [--data <hex bytes>] [--noise <hex bytes>] "
                 "[--silent] [--delay <ms>] [--repeat <ms>] [--chatter] [--hang-up]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool board = false;
    for (int i = 1; i < argc; ++i) board = board || std::strcmp(argv[i], "--board") == 0;
    try {
        serialsim::SerialSim sim(board ? serialsim::Device::board : serialsim::Device::adapter);
        serialsim::Behaviour& b = sim.behaviour();
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
            if (option == "--board") continue;
            if (option == "--silent") {
                b.silent = true;
            } else if (option == "--chatter") {
                b.chatter = true;
            } else if (option == "--hang-up") {
                b.hangUpOnFrame = true;
            } else if (value == nullptr) {
                return usage();
            } else if (option == "--status") {
                b.status = static_cast<std::uint8_t>(std::strtoul(value, nullptr, 16));
                ++i;
            } else if (option == "--data") {
                b.readData = bytesOf(value);
                ++i;
            } else if (option == "--noise") {
                b.noise = bytesOf(value);
                ++i;
            } else if (option == "--delay") {
                b.byteDelayMs = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
                ++i;
            } else if (option == "--repeat") {
                b.repeatEveryMs = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
                ++i;
            } else {
                return usage();
            }
        }
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::printf("%s\n", sim.slavePath().c_str());
        std::fflush(stdout);
        sim.run(gStop, true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serial_sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
