// The built-in data library: its type table, labels, value formats, the 8-bit register access,
// the picture loader and the file launcher.
#include "kolvane/bus/default_lib.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kolvane/bus/interface.h"
#include "kolvane/bus/record_text.h"
#include "platform/ground/regular_file.h"
#include "platform/kit/image.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"

namespace kolv {
namespace {

// Serves four item types from one constant table: comments held as text or numbers, a one-byte bus
// register, a bitmap picture and a button that opens a file. The class keeps no state of its own;
// the record's value pointer and format word carry it from call to call. use drops the old value
// and binds a new one, read and write then work on that value or on the named file, and release
// frees it. A record's value must therefore be null or a heap block by the time it first reaches
// use or release.
constexpr std::uint32_t kRegisterFormat = 0x01070801;  // unsigned 8-bit integer in 1 byte
constexpr std::uint32_t kStringFormat = 0x03000000;
constexpr std::uint32_t kDoubleFormat = 0x02000000;
constexpr std::uint32_t kPictureFormat = 0x06000000;
constexpr std::size_t kCommentTextBytes = 256;

// One row of the type table: the record the host lists, the labels Info fills and the type's
// initial value format.
struct DefaultType {
    std::uint32_t code;
    const char* name;
    std::uint32_t displayCodes[4];
    InfoLabels labels;  // the slots to fill, with the read and write flags
    std::uint32_t format;
};

InfoLabels labelsWith(std::uint16_t allowRead, std::uint16_t allowWrite) {
    InfoLabels labels{};
    labels.allowRead = allowRead;
    labels.allowWrite = allowWrite;
    return labels;
}

using TypeTable = std::array<DefaultType, DefaultLib::kTypeCount>;

// The rows are indexed directly by type number, so their order must match kComment, kRegister8,
// kPicture and kLaunch. The table is built once, at the first call, and the label pointers handed
// out by info stay valid because they point to string literals.
const TypeTable& typeTable() {
    static const TypeTable table = [] {
        InfoLabels comment = labelsWith(1, 1);
        comment.sideTitle = "Data Type";
        comment.sideLabels[0] = "string";
        comment.sideLabels[1] = "double";
        comment.sideLabels[2] = "integer";
        comment.fieldsTitle = "Integer Type";
        comment.fromLabel = "Bits:";
        comment.toLabel = "Sign:";
        InfoLabels reg = labelsWith(1, 1);
        reg.fieldsTitle = "I2C General (8-Bit)";
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the C would become part of the escape.
        reg.fromLabel =
            "I\xB2"
            "C:";  // the superscript two of Latin-1
        InfoLabels picture = labelsWith(0, 0);
        picture.nameLabel = "Pic File:";
        InfoLabels launch = labelsWith(0, 1);
        launch.nameLabel = "File:";
        constexpr std::uint32_t none = DISPLAY_CODE_NONE;
        return TypeTable{{
            {fourcc("I2CC"), "Comment", {DISPLAY_CODE_ALL, none, none, none}, comment, VF_NEW_ITEM},
            {fourcc("I2CT"), "8-Bit I2C Register", {DISPLAY_CODE_ALL, none, none, none}, reg, kRegisterFormat},
            {fourcc("PICF"), "Picture from File", {DISPLAY_CODE_DUMP, none, none, none}, picture, kPictureFormat},
            {fourcc("LNCH"), "Launch a File", {DISPLAY_CODE_BUTTON, none, none, none}, launch, kRegisterFormat},
        }};
    }();
    return table;
}

// Guards the table index: -1 and 4 are refused, 0 to 3 pass.
bool validType(std::int16_t type) { return type >= 0 && type < DefaultLib::kTypeCount; }

// Sets a label slot the library wants; a slot already set stays and makes the answer 1050.
void fillSlot(const char*& slot, const char* wanted, ErrorCode& result) {
    // No wanted label means the type does not use this slot, so whatever the caller has there is
    // left alone and is no error.
    if (wanted == nullptr) {
        return;
    }
    if (slot != nullptr) {
        result = ERR_LABEL_SLOT_SET;
        return;
    }
    slot = wanted;
}

// The format of an integer comment: fromField's low 16 bits (signed) give the width, 1 to 32.
std::uint32_t integerCommentFormat(const ItemRecord* record) {
    // The cast makes the upper half of the 16-bit range negative, so 0xFFFF becomes -1 and ends up
    // as 32, just as 0 and 40 do.
    int width = static_cast<std::int16_t>(record->fromField & 0xFFFF);
    if (width < 1 || width > 32) {
        width = 32;
    }
    // Rounds up to whole bytes: a width of 12 gives (12 + 7) / 8 = 2 bytes, with 11 in the
    // fraction field and 12 in the width field.
    const std::uint32_t bytes = static_cast<std::uint32_t>((width + 7) / 8);
    std::uint32_t format = VALUE_KIND_INTEGER << VF_KIND_SHIFT |
                           static_cast<std::uint32_t>(width - 1) << VF_FRACTION_SHIFT |
                           static_cast<std::uint32_t>(width) << VF_WIDTH_SHIFT | bytes;
    if (record->toField != 0) {
        format |= VF_SIGNED;
    }
    return format;
}

// A zeroed value buffer of the given size for the record, with its format.
ErrorCode allocateValue(ItemRecord* record, std::uint32_t format, std::size_t bytes) {
    // Must come from the C allocator, as release hands the buffer to std::free.
    void* buffer = std::calloc(1, bytes);
    if (buffer == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    // The old pointer is overwritten without being freed, so the record has to be released first,
    // as use does. The format is replaced as a whole, which also drops the VF_INVALID that release
    // added.
    record->value = buffer;
    record->valueFormat = format;
    return ERR_NONE;
}

// True for a picture format without a size, whatever the two flags say. A loaded picture carries
// its height and width in the same word and so does not match.
bool isBarePicture(std::uint32_t format) { return (format & ~(VF_INVALID | VF_HOST_DRAWING)) == kPictureFormat; }

}  // namespace

std::uint32_t DefaultLib::getLibType() { return fourcc("I2CL"); }

ErrorCode DefaultLib::getTypes(DataTypeEntry* types) {
    if (types == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    for (int i = 0; i < kTypeCount; ++i) {
        const DefaultType& type = typeTable()[i];
        DataTypeEntry& entry = types[i];
        // Clearing the entry first is what terminates the name: strncpy writes at most
        // DAL_TYPE_NAME_SIZE - 1 characters and adds no zero to a name that fills them. The
        // caller's array needs room for kTypeCount entries.
        entry = DataTypeEntry{};
        entry.typeCode = type.code;
        std::strncpy(entry.typeName, type.name, DAL_TYPE_NAME_SIZE - 1);
        std::memcpy(entry.displayCodes, type.displayCodes, sizeof entry.displayCodes);
    }
    return ERR_NONE;
}

ErrorCode DefaultLib::info(std::int16_t type, InfoLabels* labels, std::uint32_t* valueFormat) {
    if (labels == nullptr) {
        return ERR_NONE;
    }
    // An unknown type shares its code with a label collision, but here both access flags are
    // cleared and neither the labels nor the format is touched.
    if (!validType(type)) {
        labels->allowRead = 0;
        labels->allowWrite = 0;
        return ERR_LABEL_SLOT_SET;
    }
    const DefaultType& row = typeTable()[type];
    const InfoLabels& wanted = row.labels;
    // fillSlot only ever raises this, so one collision is still reported after later slots were
    // filled. The flags and the format are written in that case too.
    ErrorCode result = ERR_NONE;
    fillSlot(labels->fromLabel, wanted.fromLabel, result);
    fillSlot(labels->toLabel, wanted.toLabel, result);
    fillSlot(labels->nameLabel, wanted.nameLabel, result);
    fillSlot(labels->extra1Label, wanted.extra1Label, result);
    fillSlot(labels->extra2Label, wanted.extra2Label, result);
    for (int i = 0; i < 3; ++i) {
        fillSlot(labels->sideLabels[i], wanted.sideLabels[i], result);
    }
    fillSlot(labels->sideTitle, wanted.sideTitle, result);
    fillSlot(labels->fieldsTitle, wanted.fieldsTitle, result);
    fillSlot(labels->optionsTitle, wanted.optionsTitle, result);
    labels->allowRead = wanted.allowRead;
    labels->allowWrite = wanted.allowWrite;
    if (valueFormat != nullptr) {
        *valueFormat = row.format;
    }
    return result;
}

ErrorCode DefaultLib::use(std::int16_t type, ItemRecord* record) {
    // Runs before the checks because release handles a null record itself. An unknown type thus
    // still loses its old value before the call is refused.
    const ErrorCode released = release(type, record);
    if (record == nullptr || !validType(type)) {
        return ERR_INVALID_PARAMETER;
    }
    ErrorCode result = ERR_NONE;
    switch (type) {
        case kComment:
            // The numbers follow the order of the side labels in the table: string, double,
            // integer. Any other choice leaves the record released, with a null value.
            switch (record->sideField) {
                case 0: result = allocateValue(record, kStringFormat, kCommentTextBytes); break;
                case 1: result = allocateValue(record, kDoubleFormat, sizeof(double)); break;
                case 2: {
                    const std::uint32_t format = integerCommentFormat(record);
                    result = allocateValue(record, format, valueBytes(format));
                    break;
                }
                default: return ERR_INVALID_PARAMETER;
            }
            break;
        case kRegister8:
        case kLaunch: result = allocateValue(record, kRegisterFormat, 1); break;
        case kPicture:
            result = loadPicture(record);
            if (result != ERR_NONE) {
                // The size-free format with a null value is the state that read recognizes as a
                // picture still to be loaded.
                record->valueFormat = kPictureFormat;
                record->value = nullptr;
            }
            break;
    }
    // With a record present release returns ERR_NONE, so the outcome is that of the binding step.
    return result != ERR_NONE ? result : released;
}

ErrorCode DefaultLib::read(std::int16_t type, Interface* interface, ItemRecord* record) {
    // The interface is required for every type, even for comments and pictures, which never use
    // it.
    if (interface == nullptr || record == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    switch (type) {
        case kComment: return ERR_NONE;
        case kRegister8: {
            if (record->value == nullptr) {
                return ERR_INVALID_PARAMETER;
            }
            // The byte goes through a local variable, so a failed transfer leaves the last good
            // value in the record.
            std::uint8_t byte = 0;
            // The shift drops the lowest bit of the 8-bit address form to get the 7-bit one: 0xA0
            // and 0xA1 both address device 0x50.
            const ErrorCode result =
                interface->read(static_cast<std::uint8_t>(record->fromField >> 1), 0, nullptr, 1, &byte);
            if (result == ERR_NONE) {
                *static_cast<std::uint8_t*>(record->value) = byte;
            }
            return result;
        }
        case kPicture:
            // A picture that failed to load is tried again at every read.
            if (isBarePicture(record->valueFormat) && record->value == nullptr) {
                return loadPicture(record);
            }
            return ERR_NONE;
        default: return ERR_INVALID_PARAMETER;
    }
}

ErrorCode DefaultLib::write(std::int16_t type, Interface* interface, ItemRecord* record) {
    if (interface == nullptr || record == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    switch (type) {
        case kComment: return ERR_NONE;
        case kRegister8:
            if (record->value == nullptr) {
                return ERR_INVALID_PARAMETER;
            }
            return interface->write(static_cast<std::uint8_t>(record->fromField >> 1), 0, nullptr, 1,
                                    static_cast<std::uint8_t*>(record->value));
        // For this type a write is the trigger that opens the file; the interface and the value
        // byte play no part.
        case kLaunch: return launchFile(record);
        default: return ERR_INVALID_PARAMETER;
    }
}

ErrorCode DefaultLib::release(std::int16_t type, ItemRecord* record) {
    if (record == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // Freeing null does nothing and the pointer is cleared right after, so releasing a record
    // twice does no harm.
    std::free(record->value);
    record->value = nullptr;
    record->valueFormat |= VF_INVALID;
    // A picture keeps its file name text, so that binding it again finds the file.
    if (type != kPicture) {
        record->text[0] = '\0';
    }
    return ERR_NONE;
}

void DefaultLib::getDALName(char* buffer) {
    if (buffer != nullptr) {
        // The buffer must hold at least 12 bytes, the terminator included.
        std::strcpy(buffer, "Default Lib");
    }
}

void DefaultLib::getDALVersion(char* buffer) {
    if (buffer != nullptr) {
        // Needs 14 bytes with the terminator.
        std::strcpy(buffer, "Version 1.1.1");
    }
}

ErrorCode DefaultLib::loadPicture(ItemRecord* record) {
    // Taken as a copy before the text is emptied, since the text can be what holds the name. From
    // here on the text serves for the failure message.
    const std::string file = recordFileName(record);
    record->text[0] = '\0';
    if (file.empty()) {
        setRecordText(record, "Empty file name passed");
        return ERR_PICTURE_NOT_LOADED;
    }
    // A folder, a device or a pipe named as the picture is refused with its reason.
    std::vector<std::uint8_t> bytes;
    if (const int error = ground::readRegularFile(win::nativePath(file).c_str(), kMaxPictureFileBytes, bytes)) {
        // Only these three causes are spelled out for the user; others, such as a missing file,
        // get the general message.
        const bool named = error == EISDIR || error == ground::kNotRegularFile || error == EFBIG;
        setRecordText(record, named ? "Can't read picture: " + ground::fileProblemText(error) : "Can't create image");
        return ERR_PICTURE_NOT_LOADED;
    }
    const std::unique_ptr<kit::Image> image = kit::Image::readBmp(bytes);
    if (!image) {
        setRecordText(record, "Can't create image");
        return ERR_PICTURE_NOT_LOADED;
    }
    const int width = image->width();
    const int height = image->height();
    // Larger sides would not fit the format's 12-bit fields and the display would misread the buffer.
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        setRecordText(record, "Picture larger than 4095 pixels");
        return ERR_PICTURE_NOT_LOADED;
    }
    // Both sides are at most 4095 by now, so the buffer stays under 68 million bytes and the size
    // cannot overflow.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The 8 extra bytes are one word for the picture form in front and one zero word behind the
    // pixels. A 2 by 3 picture takes 6 * 4 + 8 = 32 bytes. Plain malloc will do, as every word
    // gets written below.
    auto* buffer = static_cast<std::uint32_t*>(std::malloc(pixels * 4 + 8));
    if (buffer == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    buffer[0] = static_cast<std::uint32_t>(PICTURE_FORM_FULL_RASTER);
    std::uint32_t* out = buffer + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *out++ = image->pixel(x, y);
        }
    }
    *out = 0;
    // The record is changed only once the raster is complete, so a failure above leaves its value
    // and format as they were. It now owns the buffer, and the size bits stop read from loading
    // the file again.
    record->value = buffer;
    record->valueFormat = kPictureFormat | static_cast<std::uint32_t>(height & 0xFFF) << VF_PICTURE_HEIGHT_SHIFT |
                          static_cast<std::uint32_t>(width & 0xFFF);
    return ERR_NONE;
}

ErrorCode DefaultLib::launchFile(ItemRecord* record) {
    const std::string file = recordFileName(record);
    if (file.empty()) {
        setRecordText(record, "Empty file name passed.");
        return ERR_NO_FILE_TO_LAUNCH;
    }
    // Removes an earlier message, and does so even when the opener then fails.
    record->text[0] = '\0';
    return win::openWithDesktop(win::nativePath(file)) == 0 ? ERR_NONE : ERR_SYSTEM;
}

}  // namespace kolv
