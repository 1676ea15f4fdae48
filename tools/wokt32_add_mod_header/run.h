// One run of wokt32_add_mod_header: command line, inputs, stubs, record and exit code; and the
// making of the record from inputs already open, which the fuzz targets call as well.
#pragma once

#include "tools/wokt32_add_mod_header/module_config.h"

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

namespace addmodheader {

// Runs the tool on the arguments after the program name; all messages go to standard output.
// Returns 0 after writing the record, 1 after an error, -1 after a segment address error.
int runAddModHeader(const std::vector<std::string>& args);

// What a record is made of, once the files are open.
struct RecordInputs {
    std::istream* config = nullptr;       // the module configuration, or none
    std::istream* objectDump = nullptr;   // the object dump (-r), or none
    std::span<const std::uint8_t> image;  // the input image
    std::string configName;               // the names, for messages and the derived module name
    std::string inputName;
    std::string outputName;
};

// Reads the object dump and the configuration into config, adds the flash-code stubs and builds
// the record around the image. Prints the tool's messages; an error prints its message and throws
// ToolExit with the exit code.
std::vector<std::uint8_t> makeModuleRecord(const Options& options, ModuleConfig& config, const RecordInputs& inputs);

}  // namespace addmodheader
