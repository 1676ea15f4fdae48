// The fake data-library host: recording callbacks, items, library loading and the call protocol.
#include "testing/fake_dal_host/fake_dal_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <span>

#include "kolv/interface_library.h"

namespace fakehost {

namespace {

// The callbacks are plain function pointers with no context argument, so they find their host
// through this pointer. Constructing a host sets it, and it is null once that host is destroyed,
// so a callback kept past a test finds no host instead of a dead one.
FakeDalHost* gHost = nullptr;

// Joins the bytes as two-digit hexadecimal with single spaces: {0x13, 0x00} gives "13 00", and an
// empty vector gives "".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Room for the longest piece, a space, two digits and the terminating NUL.
    char buffer[4];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(buffer, sizeof buffer, "%s%02x", k ? " " : "", bytes[k]);
        text += buffer;
    }
    return text;
}

}  // namespace

// The callbacks Kolvane lends a library, bound to the living host.
struct CallbackAccess {
    // The three functions live in a struct that FakeDalHost names as a friend, because transfer()
    // and host() are private. With no living host a transfer answers ERR_INVALID_PARAMETER.
    static std::int16_t read(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                             std::uint8_t* data) {
        return gHost ? gHost->transfer(true, device, subLength, sub, dataLength, data) : kolv::ERR_INVALID_PARAMETER;
    }
    static std::int16_t write(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                              std::uint8_t* data) {
        return gHost ? gHost->transfer(false, device, subLength, sub, dataLength, data) : kolv::ERR_INVALID_PARAMETER;
    }
    // Without a host the answer is 0, which a library reads as "not cancelled" for a progress
    // call.
    static std::int16_t host(const char* text1, const char* text2, const char* text3, std::int16_t code) {
        return gHost ? gHost->host(text1, text2, text3, code) : 0;
    }
};

bool Transfer::isBatchControl() const {
    return !read && kolv::isBatchControl(device, static_cast<std::int32_t>(subAddress.size()), subAddress.data());
}

// The count keeps its initial -1 unless this is a batch control write and batchControlCount stores
// a value.
std::int32_t Transfer::batchCount() const {
    std::int32_t count = -1;
    if (isBatchControl()) kolv::batchControlCount(static_cast<std::int32_t>(data.size()), data.data(), &count);
    return count;
}

std::string Transfer::text() const {
    char head[16];
    std::snprintf(head, sizeof head, "%c %02x [", read ? 'R' : 'W', device);
    return std::string(head) + hex(subAddress) + "] " + hex(data);
}

FakeDalHost::FakeDalHost() { gHost = this; }

// The pointer is cleared only when it still names this host, so destroying an older host does not
// cut off one constructed after it.
FakeDalHost::~FakeDalHost() {
    if (gHost == this) gHost = nullptr;
}

kolv::I2CTransferFn FakeDalHost::readCallback() { return &CallbackAccess::read; }

kolv::I2CTransferFn FakeDalHost::writeCallback() { return &CallbackAccess::write; }

kolv::HostCallbackFn FakeDalHost::hostCallback() { return &CallbackAccess::host; }

// The host keeps the bare pointer and never deletes the device, so the device must outlive the
// transfers, or be detached with null first.
void FakeDalHost::attachDevice(i2csim::I2cDeviceModel* device) { device_ = device; }

void FakeDalHost::setRefusedCode(std::int16_t code) { refusedCode_ = code; }

void FakeDalHost::queueRead(std::vector<std::uint8_t> bytes) { queuedReads_.push_back(std::move(bytes)); }

// The index counts entries in transfers_, batch control calls included. The fault is not used up
// when it strikes: after clearRecords() numbering starts at 0 again and the same index fails
// again, until clearFaults().
void FakeDalHost::failTransfer(std::size_t index, std::int16_t code) { indexFaults_.emplace_back(index, code); }

void FakeDalHost::addFault(FaultRule rule) { faults_.push_back(std::move(rule)); }

void FakeDalHost::clearFaults() {
    indexFaults_.clear();
    faults_.clear();
}

void FakeDalHost::setProgressAnswer(std::int16_t answer) { progressAnswer_ = answer; }

void FakeDalHost::beginAccess(kolv::ItemRecord* item) {
    accessRunning_ = true;
    accessItem_ = item;
}

// The batch check comes first, so a batch the library left open during this access is counted now
// and cannot swallow transfers of the next access.
void FakeDalHost::endAccess() {
    checkBatchesClosed();
    accessRunning_ = false;
    accessItem_ = nullptr;
}

// A batch with transfers still to come counts once, however many are lacking: 3 announced and 1
// made adds 1. Dropping the held entries also drops their pointers to the library's buffers, which
// may not live beyond the access.
void FakeDalHost::checkBatchesClosed() {
    if (batchOpen_ > 0) ++brokenBatches_;
    batchOpen_ = 0;
    held_.clear();
}

std::vector<std::string> FakeDalHost::transferTexts() const {
    std::vector<std::string> texts;
    for (const Transfer& t : transfers_) texts.push_back(t.text());
    return texts;
}

// The text of a call is text1, else text2 when text1 was null, else an empty string; text3 is not
// looked at.
std::vector<std::string> FakeDalHost::hostTexts(std::int16_t code) const {
    std::vector<std::string> texts;
    for (const HostCall& call : hostCalls_)
        if (call.code == code) texts.push_back(call.text1.value_or(call.text2.value_or("")));
    return texts;
}

// held_ must go together with transfers_, since its entries are indexes into it. An open batch is
// forgotten here without being counted as broken. Faults, queued reads and the broken-batch count
// stay.
void FakeDalHost::clearRecords() {
    transfers_.clear();
    hostCalls_.clear();
    held_.clear();
    batchOpen_ = 0;
}

// Records the call, settles its fault, then makes it now or holds it for its batch. The order of
// the fault sources matters: a call outside an access comes first, then the index faults, then the
// rules in the order added, and the first to give a code wins. Refused calls are recorded as well.
std::int16_t FakeDalHost::transfer(bool read, std::uint8_t device, std::int16_t subLength, std::uint8_t* sub,
                                   std::int16_t dataLength, std::uint8_t* data) {
    Transfer t;
    t.read = read;
    t.device = device;
    if (subLength > 0 && sub) t.subAddress.assign(sub, sub + subLength);
    // A read's data stays empty until perform() has succeeded.
    if (!read && dataLength > 0 && data) t.data.assign(data, data + dataLength);
    if (accessItem_ && accessItem_->name) t.comment = accessItem_->name;
    // Taken before the push, so it is the position this transfer is about to get.
    const std::size_t index = transfers_.size();

    std::optional<std::int16_t> fault;
    if (!accessRunning_) fault = kolv::ERR_INVALID_PARAMETER;
    for (const auto& [at, code] : indexFaults_)
        if (!fault && at == index) fault = code;
    // A rule runs only when nothing earlier has decided the fault, so one that counts its calls
    // does not see those transfers. It sees a read without its data, and the transfer is not yet
    // in transfers().
    for (const FaultRule& rule : faults_)
        if (!fault) fault = rule(t);

    if (t.isBatchControl()) {
        // A new announcement while transfers are still due ends the old batch as broken, before
        // batchOpen_ is overwritten with the new count.
        if (batchOpen_ > 0) checkBatchesClosed();
        // A count of -1 or 0 opens no batch, so the next transfer is made at once.
        batchOpen_ = std::max(t.batchCount(), 0);
        transfers_.push_back(std::move(t));
        return perform(transfers_.back(), fault, dataLength, data);
    }
    // Other calls to the control device neither count towards the batch nor are held; they are
    // made at once even while a batch is open.
    const bool inBatch = device != kolv::CONTROL_DEVICE_ADDRESS && batchOpen_ > 0;
    // Counted down with batching on or off, so brokenBatches() works in both modes.
    if (inBatch) --batchOpen_;
    transfers_.push_back(std::move(t));
    if (!inBatch || !batching_) return perform(transfers_.back(), fault, dataLength, data);

    // The entry holds an index, not a reference, because transfers_ may reallocate as it grows.
    // The data pointer is the library's own, so that buffer must stay valid until the batch's last
    // transfer.
    held_.push_back(Held{index, fault, dataLength, data});
    // An early transfer of the batch answers 0 even when a fault is already decided for it; the
    // code comes out with the last one.
    if (batchOpen_ > 0) return 0;
    std::int16_t result = 0;
    // Every held transfer is made even after one fails, and the first non-zero code is kept. With
    // 3 announced and the second failing with 1234, the calls answer 0, 0 and 1234.
    for (const Held& h : held_) {
        const std::int16_t code = perform(transfers_[h.index], h.fault, h.dataLength, h.data);
        if (result == 0) result = code;
    }
    held_.clear();
    return result;
}

// A fault comes before everything else, so a failed transfer neither reaches the device nor uses
// up a queued read.
std::int16_t FakeDalHost::perform(Transfer& t, std::optional<std::int16_t> fault, std::int16_t dataLength,
                                  std::uint8_t* data) {
    std::int16_t result = 0;
    if (fault) {
        result = *fault;
    } else if (t.device == kolv::CONTROL_DEVICE_ADDRESS) {
        result = 0;  // control calls are the interface's, not a device's
    } else if (device_) {
        bool acknowledged;
        if (t.read) {
            // The device fills a separate buffer, so a refused read leaves the library's buffer
            // untouched.
            std::vector<std::uint8_t> answer(static_cast<std::size_t>(dataLength > 0 ? dataLength : 0), 0);
            acknowledged = device_->read(t.device, t.subAddress, answer);
            if (acknowledged && data) std::copy(answer.begin(), answer.end(), data);
        } else {
            // The device gets sub-address and data as one run of bytes: sub-address 12 with data
            // ff ec is written as 12 ff ec.
            std::vector<std::uint8_t> bytes = t.subAddress;
            bytes.insert(bytes.end(), t.data.begin(), t.data.end());
            acknowledged = device_->write(t.device, bytes);
        }
        result = acknowledged ? 0 : refusedCode_;
    } else if (t.read && data && dataLength > 0) {
        std::vector<std::uint8_t> answer(static_cast<std::size_t>(dataLength), 0);
        if (!queuedReads_.empty()) {
            const std::vector<std::uint8_t>& queued = queuedReads_.front();
            // A queued entry is fitted to the length asked for: {ab} answers a two-byte read with
            // ab 00, and surplus bytes of a longer entry are lost with it.
            std::copy_n(queued.begin(), std::min(queued.size(), answer.size()), answer.begin());
            queuedReads_.erase(queuedReads_.begin());
        }
        std::copy(answer.begin(), answer.end(), data);
    }
    // The bytes are recorded only after success, so a failed read shows empty data in text().
    if (t.read && data && dataLength > 0 && result == 0) t.data.assign(data, data + dataLength);
    t.result = result;
    return result;
}

std::int16_t FakeDalHost::host(const char* text1, const char* text2, const char* text3, std::int16_t code) {
    HostCall call;
    if (text1) call.text1 = text1;
    if (text2) call.text2 = text2;
    if (text3) call.text3 = text3;
    call.code = code;
    hostCalls_.push_back(std::move(call));
    // The log calls answer 0 whatever setProgressAnswer() chose, so a simulated cancel reaches the
    // library only through other codes.
    if (code == kolv::HCB_LOG_COMMENT || code == kolv::HCB_APPEND_COMMENT || code == kolv::HCB_LOG_LINE) return 0;
    return progressAnswer_;
}

// ---------------------------------------------------------------------------------------------

struct FakeItem::Texts {
    static constexpr std::size_t kFieldSize = 128;  // Kolvane's field texts hold at least 65 bytes
    char fields[4][kFieldSize] = {};
    char* fieldTexts[4] = {};
    std::vector<char> name;
    char* moduleName = nullptr;
    std::string moduleNameText;
    char* description = nullptr;
    std::string descriptionText;
    double minimum = 0;
    double maximum = 0;
    // A deque, because push_back leaves existing elements where they are. In a vector, growth
    // would move the strings, and pointers to short texts stored inside the string objects would
    // dangle.
    std::deque<std::string> strings;  // label, value and set-name texts
    std::vector<kolv::ItemLabel> labels;
    kolv::ItemLabel* labelArray = nullptr;
    std::int32_t labelCount = 0;
    // Also deques for stable addresses: entries point at their set and at the next entry.
    std::deque<kolv::InitSetName> sets;
    std::deque<kolv::InitEntry> inits;
    kolv::InitEntry* initHead = nullptr;
    kolv::DocumentFileSpec file{};
    kolv::DocumentFileSpec* filePointer = nullptr;

    char* keep(const std::string& text) {
        strings.push_back(text);
        return strings.back().data();
    }
};

// The Ref members point at slots inside Texts, so a later setter changes a slot and the record
// sees it at once. The name is a direct pointer and has to be set again whenever its buffer may
// move.
FakeItem::FakeItem() : texts_(std::make_unique<Texts>()) {
    Texts& t = *texts_;
    record_.valueFormat = kolv::VF_NEW_ITEM;
    record_.accessFlags = kolv::ACC_WRITEABLE | kolv::ACC_READABLE;
    t.name.assign(512, '\0');
    record_.name = t.name.data();
    record_.moduleNameRef = &t.moduleName;
    record_.initSetsRef = &t.initHead;
    record_.labelCountRef = &t.labelCount;
    record_.labelsRef = &t.labelArray;
    record_.descriptionRef = &t.description;
    record_.minimumRef = &t.minimum;
    record_.maximumRef = &t.maximum;
    record_.documentFileRef = &t.filePointer;
}

// Since the value goes to free(), it must be null or a live block from malloc or its kin when the
// item is destroyed.
FakeItem::~FakeItem() {
    // A library that was never asked to release the item leaves its buffer here.
    std::free(record_.value);
}

namespace {

// A null text clears the slot but keeps the number. The 128 must match kFieldSize; a longer text
// is cut to 127 characters.
void setField(std::uint32_t& field, char*& textSlot, char* buffer, std::uint32_t value, const char* text) {
    field = value;
    if (text) {
        std::snprintf(buffer, 128, "%s", text);
        textSlot = buffer;
    } else {
        textSlot = nullptr;
    }
}

}  // namespace

FakeItem& FakeItem::from(std::uint32_t value, const char* text) {
    setField(record_.fromField, record_.fromFieldText, texts_->fields[0], value, text);
    return *this;
}

FakeItem& FakeItem::to(std::uint32_t value, const char* text) {
    setField(record_.toField, record_.toFieldText, texts_->fields[1], value, text);
    return *this;
}

FakeItem& FakeItem::extra1(std::uint32_t value, const char* text) {
    setField(record_.extra1Field, record_.extra1FieldText, texts_->fields[2], value, text);
    return *this;
}

FakeItem& FakeItem::extra2(std::uint32_t value, const char* text) {
    setField(record_.extra2Field, record_.extra2FieldText, texts_->fields[3], value, text);
    return *this;
}

FakeItem& FakeItem::side(std::int16_t value) {
    record_.sideField = value;
    return *this;
}

FakeItem& FakeItem::access(std::uint32_t flags) {
    record_.accessFlags = flags;
    return *this;
}

FakeItem& FakeItem::name(const std::string& name) {
    Texts& t = *texts_;
    // The buffer only grows, with one byte for the NUL. The zero fill below removes the tail of a
    // longer earlier name.
    if (name.size() + 1 > t.name.size()) t.name.resize(name.size() + 1);
    std::fill(t.name.begin(), t.name.end(), '\0');
    std::memcpy(t.name.data(), name.c_str(), name.size());
    record_.name = t.name.data();
    return *this;
}

FakeItem& FakeItem::moduleName(const std::string& name) {
    texts_->moduleNameText = name;
    texts_->moduleName = texts_->moduleNameText.data();
    return *this;
}

FakeItem& FakeItem::description(const std::string& text) {
    texts_->descriptionText = text;
    texts_->description = texts_->descriptionText.data();
    return *this;
}

FakeItem& FakeItem::range(double minimum, double maximum) {
    texts_->minimum = minimum;
    texts_->maximum = maximum;
    return *this;
}

FakeItem& FakeItem::label(const std::string& label, const std::string& value) {
    Texts& t = *texts_;
    t.labels.push_back(kolv::ItemLabel{t.keep(label), t.keep(value)});
    // The vector may have reallocated, so the pointer and count the record refers to are refreshed
    // after each label.
    t.labelArray = t.labels.data();
    t.labelCount = static_cast<std::int32_t>(t.labels.size());
    return *this;
}

// Entries form one linked list in call order across all sets, and a set name is stored once. Calls
// for "A", "B" and "A" again give three entries and two sets, the first and third sharing one. A
// repeated set and priority adds another entry and replaces nothing.
FakeItem& FakeItem::initValue(const std::string& setName, std::uint16_t priority, const std::string& value) {
    Texts& t = *texts_;
    kolv::InitSetName* set = nullptr;
    for (kolv::InitSetName& known : t.sets)
        if (setName == known.name) set = &known;
    if (!set) {
        t.sets.push_back(kolv::InitSetName{t.keep(setName), nullptr});
        set = &t.sets.back();
    }
    t.inits.push_back(kolv::InitEntry{kolv::INIT_SEND_ON_INIT, priority, t.keep(value), set, nullptr});
    kolv::InitEntry* entry = &t.inits.back();
    if (!t.initHead) {
        t.initHead = entry;
    } else {
        kolv::InitEntry* last = t.initHead;
        while (last->next) last = last->next;
        last->next = entry;
    }
    return *this;
}

FakeItem& FakeItem::document(const std::string& folder, const std::string& fileName) {
    Texts& t = *texts_;
    std::snprintf(t.file.dir, sizeof t.file.dir, "%s", folder.c_str());
    std::snprintf(t.file.name, sizeof t.file.name, "%s", fileName.c_str());
    // The pointer stays null until a document is given, which is how the record shows that there
    // is none.
    t.filePointer = &t.file;
    return *this;
}

std::string FakeItem::name() const { return record_.name ? record_.name : ""; }

std::string FakeItem::fieldText(int field) const {
    const char* texts[4] = {record_.fromFieldText, record_.toFieldText, record_.extra1FieldText,
                            record_.extra2FieldText};
    const char* text = field >= 0 && field < 4 ? texts[field] : nullptr;
    return text ? text : "";
}

// Reads the value little-endian whatever the machine's byte order: bytes 01 02 00 00 give 0x0201,
// 513. A non-null value must hold at least four bytes; null gives 0.
std::uint32_t FakeItem::value32() const {
    if (!record_.value) return 0;
    const auto* b = static_cast<const std::uint8_t*>(record_.value);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Writes into the buffer already there and allocates none, so without a value the call does
// nothing.
void FakeItem::setValue32(std::uint32_t value) {
    if (!record_.value) return;
    auto* b = static_cast<std::uint8_t*>(record_.value);
    for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The value must be a NUL-terminated text here.
std::string FakeItem::valueText() const { return record_.value ? static_cast<const char*>(record_.value) : ""; }

// ---------------------------------------------------------------------------------------------

std::unique_ptr<LoadedLibrary> LoadedLibrary::open(const std::string& path, std::string* error) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    // The object owns the handle from here on, so the early return for a missing export closes the
    // library through the destructor.
    std::unique_ptr<LoadedLibrary> library(new LoadedLibrary(handle));
    DalExports& e = library->exports_;
    auto find = [&](const char* name) -> void* {
        if (void* address = ::dlsym(handle, name)) return address;
        return ::dlsym(handle, (std::string("_") + name).c_str());
    };
    e.getNTypes = reinterpret_cast<kolv::GetNTypesFn>(find(kolv::DAL_EXPORT_GET_N_TYPES));
    e.getLibType = reinterpret_cast<kolv::GetLibTypeFn>(find(kolv::DAL_EXPORT_GET_LIB_TYPE));
    e.getTypes = reinterpret_cast<kolv::GetTypesFn>(find(kolv::DAL_EXPORT_GET_TYPES));
    e.info = reinterpret_cast<kolv::InfoFn>(find(kolv::DAL_EXPORT_INFO));
    e.use = reinterpret_cast<kolv::UseFn>(find(kolv::DAL_EXPORT_USE));
    e.read = reinterpret_cast<kolv::ReadFn>(find(kolv::DAL_EXPORT_READ));
    e.write = reinterpret_cast<kolv::WriteFn>(find(kolv::DAL_EXPORT_WRITE));
    e.release = reinterpret_cast<kolv::ReleaseFn>(find(kolv::DAL_EXPORT_RELEASE));
    e.getDALVersion = reinterpret_cast<kolv::GetDALVersionFn>(find(kolv::DAL_EXPORT_GET_DAL_VERSION));
    e.getDALName = reinterpret_cast<kolv::GetDALNameFn>(find(kolv::DAL_EXPORT_GET_DAL_NAME));
    // Uses the same lookup as above, so a name with a leading "_" satisfies it. The optional
    // exports are not required to be there, and their pointers may stay null.
    for (const char* name : kolv::DAL_REQUIRED_EXPORTS) {
        if (!find(name)) {
            if (error) *error = std::string("missing export ") + name;
            return nullptr;
        }
    }
    return library;
}

// Function pointers copied from exports(), as a DalSession does, must not be called after this.
LoadedLibrary::~LoadedLibrary() {
    if (handle_) ::dlclose(handle_);
}

// Tries the name exactly as given, without the "_" fallback.
void* LoadedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

// ---------------------------------------------------------------------------------------------

LoadedTypes DalSession::load(const char* hostVersion) {
    LoadedTypes loaded;
    loaded.libType = exports_.getLibType();
    loaded.typeCount = exports_.getNTypes();
    // A library that reports no types is asked nothing more, so version, name and types stay
    // empty.
    if (loaded.typeCount == 0) return loaded;
    char version[kolv::DAL_TEXT_BUFFER_SIZE] = {};
    // The buffer goes in holding the host's version, and the library may overwrite it.
    std::snprintf(version, sizeof version, "%s", hostVersion ? hostVersion : "");
    if (exports_.getDALVersion) exports_.getDALVersion(version);
    loaded.version = version;
    if (exports_.getDALName) {
        char name[kolv::DAL_TEXT_BUFFER_SIZE] = {};
        exports_.getDALName(name);
        loaded.name = name;
    }
    // The type count has to be known first, as it sizes the array that getTypes receives.
    loaded.types.assign(loaded.typeCount, kolv::DataTypeEntry{});
    loaded.typesResult = exports_.getTypes(loaded.types.data());
    return loaded;
}

std::int16_t DalSession::info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* format) {
    // Read and write start as allowed, so a library that leaves these members alone permits both.
    // Null labels are passed on as they are.
    if (labels) {
        *labels = kolv::InfoLabels{};
        labels->allowRead = 1;
        labels->allowWrite = 1;
    }
    return exports_.info(type, labels, format);
}

void DalSession::afterFailure(FakeItem& item, std::int16_t code) {
    kolv::ItemRecord* record = item.record();
    record->valueFormat |= kolv::VF_INVALID;
    // A message the library left in the text is kept; only an empty text becomes, for example,
    // "Error: 100".
    if (record->text[0] == '\0') std::snprintf(record->text, sizeof record->text, "Error: %d", code);
}

std::int16_t DalSession::use(std::int16_t type, FakeItem& item) {
    kolv::ItemRecord* record = item.record();
    std::snprintf(record->text, sizeof record->text, "%s", record->name ? record->name : "");
    const std::int16_t code = exports_.use(type, record);
    if (code != 0) afterFailure(item, code);
    return code;
}

// The invalid mark of an earlier failure is cleared first. Transfers succeed only between
// beginAccess and endAccess, so the export must run inside that pair, and the host callback is
// lent for the same time only. Both exports take the read callback before the write callback.
std::int16_t DalSession::access(std::int16_t type, FakeItem& item, bool write) {
    kolv::ItemRecord* record = item.record();
    record->valueFormat &= ~kolv::VF_INVALID;
    record->hostCallback = FakeDalHost::hostCallback();
    host_.beginAccess(record);
    const std::int16_t code =
        write ? exports_.write(type, FakeDalHost::readCallback(), FakeDalHost::writeCallback(), record)
              : exports_.read(type, FakeDalHost::readCallback(), FakeDalHost::writeCallback(), record);
    host_.endAccess();
    record->hostCallback = nullptr;
    if (code != 0) afterFailure(item, code);
    return code;
}

std::int16_t DalSession::read(std::int16_t type, FakeItem& item) { return access(type, item, false); }

std::int16_t DalSession::write(std::int16_t type, FakeItem& item) { return access(type, item, true); }

// The item is marked invalid and its text emptied whatever code the library returns.
std::int16_t DalSession::release(std::int16_t type, FakeItem& item) {
    kolv::ItemRecord* record = item.record();
    const std::int16_t code = exports_.release(type, record);
    record->valueFormat |= kolv::VF_INVALID;
    record->text[0] = '\0';
    return code;
}

}  // namespace fakehost
