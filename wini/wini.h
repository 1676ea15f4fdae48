// The wini compiler: entry operations, result sinks, the hook table an owner fills in, symbol
// tables and the diagnostics that dov and tevo.dal read back.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wini {

// ---------------------------------------------------------------------------------------------
// Diagnostics

enum WiniMessageLevel : int {
    WINI_INFO = 0,
    WINI_WARNING = 1,
    WINI_ERROR = 2,
};

// Fixed-width labels of the three levels, indexed by level.
inline constexpr std::array<const char*, 3> kWiniLevelLabels = {"    Info", " Warning", "   Error"};

// Numbers of Info, Warning and Error messages since the last reset, indexed by level.
extern std::array<int, 3> gWiniMessageCounts;
// Set by every message.
extern bool gWiniHadMessages;
// Every message since the last reset, each followed by "\r\n" (filled by the default message hook).
extern std::string gWiniMessageText;

// Current file name (a path, or the text itself during a text compile), line number and the text of
// the current source line. Saved and restored around include and symbol files.
extern std::string gWiniFileName;
extern int gWiniLineNumber;
extern std::string gWiniSourceLine;

// Formats and counts one message and hands it to the message hook.
void winiMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------------------------
// Results: instructions and generated I2C lines

enum WiniInstructionCode : std::uint32_t {
    WINI_WRITE_MASKED = 2,      // 16-bit register write from a generated command
    WINI_WRITE = 4,             // register write (mask 0xFFFF, the item's mask, or -1 for 32 bits)
    WINI_CREATE_INSTANCE = 16,  // data = create parameter
    WINI_REMOVE_INSTANCE = 17,  // module 0xFFFF with instance 0 removes all
    WINI_SET_POSITION = 30,     // mask = x, data = y
    WINI_SET_PARENT = 31,       // mask = parent module id, data = parent instance
};

using WiniInstructionSink = void (*)(std::int32_t moduleId, std::int32_t instance, std::int32_t address,
                                     std::uint32_t code, std::int32_t mask, std::int32_t data);
using WiniLineSink = void (*)(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                              std::uint8_t b5, const char* lineText, const char* comment);

// The sink the compiler calls (command generator, #dov lines), the owner's sink (raw I2C lines,
// and the forwarder), and the sink of generated lines. Null when not installed.
extern WiniInstructionSink gWiniInstructionSink;
extern WiniInstructionSink gWiniOwnerSink;
extern WiniLineSink gWiniLineSink;

// Passes an instruction on to gWiniOwnerSink when one is installed.
void forwardWiniInstruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                            std::int32_t mask, std::int32_t data);

// The owner's handlers that the entries install: winiCompileFile makes onInstruction the owner sink,
// winiCompileText makes onLine the line sink.
void winiSetOwnerHandlers(WiniInstructionSink onInstruction, WiniLineSink onLine);

// ---------------------------------------------------------------------------------------------
// Symbols

enum WiniSymbolKind : int {
    WINI_KIND_LABEL = 0,      // a label value: number and text
    WINI_KIND_DEFINE = 1,     // a #define'd text
    WINI_KIND_WATCHITEM = 2,  // a watch item of a symbol file (or registered by the owner)
    WINI_KIND_MODULE = 3,     // a module name: number = module id
    WINI_KIND_INISET = 4,     // an init value of an item: number = priority
    WINI_KIND_MARKER = 5,     // a loaded symbol file (matches only exactly)
};

// Watch types known in symbol files.
enum WiniWatchType : std::uint16_t {
    WINI_TYPE_NONE = 0xFFFF,
    WINI_TYPE_16BIT_MODULE = 9,
    WINI_TYPE_32BIT_MODULE = 10,
    WINI_TYPE_16BIT_MSK_MODULE = 11,
    WINI_TYPE_INSTANCE = 13,
};

struct WiniLabel {
    std::string text;        // label text
    std::int32_t value = 0;  // its value
};

struct WiniInitValue {
    std::string setName;  // name of the init set
    std::int32_t priority = 0;
};

// A watch item as the compiler sees it (the fields of the data-library item record it uses).
struct WiniItem {
    std::int32_t fromField = 0;    // register address; instance in bits 16-23
    std::int32_t toField = 0;      // device byte 24-31, sub-address 16-23, module id 0-15
    std::int32_t extra1Field = 0;  // mask
    std::int32_t extra2Field = 0;
    std::string fromFieldText, toFieldText, extra1FieldText, extra2FieldText;
    std::int16_t sideField = 0;  // 1: signed field; type 13: 0 creates, else removes
    std::string name;            // item name
    std::string moduleName;
    std::string description;
    double minimum = 0;
    double maximum = 0;
    std::vector<WiniLabel> labels;          // at most 1,000
    std::vector<WiniInitValue> initValues;  // entered as "<symbol>.#INISET_<set>_<priority>"
    std::int32_t value = 0;                 // the last value written to it
    void* owner = nullptr;                  // the owner's own record, untouched by the compiler
};

struct WiniSymbol {
    std::string name;
    bool defined = false;  // matched without regard to case
    WiniSymbolKind kind = WINI_KIND_LABEL;
    std::shared_ptr<WiniItem> item;  // watch items: the record (shared by the n and "xx" names)
    std::uint16_t type = WINI_TYPE_NONE;
    int table = 0;
    std::int32_t moduleId = 0;
    std::int32_t instance = 0;
    std::int32_t address = 0;
    std::int32_t mask = 0;
    std::string text;         // label text or defined text
    std::int32_t number = 0;  // label value, module id or init priority
    std::string fileName;     // where it was defined
    int lineNumber = 0;
    WiniSymbol* next = nullptr;            // next entry of its bucket
    std::vector<WiniSymbol*> moduleItems;  // module entries: their watch items
};

inline constexpr int kWiniSymbolTables = 4;
inline constexpr std::uint32_t kWiniBuckets = 10000;

// Looks a name up in a table (0 to 3); null when absent.
WiniSymbol* lookupSymbol(int table, const std::string& name);
// Gives the entry of the name, new (front of its bucket) or existing; *existed tells which.
WiniSymbol* insertSymbol(int table, const std::string& name, bool* existed = nullptr);

// The name of a watch item for instance selector n (0 own instance, -1 "xx", >0 that instance);
// empty when the record has no name.
std::string winiItemSymbolName(const WiniItem& item, std::uint16_t type, int instanceSelector);

// What a module type (9 to 13) makes of an item's fields.
struct WiniItemFields {
    std::int32_t moduleId;  // toField bits 0-15 (type 13: bits 8-23)
    std::int32_t instance;  // fromField bits 16-23 (type 13: toField bits 0-7)
    std::int32_t address;   // fromField bits 0-15 (type 13: 0)
    std::int32_t mask;      // extra1Field
};
WiniItemFields winiItemFields(const WiniItem& item, std::uint16_t type);

// Enters a watch item under its own and its "xx" name, with its labels, init values and module.
// With report set, an existing symbol keeps its entry and takes the new record; *report receives 3
// when the name existed and 0 when it was entered now. Gives the symbol of the own name, or null.
WiniSymbol* winiDefineSymbol(int table, std::uint16_t type, const WiniItem& item, bool report = false,
                             int* reportOut = nullptr);
// Enters a module name with its id; a different earlier id is an Error.
void winiDefineModule(const std::string& name, std::int32_t moduleId, const std::string& fileName, int line);
// Creates the CreateInstance, RemoveInstance and RemoveAllInstances symbols of every module.
void winiCreateInstanceSymbols();
// The name of the last module defined with this id; null when none.
const char* winiModuleNameById(std::int32_t moduleId);

// The lookup after "<WR"/"<RD": gives the entry and sets *instance to the instance to use (0: own).
WiniSymbol* findWatchItem(const std::string& name, std::int32_t* instance);
// The lookup of identifiers in the context of the last watch item name (may be empty).
WiniSymbol* findLabel(const std::string& context, const std::string& name);
// The #define statement.
void defineLabel(const std::string& name, const std::string& text);
// Loads every symbol file of that name along the symbol directories (each file once per process).
void loadSymbolFiles(const std::string& name);
// Loads one symbol file unless loaded before; 0 or the error number of the open.
int winiLoadSymbolFile(const std::string& path);

// The device family in force (1 at the start of every compile, 3 after #dalrzd).
extern int gWiniDeviceFamily;

// ---------------------------------------------------------------------------------------------
// Command generator

// The command "WR" or "RD" on an entry; anything but a watch item is ignored.
void winiWriteCommand(const char* command, std::int32_t value, WiniSymbol& symbol, std::int32_t instance,
                      const char* lineText, int stringIndex);
// Generates the I2C lines and the instruction of a "WR" command.
void winiGenerateCommand(const char* command, std::int32_t value, WiniSymbol& symbol, std::int32_t instance,
                         const char* lineText, int stringIndex);
// Connects count channels (a disconnect passes source module, instance and channel 0).
void winiConnectChannels(std::int32_t destModule, std::int32_t destInstance, std::int32_t destChannel,
                         std::int32_t srcModule, std::int32_t srcInstance, std::int32_t srcChannel, std::int32_t count);
// True when value fits mask (signed: also as a sign-extended field); else prints the Warning.
bool winiCheckMask(std::int32_t value, std::int32_t mask, bool isSigned);

// ---------------------------------------------------------------------------------------------
// I2C command-line decoder

struct WiniLineState {
    std::int32_t moduleId = 0;
    std::int32_t instance = 0;
    std::int32_t state = 0;  // 0 idle, 1/2 create, 3 remove, 4 mask line, 5 low half, 6/7 skipping
    std::int32_t address = 0;
    std::int32_t mask = 0;
    std::int32_t data = 0;
    std::int32_t createParameter = 0;
    std::int32_t kind = 0;  // 0 none, 1 write, 2 create, 3 remove
};
extern WiniLineState gWiniLineState;

// Decodes one I2C command line into gWiniLineState.
void winiDecodeI2CLine(const char* line);
// The dov build's raw-line handler: decodes, then reports to gWiniOwnerSink.
void winiRunI2CLine(const char* line);

// ---------------------------------------------------------------------------------------------
// Hooks: the points where the builds differ.

// One generated I2C command line with its place in the command's group of lines.
struct WiniGeneratedLine {
    std::array<std::uint8_t, 6> bytes;  // b0 device write address, b1 sub-address, b2-b5 payload
    const char* sourceLine;             // text of the source line
    const char* comment;                // generator comment (": select module", ...)
    int index;                          // position in the group, from 0
    int count;                          // lines of the group (2 or 3)
    std::uint16_t type;                 // watch type of the command (9, 10, 11, 13)
    bool instanceCommand;               // the group creates or removes an instance
    const WiniSymbol* symbol;           // the symbol written
    std::int32_t value;                 // the value written
};

enum WiniTraceKind : int {
    WINI_TRACE_INCLUDE = 0,  // an include file was opened
    WINI_TRACE_CONNECT = 1,  // a connect or disconnect command
    WINI_TRACE_COMMAND = 2,  // a WR or RD command
};

struct WiniTraceEvent {
    WiniTraceKind kind;
    const char* sourceLine;    // text of the current source line
    const char* command;       // "WR" or "RD" (commands only)
    const WiniSymbol* symbol;  // the symbol (commands only)
    std::int32_t value;        // the value (commands only)
};

// What the owner of a build does at the points where the builds differ. Every default does
// nothing, which is what a build without that point gets; an owner overrides the points it uses.
class WiniHooks {
public:
    virtual ~WiniHooks() = default;
    // After counting: level, formatted message, current file (null when none) and line.
    virtual void message(int /*level*/, const char* /*message*/, const char* /*fileName*/, int /*line*/) const {}
    // Once per generated I2C command line.
    virtual void generatedLine(const WiniGeneratedLine& /*line*/) const {}
    // The instructions of the command generator and the #dov lines.
    virtual void instruction(std::int32_t /*moduleId*/, std::int32_t /*instance*/, std::int32_t /*address*/,
                             std::uint32_t /*code*/, std::int32_t /*mask*/, std::int32_t /*data*/) const {}
    // Every I2C command line of the source, in its canonical text.
    virtual void rawI2CLine(const char* /*lineText*/) const {}
    // After an include opens, after connect and disconnect commands and after WR and RD commands.
    virtual void trace(const WiniTraceEvent& /*event*/) const {}
    // When a watch item becomes a symbol; existed tells whether the name was there already.
    virtual void symbolDefined(WiniSymbol& /*symbol*/, bool /*existed*/) const {}
};

// The dov build's hooks: messages to standard output and gWiniMessageText, generated lines to
// gWiniLineSink, instructions to gWiniInstructionSink, raw lines to winiRunI2CLine. Installed at
// start; a build that differs in a point or two derives from it.
class WiniDovHooks : public WiniHooks {
public:
    void message(int level, const char* message, const char* fileName, int line) const override;
    void generatedLine(const WiniGeneratedLine& line) const override;
    void instruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                     std::int32_t mask, std::int32_t data) const override;
    void rawI2CLine(const char* lineText) const override;
};
extern const WiniDovHooks kWiniDovHooks;

// Installs the hooks of the build, which must live as long as they are installed; gives the ones
// they replace, so that a test can put them back.
const WiniHooks& winiSetHooks(const WiniHooks& hooks);
const WiniHooks& winiHooks();

// ---------------------------------------------------------------------------------------------
// Entries

// Compiles a file. 0 without messages, 0xFFFF with messages, 1 when the file cannot be opened.
std::uint16_t winiCompileFile(const char* path);
// Compiles a text as one source (the text is its own file name). 0 or 0xFFFF.
std::uint16_t winiCompileText(const char* text);
// Adds a symbol folder and loads its "*.kolv" files. Gives 0.
std::uint16_t winiAddSymbolDir(const char* folder);

// The parse loop: compiles the open file, or the text nameOrText when input is null, with these
// include and symbol directory lists (which #incdir and #symbdir extend).
void winiCompile(const char* nameOrText, std::FILE* input, std::vector<std::string>& includeDirs,
                 std::vector<std::string>& symbolDirs);

// Appends a folder (quotes removed, %NAME% expanded) unless the list holds it; "" is the current folder.
void winiAddDirectory(std::vector<std::string>& list, const std::string& text);
// The process-wide symbol directory list, created with the empty entry on first use.
std::vector<std::string>& winiSymbolDirectories();

// Forgets every symbol, symbol folder, counter, message, sink and decoder state of the process (the
// hooks and the file confinement stay), so that one process can start over.
void winiReset();

// Confines every file the compiler reads (inputs, include files, symbol files and the folders
// searched for them) to folder and what lies below it: a relative name is taken from folder, and
// a name that leads elsewhere, through "..", an absolute path or a link, is not found. An empty
// folder lifts the confinement. False when folder cannot be resolved (nothing changes then).
bool winiConfineFiles(const std::string& folder);

}  // namespace wini
