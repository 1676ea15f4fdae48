// For tests: the build's adapter simulator as a register device, the other end of kolvusb.so in
// tests of the whole program.
#pragma once

#include <string>
#include <vector>

#include "platform/win/process.h"
#include "testing/support/process_runner.h"
#include "testing/support/test_files.h"

namespace kolvtest {

// Starts i2c_socket_sim from $KOLV_BIN_DIR as a register device at 0x50 behind the socket, its
// transfers logged to the log file, ending with its parent; answers whether it started and takes
// connections.
inline bool startRegisterSimulator(win::Process& process, const std::string& socket, const std::string& log) {
    const std::vector<std::string> argv = {env("KOLV_BIN_DIR") + "/i2c_socket_sim",
                                           "--socket",
                                           socket,
                                           "--address",
                                           "0x50",
                                           "--log",
                                           log,
                                           "--exit-with-parent",
                                           "1"};
    return win::Process::start(argv, process) == 0 && waitConnectable(socket);
}

}  // namespace kolvtest
