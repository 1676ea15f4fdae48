// The older saved format (".dov"): an archive of the instances to create and of the boxes of the
// old drawing with their connections. Reading it needs nothing of the graph, so that its fuzz
// target links nothing else; the graph applies what was read (graph_load.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

struct DovCreateRecord {
    uint32_t moduleId = 0;
    uint32_t instance = 0;
    uint32_t parameter = 0;
};

struct DovInputRecord {
    uint32_t moduleId = 0;
    uint32_t instance = 0;
    uint32_t channel = 0;
};

struct DovBoxRecord {
    std::string name;
    uint32_t parameter = 0;
    // The rectangle's corner and the input count were read (a box with a name).
    bool placed = false;
    int32_t x = 0, y = 0;
    uint32_t inputCount = 0;
    // The input records read, fewer than inputCount when the file ended inside them.
    std::vector<DovInputRecord> inputs;
};

struct DovOldFile {
    enum Status { kComplete, kBadType, kBadVersion, kEndOfFile };
    std::string type;
    uint32_t version = 0;
    bool versionRead = false;
    std::vector<DovCreateRecord> creates;
    std::vector<DovBoxRecord> boxes;
    Status status = kComplete;
};

// Reads the archive: stops at a wrong type or version, at "end", or with kEndOfFile where a length,
// count or number would reach beyond the bytes there are (what was read so far is kept).
DovOldFile ParseDovOldFile(std::string_view bytes);

// One archive string at the cursor: one-byte, 0xFF+16-bit and 0xFF+0xFFFF+32-bit lengths, and
// 0xFFFE marking 16-bit characters (given back as UTF-8). False when the file ends inside it.
bool ReadArchiveString(std::string_view bytes, size_t& at, std::string& text);

// A row of the old-name table: a box name of the old drawing and the module channel it stands for.
struct DovOldName {
    const char* name;
    uint32_t moduleId;
    uint32_t channelOffset;
    uint32_t instance;
};
// The interface rows (the module rows of the old module set are not known), ended by a row of
// module id 0.
extern const DovOldName kDovOldNames[];

// The box name as the reader takes it apart: the module part, the instance from the name and the
// table's module id, channel offset and instance (module id 0: no row).
struct DovBoxName {
    std::string modulePart;
    int32_t instance = 1;
    uint32_t moduleId = 0;
    uint32_t channelOffset = 0;
};
DovBoxName SplitDovBoxName(const std::string& name);

}  // namespace dov
