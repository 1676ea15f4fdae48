// The values that decide a module record, the command-line options that feed them, and the
// readers of "module.cfg" in its two formats.
#pragma once

#include "tools/wokt32_add_mod_header/object_dump.h"

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace addmodheader {

inline constexpr unsigned kSegments = 8;                   // static segments per memory configuration
inline constexpr std::uint32_t kSegmentSpan = 0x04000000;  // linker base of segment i is (i+1) x span
inline constexpr std::uint32_t kSegmentBits = 0x3C000000;  // bits 26 to 29 of an address

// Bits 26 to 29 of an address: the segment it lies in.
inline constexpr std::uint32_t segmentOf(std::uint32_t address) { return address & kSegmentBits; }

// What the command line gives besides file names.
struct Options {
    std::optional<int> procId;             // -d: 0 to 2, or none
    std::optional<std::int64_t> moduleId;  // -mid
    bool noChecksum = false;               // -nochecksum
    bool setChecksum = false;              // -setchecksum given
    std::uint16_t checksumValue = 0;       // its value
    std::int32_t setLength = -1;           // -setlength, -1 = no TAG_LENGTH
    std::string relocationFile;            // -r, empty = none
    std::vector<std::string> files;        // the other arguments, in order
};

struct ModuleConfig {
    float configVersion = 0;                                             // "ConfigVersion:"
    std::string moduleName;                                              // empty until named
    std::optional<std::int64_t> moduleId;                                // none until given
    std::int64_t moduleType = 0;                                         // 0 to 255
    std::int64_t procId = -1;                                            // 0 to 2
    std::uint32_t version = 0;                                           // major << 16 | minor
    std::uint32_t build = 0;                                             // flags in bits 31 and 30, build number below
    std::uint8_t configFormat = 0;                                       // 0 one memory configuration, 1 two
    std::array<std::array<std::uint32_t, kSegments>, 2> segmentWords{};  // [without SD, with SD]
    std::array<std::uint32_t, 2> dynamicWords{0x00000010, 0x00000010};
    std::array<unsigned, 2> nextDynamic{2, 2};  // next "DData" field per configuration
    unsigned segmentCount = 0;                  // segment words per configuration
    std::optional<unsigned> flashTextIndex;     // the "FText" segment
    std::uint32_t flashTextBase = 0;            // its linker base address
    unsigned current = 0;                       // configuration the segment lines go to
};

// Reads a configuration in format 2.0 and applies the command line's -d, -mid and the
// configuration's version and build where the command line and object dump left them 0.
// Sets configFormat 1 when the file's configVersion is at least 2.0. Ends the run on errors.
void readModuleConfig(std::istream& in, ModuleConfig& config, const Options& options, const ObjectDump& dump);

// Reads a configuration in the older format 0 from its start. Ends the run on errors.
void readModuleConfigFormat0(std::istream& in, ModuleConfig& config, const Options& options, const ObjectDump& dump);

// The module name derived from a file name: without folder, ".cfg", "_mod" and ".wbin".
std::string moduleNameFromFile(std::string_view fileName);

}  // namespace addmodheader
