// The module's object dump (section headers, symbol table and relocation records as an
// object-file dumper prints them), read into the tables the record is built from.
#pragma once

#include "tools/image/image_format.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace addmodheader {

struct Section {
    std::string name;        // as the dump names it
    std::uint32_t vma = 0;   // start address
    std::uint32_t size = 0;  // bytes
};

struct ObjectDump {
    std::vector<Section> sections;
    std::unordered_map<std::string, std::uint32_t> symbols;
    std::vector<kolv::image::RelocationEntry> relocations;  // in the order of the dump
    std::optional<std::uint32_t> version;                   // WOKT_MODULE_VERSION
    std::optional<std::uint32_t> build;                     // WOKT_MODULE_BUILD
};

// Reads the dump into dump. Ends the run on a redefined symbol, an unknown symbol or relocation
// type, a misaligned stub relocation or a malformed base-relative pair.
void readObjectDump(std::istream& in, ObjectDump& dump);

// Bytes used of the static segment at base: the highest end of the sections in it, raised to a
// multiple of 8 and kept in 26 bits; 0 when no section lies there.
std::uint32_t segmentExtent(const ObjectDump& dump, std::uint32_t base);

}  // namespace addmodheader
