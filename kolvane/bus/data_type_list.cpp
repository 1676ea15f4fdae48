// The data-library host: loading libraries and folders of them, the chain and its lookups, the
// calls for watch items with their guard, the transfer callbacks and the host callback.
#include "kolvane/bus/data_type_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "kolv/interface_library.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_sink.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/bus/record_text.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/program_end.h"
#include "kolvane/framework/services/report_error.h"
#include "platform/ground/no_case.h"
#include "platform/kit/app.h"
#include "platform/kit/control.h"
#include "platform/win/paths.h"

namespace kolv {

// Keeps data libraries, both the built-in one and files, as an owned linked chain and routes the
// calls for watch items into them. Constructing a record loads its library and append() links it;
// the list and lookup functions then turn list indexes, names and codes into a record and a real
// type index. With that pair a caller runs use(), read() or write(), and release(). A file library
// gets no interface argument: access() puts the interface and the item's flags into busState(),
// where the transfer callbacks find them. The same currentInterface field marks a running call, so
// it has to be cleared when the call returns.
std::unique_ptr<DataTypeList> gDataTypeLists;
DataTypeList* gDefaultLibList = nullptr;

VersionTextTable& versionTexts() {
    // Never destroyed: records of the chain may outlive every other static at exit.
    static VersionTextTable* table = new VersionTextTable;
    return *table;
}

// Asks the interface's own texts first and falls back to the application's texts when they do not
// know the code. A maxChars of 0 gives a one-byte buffer and so an empty string.
std::string errorCodeText(ErrorCode code, std::size_t maxChars) {
    // The texts take an int size: a larger maximum would wrap (and SIZE_MAX + 1 leave no room at
    // all for the closing zero).
    constexpr std::size_t kLongestText = 0xFFFF;
    std::vector<char> buffer(std::min(maxChars, kLongestText) + 1, '\0');
    // The size counts the closing zero: a maxChars of 300 gives a buffer of 301 bytes, and the
    // largest one possible is 65536.
    const auto size = static_cast<std::int32_t>(buffer.size());
    if (!interfaceErrorText(code, buffer.data(), size)) {
        applicationErrorText(code, buffer.data(), size);
    }
    // Ends the text inside the buffer whatever the text functions wrote, since the return value is
    // built by searching for the zero.
    buffer.back() = '\0';
    return buffer.data();
}

namespace {

// Load steps: 1 the load itself, 2 to 9 the required exports, 10 the type count, 11 the types.
constexpr int kStepLoad = 1;
// The step of a missing export is this base plus its position in DAL_REQUIRED_EXPORTS, so the
// positions 0 to 7 give the steps 2 to 9.
constexpr int kStepFirstExport = 2;
constexpr int kStepTypeCount = 10;
constexpr int kStepTypes = 11;
constexpr std::size_t kStatusReasonMax = 300;
// Sub-addresses up to this length are saved before a read that may overwrite them.
constexpr std::int16_t kSavedSubAddressMax = 16;

constexpr char kDalPattern[] = "*.dal";

// The names of a folder's regular files that match "*.dal" without case, sorted without case. A
// name starting with "." counts too: the pattern matches it as Windows would.
std::vector<std::string> dalFilesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop does
    // not start and the list stays empty. An error on the way ends the loop with the names found
    // so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        std::string name = it->path().filename().string();
        if (win::matchPattern(kDalPattern, name)) {
            names.push_back(std::move(name));
        }
    }
    // A directory iterator promises no order. Sorting fixes the order in which libraries join the
    // chain, and with it which library wins when two offer a type of the same name or code.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ground::compareNoCase(a, b) < 0; });
    return names;
}

// The four characters of a code, each one that cannot be shown as "?".
std::string kindText(std::uint32_t code) {
    std::string text = fourccText(code).data();
    // Brings the text to exactly four characters, so the loop below also covers what was filled
    // up.
    text.resize(4, '?');
    for (char& c : text) {
        // The cast matters: isprint() is undefined for negative values, which a char above 127 has
        // where char is signed.
        if (!std::isprint(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    return text;
}

// The position in this vector is the library index of the lists. libraryListEntries(), listTypes()
// and findByListIndex() all count through it, so failed records shift no index between them.
std::vector<DataTypeList*> loadedLibraries() {
    std::vector<DataTypeList*> libraries;
    for (DataTypeList* record = gDataTypeLists.get(); record != nullptr; record = record->next()) {
        if (record->loaded()) {
            libraries.push_back(record);
        }
    }
    return libraries;
}

// Logs one transfer of a file library's call, unless the item asked for no logging or it is a
// control call the item did not ask to log.
void logTransfer(std::uint8_t deviceAddress, std::int16_t subAddressLength, const std::uint8_t* subAddress,
                 std::int16_t dataLength, const std::uint8_t* data, bool isRead, ErrorCode result) {
    I2CLogSink* sink = busState().logSink;
    if (sink == nullptr || (busState().currentAccessFlags & ACC_NO_LOG) != 0) {
        return;
    }
    if (deviceAddress == CONTROL_DEVICE_ADDRESS && (busState().currentAccessFlags & ACC_LOG_CONTROL) == 0) {
        return;
    }
    // The two marks are independent bits; a failed transfer while offline carries both.
    const std::uint16_t flags = static_cast<std::uint16_t>((result != ERR_NONE ? kLogLineError : 0) |
                                                           (busState().offline != 0 ? kLogLineOffline : 0));
    sink->logTransfer(deviceAddress, subAddressLength, subAddress, dataLength, data, isRead, flags);
}

// Marks a failed call in the record: bit 31, and the code's text when the library left none.
void markFailure(ItemRecord* record, ErrorCode result) {
    record->valueFormat |= VF_INVALID;
    // A text the library wrote itself tells more than the general text of the code, so it stays.
    // The maximum of ITEM_TEXT_SIZE - 1 leaves room for the closing zero.
    if (recordTextEmpty(record)) {
        setRecordText(record, errorCodeText(result, ITEM_TEXT_SIZE - 1));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

DataTypeList::DataTypeList(std::unique_ptr<DataType> builtIn)
    : libType_(FOURCC_ANY), builtIn_(std::move(builtIn)), builtInLibrary_(true) {
    // The host's version is the starting value; the library's own text replaces it further down.
    std::strcpy(versionText_, DAL_HOST_VERSION);
    // A null object still gives a record with builtIn() true, but it is marked as not loaded, so
    // the lookups pass it by. It gets no version handle.
    if (!builtIn_) {
        loaded_ = 0;
        status_ = "Not loaded: Error: 1";
        return;
    }
    libType_ = builtIn_->getLibType();
    builtIn_->getDALVersion(versionText_);
    builtIn_->getDALName(dalName_);
    versionText_[DAL_TEXT_BUFFER_SIZE - 1] = '\0';
    dalName_[DAL_TEXT_BUFFER_SIZE - 1] = '\0';
    fileName_ = dalName_;
    typeCount_ = builtIn_->getNTypes();
    // With no types, or when the array cannot be allocated, the record still counts as loaded.
    // typeCount_ is 0 then, so loops over its types do nothing.
    if (typeCount_ != 0 && allocateTypes() == ERR_NONE) {
        builtIn_->getTypes(types_.get());
        for (int i = 0; i < typeCount_; ++i) {
            types_[i].typeName[DAL_TYPE_NAME_SIZE - 1] = '\0';
        }
    }
    registerVersion();
}

// load() reports through loadError_ and loadStep_ instead of throwing, and the status text is made
// from them here. A file without its fifth required export stops at step 6 and reads "Not loaded:
// Error: 6"; a failure at step 1 shows the error's text instead.
DataTypeList::DataTypeList(const std::string& path) : libType_(FOURCC_ANY), path_(path) {
    std::strcpy(versionText_, DAL_HOST_VERSION);
    load();
    fileName_ = win::baseName(path);
    if (loadError_ == ERR_NONE) {
        registerVersion();
        return;
    }
    loaded_ = 0;
    if (loadStep_ == kStepLoad) {
        status_ = "Not loaded: " + errorCodeText(loadError_, kStatusReasonMax) + ".";
    } else {
        status_ = "Not loaded: Error: " + std::to_string(loadStep_);
    }
    // Nothing will call a library that failed: its module goes at once.
    entries_ = Entries{};
    // The entry pointers lead into the module, so they are cleared before it is unloaded.
    module_.unload();
    typeCount_ = 0;
    types_.reset();
}

DataTypeList::~DataTypeList() {
    unload();
    // A long chain is freed one record at a time rather than by recursion.
    std::unique_ptr<DataTypeList> rest = std::move(next_);
    // The assignment takes next_ out of the record before that record is deleted, so its
    // destructor finds no rest to free.
    while (rest) {
        rest = std::move(rest->next_);
    }
}

// loadStep_ is moved on before or at each failure, so on an error it names the stage that failed.
// After a success it stays at the last step, which is why loadError_ and not loadStep_ tells
// whether the load worked.
void DataTypeList::load() {
    loadStep_ = kStepLoad;
    if (module_.load(path_) != 0) {
        loadError_ = ERR_SYSTEM;
        return;
    }
    loadError_ = resolveEntries();
    if (loadError_ != ERR_NONE) {
        return;
    }
    libType_ = entries_.getLibType();
    typeCount_ = entries_.getNTypes();
    // A library without types is refused as step 10, before its name and version are asked for.
    if (typeCount_ == 0) {
        loadStep_ = kStepTypeCount;
        loadError_ = ERR_INVALID_PARAMETER;
        return;
    }
    // The version and name exports are optional. Without them the host's version text stays and
    // the name is empty, in which case the library list shows the file name.
    if (auto version = module_.function<GetDALVersionFn>(DAL_EXPORT_GET_DAL_VERSION)) {
        version(versionText_);
        versionText_[DAL_TEXT_BUFFER_SIZE - 1] = '\0';
    }
    if (auto name = module_.function<GetDALNameFn>(DAL_EXPORT_GET_DAL_NAME)) {
        name(dalName_);
        dalName_[DAL_TEXT_BUFFER_SIZE - 1] = '\0';
    }
    loadStep_ = kStepTypes;
    loadError_ = allocateTypes();
    if (loadError_ != ERR_NONE) {
        return;
    }
    const ErrorCode result = entries_.getTypes(types_.get());
    // The names must end inside their field, whatever the library wrote.
    for (int i = 0; i < typeCount_; ++i) {
        types_[i].typeName[DAL_TYPE_NAME_SIZE - 1] = '\0';
    }
    // ERR_IO_FAILED from getTypes counts as success; any other code that is not zero fails the
    // load at step 11.
    loadError_ = result == ERR_IO_FAILED ? ERR_NONE : result;
}

// Looks up every address before storing one, so a missing export leaves entries_ untouched.
// loadStep_ then tells which export it was.
ErrorCode DataTypeList::resolveEntries() {
    void* addresses[std::size(DAL_REQUIRED_EXPORTS)] = {};
    for (std::size_t i = 0; i < std::size(DAL_REQUIRED_EXPORTS); ++i) {
        addresses[i] = module_.symbol(DAL_REQUIRED_EXPORTS[i]);
        if (addresses[i] == nullptr) {
            loadStep_ = kStepFirstExport + static_cast<int>(i);
            return ERR_MISSING_EXPORT;
        }
    }
    // The indexes follow the order of DAL_REQUIRED_EXPORTS. The casts drop all type checking, so a
    // change of that order must be made here too.
    entries_.getNTypes = reinterpret_cast<GetNTypesFn>(addresses[0]);
    entries_.getLibType = reinterpret_cast<GetLibTypeFn>(addresses[1]);
    entries_.getTypes = reinterpret_cast<GetTypesFn>(addresses[2]);
    entries_.info = reinterpret_cast<InfoFn>(addresses[3]);
    entries_.use = reinterpret_cast<UseFn>(addresses[4]);
    entries_.read = reinterpret_cast<ReadFn>(addresses[5]);
    entries_.write = reinterpret_cast<WriteFn>(addresses[6]);
    entries_.release = reinterpret_cast<ReleaseFn>(addresses[7]);
    return ERR_NONE;
}

ErrorCode DataTypeList::allocateTypes() {
    // The trailing parentheses zero the entries, so those a library leaves unfilled have empty
    // names. The nothrow form turns a lack of memory into an error code.
    types_.reset(new (std::nothrow) DataTypeEntry[typeCount_]());
    if (!types_) {
        // Keeps the count and the array in step: a count above 0 without an array would send the
        // type loops through a null pointer.
        typeCount_ = 0;
        return ERR_OUT_OF_MEMORY;
    }
    return ERR_NONE;
}

// The handle from here is what use() writes into an item's stamp; unload() gives it back.
void DataTypeList::registerVersion() { versionHandle_ = versionTexts().add(versionText_); }

// Can run twice on one record, as it does when unloadAll() calls it and the destructor follows.
// The handle is reset after its release, so the second run does not release it again.
void DataTypeList::unload() {
    if (versionHandle_ != NULL_HANDLE) {
        versionTexts().release(versionHandle_);
        versionHandle_ = NULL_HANDLE;
    }
    entries_ = Entries{};
    module_.unload();
    builtIn_.reset();
    typeCount_ = 0;
    types_.reset();
}

void DataTypeList::loadDirectory(const std::string& folder, const AboutLineFn& about) {
    std::error_code error;
    const std::string dir = folder.empty() ? std::filesystem::current_path(error).string() : folder;
    for (const std::string& name : dalFilesOf(dir)) {
        auto record = std::unique_ptr<DataTypeList>(new (std::nothrow) DataTypeList(win::joinPath(dir, name)));
        if (!record) {
            return;
        }
        // The line is reported before append() takes the record, because the local pointer is
        // empty after the move.
        if (about) {
            about(kindText(record->libType()), record->fileName(), record->getStatusText());
        }
        append(std::move(record));
    }
}

void DataTypeList::append(std::unique_ptr<DataTypeList> record) {
    if (!record) {
        return;
    }
    // Walks the owning pointers rather than the records, so the empty chain needs no case of its
    // own: link then still points at gDataTypeLists itself.
    std::unique_ptr<DataTypeList>* link = &gDataTypeLists;
    while (*link) {
        link = &(*link)->next_;
    }
    *link = std::move(record);
}

void DataTypeList::unloadAll() {
    // Takes the chain out of the global first, so a lookup made while libraries unload finds an
    // empty chain. The default pointer refers to a record about to be deleted and is cleared with
    // it.
    std::unique_ptr<DataTypeList> record = std::move(gDataTypeLists);
    gDefaultLibList = nullptr;
    while (record) {
        record->unload();
        record = std::move(record->next_);
    }
}

// ---------------------------------------------------------------------------------------------
// Lists and lookups

void DataTypeList::addAboutLines(const AboutLineFn& about) {
    // Calling an empty std::function would throw.
    if (!about) {
        return;
    }
    for (DataTypeList* record = gDataTypeLists.get(); record != nullptr; record = record->next()) {
        const std::string kind = record->builtIn() ? "built-in" : kindText(record->libType());
        about(kind + "    ", record->fileName(), record->getStatusText());
    }
}

std::string DataTypeList::getStatusText() const {
    std::string text;
    if (versionText_[0] != '\0') {
        text = std::string(versionText_) + ", ";
    }
    // A version text "2.1" gives "2.1, loaded", or "2.1, Not loaded: Error: 10" for a file that
    // reported no types.
    return text + (status_.empty() ? "loaded" : status_);
}

std::string DataTypeList::getTypeName(int index) const {
    if (!types_ || index < 0 || index >= typeCount_) {
        return {};
    }
    return types_[index].typeName;
}

// One hide code among the four display codes is enough to hide the type. The index is not checked,
// so callers keep it from 0 to typeCount_ - 1.
bool DataTypeList::typeVisible(int index) const {
    const DataTypeEntry& entry = types_[index];
    return std::none_of(std::begin(entry.displayCodes), std::end(entry.displayCodes),
                        [](std::uint32_t code) { return code == DISPLAY_CODE_HIDE; });
}

int DataTypeList::visibleCount() const {
    int count = 0;
    for (int i = 0; i < typeCount_; ++i) {
        count += typeVisible(i) ? 1 : 0;
    }
    return count;
}

std::vector<std::string> DataTypeList::libraryListEntries() {
    // This entry comes first, so the loaded library with index 0 stands at list position 1.
    std::vector<std::string> entries{"All DALs"};
    for (DataTypeList* library : loadedLibraries()) {
        entries.emplace_back(library->dalName_[0] != '\0' ? library->dalName_ : library->fileName_);
    }
    return entries;
}

void DataTypeList::fillLibraryList(kit::Control& list) {
    list.suspendUpdates(true);
    list.clearEntries();
    for (const std::string& entry : libraryListEntries()) {
        list.addEntry(entry);
    }
    list.suspendUpdates(false);
}

// Builds the names and translates the selected type's real index into its list position. Example
// with all libraries: the first has 3 visible types, the second hides its type 0 and its type 2 is
// selected. Three names come from the first and one from type 1, so the position is 4.
// findByListIndex() goes the other way.
TypeListing DataTypeList::listTypes(std::uint16_t libraryIndex, const DataTypeList* selected,
                                    std::uint16_t* typeIndex) {
    TypeListing listing;
    if (libraryIndex == kNoLibraries) {
        return listing;
    }
    const std::vector<DataTypeList*> libraries = loadedLibraries();
    std::vector<DataTypeList*> shown;
    if (libraryIndex == kAllLibraries) {
        shown = libraries;
    } else if (libraryIndex < libraries.size()) {
        // An index past the last loaded library adds nothing here, so the listing comes out empty
        // with nothing selected.
        shown.push_back(libraries[libraryIndex]);
    }
    int found = -1;
    bool hidden = false;
    for (DataTypeList* library : shown) {
        for (int i = 0; i < library->typeCount_; ++i) {
            // *typeIndex is still the real index during these loops. It is overwritten after them,
            // because input and output share the variable.
            const bool current = library == selected && typeIndex != nullptr && i == *typeIndex;
            if (!library->typeVisible(i)) {
                hidden = hidden || current;
                continue;
            }
            if (current) {
                // Taken before the name is added, so the current size is the position the name is
                // about to get.
                found = static_cast<int>(listing.names.size());
            }
            listing.names.emplace_back(library->types_[i].typeName);
        }
    }
    if (found >= 0) {
        listing.selected = found;
        *typeIndex = static_cast<std::uint16_t>(found);
        return listing;
    }
    // Without a match the first entry is selected, or none when the list is empty.
    listing.selected = listing.names.empty() ? -1 : 0;
    if (typeIndex != nullptr) {
        // With every library a hidden current type is marked; one library starts over at its first.
        if (libraryIndex != kAllLibraries) {
            *typeIndex = 0;
        } else if (hidden) {
            *typeIndex = kNoTypeIndex;
        }
    }
    return listing;
}

void DataTypeList::fillTypeList(kit::Control& list, std::uint16_t libraryIndex, const DataTypeList* selected,
                                std::uint16_t* typeIndex) {
    // The listing is complete before the control is cleared, and updates are held until entries
    // and selection are both in place.
    const TypeListing listing = listTypes(libraryIndex, selected, typeIndex);
    list.suspendUpdates(true);
    list.clearEntries();
    for (const std::string& name : listing.names) {
        list.addEntry(name);
    }
    list.setSelected(listing.selected);
    list.suspendUpdates(false);
}

// Reverses listTypes(). With all libraries it subtracts each library's visible count until the
// rest falls inside one: for position 4, a first library with 3 visible types leaves 1, and in a
// second one that hides type 0 this is real type 2. A null result leaves *typeIndex unchanged.
DataTypeList* DataTypeList::findByListIndex(std::uint16_t libraryIndex, std::uint16_t* typeIndex) {
    if (typeIndex == nullptr) {
        return nullptr;
    }
    const std::vector<DataTypeList*> libraries = loadedLibraries();
    // The real index of the n-th visible type of a library; -1 past its last.
    auto realIndex = [](const DataTypeList* library, int visible) {
        for (int i = 0; i < library->typeCount_; ++i) {
            // The visible test comes first, so hidden types do not use up the countdown.
            if (library->typeVisible(i) && visible-- == 0) {
                return i;
            }
        }
        return -1;
    };
    if (libraryIndex == kAllLibraries) {
        int remaining = *typeIndex;
        for (DataTypeList* library : libraries) {
            const int count = library->visibleCount();
            if (remaining < count) {
                *typeIndex = static_cast<std::uint16_t>(realIndex(library, remaining));
                return library;
            }
            remaining -= count;
        }
        return nullptr;
    }
    if (libraryIndex >= libraries.size()) {
        return nullptr;
    }
    DataTypeList* library = libraries[libraryIndex];
    // A position past the last visible type still returns the library, with type index 0, whereas
    // the search over all libraries returns null.
    const int real = realIndex(library, *typeIndex);
    *typeIndex = static_cast<std::uint16_t>(real < 0 ? 0 : real);
    return library;
}

// Hidden types are found as well, since hiding affects the lists alone. When names repeat, the
// first in chain order wins. The index is set before the name is checked, so it is 0 for a null
// name too.
DataTypeList* DataTypeList::findTypeByName(const char* name, std::uint16_t* index) {
    if (index != nullptr) {
        *index = 0;
    }
    if (name == nullptr) {
        return nullptr;
    }
    // Along the chain itself: every item read from a document asks.
    for (DataTypeList* library = gDataTypeLists.get(); library != nullptr; library = library->next()) {
        if (!library->loaded()) {
            continue;
        }
        for (int i = 0; i < library->typeCount_; ++i) {
            if (ground::equalsNoCase(library->types_[i].typeName, name)) {
                if (index != nullptr) {
                    *index = static_cast<std::uint16_t>(i);
                }
                return library;
            }
        }
    }
    return nullptr;
}

// Works like the search by name, but a miss gives kNoTypeIndex, which cannot be mistaken for a hit
// on type 0.
DataTypeList* DataTypeList::findTypeByCode(std::uint32_t code, std::uint16_t* index) {
    if (index != nullptr) {
        *index = kNoTypeIndex;
    }
    for (DataTypeList* library = gDataTypeLists.get(); library != nullptr; library = library->next()) {
        if (!library->loaded()) {
            continue;
        }
        for (int i = 0; i < library->typeCount_; ++i) {
            if (library->types_[i].typeCode == code) {
                if (index != nullptr) {
                    *index = static_cast<std::uint16_t>(i);
                }
                return library;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Calls for watch items

ErrorCode DataTypeList::info(std::int16_t type, InfoLabels* labels, std::uint32_t* displayCodes,
                             std::uint32_t* valueFormat) {
    // The library is called even when display codes are wanted, because the labels and the value
    // format come from it. The codes are then taken from the type array filled at load time.
    const ErrorCode result = call(ERR_INVALID_PARAMETER, &DataType::info, entries_.info, type, labels, valueFormat);
    if (displayCodes != nullptr && types_ && type >= 0 && type < typeCount_) {
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t code = types_[type].displayCodes[i];
            displayCodes[i] = code == DISPLAY_CODE_HIDE ? DISPLAY_CODE_NONE : code;
        }
        return ERR_NONE;
    }
    return result;
}

ErrorCode DataTypeList::use(std::int16_t type, ItemRecord* record) {
    if (record == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    const ErrorCode result = call(ERR_INVALID_DRIVER, &DataType::use, entries_.use, type, record);
    if (result == ERR_NONE) {
        // Ties the item to the library that accepted it; a failed bind leaves the stamp as it was.
        record->stamp = versionHandle_;
    } else {
        markFailure(record, result);
    }
    return result;
}

ErrorCode DataTypeList::read(std::int16_t type, Interface* interface, ItemRecord* record) {
    return access(type, interface, record, false);
}

ErrorCode DataTypeList::write(std::int16_t type, Interface* interface, ItemRecord* record) {
    return access(type, interface, record, true);
}

// Runs one transfer call: refuse if nested or ending, prepare the record, lock the interface,
// publish the call's state, call the library, then undo all of this in turn. Each refusal comes
// before the first change to shared state, so the early returns have nothing to restore.
ErrorCode DataTypeList::access(std::int16_t type, Interface* interface, ItemRecord* record, bool isWrite) {
    if (record == nullptr || interface == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // A file library's call is running (its progress window let another event in): refuse without
    // touching the running call's record, callback or progress window.
    if (!builtInLibrary_ && busState().currentInterface != nullptr) {
        // A refused read leaves its record as it was, without the invalid bit or a text. A refused
        // write beeps and marks the record.
        if (!isWrite) {
            return ERR_NESTED_READ;
        }
        beep();
        markFailure(record, ERR_INVALID_PARAMETER);
        return ERR_INVALID_PARAMETER;
    }
    // The program is ending: the end does not wait for more transfers.
    if (endStopsWork()) {
        markFailure(record, ERR_USER_CANCELED);
        return ERR_USER_CANCELED;
    }
    // Cleared before the call so that an earlier failure does not outlast a success; markFailure()
    // sets it again if this call fails.
    record->valueFormat &= ~VF_INVALID;
    record->hostCallback = &DataTypeList::hostCallback;
    if (busState().logSink != nullptr) {
        busState().logSink->beginUpdate();
    }
    interface->lock();
    // Stays the result when the library has no entry or object for the operation.
    ErrorCode result = ERR_INVALID_DRIVER;
    if (builtInLibrary_) {
        if (builtIn_) {
            result = isWrite ? builtIn_->write(type, interface, record) : builtIn_->read(type, interface, record);
        }
    } else {
        // The callbacks take no interface or record, so the running call is described here.
        // currentInterface also serves as the nesting guard. A built-in library gets the interface
        // as an argument and leaves these fields alone.
        busState().currentLogComment = record->name;
        busState().currentAccessFlags = record->accessFlags;
        busState().currentInterface = interface;
        if (isWrite && entries_.write != nullptr) {
            result =
                static_cast<ErrorCode>(entries_.write(type, &DataTypeList::I2CRead, &DataTypeList::I2CWrite, record));
        } else if (!isWrite && entries_.read != nullptr) {
            result =
                static_cast<ErrorCode>(entries_.read(type, &DataTypeList::I2CRead, &DataTypeList::I2CWrite, record));
        }
        // Without this reset every later call to a file library would be refused as nested, and a
        // callback used outside a call would still reach the interface.
        busState().currentInterface = nullptr;
        busState().currentAccessFlags = 0;
        busState().currentLogComment = nullptr;
    }
    interface->unlock();
    // The log may have been closed (or opened) during the call; end the update of the one there is.
    if (busState().logSink != nullptr) {
        busState().logSink->endUpdate();
    }
    closeProgress();
    if (result != ERR_NONE) {
        if (isWrite) {
            beep();
        }
        markFailure(record, result);
    }
    // The callback is installed for the length of the call and taken out on success and failure
    // alike.
    record->hostCallback = nullptr;
    return result;
}

ErrorCode DataTypeList::release(std::int16_t type, ItemRecord* record) {
    if (record == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    const ErrorCode result = call(ERR_INVALID_PARAMETER, &DataType::release, entries_.release, type, record);
    // Done whatever the library answered, and after its call, so the library still sees the item's
    // text and format.
    record->valueFormat |= VF_INVALID;
    record->text[0] = '\0';
    return result;
}

// ---------------------------------------------------------------------------------------------
// Callbacks

std::int16_t DataTypeList::hostCallback(const char* text1, const char* text2, const char* text3, std::int16_t code) {
    // The log codes are handled first and return 0 without opening a progress window. The log's
    // mode decides which of them count: comments go to a log that is not in winiMode(), whole
    // lines to one that is.
    I2CLogSink* sink = busState().logSink;
    switch (code) {
        case HCB_LOG_COMMENT:
            if (sink != nullptr && sink->showsComments() && !sink->winiMode()) {
                logMessageProc(text1);
            }
            return 0;
        case HCB_APPEND_COMMENT:
            if (sink != nullptr && sink->showsComments() && !sink->winiMode() && text1 != nullptr) {
                sink->appendComment(text1);
            }
            return 0;
        case HCB_LOG_LINE:
            if (sink != nullptr && sink->winiMode() && (text1 != nullptr || text2 != nullptr)) {
                sink->addLine(text1, sink->showsComments() ? text2 : nullptr, 0);
            }
            return 0;
        default: break;
    }
    // An ending program stops a long call as its user's "Stop" does; no window opens for it.
    if (endStopsWork()) {
        // A result of 1 asks the library to stop, and 0 lets it go on.
        return 1;
    }
    // The window is created at the first report and used again by later ones, until
    // closeProgress() removes it.
    if (!busState().progressDialog) {
        busState().progressDialog.reset(new (std::nothrow) ProgressDialog);
        if (!busState().progressDialog) {
            return 1;
        }
    }
    // The object may go while events are processed (a script closing it); look it up each time.
    busState().progressDialog->open();
    if (text1 != nullptr && busState().progressDialog) {
        busState().progressDialog->setLine1(text1);
    }
    if (text2 != nullptr && busState().progressDialog) {
        busState().progressDialog->setLine2(text2);
    }
    if (text3 != nullptr && busState().progressDialog) {
        busState().progressDialog->setLine3(text3);
    }
    // A window that vanished while the texts were set does not count as a stop, so the library
    // goes on.
    if (!busState().progressDialog) {
        return 0;
    }
    if (code >= HCB_PROGRESS && code <= HCB_PROGRESS_MAX) {
        busState().progressDialog->setPercent(code);
        // The bar shows before the library goes on, as the texts do: a call's last report (its
        // whole) would otherwise stay unseen until the window closes.
        if (kit::App* app = kit::App::current()) app->processPendingEvents();
    }
    // Looked up once more because the events processed just above may have removed the dialog.
    return busState().progressDialog && busState().progressDialog->stopped() ? 1 : 0;
}

// With automatic closing off, the dialog object stays and the next call's reports go to it.
void DataTypeList::closeProgress() {
    if (busState().progressAutoClose == 0 || !busState().progressDialog) {
        return;
    }
    if (busState().progressDialog->window() != nullptr) {
        busState().progressDialog->setPercent(100);
    }
    busState().progressDialog.reset();
}

std::int16_t DataTypeList::I2CWrite(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                                    std::int16_t dataLength, std::uint8_t* data) {
    Interface* interface = busState().currentInterface;
    if (interface == nullptr) {
        return static_cast<std::int16_t>(ERR_INVALID_PARAMETER);
    }
    // A long call (a download, many registers) stops between two transfers when the program ends.
    if (endStopsWork()) {
        return static_cast<std::int16_t>(ERR_USER_CANCELED);
    }
    // The item's flags apply to this one transfer. The mode goes back to 0 at once, so that the
    // next user of the interface does not inherit them.
    interface->setMode(busState().currentAccessFlags);
    const ErrorCode result = interface->write(deviceAddress, subAddressLength, subAddress, dataLength, data);
    interface->setMode(0);
    logTransfer(deviceAddress, subAddressLength, subAddress, dataLength, data, false, result);
    return static_cast<std::int16_t>(result);
}

std::int16_t DataTypeList::I2CRead(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                                   std::int16_t dataLength, std::uint8_t* data) {
    Interface* interface = busState().currentInterface;
    if (interface == nullptr) {
        return static_cast<std::int16_t>(ERR_INVALID_PARAMETER);
    }
    if (endStopsWork()) {
        return static_cast<std::int16_t>(ERR_USER_CANCELED);
    }
    // A library may pass one buffer for sub-address and data; the log shows the sub-address sent.
    std::uint8_t saved[kSavedSubAddressMax];
    const std::uint8_t* logged = subAddress;
    // The copy is made when a log exists and the length is 1 to 16. Otherwise logged stays on the
    // caller's own buffer, so a longer sub-address is logged as it stands after the read.
    if (busState().logSink != nullptr && subAddress != nullptr && subAddressLength >= 1 &&
        subAddressLength <= kSavedSubAddressMax) {
        std::memcpy(saved, subAddress, static_cast<std::size_t>(subAddressLength));
        logged = saved;
    }
    interface->setMode(busState().currentAccessFlags);
    const ErrorCode result = interface->read(deviceAddress, subAddressLength, subAddress, dataLength, data);
    interface->setMode(0);
    // Offline nothing came from a device: the log keeps the request, not bytes no item shows.
    const std::int16_t received = busState().offline != 0 ? 0 : dataLength;
    // Logged after the read, when the data and the result are known, with the sub-address kept
    // from before it.
    logTransfer(deviceAddress, subAddressLength, logged, received, data, true, result);
    return static_cast<std::int16_t>(result);
}

}  // namespace kolv
