// Flash-code stubs for calls into the flash-text segment, and the module record built from the
// configuration, the input image, the stubs and the relocations.
#pragma once

#include "tools/wokt32_add_mod_header/module_config.h"

#include "tools/image/image_format.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace addmodheader {

inline constexpr std::uint32_t kMaxStubsPerSegment = 10000;

// The stubs placed right behind one static segment.
struct StubArea {
    std::uint32_t start = 0;           // processor address of the first stub
    std::vector<std::uint32_t> words;  // four words per stub

    std::uint32_t count() const { return static_cast<std::uint32_t>(words.size() / 4); }
};

struct Relocations {
    std::vector<kolv::image::RelocationEntry> entries;  // sorted by site once stubs are added
    std::uint32_t inFlashCode = 0;                      // entries whose site lies in flash text
    std::array<StubArea, kSegments> stubs;              // per static segment
};

// Redirects constant and pointer relocations from outside the flash-text segment to a stub per
// flash function and segment, adds a stub relocation for each stub, sorts the table by site and
// sizes the flash-text segment from the relocations in it. Ends the run when a stub has no
// segment to go to or a segment runs out of room.
void addFlashCodeWrappers(Relocations& relocations, ModuleConfig& config);

// The whole module record; prints the stub, relocation and checksum messages. Ends the run when
// the trailer or the length cannot be described by the header.
std::vector<std::uint8_t> buildRecord(ModuleConfig config, const Options& options, const Relocations& relocations,
                                      std::span<const std::uint8_t> image);

}  // namespace addmodheader
