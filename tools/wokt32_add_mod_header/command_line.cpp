// Options of the module header tool and the help text with its example configuration.
#include "tools/wokt32_add_mod_header/command_line.h"

#include "tools/wokt32_add_mod_header/text_scan.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

#include <string_view>

namespace addmodheader {
namespace {

// A line of the help text: its text and, when it has one, the comment after column 36.
struct HelpLine {
    const char* text;
    // Null leaves the line without a comment column. An empty text with a comment makes a
    // continuation line: 36 blanks, then "// " and the comment.
    const char* comment = nullptr;
};

// A minimum, not a limit: appendPadded fills shorter lines with blanks and leaves longer ones
// uncut.
constexpr std::size_t kHelpWidth = 116;
constexpr std::size_t kCommentColumn = 36;
// Second half of a comment too long for one line; it goes with an empty text, right below the line
// it continues.
constexpr const char* kContinued = "will be set via command line in build flow)";
constexpr const char* kSegmentLine = "type, location, linker base address";

constexpr HelpLine kHelp[] = {
    {"wokt32_add_mod_header adds a download header to a wbin file"},
    {""},
    {"usage: wokt32_add_mod_header [module.cfg] [-mid MID] [-d0|1|2] [-nochecksum] [-setchecksum cs] [-setlength "
     "length]"},
    {"                             [-module_name name] [-module_version version] [-module_build build] [-r "
     "infile.reloc]"},
    {"                             infile.wbin outfile.wbin"},
    {""},
    {"module.cfg                   module configuration file (see below)"},
    {"-d core                      destination core, 0=wokt1, 1=wokt2, 2=wokt3"},
    {"-mid MID                     Module ID"},
    {"-nochecksum                  don't generate crc checksum"},
    {"-setchecksum cs              overwrite crc checksum wqith <cs>"},
    {"-setlength length            add length inforamtion parameter"},
    {"-module_name name            module name"},
    {"-module_version version      module version (32 bit hex number)"},
    {"-module_build build          module build (32bit hex number)"},
    {"-r infile.reloc              relocation file (*.reloc)"},
    {"infile.wbin                  input .wbin file"},
    {"outfile.wbin                 output.wbin file"},
    {""},
    {""},
    {"Example configuration file:"},
    {""},
    {"configVersion:  2.0", "config file version"},
    {""},
    {"#module configurations"},
    {"moduleName:     Name", "Module name will show up in the description"},
    {"ProcID:         0", "Processor ID, 0= WOKT1, 1= WOKT2, 2= WOKT3"},
    {"ModuleID:       0x1234", "Module ID"},
    {"moduleVersion:  0x0102", "Module Version (for plug-in modules, moduleVersion"},
    {"", kContinued},
    {"moduleBuild:    0x5432", "Module Build (for plug-in modules, moduleBuild"},
    {"", kContinued},
    {"ModuleType:     1", "1=baseband_processing, 2=compressed_audio_decoder"},
    {"CachedStack:    0", "0= Stack is never in cache, 1= Stack may be in cache"},
    {""},
    {"# memory configuration"},
    {"MemConfigNoSD:", "memory configuration for devices without SD memory"},
    {"#type  loc base"},
    {"Text1:  0  0x04000000", kSegmentLine},
    {"SData1: 0  0x08000000", kSegmentLine},
    {"DFix:   0", "Fix memory location, default is 0 (scratch)"},
    {"DCom:   1", "Common memory location, default is 1 (common)"},
    {"DData1: 1", "Dynamic memory segment 1"},
    {"DData2: 1", "Dynamic memory segment 2"},
    {""},
    {"MemConfigSD:", "memory configuration for devices with SD memory"},
    {"Text1:  0  0x04000000", kSegmentLine},
    {"SData1: 0  0x08000000", kSegmentLine},
    {"DFix:   0", "Fix memory location, default is 0 (scratch)"},
    {"DCom:   1", "Common memory location, default is 1 (common)"},
    {"DData1: 2", "Dynamic memory segment 1"},
    {"DData2: 3", "Dynamic memory segment 2"},
    {""},
    {"###", "end parser section with ####"},
    {""},
    {"Configuration Keywords"},
    {"  moduleName:       Name", "Module name will show up in the description"},
    {"  ProcID:           procID", "Processor ID, 0= WOKT1, 1= WOKT2, 2= WOKT3"},
    {"  ModuleID:         modId", "Module ID"},
    {"  moduleVersion:    modVersion", "Module Version (for plug-in modules, moduleVersion"},
    {"", kContinued},
    {"  moduleBuild:      modBuild", "Module Build (for plug-in modules, moduleBuild"},
    {"", kContinued},
    {"  ModuleType:       modType", "modType=1: baseband_processing, modType=2: compressed_audio_decoder"},
    {"  CachedStack:      cStack", "cStack=0: Stack is never in cache, cStack=1: Stack may be in cache"},
    {"  MemConfigNoSD:", "the following memory configuration are defined for devices without SD memory"},
    {"  MemConfigSD:", "the following memory configuration are defined for devices with SD memory"},
    {""},
    {"Static memory segments:"},
    {"Up to 8 static memory segments can be specified with linker base address 0x04000000, 0x08000000 ... 0x20000000"},
    {"  Text<i>:", "text segment"},
    {"  FText<i>:", "special text segment to execute from SPI flash (no more than one allowed)"},
    {"  SData<i>:", "static data segment"},
    {""},
    {"Dynamic memory segments:"},
    {"  Up to 8 dynamic memory segments can be specified"},
    {"  DFix:", "fix memory location, default is 0 (scratch)"},
    {"  DCom:", "common memory location, must be either 1 (common)"},
    {"", "or 2 (external uncached). default is 1"},
    {"  DData<i>:", "dynamic memory segment"},
    {""},
    {"Memory locations:"},
    {"  0", "scratch"},
    {"  1", "common"},
    {"  2", "external SD ram uncached"},
    {"  3", "external SD Ram cached"},
    {"  4", "Orvalink scratch"},
    {"  5", "Orvalink common"},
    {"  6", "Orvalink external SD ram uncached"},
    {"  7", "Orvalink external SD Ram cached"},
};
// The header promises 90 lines, so a change to the table stops the build until this count is
// changed too, and the header's comment with it.
static_assert(std::size(kHelp) == 90);

// Options that take the next argument as their value.
enum class Valued { None, ProcId, ModuleId, SetChecksum, SetLength, Name, Version, Build, Relocation };

// Tells the parser whether the next argument belongs to this one. The names must match in full,
// except that any argument starting with "-r" counts as the relocation option. "-d1" gives None
// here, because its value is attached; parseCommandLine handles that form itself.
Valued valuedOption(std::string_view arg) {
    if (arg == "-d") return Valued::ProcId;
    if (arg == "-mid") return Valued::ModuleId;
    if (arg == "-setchecksum") return Valued::SetChecksum;
    if (arg == "-setlength") return Valued::SetLength;
    if (arg == "-module_name") return Valued::Name;
    if (arg == "-module_version") return Valued::Version;
    if (arg == "-module_build") return Valued::Build;
    if (arg.starts_with("-r")) return Valued::Relocation;
    return Valued::None;
}

// -d: 0 to 2 sets the option, any other number clears it, no number leaves it.
void setProcId(Options& options, std::string_view value) {
    NumberScanner scan(value);
    std::int64_t n = 0;
    if (!scan.decimal(n)) return;
    // With "-d 1 -d 3" the second option clears the first, and the processor of the module
    // configuration then stands, since readModuleConfig overrides it only when procId is set.
    if (n >= 0 && n <= 2) options.procId = static_cast<int>(n);
    else
        options.procId.reset();
}

// "0x" hexadecimal, "major.minor" or decimal.
void setVersion(ModuleConfig& config, std::string_view value) {
    // Each form is tried with a fresh scanner over the whole value, so a failed hexadecimal read
    // cannot disturb the decimal one. A value that fits no form leaves config.version as it was.
    NumberScanner hex(value);
    if (std::uint32_t h = 0; hex.hex(h)) {
        config.version = h;
        return;
    }
    NumberScanner pair(value);
    std::int64_t major = 0, minor = 0;
    if (pair.decimal(major)) {
        std::string_view rest = pair.rest();
        if (rest.starts_with('.')) {
            NumberScanner second(rest.substr(1));
            if (second.decimal(minor)) {
                // "2.5" gives 2 x 65536 + 5 = 0x00020005. The mask keeps a minor number above
                // 65535 from carrying into the major half.
                config.version =
                    static_cast<std::uint32_t>(major) * 65536u + static_cast<std::uint32_t>(minor & 0xFFFF);
                return;
            }
        }
        // A number without a readable minor part is the whole version word, not a major number:
        // "258" gives 0x00000102, the same as "0x0102".
        config.version = static_cast<std::uint32_t>(major);
    }
}

// Stores one option's value. Where a number is expected and none can be read, the earlier value
// stays and the run goes on. An option given twice keeps its last readable value, apart from the
// clearing done by setProcId.
void applyValue(Valued option, std::string_view value, Options& options, ModuleConfig& config) {
    const std::optional<std::int64_t> number = parseNumber(value);
    switch (option) {
        case Valued::ProcId: setProcId(options, value); break;
        case Valued::ModuleId:
            if (number) options.moduleId = *number;
            break;
        case Valued::SetChecksum:
            if (number) {
                // The flag is kept apart from the value because every 16-bit value, 0 included, is
                // a possible checksum.
                options.setChecksum = true;
                // Only the low 16 bits count: 0x12345 is stored as 0x2345.
                options.checksumValue = static_cast<std::uint16_t>(*number & 0xFFFF);
            }
            break;
        case Valued::SetLength:
            // The detour through the unsigned type keeps the low 32 bits, so 4294967295 becomes
            // -1, the value that means no length was given.
            if (number) options.setLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
            break;
        case Valued::Name: config.moduleName = std::string(value); break;
        // Version and build go straight into config. The format 2.0 reader fills them from the
        // file only while they are 0, so a 0 given here counts as not given.
        case Valued::Version: setVersion(config, value); break;
        case Valued::Build:
            if (number) config.build = static_cast<std::uint32_t>(*number);
            break;
        case Valued::Relocation: options.relocationFile = std::string(value); break;
        // parseCommandLine does not call with None; the case keeps the switch complete over the
        // enum.
        case Valued::None: break;
    }
}

// The width is measured on text alone, not on what out already holds, so helpText can append line
// after line to one string.
void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

// Goes through the arguments once, from left to right, and the order of the tests matters: full
// option names first, then the attached "-d" form, then the error for other dashes, and last the
// file names. An error ends the run at the first bad argument.
void parseCommandLine(const std::vector<std::string>& args, Options& options, ModuleConfig& config) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with("-nochecksum")) {
            options.noChecksum = true;
            continue;
        }
        if (const Valued option = valuedOption(arg); option != Valued::None) {
            // Since fail ends the run, args[++i] below stays within the vector.
            if (i + 1 >= args.size()) fail(kExitError, "error: option %s must be followed by a value\n", arg.c_str());
            // The next argument is taken as the value whatever it looks like: in "-mid -d0" the
            // "-d0" is the value of -mid and is not seen as an option. The increment keeps the
            // loop from reading it again.
            applyValue(option, args[++i], options, config);
            continue;
        }
        // Has to follow the valuedOption test, which takes a bare "-d" with its value in the next
        // argument. What arrives here has more text attached: "-d2" passes "2".
        if (arg.starts_with("-d")) {
            setProcId(options, std::string_view(arg).substr(2));
            continue;
        }
        // A name starting with a dash can therefore not be given as a file, and a lone "-" is an
        // error too.
        if (arg.starts_with("-")) fail(kExitError, "unknown option %s\n", arg.c_str());
        // The order is kept because files are told apart by position: the usage line puts an
        // optional configuration first, then input and output.
        options.files.push_back(arg);
    }
}

// Builds the text from kHelp with two paddings, first the entry's text to the comment column, then
// the finished line to the full width.
std::string helpText() {
    std::string out;
    for (const HelpLine& line : kHelp) {
        std::string text;
        if (line.comment) {
            // "DFix:   0" has 9 characters and gets 27 blanks, so its "// " starts right after
            // column 36. A text longer than that would push its own comment to the right.
            appendPadded(text, line.text, kCommentColumn);
            text += "// ";
            text += line.comment;
        } else {
            text = line.text;
        }
        // The line feed comes after the padding and is not part of the 116 characters.
        appendPadded(out, text, kHelpWidth);
        out += '\n';
    }
    return out;
}

}  // namespace addmodheader
