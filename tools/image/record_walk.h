// The records of a wbin file walked and checked as a whole: before wbinEdit lists, copies or
// searches them and before the module header tool wraps an image.
#pragma once

#include "tools/image/image_format.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kolv::image {

// Where and why a file stops being a sequence of whole records.
struct WalkError {
    std::uint64_t position = 0;  // offset of the bad record
    std::string detail;          // what is wrong with it
};

struct Walk {
    std::vector<RecordInfo> records;  // the good records before any error
    std::optional<WalkError> error;   // set when the walk stopped early
};

// Reads every record of a source that holds size bytes from its position. The walk stops at a
// record that is neither an image block nor a module record, at a module record whose length is
// shorter than its trailer, at a record that runs past the end, and at a header cut by the end.
Walk walkRecords(RecordSource& source, std::uint64_t size);
// The same over a whole file, from its start.
Walk walkRecords(std::FILE* file);

// Prints "ERROR in WBIN FILE at position ..." and the detail, naming the file.
void printWalkError(const WalkError& error, const std::string& fileName);

// The module's full name: the record reader keeps 127 characters, so a longer TAG_NAME is read
// again from the file's trailer. Empty when the record has none.
std::string fullModuleName(std::FILE* file, const RecordInfo& info);

// Size of an open file (or of a stream in memory) in bytes; its position stays.
std::uint64_t fileSize(std::FILE* file);

}  // namespace kolv::image
