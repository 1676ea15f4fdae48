// DataType: a data library built into Kolvane, answering the data-library calls through virtual
// operations instead of exports. Unlike a file library it gets the item's interface itself for
// reads and writes, not the two transfer callbacks.
#pragma once

#include <cstdint>

#include "kolv/data_library.h"
#include "kolv/error_codes.h"

namespace kolv {

class Interface;

class DataType {
public:
    virtual ~DataType() = default;

    virtual std::uint16_t getNTypes() = 0;
    virtual std::uint32_t getLibType() = 0;
    // Fills getNTypes() entries; 0 (or 102) is success.
    virtual ErrorCode getTypes(DataTypeEntry* types) = 0;
    // Labels and the type's initial value format; either pointer may be null.
    virtual ErrorCode info(std::int16_t type, InfoLabels* labels, std::uint32_t* valueFormat) = 0;
    virtual ErrorCode use(std::int16_t type, ItemRecord* record) = 0;
    virtual ErrorCode read(std::int16_t type, Interface* interface, ItemRecord* record) = 0;
    virtual ErrorCode write(std::int16_t type, Interface* interface, ItemRecord* record) = 0;
    virtual ErrorCode release(std::int16_t type, ItemRecord* record) = 0;
    // Each writes a text into a buffer of DAL_TEXT_BUFFER_SIZE bytes.
    virtual void getDALName(char* buffer) = 0;
    virtual void getDALVersion(char* buffer) = 0;
};

}  // namespace kolv
