// DefaultLib: Kolvane's built-in data library of comment items, plain 8-bit I2C registers,
// pictures read from bitmap files and buttons that open a file with the desktop's opener.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kolvane/bus/data_type.h"
#include "kolvane/framework/services/error_codes.h"

namespace kolv {

// A picture's sides must fit the 12-bit width and height fields of its value format.
inline constexpr int kMaxPictureSide = 4095;
// A picture file over this size is refused unread: its sides could not be within the limit.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} << 20;

class DefaultLib final : public DataType {
public:
    // Type indexes.
    static constexpr std::int16_t kComment = 0;
    static constexpr std::int16_t kRegister8 = 1;
    static constexpr std::int16_t kPicture = 2;
    static constexpr std::int16_t kLaunch = 3;
    static constexpr std::uint16_t kTypeCount = 4;

    std::uint16_t getNTypes() override { return kTypeCount; }
    std::uint32_t getLibType() override;
    ErrorCode getTypes(DataTypeEntry* types) override;
    ErrorCode info(std::int16_t type, InfoLabels* labels, std::uint32_t* valueFormat) override;
    ErrorCode use(std::int16_t type, ItemRecord* record) override;
    ErrorCode read(std::int16_t type, Interface* interface, ItemRecord* record) override;
    ErrorCode write(std::int16_t type, Interface* interface, ItemRecord* record) override;
    ErrorCode release(std::int16_t type, ItemRecord* record) override;
    void getDALName(char* buffer) override;
    void getDALVersion(char* buffer) override;

    // Reads the BMP file named by the record into a picture value (frees nothing first).
    static ErrorCode loadPicture(ItemRecord* record);
    // Opens the file named by the record with the desktop's opener, without a shell.
    static ErrorCode launchFile(ItemRecord* record);
};

}  // namespace kolv
