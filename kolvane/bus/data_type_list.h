// DataTypeList: one loaded data library (a "*.dal" file or the built-in library) in the chain of
// all of them; the type lookups of the item dialogs, documents and importers; every library call
// for a watch item with its guard against nested calls; the two transfer callbacks the libraries
// receive and the host callback with its progress and log codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kolv/data_library.h"
#include "kolv/handle_table.h"
#include "kolvane/bus/data_type.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Control;
}

namespace kolv {

class Interface;

// Receives one line of the about window's list: the library's kind, its file name and its status.
using AboutLineFn = std::function<void(std::string_view kind, std::string_view fileName, std::string_view status)>;

// Library list indexes with a meaning of their own.
inline constexpr std::uint16_t kAllLibraries = 65535;  // "All DALs"
inline constexpr std::uint16_t kNoLibraries = 65534;   // empties the type list
inline constexpr std::uint16_t kNoTypeIndex = 65535;   // a type that is not listed

// The visible types of a type list and the entry to select (-1: none).
struct TypeListing {
    std::vector<std::string> names;
    int selected = -1;
};

class DataTypeList {
public:
    // Wraps a built-in library, which the record owns from now on.
    explicit DataTypeList(std::unique_ptr<DataType> builtIn);
    // Loads a data library file. A failed load keeps the record (for the about list) with
    // loaded() false and the reason in status().
    explicit DataTypeList(const std::string& path);
    ~DataTypeList();
    DataTypeList(const DataTypeList&) = delete;
    DataTypeList& operator=(const DataTypeList&) = delete;

    // ---- The chain ----
    // Loads every "*.dal" of a folder (the current folder when empty) in name order and appends a
    // record for each, also for those that failed; each one's line goes to about.
    static void loadDirectory(const std::string& folder, const AboutLineFn& about = {});
    // Links a record at the end of the chain (its head when the chain is empty).
    static void append(std::unique_ptr<DataTypeList> record);
    // Unloads and deletes every record, first to last.
    static void unloadAll();
    // Frees the library (or deletes the built-in object) and forgets the types.
    void unload();
    DataTypeList* next() const { return next_.get(); }

    // ---- Lists and lookups (every lookup skips libraries that are not loaded) ----
    // One line per library of the chain.
    static void addAboutLines(const AboutLineFn& about);
    // The version text, ", " and the status; "loaded" for an empty status.
    std::string getStatusText() const;
    // The type's name; empty for an index out of range.
    std::string getTypeName(int index) const;
    // "All DALs", then each loaded library's name (its file name when it gives none).
    static std::vector<std::string> libraryListEntries();
    static void fillLibraryList(kit::Control& list);
    // The visible types of one loaded library (counted from 0 in chain order) or of all of them;
    // typeIndex goes in as the selected library's real type index and comes out as the list index
    // of its entry (kNoTypeIndex when that type is hidden; 0 when the entry is not listed).
    static TypeListing listTypes(std::uint16_t libraryIndex, const DataTypeList* selected, std::uint16_t* typeIndex);
    static void fillTypeList(kit::Control& list, std::uint16_t libraryIndex, const DataTypeList* selected,
                             std::uint16_t* typeIndex);
    // The library and real type index behind a type list choice; null when it names none.
    static DataTypeList* findByListIndex(std::uint16_t libraryIndex, std::uint16_t* typeIndex);
    // The first loaded library with a type of that name (without case); null and 0 when none.
    static DataTypeList* findTypeByName(const char* name, std::uint16_t* index);
    // The first loaded library with a type of that code; null and 65535 when none.
    static DataTypeList* findTypeByCode(std::uint32_t code, std::uint16_t* index);

    // ---- Calls for a watch item ----
    // Labels and format of a type (the caller zeroes the labels and sets both flags to 1 first);
    // with displayCodes, the type's four display codes ("HIDE" given as "None") and 0 whatever the
    // library answered.
    ErrorCode info(std::int16_t type, InfoLabels* labels, std::uint32_t* displayCodes, std::uint32_t* valueFormat);
    // Binds an item. Success: the record's stamp becomes this library's version handle. Failure:
    // value format bit 31 set and an empty record text filled with the code's text.
    ErrorCode use(std::int16_t type, ItemRecord* record);
    // One read or write of an item through the interface, with the host callback installed and the
    // log's refresh held. While a file library's call runs, another is refused (read 1039, write
    // 100) without calling the library. Closes the progress window afterwards (busState().progressAutoClose);
    // a failed write beeps; a failure sets bit 31 and fills an empty record text.
    ErrorCode read(std::int16_t type, Interface* interface, ItemRecord* record);
    ErrorCode write(std::int16_t type, Interface* interface, ItemRecord* record);
    // Unbinds an item; afterwards bit 31 is set and the record text emptied.
    ErrorCode release(std::int16_t type, ItemRecord* record);

    // ---- Callbacks the libraries receive ----
    // The host callback: codes 0 to 100 show progress and answer the stop flag; 237, 238 and 239
    // feed the I2C log; any other code only sets the progress texts.
    static std::int16_t hostCallback(const char* text1, const char* text2, const char* text3, std::int16_t code);
    // Closes the progress window after a call, while busState().progressAutoClose is set.
    static void closeProgress();
    // The transfer callbacks: 100 outside a file library's call; otherwise one transfer through the
    // current interface with the item's access flags as its mode, logged while a log exists.
    static std::int16_t I2CRead(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                                std::int16_t dataLength, std::uint8_t* data);
    static std::int16_t I2CWrite(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                                 std::int16_t dataLength, std::uint8_t* data);

    // ---- State ----
    std::uint32_t libType() const { return libType_; }
    // The file name without its folder, and the full path it was loaded from.
    const std::string& fileName() const { return fileName_; }
    const std::string& path() const { return path_; }
    const std::string& status() const { return status_; }
    const char* versionText() const { return versionText_; }
    const char* dalName() const { return dalName_; }
    bool builtIn() const { return builtInLibrary_; }
    bool loaded() const { return loaded_ != 0; }
    std::uint16_t typeCount() const { return typeCount_; }
    const DataTypeEntry* types() const { return types_.get(); }
    // The handle of versionText() in versionTexts().
    Handle versionHandle() const { return versionHandle_; }
    // Why the load failed (0 when it did not) and at which step (1 the load itself, 2 to 9 the
    // required exports, 10 the type count, 11 the type array).
    ErrorCode loadError() const { return loadError_; }
    int loadStep() const { return loadStep_; }

private:
    struct Entries {
        GetNTypesFn getNTypes = nullptr;
        GetLibTypeFn getLibType = nullptr;
        GetTypesFn getTypes = nullptr;
        InfoFn info = nullptr;
        UseFn use = nullptr;
        ReadFn read = nullptr;
        WriteFn write = nullptr;
        ReleaseFn release = nullptr;
    };

    void load();
    ErrorCode resolveEntries();
    ErrorCode allocateTypes();
    void registerVersion();
    ErrorCode access(std::int16_t type, Interface* interface, ItemRecord* record, bool isWrite);
    // The built-in object's operation or the file library's entry with the same arguments;
    // missing when the library has neither.
    template <typename Entry, typename... Params, typename... Args>
    ErrorCode call(ErrorCode missing, ErrorCode (DataType::*operation)(Params...), Entry entry, Args... args) {
        if (builtInLibrary_) {
            return builtIn_ ? (builtIn_.get()->*operation)(args...) : missing;
        }
        return entry != nullptr ? static_cast<ErrorCode>(entry(args...)) : missing;
    }
    bool typeVisible(int index) const;
    int visibleCount() const;

    std::uint32_t libType_;
    std::string path_;
    std::string fileName_;
    std::string status_;
    char versionText_[DAL_TEXT_BUFFER_SIZE] = {};
    char dalName_[DAL_TEXT_BUFFER_SIZE] = {};
    std::unique_ptr<DataType> builtIn_;  // the built-in library's object, until unloaded
    bool builtInLibrary_ = false;
    win::DynamicLibrary module_;
    Entries entries_;
    std::uint16_t loaded_ = 1;
    std::uint16_t typeCount_ = 0;
    std::unique_ptr<DataTypeEntry[]> types_;
    Handle versionHandle_ = NULL_HANDLE;
    ErrorCode loadError_ = ERR_NONE;
    int loadStep_ = 0;
    std::unique_ptr<DataTypeList> next_;
};

// The chain of data libraries, the built-in one first; gDefaultLibList points at the built-in one.
extern std::unique_ptr<DataTypeList> gDataTypeLists;
extern DataTypeList* gDefaultLibList;

// Version texts by handle: what an item record's stamp names during Use. The host registers each
// library's version text; a watch item registers the text its document stored.
using VersionTextTable = HandleTable<const char, HandleKind::VersionText>;
VersionTextTable& versionTexts();

// The text of an error code as the application shows it (the interface's own text for 1232 to
// 1235), cut to maxChars characters.
std::string errorCodeText(ErrorCode code, std::size_t maxChars);

}  // namespace kolv
