// The shared plug-in frame: dispatch, info record, instance data, settings and page helpers.
#include "plugins/plot/frame/frame.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plotframe {

// The fixed answers share the Handler signature, so a MessageTable can name them directly for
// codes that need no work; none of them touches the block.
std::int16_t answerDone(APPCallBlock*) { return kolv::APP_OK; }

std::int16_t answerUnknown(APPCallBlock*) { return kolv::APP_UNKNOWN; }

std::int16_t answerNotHandled(APPCallBlock*) { return kolv::APP_NOT_HANDLED; }

std::int16_t dispatch(APPCallBlock* block, const MessageTable& table) {
    std::uint32_t code = 0;
    const std::int16_t result = getRequest(block, &code);
    if (result != 0) return result;
    // Checked before the table is indexed: handlers sit at code − 1, so code 0 would wrap to a
    // huge index and code 18 would read past the 17 entries.
    if (code < kolv::APPMSG_FIRST || code > kolv::APPMSG_LAST) return kolv::APP_UNKNOWN;
    const Handler handler = table[code - 1];
    // An empty table entry gets the same answer as a code outside the range.
    return handler ? handler(block) : kolv::APP_UNKNOWN;
}

std::int16_t pluginInfo(kolv::APPPluginInfo* record, kolv::APPPluginInfo** info, std::int32_t* size) {
    // Both pointers are checked before either is written, so a refused call leaves the caller's
    // outputs as they were.
    if (!info || !size) return kolv::APP_INVALID_PARAMETER;
    *info = record;
    *size = kolv::APP_PLUGIN_INFO_SIZE;
    return kolv::APP_OK;
}

// ---------------------------------------------------------------------------------------------

LockedBlock::LockedBlock(APPCallBlock* block) : block_(block) { lock(0); }

// A recordSize of 0 means "do not resize" to lock(), so passing 0 here acts like the other
// constructor, marker check included.
LockedBlock::LockedBlock(APPCallBlock* block, std::uint32_t recordSize) : block_(block) { lock(recordSize); }

LockedBlock::~LockedBlock() {
    // Tests locked_, not result_: a block whose marker check failed has a non-zero result but is
    // still locked and must be released.
    if (locked_) releaseMemHandle(block_, handle_);
}

// Runs once, from a constructor: get the handle, resize if asked, lock, then judge the marker.
// Each failure returns early with result_ set, and data() then gives null.
void LockedBlock::lock(std::uint32_t recordSize) {
    Handle handle = kolv::NULL_HANDLE;
    result_ = getMemHandle(block_, &handle);
    if (result_ != 0) return;
    if (handle == kolv::NULL_HANDLE) {
        // missing_ is set beside an error result, so callers that treat "no record" as harmless,
        // such as createRecord, must test missing() before ok().
        missing_ = true;
        result_ = kolv::APP_INVALID_PARAMETER;
        return;
    }
    // The resize comes before the lock, so the pointer obtained below belongs to the block at its
    // final size.
    if (recordSize != 0) {
        result_ = resizeMemHandle(block_, handle, recordSize);
        if (result_ != 0) return;
    }
    void* data = nullptr;
    result_ = lockMemHandle(block_, handle, &data);
    if (result_ != 0) return;
    // Recorded before the null check below, so that the destructor releases the lock on that path
    // too.
    handle_ = handle;
    locked_ = true;
    if (!data) {
        result_ = kolv::APP_INVALID_PARAMETER;
        return;
    }
    // The marker is the record's first two bytes; copying them out needs no assumption about the
    // type or alignment of the block.
    std::int16_t marker = 0;
    std::memcpy(&marker, data, sizeof marker);
    fresh_ = marker != RECORD_MARKER;
    // Only the unsized mode refuses an unmarked block. In sized mode fresh_ is merely reported,
    // and the caller must fill in the defaults before reading any field.
    if (recordSize == 0) {
        if (fresh_) {
            missing_ = true;
            result_ = kolv::APP_INVALID_PARAMETER;
            return;
        }
    }
    data_ = data;
}

std::int16_t setPointCount(APPCallBlock* block, std::int16_t count) {
    return count < 1 ? kolv::APP_OK : setPlotPointCount(block, count);
}

// ---------------------------------------------------------------------------------------------

void copyText(char* buffer, std::size_t size, const char* text) {
    // Without this, a zero-sized buffer would still receive the terminator.
    if (size == 0) return;
    std::size_t length = 0;
    while (length + 1 < size && text[length] != '\0') ++length;
    // The loop stops one short of size to leave room for the terminator: with size 4, "Square"
    // gives length 3 and the buffer holds "Squ".
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

std::optional<std::int32_t> SettingsReader::readLong(const char* key) {
    std::int32_t value = 0;
    result_ = getSettingLong(block_, key, &value);
    if (result_ != 0) return std::nullopt;
    return value;
}

std::optional<double> SettingsReader::readDouble(const char* key) {
    double value = 0.0;
    result_ = getSettingDouble(block_, key, &value);
    // A value that is not finite is dropped while result_ stays 0, so result() does not tell the
    // caller about it.
    if (result_ != 0 || !std::isfinite(value)) return std::nullopt;
    return value;
}

void SettingsReader::readBool(const char* key, std::int16_t* field) {
    std::uint16_t value = 0;
    result_ = getSettingBool(block_, key, &value);
    // Any non-zero answer is stored as 1, so a flag field filled from here holds only 0 or 1.
    if (result_ == 0) *field = value ? 1 : 0;
}

void SettingsReader::readText(const char* key, char* field, std::size_t size) {
    char* text = nullptr;
    result_ = getSettingString(block_, key, &text);
    if (result_ == 0 && text) copyText(field, size, text);
}

void SettingsReader::readName(const char* key, std::span<const char* const> names, std::int16_t* field) {
    char* text = nullptr;
    result_ = getSettingString(block_, key, &text);
    if (result_ != 0 || !text) return;
    // The position in names is what the record keeps, so reordering a list changes what stored
    // indexes mean, while documents, which hold the names, still load correctly.
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (std::strcmp(text, names[index]) == 0) {
            *field = static_cast<std::int16_t>(index);
            return;
        }
    }
}

void takeDocumentCount(std::optional<std::int32_t> value, std::int16_t* field) {
    // The range is tested before the narrowing cast; 40000 would otherwise become −25536.
    if (value && *value >= 0 && *value <= INT16_MAX) *field = static_cast<std::int16_t>(*value);
}

void SettingsWriter::writeName(const char* key, std::span<const char* const> names, std::int16_t index) {
    // The negative test comes first because the cast to size_t would turn −1 into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return;
    putSettingString(block_, key, names[static_cast<std::size_t>(index)]);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The caller must pick Field to match the row's kind: nothing is checked here. The static_asserts
// in the row makers, such as countSetting, are what tie kind and field type together.
template <typename Field>
Field* fieldOf(void* record, const Setting& setting) {
    return reinterpret_cast<Field*>(static_cast<char*>(record) + setting.offset);
}

template <typename Field>
const Field* fieldOf(const void* record, const Setting& setting) {
    return reinterpret_cast<const Field*>(static_cast<const char*>(record) + setting.offset);
}

}  // namespace

// Writes only fields that have a row. A marker without a row must be set by the caller's own
// default filling, or the next unsized LockedBlock reports the record as missing.
void fillSettingDefaults(void* record, Settings settings) {
    for (const Setting& setting : settings) {
        if (setting.kind == SettingKind::Text) copyText(fieldOf<char>(record, setting), setting.size, "");
        else if (setting.kind == SettingKind::Number)
            *fieldOf<double>(record, setting) = setting.fallback;
        else
            *fieldOf<std::int16_t>(record, setting) = static_cast<std::int16_t>(setting.fallback);
    }
}

// A key that cannot be read leaves its field alone, so the record must already hold defaults;
// loadRecordSettings fills them first. A failure in the middle does not stop the walk, and a later
// successful getter replaces its result.
std::int16_t readSettings(APPCallBlock* block, void* record, Settings settings) {
    SettingsReader reader(block);
    for (const Setting& setting : settings) {
        const char* key = setting.key;
        switch (setting.kind) {
            case SettingKind::Text: reader.readText(key, fieldOf<char>(record, setting), setting.size); break;
            case SettingKind::Count: {
                const std::optional<std::int32_t> value = reader.readLong(key);
                std::int16_t* field = fieldOf<std::int16_t>(record, setting);
                // Without a converter the plain range rule applies. With one, the converter sees
                // any value that was read and may refuse it by returning nothing, which keeps the
                // field.
                if (!setting.fromDocument) takeDocumentCount(value, field);
                else if (value)
                    if (const auto count = setting.fromDocument(*value)) *field = *count;
                break;
            }
            case SettingKind::Number:
                if (const auto value = reader.readDouble(key); value && (!setting.accept || setting.accept(*value)))
                    *fieldOf<double>(record, setting) = *value;
                break;
            case SettingKind::Flag: reader.readBool(key, fieldOf<std::int16_t>(record, setting)); break;
            case SettingKind::Choice:
                reader.readName(key, setting.names, fieldOf<std::int16_t>(record, setting));
                break;
        }
    }
    return reader.result();
}

// The mirror of readSettings: a choice is written as its name, so index 1 of LINE_STYLE_NAMES is
// stored as "Solid".
void writeSettings(APPCallBlock* block, const void* record, Settings settings) {
    SettingsWriter writer(block);
    for (const Setting& setting : settings) {
        const char* key = setting.key;
        switch (setting.kind) {
            case SettingKind::Text: writer.writeText(key, fieldOf<char>(record, setting)); break;
            case SettingKind::Count: writer.writeLong(key, *fieldOf<std::int16_t>(record, setting)); break;
            case SettingKind::Number: writer.writeDouble(key, *fieldOf<double>(record, setting)); break;
            case SettingKind::Flag: writer.writeBool(key, *fieldOf<std::int16_t>(record, setting)); break;
            case SettingKind::Choice:
                writer.writeName(key, setting.names, *fieldOf<std::int16_t>(record, setting));
                break;
        }
    }
}

// Pop-up entries come from labels but the index picked is later looked up in names, so both lists
// must have the same length and order.
void fillSettingLists(APPCallBlock* block, Settings settings) {
    for (const Setting& setting : settings)
        if (setting.kind == SettingKind::Choice) fillList(block, setting.control, setting.labels);
}

// Counts, flags and choices are all i16 fields and share the last branch, which passes the number
// itself to the control.
void showSettings(APPCallBlock* block, const void* record, Settings settings) {
    for (const Setting& setting : settings) {
        if (setting.kind == SettingKind::Text) setControlText(block, setting.control, fieldOf<char>(record, setting));
        else if (setting.kind == SettingKind::Number)
            showDouble(block, setting.control, *fieldOf<double>(record, setting));
        else
            setControlValue(block, setting.control, *fieldOf<std::int16_t>(record, setting));
    }
}

void takeSettings(APPCallBlock* block, void* record, Settings settings) {
    for (const Setting& setting : settings) {
        const std::uint32_t id = setting.control;
        switch (setting.kind) {
            case SettingKind::Text: readText(block, id, fieldOf<char>(record, setting), setting.size); break;
            case SettingKind::Count:
                // The lower limit is 1, so a typed 0 keeps the old count, although a document may
                // load 0.
                readShort(block, id, fieldOf<std::int16_t>(record, setting), 1, setting.high);
                break;
            case SettingKind::Number: readDouble(block, id, fieldOf<double>(record, setting), setting.accept); break;
            case SettingKind::Flag: readCheckBox(block, id, fieldOf<std::int16_t>(record, setting)); break;
            case SettingKind::Choice:
                // The limit is the number of names, not labels, so each index stored has a name
                // that writeSettings can write.
                readPopup(block, id, static_cast<std::int16_t>(setting.names.size()),
                          fieldOf<std::int16_t>(record, setting));
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

void buildPage(APPCallBlock* block, std::span<const ControlSpec> controls) {
    for (const ControlSpec& control : controls)
        createControl(block, control.kind, control.id, control.x, control.y, control.width, control.height,
                      control.text);
}

void fillList(APPCallBlock* block, std::uint32_t id, std::span<const char* const> names) {
    for (std::size_t index = 0; index < names.size(); ++index)
        addListItem(block, id, static_cast<std::uint32_t>(index), names[index]);
}

std::int16_t showDouble(APPCallBlock* block, std::uint32_t id, double value) {
    char text[64];
    // 2.5 is shown as "2.500"; snprintf cuts longer output to the buffer and terminates it.
    std::snprintf(text, sizeof text, "%1.3lf", value);
    return setControlText(block, id, text);
}

std::optional<std::uint32_t> eventControl(APPCallBlock* block) {
    std::uint16_t id = 0;
    if (getEventControl(block, &id) != 0) return std::nullopt;
    std::uint16_t base = 0;
    // Without a base the raw id is used. With one, id 1005 and base 1000 give 5, the number used
    // in the page's own control tables.
    if (getControlIdBase(block, &base) != 0) base = 0;
    return static_cast<std::uint32_t>(id - base);
}

std::int16_t toggleCheckBox(APPCallBlock* block, std::uint32_t id) {
    std::int32_t value = 0;
    // When the value cannot be read the box is left as it is, and the event still counts as
    // handled.
    if (getControlValue(block, id, &value) == 0) setControlValue(block, id, value == 0 ? 1 : 0);
    return kolv::APP_OK;
}

std::int16_t browseInto(APPCallBlock* block, std::uint32_t fieldId) {
    char reference[REFERENCE_SIZE] = {};
    const std::int16_t result = browseItem(block, reference, REFERENCE_SIZE);
    // Cancelling is an ordinary outcome: the field keeps its text and no failure is reported.
    if (result == kolv::APP_CANCELLED) return kolv::APP_OK;
    if (result != 0) return result;
    reference[REFERENCE_SIZE - 1] = '\0';
    return setControlText(block, fieldId, reference);
}

void readPopup(APPCallBlock* block, std::uint32_t id, std::int16_t count, std::int16_t* field) {
    std::int32_t value = -1;
    if (getControlValue(block, id, &value) != 0) return;
    if (value >= 0 && value < count) *field = static_cast<std::int16_t>(value);
}

void readCheckBox(APPCallBlock* block, std::uint32_t id, std::int16_t* field) {
    std::int32_t value = 0;
    if (getControlValue(block, id, &value) == 0) *field = value ? 1 : 0;
}

std::optional<std::int16_t> parseShort(const char* text) {
    // "%hi": optional blanks and sign, then a decimal, octal (leading 0) or hexadecimal (0x)
    // number; whatever follows is left. A number outside the i16 range has no defined value there.
    char* end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE would make a good number look out of
    // range.
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    // end equals text when no number was found. Base 0 picks the notation: "010" gives 8, "0x1F"
    // gives 31 and "12abc" gives 12, while "40000" is refused.
    if (end == text || errno == ERANGE || value < INT16_MIN || value > INT16_MAX) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

std::optional<double> parseDouble(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only the absence of a number is refused here. strtod also accepts "inf" and "nan", which
    // readDouble rejects with its isfinite test.
    if (end == text) return std::nullopt;
    return value;
}

void readShort(APPCallBlock* block, std::uint32_t id, std::int16_t* field, std::int16_t low, std::int16_t high) {
    char text[NUMBER_FIELD_SIZE] = {};
    if (getControlText(block, id, text, NUMBER_FIELD_SIZE) != 0) return;
    // Forces a terminator before parsing, so the conversion cannot run past the buffer whatever
    // the host wrote into it.
    text[NUMBER_FIELD_SIZE - 1] = '\0';
    const std::optional<std::int16_t> value = parseShort(text);
    if (value && *value >= low && *value <= high) *field = *value;
}

void readDouble(APPCallBlock* block, std::uint32_t id, double* field, bool (*accept)(double)) {
    char text[NUMBER_FIELD_SIZE] = {};
    if (getControlText(block, id, text, NUMBER_FIELD_SIZE) != 0) return;
    text[NUMBER_FIELD_SIZE - 1] = '\0';
    const std::optional<double> value = parseDouble(text);
    // The finite test precedes accept, so a plug-in's accept function never has to deal with
    // infinity or NaN.
    if (value && std::isfinite(*value) && (!accept || accept(*value))) *field = *value;
}

void readText(APPCallBlock* block, std::uint32_t id, char* field, std::size_t size) {
    // The text goes through a local buffer of the longest allowed size, so a failed read leaves
    // the field intact and copyText cuts the result to the field's own size.
    char text[TEXT_LIMIT + 1] = {};
    if (getControlText(block, id, text, static_cast<std::int16_t>(sizeof text)) != 0) return;
    text[TEXT_LIMIT] = '\0';
    copyText(field, size, text);
}

}  // namespace plotframe
