// tevo.dal's build of the wini compiler: hooks, import, symbol sources, bound-item symbols and the
// symbolic command line of an item.
#include "dal/tevo/compiler_glue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <unordered_map>

#include "dal/tevo/instances.h"
#include "dal/tevo/registry.h"
#include "dal/tevo/type_table.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"

namespace tevo {

// Runs the compiler's output on the device while a file is still being compiled: importWiniFile
// opens the file and starts the compile, and the compiler calls back through kHooks with messages,
// generated lines, raw lines and traces. Generated lines arrive one by one in onGeneratedLine,
// which sends them through winiExecuteLine and keeps the state of their group in gGroup. The
// globals below carry the callbacks and the current item to the hooks. An item gets written values
// back once registerUsedItem has tied it to a symbol, and forgetItemSymbol has to cut that tie
// before the item goes away.
I2CTransferFn gDalI2CRead = nullptr;
I2CTransferFn gDalI2CWrite = nullptr;
HostCallbackFn gDalHostCallback = nullptr;
ItemRecord* gDalCurrentItem = nullptr;

namespace {

constexpr std::size_t kPathLimit = 255;      // a path taken from an item name
constexpr std::size_t kHostTextLimit = 255;  // texts of trace and command lines
constexpr int kOpenRetries = 10;
constexpr std::uint32_t kOpenRetryPauseMs = 100;

// The first failed transfer of the running import (0: none).
std::int16_t gFirstTransferFailure = 0;
// Whether type 21 has made the library's own symbol folder list.
bool gSymbolListMade = false;
// The symbol each bound item was registered as.
std::unordered_map<const ItemRecord*, wini::WiniSymbol*> gItemSymbols;

// The group of generated lines being performed.
struct LineGroup {
    bool failed = false;  // a line failed: the rest of the group is not sent
    bool create = false;  // an instance creation (else a removal)
    std::uint16_t moduleId = 0;
    std::uint8_t instance = 0;
};
LineGroup gGroup;
// Where generated lines are printed as well (the ini-set export of command lines).
std::FILE* gGeneratedLineStream = nullptr;

std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Measures first and writes second, so the result has no length limit. The first vsnprintf uses up
// its argument list, which is why it gets a copy. A format error gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

// Uses the level as an index into the label table without a range test, so callers must pass one
// of the compiler's levels. The text is cut at 999 characters, and a message that long loses its
// closing newline. With trace lines on it goes out a second time, as a log line.
void onMessage(int level, const char* message, const char* fileName, int line) {
    const char* label = wini::kWiniLevelLabels[static_cast<std::size_t>(level)];
    char text[1000];
    std::snprintf(text, sizeof text, "%s(%d): %s: %s\n", fileName ? fileName : "", line, label, message);
    if (!gDalHostCallback) return;
    gDalHostCallback(text, nullptr, nullptr, kolv::HCB_LOG_COMMENT);
    if (gDalTraceLines) gDalHostCallback(nullptr, text, nullptr, kolv::HCB_LOG_LINE);
}

// A write lands in the value of the item the symbol stands for.
void storeInOwner(const wini::WiniSymbol* symbol) {
    // The owner is null once forgetItemSymbol has run; this test is what keeps a later write from
    // reaching a released item.
    if (symbol && symbol->item && symbol->item->owner)
        storeValue32(static_cast<ItemRecord*>(symbol->item->owner), static_cast<std::uint32_t>(symbol->item->value));
}

const char* orEmpty(const char* text) { return text ? text : ""; }

void printGeneratedLine(std::FILE* stream, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                        std::uint8_t b4, std::uint8_t b5, const char* text, const char* comment) {
    // Clears the lowest bit of the device byte for the print: 0x35 becomes 0x1a and then 0x34.
    std::fprintf(stream, "<0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x>    // %-40s%s\n", ((b0 >> 1) & 0x7F) * 2,
                 b1, b2, b3, b4, b5, orEmpty(text), orEmpty(comment));
}

// Handles a group as a small state machine: index 0 opens it and announces the line count, index 1
// of an instance command names the module and instance, and the last line of such a command leads
// to the ready poll.
void onGeneratedLine(const wini::WiniGeneratedLine& line) {
    const auto& b = line.bytes;
    if (line.index == 0) {
        storeInOwner(line.symbol);
        gGroup = LineGroup{};
        gGroup.create = line.instanceCommand && b[3] == 0xEC;
        winiSendLineCount(line.count);
    }
    // A failed line stops its group: a data line after a failed select would land in whatever
    // module was selected before. An export still prints the whole group.
    if (gGroup.failed) {
        if (gGeneratedLineStream)
            printGeneratedLine(gGeneratedLineStream, b[0], b[1], b[2], b[3], b[4], b[5], line.sourceLine, line.comment);
        return;
    }
    if (line.instanceCommand && line.index == 1) {
        // High byte first: 0x00, 0x15 and 0x02 in b[3] to b[5] give module 0x0015, instance 2.
        // They are kept because the status report after the last line needs them.
        gGroup.moduleId = static_cast<std::uint16_t>(b[3] << 8 | b[4]);
        gGroup.instance = b[5];
    }
    const std::int16_t code =
        winiExecuteLine(gGeneratedLineStream, b[0], b[1], b[2], b[3], b[4], b[5], line.sourceLine, line.comment);
    if (code != 0) {
        gGroup.failed = true;
        reportTransferFailure(code, line.comment);
        return;
    }
    // Reached when the last line went through without a failure in the group. Both callbacks are
    // required: without the write callback, lines count as done although no device has seen them.
    if (line.instanceCommand && line.index + 1 == line.count && gDalI2CRead && gDalI2CWrite) {
        const ReadyPoll poll = pollReady(gDalI2CRead, gDalI2CWrite, gDalCurrentItem);
        reportInstanceStatus(gGroup.create, gGroup.moduleId, gGroup.instance, poll);
    }
}

void onRawLine(const char* text) { winiRunI2CLine(text); }

// "<WR m.i.item value // comment" traced as its symbol, the value and the comment.
std::string writeTraceText(const std::string& source, std::int32_t value) {
    const std::size_t dot1 = source.find('.');
    const std::size_t dot2 = dot1 == std::string::npos ? std::string::npos : source.find('.', dot1 + 1);
    // The search starts after the second dot, so the blank behind WR does not end the symbol. "<WR
    // amp.0.gain 5 // loud" with value 5 gives "<WR amp.0.gain" padded to 44 characters, then
    // "0x00000005>" and "// loud". A line without two dots, an item name and a blank is traced
    // unchanged.
    const std::size_t blank = dot2 == std::string::npos ? std::string::npos : source.find_first_of(" \t", dot2 + 1);
    if (blank == std::string::npos || blank == dot2 + 1) return source;
    const std::string symbol = source.substr(0, blank);
    const std::size_t comment = source.find("//");
    const std::string remark = comment == std::string::npos ? std::string() : source.substr(comment);
    return format("%-44s 0x%8.8x>  %s", symbol.c_str(), static_cast<unsigned>(value), remark.c_str());
}

void onTrace(const wini::WiniTraceEvent& event) {
    switch (event.kind) {
        case wini::WINI_TRACE_INCLUDE:
        case wini::WINI_TRACE_CONNECT: winiTrace(event.sourceLine); return;
        case wini::WINI_TRACE_COMMAND: break;
    }
    if (!event.command || std::strcmp(event.command, "WR") != 0 || !event.symbol ||
        event.symbol->kind != wini::WINI_KIND_WATCHITEM)
        return;
    storeInOwner(event.symbol);
    winiTrace(writeTraceText(event.sourceLine ? event.sourceLine : "", event.value).c_str());
}

// tevo.dal's build: messages and generated lines to the host and the device, raw lines through
// the line decoder, and the trace of what a file did; no instructions.
class TevoHooks final : public wini::WiniHooks {
public:
    void message(int level, const char* text, const char* fileName, int line) const override {
        onMessage(level, text, fileName, line);
    }
    void generatedLine(const wini::WiniGeneratedLine& line) const override { onGeneratedLine(line); }
    void rawI2CLine(const char* text) const override { onRawLine(text); }
    void trace(const wini::WiniTraceEvent& event) const override { onTrace(event); }
};
// Lives as long as the program and is recognized by its address in installCompilerHooks. It has no
// data of its own; what the hooks remember is in the globals above.
const TevoHooks kHooks;

std::string documentFolder(const ItemRecord* item) {
    if (!item->documentFileRef || !*item->documentFileRef) return std::string();
    return win::nativePath((*item->documentFileRef)->dir);
}

std::int32_t readNumber(const char* text) {
    if (!text) return 0;
    unsigned int hex = 0;
    // Hexadecimal is tried first because %d would stop at the x of "0x1F" and give 0. The bits are
    // taken over as they are, so "0xFFFFFFFF" becomes -1.
    if (std::sscanf(text, "0x%x", &hex) == 1) return static_cast<std::int32_t>(hex);
    int decimal = 0;
    if (std::sscanf(text, "%d", &decimal) == 1) return decimal;
    return 0;
}

// The range part of an item's comment.
std::string rangeText(std::int16_t type, const ItemRecord* item) {
    std::string range;
    const std::int32_t labelCount = item->labelCountRef ? *item->labelCountRef : 0;
    const kolv::ItemLabel* labels = item->labelsRef ? *item->labelsRef : nullptr;
    // Labels win over a numeric range, whatever the type: Off with value 0 and On with value 1
    // give ", Off=h0, On=h1".
    if (labelCount > 0 && labels) {
        for (std::int32_t k = 0; k < labelCount; ++k) {
            int number = 0;
            if (labels[k].value) std::sscanf(labels[k].value, "%d", &number);
            range += format(", %s=h%x", orEmpty(labels[k].label), static_cast<unsigned>(number));
        }
        return range;
    }
    if (type < TYPE_16BIT_MODULE || type > TYPE_16BIT_MSK_MODULE) return range;
    // Drops the fraction and turns a missing, infinite or not-a-number limit into 0, since
    // converting the last two to an integer is undefined.
    auto whole = [](const double* value) -> std::int64_t {
        return value && std::isfinite(*value) ? static_cast<std::int64_t>(*value) : 0;
    };
    std::int64_t minimum = whole(item->minimumRef);
    std::int64_t maximum = whole(item->maximumRef);
    // Two zeros count as no limits given, and the range follows from the bit mask. 0x0FF0 shifted
    // down to its lowest set bit is 0xFF, hence 0 to 255, or -128 to 127 when sideField is not 0.
    // The minimum is worked out first because it needs the maximum in its unsigned form.
    if (minimum == 0 && maximum == 0) {
        maximum = item->extra1Field >> lowestSetBit(item->extra1Field);
        if (item->sideField != 0) {
            minimum = -((maximum + 1) / 2);
            maximum = (maximum + 1) / 2 - 1;
        }
    }
    if (minimum < 0)
        return format(", Range: -h%llx..h%llx", static_cast<unsigned long long>(-minimum),
                      static_cast<unsigned long long>(maximum));
    return format(", Range: h%llx..h%llx", static_cast<unsigned long long>(minimum),
                  static_cast<unsigned long long>(maximum));
}

// " 0x%4.4x" of a 16-bit item's field, or "-0x%4.4x" of the magnitude of a negative signed field.
// Only the field's bits count: a read fills the low 2 bytes of the value and leaves the upper ones
// as a symbolic write of a negative number left them.
std::string value16Text(const ItemRecord* item) {
    const std::uint32_t value = loadValue32(item);
    const std::uint32_t mask = item->extra1Field;
    // Gives the width of the field; the value itself is read from bit 0 up. 0x0FF0 has 20 leading
    // and 4 trailing zeros, so 32 - 20 - 4 = 8 bits. An empty mask would come out as -32, hence
    // the fixed 16.
    const int width = mask != 0 ? std::min(16, 32 - std::countl_zero(mask) - std::countr_zero(mask)) : 16;
    const std::uint32_t field = value & ((std::uint32_t{1} << width) - 1);
    // Two's complement within the field: in 8 bits 0xF0 has its top bit set and prints as -0x0010,
    // from 0x100 - 0xF0. Unsigned, it prints as 0x00f0 behind a blank, which keeps both forms
    // seven characters wide.
    if (mask != 0 && (item->valueFormat & kolv::VF_SIGNED) && (field >> (width - 1) & 1u))
        return format("-0x%4.4x", (std::uint32_t{1} << width) - field);
    return format(" 0x%4.4x", field);
}

// A stream gets line and comment in full as one line of text; the host gets them as two arguments,
// each cut to 255 bytes. The stream has priority, and with neither the line is dropped.
void emitCommandLine(std::FILE* stream, const std::string& line, const std::string& comment) {
    if (stream) {
        std::fprintf(stream, "%s%s\n", line.c_str(), comment.c_str());
        return;
    }
    if (gDalHostCallback)
        gDalHostCallback(cut(line, kHostTextLimit).c_str(), cut(comment, kHostTextLimit).c_str(), nullptr,
                         kolv::HCB_LOG_LINE);
}

std::string description(const ItemRecord* item) {
    std::string text = item->descriptionRef ? orEmpty(*item->descriptionRef) : "";
    text = cut(text, 999);
    const std::size_t backslash = text.find('\\');
    if (backslash != std::string::npos) text.resize(backslash);
    return text;
}

}  // namespace

// The symbol map holds plain pointers to the compiler's symbols, so it is emptied together with
// winiReset. The hooks go in last, so that they are in place whatever the reset leaves behind.
void resetCompilerGlue() {
    gDalI2CRead = nullptr;
    gDalI2CWrite = nullptr;
    gDalHostCallback = nullptr;
    gDalCurrentItem = nullptr;
    gFirstTransferFailure = 0;
    gSymbolListMade = false;
    gItemSymbols.clear();
    gGeneratedLineStream = nullptr;
    resetRegistry();
    gGroup = LineGroup{};
    wini::winiReset();
    installCompilerHooks();
}

void installCompilerHooks() {
    if (&wini::winiHooks() != &kHooks) wini::winiSetHooks(kHooks);
}

void latchHostCallback(const ItemRecord* item) {
    if (item && item->hostCallback) gDalHostCallback = item->hostCallback;
}

std::int16_t winiSendLineCount(std::int32_t count) {
    if (gDalI2CWrite) sendTransferCount(count, gDalI2CWrite);
    return 0;
}

std::int16_t winiExecuteLine(std::FILE* stream, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                             std::uint8_t b4, std::uint8_t b5, const char* text, const char* comment) {
    const std::uint8_t device = (b0 >> 1) & 0x7F;
    if (stream) printGeneratedLine(stream, b0, b1, b2, b3, b4, b5, text, comment);
    // No write callback counts as success, so lines can be printed to a stream with no device
    // attached.
    if (!gDalI2CWrite) return 0;
    std::uint8_t subAddress = b1;
    std::uint8_t data[4] = {b2, b3, b4, b5};
    const std::int16_t code = gDalI2CWrite(device, 1, &subAddress, 4, data);
    if (code != 0) return code;
    // Goes to the current item's own callback, not to the latched one, and after the transfer, so
    // a failed line gets no such note.
    if (gDalCurrentItem && gDalCurrentItem->hostCallback) {
        const std::string note = format("    // %s: %s", orEmpty(text), orEmpty(comment));
        gDalCurrentItem->hostCallback(note.c_str(), nullptr, nullptr, kolv::HCB_APPEND_COMMENT);
    }
    return 0;
}

void winiTrace(const char* text) {
    if (!text) return;
    const std::string whole = text;
    std::string first = whole;
    std::string second;
    bool hasSecond = false;
    const std::size_t slash = whole.find('/');
    // Cuts at the first slash and drops the one character before it: "WR a.0.b // gain" gives "WR
    // a.0.b" and "// gain". With the slash in the first two places the text stays whole.
    if (slash != std::string::npos && slash >= 2) {
        first = whole.substr(0, slash - 1);
        second = whole.substr(slash);
        hasSecond = true;
    }
    if (!gDalTraceLines || !gDalHostCallback) return;
    first = cut(first, kHostTextLimit);
    second = cut(second, kHostTextLimit);
    gDalHostCallback(first.c_str(), hasSecond ? second.c_str() : nullptr, nullptr, kolv::HCB_LOG_LINE);
}

void reportTransferFailure(std::int16_t code, const char* what) {
    if (gFirstTransferFailure == 0) gFirstTransferFailure = code;
    // The generator's comments start with ": ".
    const char* text = orEmpty(what);
    while (*text == ':' || *text == ' ') ++text;
    if (*text) wini::winiMessage(wini::WINI_ERROR, "I2C transfer failed with code %d (%s)", code, text);
    else
        wini::winiMessage(wini::WINI_ERROR, "I2C transfer failed with code %d", code);
}

// Judges the outcome in a fixed order: no name, file not opened, failed transfer, compile errors.
// The device work happens inside winiCompile, through the hooks, so lines sent before an error
// stay in effect; nothing is undone here.
std::int16_t importWiniFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    installCompilerHooks();
    if (!gDalI2CRead) gDalI2CRead = read;
    if (!gDalI2CWrite) gDalI2CWrite = write;
    gDalCurrentItem = item;
    if (!item || !item->name || !item->name[0]) return kolv::ERR_INVALID_PARAMETER;
    item->text[0] = '\0';
    const std::string path = win::nativePath(cut(item->name, kPathLimit));
    if (item->hostCallback) {
        const std::string note = format("/* import file: %.40s */", path.c_str());
        item->hostCallback(note.c_str(), nullptr, nullptr, kolv::HCB_LOG_COMMENT);
        item->hostCallback(nullptr, note.c_str(), nullptr, kolv::HCB_LOG_LINE);
    }
    std::FILE* file = nullptr;
    // Counts attempts from 0 to 10 and leaves before the pause, so a file that stays shut costs
    // eleven tries and about one second.
    for (int attempt = 0;; ++attempt) {
        file = std::fopen(path.c_str(), "rb");
        if (file || attempt == kOpenRetries) break;
        win::sleepMs(kOpenRetryPauseMs);
    }
    if (!file) {
        setItemTextWithPath(item, "TEVO.dal: Can't open file %s", path.c_str(), "TEVO.dal: Can't open file.");
        return kolv::ERR_DAL;
    }

    const std::string folder = documentFolder(item);
    std::vector<std::string> includeDirs;
    wini::winiAddDirectory(includeDirs, folder);
    wini::winiAddDirectory(includeDirs, "");
    std::vector<std::string> ownSymbolDirs = includeDirs;
    // Until type 21 has made a shared list, the import works with a copy of its include folders
    // that ends with this call.
    std::vector<std::string>& symbolDirs = gSymbolListMade ? wini::winiSymbolDirectories() : ownSymbolDirs;

    // The compiler's counter runs on from one import to the next, so the errors of this one are
    // the difference: 3 before and 5 after make 2.
    const int errorsBefore = wini::gWiniMessageCounts[wini::WINI_ERROR];
    // Has to come before winiCompile: transfers run while it compiles, and reportTransferFailure
    // keeps a code just while this is 0.
    gFirstTransferFailure = 0;
    resetRawLineFailures();
    wini::winiCompile(path.c_str(), file, includeDirs, symbolDirs);
    std::fclose(file);
    const int errors = wini::gWiniMessageCounts[wini::WINI_ERROR] - errorsBefore;

    // A compile that failed is not reported as done: the first failed transfer's code, else the
    // count of errors.
    if (gFirstTransferFailure != 0) {
        setItemText(item, "TEVO.dal: I2C transfer failed (%d) in import", gFirstTransferFailure);
        return gFirstTransferFailure;
    }
    if (errors > 0) {
        setItemText(item, "TEVO.dal: import had %d error(s)", errors);
        return kolv::ERR_DAL;
    }
    return 0;
}

std::int16_t registerSymbolSource(ItemRecord* item) {
    installCompilerHooks();
    if (!gDalCurrentItem) gDalCurrentItem = item;
    latchHostCallback(item);
    std::vector<std::string>& dirs = wini::winiSymbolDirectories();
    if (!gSymbolListMade) {
        // One empty entry, not an empty list: the same state an item with an empty name brings
        // back.
        dirs.assign(1, std::string());
        gSymbolListMade = true;
    }
    const std::string name = cut(item && item->name ? item->name : "", kPathLimit);
    if (name.empty()) {
        dirs.assign(1, std::string());
        return 0;
    }
    if (name.back() == '\\' || name.back() == '/') {
        wini::winiAddDirectory(dirs, name.substr(0, name.size() - 1));
        return 0;
    }
    return static_cast<std::int16_t>(wini::winiLoadSymbolFile(win::nativePath(name)));
}

// Flattens the record's optional references into values: missing texts become empty and missing
// numbers 0. The owner is left for the caller to set; a view made for its symbol name, as in
// buildItemCommandLine, needs none.
wini::WiniItem toWiniItem(const ItemRecord& item) {
    wini::WiniItem w;
    w.fromField = static_cast<std::int32_t>(item.fromField);
    w.toField = static_cast<std::int32_t>(item.toField);
    w.extra1Field = static_cast<std::int32_t>(item.extra1Field);
    w.extra2Field = static_cast<std::int32_t>(item.extra2Field);
    w.fromFieldText = orEmpty(item.fromFieldText);
    w.toFieldText = orEmpty(item.toFieldText);
    w.extra1FieldText = orEmpty(item.extra1FieldText);
    w.extra2FieldText = orEmpty(item.extra2FieldText);
    w.sideField = item.sideField;
    w.name = orEmpty(item.name);
    w.moduleName = item.moduleNameRef ? orEmpty(*item.moduleNameRef) : "";
    w.description = item.descriptionRef ? orEmpty(*item.descriptionRef) : "";
    w.minimum = item.minimumRef ? *item.minimumRef : 0.0;
    w.maximum = item.maximumRef ? *item.maximumRef : 0.0;
    const std::int32_t labelCount = item.labelCountRef ? *item.labelCountRef : 0;
    const kolv::ItemLabel* labels = item.labelsRef ? *item.labelsRef : nullptr;
    for (std::int32_t k = 0; labels && k < labelCount && k < 1000; ++k)
        w.labels.push_back(wini::WiniLabel{orEmpty(labels[k].label), readNumber(labels[k].value)});
    for (const kolv::InitEntry* entry = item.initSetsRef ? *item.initSetsRef : nullptr; entry; entry = entry->next)
        if (entry->initSet && entry->initSet->name)
            w.initValues.push_back(wini::WiniInitValue{entry->initSet->name, entry->priority});
    return w;
}

// Defines the symbol first, then the module, then the instance symbols. When the compiler returns
// no symbol, the item stays out of gItemSymbols and the registry, yet its module is still defined.
// The item must not be null, since it is read without a test.
int registerUsedItem(ItemRecord* item, std::int16_t type) {
    installCompilerHooks();
    latchHostCallback(item);
    wini::gWiniFileName.clear();
    wini::gWiniLineNumber = 0;
    wini::WiniItem record = toWiniItem(*item);
    // The link storeInOwner follows on a write, so it has to be in the record before the symbol is
    // defined from it.
    record.owner = item;
    const auto watchType = static_cast<std::uint16_t>(type);
    int report = 0;
    if (wini::WiniSymbol* symbol = wini::winiDefineSymbol(1, watchType, record, true, &report)) {
        gItemSymbols[item] = symbol;
        addToRegistry(symbol, item, type, report);
    }
    if (!record.moduleName.empty())
        wini::winiDefineModule(record.moduleName, wini::winiItemFields(record, watchType).moduleId, "", 0);
    wini::winiCreateInstanceSymbols();
    return report;
}

void forgetItemSymbol(const ItemRecord* item) {
    const auto found = gItemSymbols.find(item);
    if (found == gItemSymbols.end()) return;
    wini::WiniSymbol* symbol = found->second;
    // Compares before clearing, because the symbol may meanwhile belong to another item, whose
    // link must stay.
    if (symbol->item && symbol->item->owner == item) symbol->item->owner = nullptr;
    gItemSymbols.erase(found);
}

wini::WiniSymbol* registeredSymbol(const ItemRecord* item) {
    const auto found = gItemSymbols.find(item);
    return found == gItemSymbols.end() ? nullptr : found->second;
}

// The caller keeps ownership of the stream: nothing here closes it, so the former one has to be
// put back before this one is closed.
std::FILE* setGeneratedLineStream(std::FILE* stream) {
    std::FILE* previous = gGeneratedLineStream;
    gGeneratedLineStream = stream;
    return previous;
}

std::int16_t logItemCommand(const char* command, ItemRecord* item, std::int16_t type) {
    latchHostCallback(item);
    return buildItemCommandLine(nullptr, command, 1, type, item, nullptr);
}

std::int16_t buildItemCommandLine(std::FILE* stream, const char* command, int output, std::int16_t type,
                                  const ItemRecord* item, const char* symbolName) {
    // The two bounds let the 64-bit type through as well, so it is refused by name. The 0 is no
    // error: the item has no such line.
    if (output != 1 || !item || type < TYPE_16BIT_MODULE || type > TYPE_INSTANCE || type == TYPE_64BIT_PMEMORY)
        return 0;
    const char* word = orEmpty(command);
    if (type == TYPE_INSTANCE) {
        // One field packs both numbers: 0x001502 gives module 0x0015 and instance 2.
        const auto moduleId = static_cast<std::int32_t>((item->toField >> 8) & 0xFFFF);
        const auto instance = static_cast<int>(item->toField & 0xFF);
        const std::string module = moduleNameById(moduleId);
        const bool create = item->sideField == 0;
        const std::string name =
            format("%s.%d.%s", module.c_str(), instance, create ? "CreateInstance" : "RemoveInstance");
        // Creation carries fromField as its data, removal has none. Its name is padded to 50
        // characters instead of 40, so that the closing bracket lands in the same column: 40 + 1 +
        // 10 equals 50 + 1.
        if (create)
            emitCommandLine(
                stream, format("<%s %-40s 0x%8.8x>", word, name.c_str(), item->fromField),
                format(" //create Module <%s>, instance <%d>, data=creation parameter", module.c_str(), instance));
        else
            emitCommandLine(stream, format("<%s %-50s >", word, name.c_str()),
                            format(" //remove Module <%s>, instance <%d>", module.c_str(), instance));
        return 0;
    }
    const std::string symbol = symbolName
                                   ? std::string(symbolName)
                                   : wini::winiItemSymbolName(toWiniItem(*item), static_cast<std::uint16_t>(type), 0);
    const std::string comment = format(" //%s %s", description(item).c_str(), rangeText(type, item).c_str());
    // Keeps that column too: 43 + 1 and the seven characters of value16Text make 51, like 40 + 1
    // and the ten of a 32-bit number.
    if (type == TYPE_32BIT_MODULE)
        emitCommandLine(stream, format("<%s %-40s 0x%8.8x>", word, symbol.c_str(), loadValue32(item)), comment);
    else
        emitCommandLine(stream, format("<%s %-43s %s>", word, symbol.c_str(), value16Text(item).c_str()), comment);
    return 0;
}

const char* moduleNameById(std::int32_t moduleId) {
    if (const char* name = wini::winiModuleNameById(moduleId)) return name;
    // Static so that the pointer stays valid after the return. The 16 bytes hold "m0x", up to
    // eight digits and the ending null.
    static char buffer[16];
    std::snprintf(buffer, sizeof buffer, "m0x%x", static_cast<unsigned>(moduleId));
    return buffer;
}

}  // namespace tevo
