// What the four plot plug-ins share besides the service wrappers: the message dispatch and its
// fixed answers, the info record export, access to the instance data the host keeps for them,
// settings load and save by key type, the settings-page helpers and the plot vocabulary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "kolv/plot_plugin.h"
#include "plugins/plot/frame/services.h"

namespace plotframe {

// ---------------------------------------------------------------------------------------------
// Messages

using Handler = std::int16_t (*)(APPCallBlock* block);

// One handler per message code 1 to 17, at code − 1.
using MessageTable = std::array<Handler, kolv::APPMSG_LAST>;

// The fixed answers of the message table.
std::int16_t answerDone(APPCallBlock* block);        // 0
std::int16_t answerUnknown(APPCallBlock* block);     // 1006
std::int16_t answerNotHandled(APPCallBlock* block);  // 1007

// APPMain: reads the code with getRequest (its failure is the answer), then runs the code's
// handler; a code outside 1 to 17 answers 1006.
std::int16_t dispatch(APPCallBlock* block, const MessageTable& table);

// APPGetPluginInfo: the address of the static record and its size; 100 for a null output.
std::int16_t pluginInfo(kolv::APPPluginInfo* record, kolv::APPPluginInfo** info, std::int32_t* size);

// ---------------------------------------------------------------------------------------------
// Instance data

// The record a plug-in keeps in the host's memory block starts with this marker, set to 1
// whenever its defaults are filled in.
inline constexpr std::int16_t RECORD_MARKER = 1;

// The instance's record, locked for the length of one handler and released when this goes.
// result() is 0 once locked, else the first failing service's result or 100. missing() tells a
// handler that the instance has no record: no memory handle, or (for an existing record) a block
// whose marker is not 1, which is the host's fresh block of 8 cleared bytes that no creation has
// made into the record yet and that the record would overrun.
class LockedBlock {
public:
    // Locks the existing record.
    explicit LockedBlock(APPCallBlock* block);
    // Gives the block the record's size first (creation and loading); no marker check.
    LockedBlock(APPCallBlock* block, std::uint32_t recordSize);
    ~LockedBlock();
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    std::int16_t result() const { return result_; }
    bool missing() const { return missing_; }
    // Sized mode: the block was not a record before (marker not 1), so nothing in it is valid.
    bool fresh() const { return fresh_; }
    void* data() const { return result_ == 0 ? data_ : nullptr; }

private:
    void lock(std::uint32_t recordSize);
    APPCallBlock* block_;
    Handle handle_ = kolv::NULL_HANDLE;
    void* data_ = nullptr;
    bool locked_ = false;
    bool missing_ = false;
    bool fresh_ = false;
    std::int16_t result_ = kolv::APP_INVALID_PARAMETER;
};

// Asks Locked to size the block for the record before locking it.
struct SizeForRecord {};

// A LockedBlock typed as the plug-in's record.
template <typename Record>
class Locked {
public:
    explicit Locked(APPCallBlock* block) : block_(block) {}
    Locked(APPCallBlock* block, SizeForRecord) : block_(block, static_cast<std::uint32_t>(sizeof(Record))) {}
    std::int16_t result() const { return block_.result(); }
    bool ok() const { return block_.result() == 0; }
    bool missing() const { return block_.missing(); }
    bool fresh() const { return block_.fresh(); }
    Record* operator->() const { return static_cast<Record*>(block_.data()); }
    Record& operator*() const { return *static_cast<Record*>(block_.data()); }

private:
    LockedBlock block_;
};

// Message 16: when the instance has a handle, sizes the block for the record, locks it and fills
// in the defaults. Answers 0 (also without a handle), or the first failing service's result.
template <typename Record, typename Fill>
std::int16_t createRecord(APPCallBlock* block, Fill fillDefaults) {
    Locked<Record> record(block, SizeForRecord{});
    if (record.missing()) return 0;
    if (!record.ok()) return record.result();
    fillDefaults(*record);
    return 0;
}

// Plot set-up: the point count of one pass. A count below 1 (0 is what a document without the
// key loads) is not passed on, so the host keeps the item's own count; the answer is then 0.
std::int16_t setPointCount(APPCallBlock* block, std::int16_t count);

// ---------------------------------------------------------------------------------------------
// Settings

// Longest text a record keeps (its buffer holds one more byte for the terminator).
inline constexpr std::size_t TEXT_LIMIT = 255;

// Copies at most size − 1 characters of text into a buffer of size bytes and terminates it.
void copyText(char* buffer, std::size_t size, const char* text);

// Reads keys of the instance's setting list with the getter of their type. A value is taken only
// when its getter answered 0; result() is the last getter's result.
class SettingsReader {
public:
    explicit SettingsReader(APPCallBlock* block) : block_(block) {}
    std::optional<std::int32_t> readLong(const char* key);
    std::optional<double> readDouble(const char* key);  // only finite values
    void readBool(const char* key, std::int16_t* field);
    // A text cut to size − 1 characters; a missing key (null text) keeps the field.
    void readText(const char* key, char* field, std::size_t size);
    // The first name equal to the text, exactly and with case, gives the index; none keeps it.
    void readName(const char* key, std::span<const char* const> names, std::int16_t* field);
    std::int16_t result() const { return result_; }

private:
    APPCallBlock* block_;
    std::int16_t result_ = 0;
};

// A point count from a document: taken from 0 (a missing key) to 32767; a negative count or one
// the record's i16 cannot hold keeps the field.
void takeDocumentCount(std::optional<std::int32_t> value, std::int16_t* field);

// Writes keys with the putter of their type; results are ignored, as the host's are.
class SettingsWriter {
public:
    explicit SettingsWriter(APPCallBlock* block) : block_(block) {}
    void writeLong(const char* key, std::int32_t value) { putSettingLong(block_, key, value); }
    void writeDouble(const char* key, double value) { putSettingDouble(block_, key, value); }
    void writeBool(const char* key, std::int16_t value) { putSettingBool(block_, key, value ? 1 : 0); }
    void writeText(const char* key, const char* text) { putSettingString(block_, key, text); }
    // The name of the index; an index outside the list writes nothing.
    void writeName(const char* key, std::span<const char* const> names, std::int16_t index);

private:
    APPCallBlock* block_;
};

// ---------------------------------------------------------------------------------------------
// A plug-in's settings as a table

// How a setting's field is kept, stored in a document and shown on the settings page.
enum class SettingKind : std::uint8_t {
    Text,    // char buffer; a text; an edit field
    Count,   // i16 point count; a long; an edit field, 1 to high
    Number,  // double; a double; an edit field as "%1.3lf"
    Flag,    // i16, 0 or 1; a bool; a check box
    Choice,  // i16 index; the name at the index; a pop-up list
};

// One setting: its document key, its field in the record (by offset, from PLOT_FIELD) and its page
// control. The
// walks below take a plug-in's table in order, so its order is the order of the keys in a
// document and of the calls to the host.
struct Setting {
    const char* key;
    SettingKind kind;
    std::size_t offset;
    std::uint32_t control;
    double fallback = 0.0;                  // the default of a number, count, flag or choice; a text's is ""
    std::size_t size = 0;                   // Text: the buffer's size
    std::span<const char* const> names{};   // Choice: the names a document stores, by index
    std::span<const char* const> labels{};  // Choice: the entries of its pop-up list
    std::int16_t high = INT16_MAX;          // Count: the largest the page takes
    bool (*accept)(double) = nullptr;       // Number: the values it takes (null: any finite one)
    // Count: the count a document's value gives; null takes 0 to 32767 and keeps the field else.
    std::optional<std::int16_t> (*fromDocument)(std::int32_t) = nullptr;
};

// A field of a plug-in's settings record: its offset, and in T the type it has, which the row's
// kind checks when the table compiles. Made by PLOT_FIELD(Record, member).
template <typename T>
struct Field {
    std::size_t offset;
    // The element i of an array field.
    constexpr Field<std::remove_extent_t<T>> at(std::size_t i) const requires std::is_array_v<T> {
        return {offset + i * sizeof(std::remove_extent_t<T>)};
    }
};
#define PLOT_FIELD(Record, member) (::plotframe::Field<decltype(Record::member)>{offsetof(Record, member)})

// The rows of a table, by kind.
constexpr Setting anySetting(const char* key, SettingKind kind, std::size_t offset, std::uint32_t control,
                             double fallback) {
    return {.key = key, .kind = kind, .offset = offset, .control = control, .fallback = fallback};
}
// The buffer's size is the field's.
template <typename T>
constexpr Setting textSetting(const char* key, Field<T> field, std::uint32_t control) {
    static_assert(std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>,
                  "a text setting's field must be a char array");
    Setting setting = anySetting(key, SettingKind::Text, field.offset, control, 0.0);
    setting.size = sizeof(T);
    return setting;
}
template <typename T>
constexpr Setting countSetting(const char* key, Field<T> field, std::int16_t fallback, std::uint32_t control,
                               std::int16_t high = INT16_MAX,
                               std::optional<std::int16_t> (*fromDocument)(std::int32_t) = nullptr) {
    static_assert(std::is_same_v<T, std::int16_t>, "a count setting's field must be a std::int16_t");
    Setting setting = anySetting(key, SettingKind::Count, field.offset, control, fallback);
    setting.high = high;
    setting.fromDocument = fromDocument;
    return setting;
}
template <typename T>
constexpr Setting numberSetting(const char* key, Field<T> field, double fallback, std::uint32_t control,
                                bool (*accept)(double) = nullptr) {
    static_assert(std::is_same_v<T, double>, "a number setting's field must be a double");
    Setting setting = anySetting(key, SettingKind::Number, field.offset, control, fallback);
    setting.accept = accept;
    return setting;
}
template <typename T>
constexpr Setting flagSetting(const char* key, Field<T> field, std::int16_t fallback, std::uint32_t control) {
    static_assert(std::is_same_v<T, std::int16_t>, "a flag setting's field must be a std::int16_t");
    return anySetting(key, SettingKind::Flag, field.offset, control, fallback);
}
template <typename T>
constexpr Setting choiceSetting(const char* key, Field<T> field, std::int16_t fallback, std::uint32_t control,
                                std::span<const char* const> names, std::span<const char* const> labels) {
    static_assert(std::is_same_v<T, std::int16_t>, "a choice setting's field must be a std::int16_t");
    Setting setting = anySetting(key, SettingKind::Choice, field.offset, control, fallback);
    setting.names = names;
    setting.labels = labels;
    return setting;
}

using Settings = std::span<const Setting>;

// Each field of the table set to its default.
void fillSettingDefaults(void* record, Settings settings);
// Message 14's reading: each key with the getter of its kind, over the fields; the last getter's
// result.
std::int16_t readSettings(APPCallBlock* block, void* record, Settings settings);
// Message 15's writing: each key with the putter of its kind.
void writeSettings(APPCallBlock* block, const void* record, Settings settings);
// Message 3's lists: each choice's labels into its pop-up list.
void fillSettingLists(APPCallBlock* block, Settings settings);
// Message 4: each control shows its field.
void showSettings(APPCallBlock* block, const void* record, Settings settings);
// Message 6: each field takes what its control gives, as the page readers below allow.
void takeSettings(APPCallBlock* block, void* record, Settings settings);

// The four messages over the locked record. Loading sizes the block and fills in the defaults
// first: fillDefaults for a block that was no record yet, else fillKept when given.
template <typename Record>
std::int16_t loadRecordSettings(APPCallBlock* block, Settings settings, void (*fillDefaults)(Record&),
                                void (*fillKept)(Record&) = nullptr) {
    Locked<Record> record(block, SizeForRecord{});
    if (record.missing()) return kolv::APP_OK;
    if (!record.ok()) return record.result();
    if (record.fresh() || !fillKept) fillDefaults(*record);
    else
        fillKept(*record);
    return readSettings(block, &*record, settings);
}

template <typename Record>
std::int16_t saveRecordSettings(APPCallBlock* block, Settings settings) {
    Locked<Record> record(block);
    if (record.ok()) writeSettings(block, &*record, settings);
    return kolv::APP_OK;
}

template <typename Record>
std::int16_t showRecordSettings(APPCallBlock* block, Settings settings) {
    Locked<Record> record(block);
    if (!record.ok()) return record.result();
    showSettings(block, &*record, settings);
    return kolv::APP_OK;
}

template <typename Record>
std::int16_t takeRecordSettings(APPCallBlock* block, Settings settings) {
    Locked<Record> record(block);
    if (record.ok()) takeSettings(block, &*record, settings);
    return kolv::APP_OK;
}

// ---------------------------------------------------------------------------------------------
// Settings page

// One control of a page, created in table order.
struct ControlSpec {
    std::uint32_t id;
    std::int16_t kind;  // APP_CONTROL_*
    std::int16_t x, y, width, height;
    const char* text;  // "" for none
};

// Message 3: creates every control; results are ignored (a control that cannot be made is missing).
void buildPage(APPCallBlock* block, std::span<const ControlSpec> controls);
// Adds the names to a list control, numbered from 0.
void fillList(APPCallBlock* block, std::uint32_t id, std::span<const char* const> names);

// Shows a double as "%1.3lf".
std::int16_t showDouble(APPCallBlock* block, std::uint32_t id, double value);

// Control events (message 5): the id of the control that raised the event.
std::optional<std::uint32_t> eventControl(APPCallBlock* block);
// Toggles a check box: its value, then the opposite; answers 0.
std::int16_t toggleCheckBox(APPCallBlock* block, std::uint32_t id);
// The "..." button: lets the user pick an item and puts its reference into the field. Answers
// setControlText's result, 0 when the user cancelled, or the browse's failure.
std::int16_t browseInto(APPCallBlock* block, std::uint32_t fieldId);

// Message 6: each reader changes the field only when the control gives a value it may take.
// A pop-up index inside 0 to count − 1.
void readPopup(APPCallBlock* block, std::uint32_t id, std::int16_t count, std::int16_t* field);
// A check box: 1 when checked, else 0.
void readCheckBox(APPCallBlock* block, std::uint32_t id, std::int16_t* field);
// An i16 as "%hi" reads it, taken only inside −32768 to 32767 and then inside [low, high].
void readShort(APPCallBlock* block, std::uint32_t id, std::int16_t* field, std::int16_t low = INT16_MIN,
               std::int16_t high = INT16_MAX);
// A double as "%lf" reads it, taken only when finite and accepted.
void readDouble(APPCallBlock* block, std::uint32_t id, double* field, bool (*accept)(double) = nullptr);
// A text of at most size − 1 characters.
void readText(APPCallBlock* block, std::uint32_t id, char* field, std::size_t size);

// The conversions of the page readers, on their own: exactly one leading number or nothing.
std::optional<std::int16_t> parseShort(const char* text);
std::optional<double> parseDouble(const char* text);

// ---------------------------------------------------------------------------------------------
// Vocabulary

// Symbols as stored in settings and shown in lists, index 0 to 5.
inline constexpr std::array<const char*, 6> SYMBOL_NAMES = {"No Symbol", "Dot", "Circle", "X", "Cross", "Square"};
// Line styles as stored in settings, and as shown in lists, index 0 to 3.
inline constexpr std::array<const char*, 4> LINE_STYLE_NAMES = {"No line", "Solid", "Dashed", "Dotted"};
inline constexpr std::array<const char*, 4> LINE_STYLE_LABELS = {"No line", "Solid line", "Dashed line", "Dotted line"};

// The rows every plug-in has: a symbol and a line style as stored in settings, in their pop-up lists.
template <typename T>
constexpr Setting symbolSetting(const char* key, Field<T> field, std::int16_t fallback, std::uint32_t control,
                                std::span<const char* const> labels = SYMBOL_NAMES) {
    return choiceSetting(key, field, fallback, control, SYMBOL_NAMES, labels);
}
template <typename T>
constexpr Setting lineStyleSetting(const char* key, Field<T> field, std::uint32_t control) {
    return choiceSetting(key, field, kolv::PLOT_LINE_SOLID, control, LINE_STYLE_NAMES, LINE_STYLE_LABELS);
}

// Buffer sizes of the page and the item browser.
inline constexpr std::int16_t NUMBER_FIELD_SIZE = 32;
inline constexpr std::int16_t REFERENCE_SIZE = 256;

}  // namespace plotframe
