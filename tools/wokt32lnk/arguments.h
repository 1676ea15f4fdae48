// wokt32lnk's command line: the options of each input file and the parsed arguments.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wokt32lnk {

// The options that hold for one input file.
struct InputSpec {
    std::string name;            // exactly as the command line gives it
    int destination = 0;         // processor core 0 to 2
    std::uint32_t maxBytes = 0;  // 0 = no limit
    bool scramblingOff = false;  // object words written plain
    bool comments = true;        // listing lines carry comments
    std::uint16_t speed = 0;     // download speed 0 to 3
};

struct Arguments {
    std::string outputName;         // with the -o folder in front
    std::string outputFolder;       // as given by -o, with a separator appended
    std::vector<InputSpec> inputs;  // in command-line order
};

// Names of destinations 0, 1, 2 and of anything else.
inline constexpr std::array<std::string_view, 4> kDestinationNames = {"DSP1", "DSP2", "DSP3", "???"};

// Handles every argument after the program name; warnings go to warn. Throws LinkError.
Arguments parseArguments(const std::vector<std::string>& args, std::ostream& warn);

// The usage text for the program invoked as argv0.
std::string usageText(std::string_view argv0);

}  // namespace wokt32lnk
