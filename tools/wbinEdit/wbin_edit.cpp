// wbinEdit: the command line, the module listing and the copying of byte ranges that removes,
// replaces and appends module records.
#include "tools/wbinEdit/wbin_edit.h"

#include "tools/image/output_file.h"
#include "tools/image/record_walk.h"

#include "platform/ground/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace wbinedit {
namespace {

using kolv::image::fileSize;
using kolv::image::fullModuleName;
using kolv::image::printWalkError;
using kolv::image::RecordInfo;
using kolv::image::RecordKind;
using kolv::image::Walk;
using kolv::image::walkRecords;

// Edits a file of consecutive records without decoding their contents: the records are walked for
// their positions and sizes, and the result is put together from byte ranges of the input and the
// replacement. runWbinEdit parses the arguments into EditOptions and then runs the listing, the
// removal and the replacement, as requested. Both editing actions keep one order: check the output
// name, open and walk the inputs, choose the record, open the Output, copy, commit. Because the
// output is opened late, a damaged input is refused before the output is touched. Messages go to
// standard output, and failures come back as false.
constexpr const char* kBanner = "wbinEdit - 2.0.0.1996";
constexpr const char* kLegalNotice = "(c) Tarvelin. All rights reserved.";
constexpr const char* kUsage =
    "wbinEdit [-r ModuleID] [-x FileName] [-a] [-i] [-h] [-verbose] [-version] [-o outputFile] "
    "wbinFile\n"
    "-r ModuleID         remove module with <ModuleID> from wbin file\n"
    "-x ModuleWbin       exchange original Module with ModuleWbin (module ID and Name is taken "
    "from <ModuleWbin>\n"
    "-xnn ModuleWbin     same as -x, but module name is ignored, only check module ID\n"
    "-a                  append, -x ModuleWbin file will be appended, even if Module not in "
    "original file\n"
    "-i                  dump info of wbinFile\n"
    "-h                  print this help file\n"
    "-version            output tool version\n"
    "-verbose            verbose, output additional messages\n"
    "-o outputFile       wbin output file\n"
    "wbinFile            wbin input file\n";
constexpr std::size_t kCopyChunk = 10000;
// Keeps bits 0 to 28 of the build word. Bits 30 and 31 are flags that the listing shows as L and
// M, so they must not leak into the printed number.
constexpr std::uint32_t kBuildMask = 0x1FFFFFFF;

// unique_ptr does not call its deleter for a null pointer, so a File from a failed open can go out
// of scope without reaching fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is read, and its open never waits: a folder, a device or a pipe is refused.
File openForReading(const std::string& name) { return File(ground::openRegularStream(name.c_str(), "rb")); }

// "Cannot open <name>", and the reason when it is more than the file's absence.
void cannotOpen(const std::string& name) {
    // The value is saved first because printf may change errno. For the same reason callers must
    // come here straight after the failed open, with no other call in between.
    const int error = errno;
    if (error == ENOENT) std::printf("Cannot open %s\n", name.c_str());
    else
        std::printf("Cannot open %s\n%s: %s\n", name.c_str(), name.c_str(), ground::fileProblemText(error).c_str());
}

void printBanner() { std::printf("%s\n%s\n", kBanner, kLegalNotice); }

// True when both names lead to one existing file.
bool sameFile(const std::string& a, const std::string& b) {
    // stat follows symbolic links, so device and inode also match for a link or for another
    // spelling such as ./new.wbin. If either name cannot be examined the answer is false: an
    // output that does not exist yet is no clash, and a missing input is reported later, when it
    // is opened.
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The version as major.minor.build for the verbose messages.
struct Version {
    std::uint32_t major, minor, build;
};
// Version 0x00020001 with build 0x80000009 gives 2.1.9: the upper and lower 16 bits of the
// version, then the build without its top three bits.
Version versionOf(const RecordInfo& info) {
    return {info.version >> 16, info.version & 0xFFFF, info.build & kBuildMask};
}

// An output file built from byte ranges of other files; it gets its name only when complete.
class Output {
public:
    // Prints "Cannot open" and returns false when the file cannot be created.
    bool open(const std::string& name) {
        if (const int error = file_.open(name); error != 0) {
            std::printf("Cannot open %s\n%s: %s\n", name.c_str(), name.c_str(),
                        kolv::image::outputErrorText(error).c_str());
            return false;
        }
        return true;
    }

    // Copies count bytes of source from first, in chunks of at most 10000 bytes.
    bool copy(std::FILE* source, std::uint64_t first, std::uint64_t count) {
        // The seek is needed on each call, because the record walk and earlier copies have left
        // the stream at some other position.
        if (fseeko(source, static_cast<off_t>(first), SEEK_SET) != 0) return failed(errno);
        std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
        while (count > 0) {
            // A count of 25000 is asked for as 10000, 10000 and 5000, so the request never reaches
            // past the range. A count of 0 skips the loop and succeeds, which happens when the
            // chosen record is the first or the last.
            const std::size_t want = count < kCopyChunk ? static_cast<std::size_t>(count) : kCopyChunk;
            const std::size_t got = std::fread(buffer.get(), 1, want, source);
            // A short read is fine, since the count drops by what really arrived. No bytes at all
            // means either a read error or a source that ended before the range did; error 0
            // stands for the latter in failed().
            if (got == 0) return failed(std::ferror(source) ? EIO : 0);
            if (const int error = file_.write(buffer.get(), got); error != 0) return failed(error);
            count -= got;
        }
        return true;
    }

    // Measures the source at the time of the call and copies from offset 0, wherever the stream
    // stands.
    bool copyAll(std::FILE* source) { return copy(source, 0, fileSize(source)); }

    // Has to be the last step after all copies succeeded; until then the output does not carry its
    // final name.
    bool commit() {
        if (const int error = file_.commit(); error != 0) return failed(error);
        return true;
    }

private:
    // Returns false so that a caller can report, discard and leave in one statement. After it the
    // Output is given up, and the actions stop at the first false instead of copying more or
    // committing.
    bool failed(int error) {
        std::printf("Cannot write %s: %s\n", file_.path().c_str(),
                    error ? kolv::image::outputErrorText(error).c_str() : "the source file ended early");
        file_.discard();
        return false;
    }

    kolv::image::OutputFile file_;
};

// The output's name, checked against the files the action reads; false after a message.
bool checkOutput(const EditOptions& options, std::initializer_list<const std::string*> inputs) {
    // Both actions call this before they open anything, so a forgotten -o is reported even when
    // the input is missing as well.
    if (options.output.empty()) {
        std::printf("Output file not specified!\n");
        return false;
    }
    // The inputs are still being read while the output is written, so none of them may be the same
    // file as the output.
    for (const std::string* input : inputs) {
        if (sameFile(*input, options.output)) {
            std::printf("Output file %s is also an input file\n", options.output.c_str());
            return false;
        }
    }
    return true;
}

// The walked records of an open file; nothing after printing why it is not whole records.
std::optional<Walk> checkedWalk(std::FILE* file, const std::string& name) {
    // Errors are printed here with the file's name, so callers that get nothing back just return
    // false without a message of their own.
    Walk walk = walkRecords(file);
    if (walk.error) {
        printWalkError(*walk.error, name);
        return std::nullopt;
    }
    return walk;
}

// Opens name into file and walks its records; nothing after printing why it cannot be used.
std::optional<Walk> openAndWalk(const std::string& name, File& file) {
    // The stream is handed to the caller through the reference, because the ranges are copied from
    // it after the walk.
    file = openForReading(name);
    if (!file) {
        cannotOpen(name);
        return std::nullopt;
    }
    return checkedWalk(file.get(), name);
}

void printModule(const RecordInfo& info) {
    const std::uint32_t v = info.version;
    const std::uint32_t b = info.build;
    // This ID uses another version layout: four bytes instead of two halves, with the last one
    // padded to two digits, and the build word is ignored. Version 0x01020304 prints as 1.2.3.04.
    // The two blanks take the place of the L and M columns.
    if (info.moduleId() == 0x3FFF) {
        char last[8];
        // The longest result is .255, five bytes with the terminator, so the buffer is large
        // enough.
        std::snprintf(last, sizeof last, ".%02u", v & 0xFF);
        std::printf("  Module ID=0x%4.4x Version=%u.%u.%u%s%s %s\n", info.moduleId(), v >> 24, (v >> 16) & 0xFF,
                    (v >> 8) & 0xFF, last, "  ", info.name);
        return;
    }
    // Version 0x00010002 with build 0xC0000003 prints as 1.2.3LM. A flag that is not set prints as
    // a blank, which keeps the two columns in place.
    std::printf("  Module ID=0x%4.4x Version=%u.%u.%u%s%s %s\n", info.moduleId(), v >> 16, v & 0xFFFF, b & kBuildMask,
                (b & (1u << 30)) ? "L" : " ", (b & (1u << 31)) ? "M" : " ", info.name);
}

// Parses the value of -r: a decimal module ID of 16 bits.
std::optional<std::uint16_t> parseModuleId(const std::string& text) {
    // The digit check turns away 0x42, signs and blanks, some of which stoul would accept or stop
    // at quietly. At most five characters also means that stoul cannot overflow or throw: 00066
    // passes as 66, while 000066 is refused for its length.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    // Five digits reach up to 99999, so the 16-bit limit needs its own test; without it 65536
    // would be cut to ID 0 by the cast.
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Handles the arguments; false after a command-line error message.
bool parseArguments(const std::vector<std::string>& args, EditOptions& options, bool& replace) {
    // An option with a value moves i on by one, so the value is not looked at as an argument
    // itself, even if it begins with a dash.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "-h") {
            // Printing the help does not end the parsing: later arguments still count, and a
            // requested action still runs after it.
            printBanner();
            std::printf("%s", kUsage);
        } else if (arg == "-r") {
            if (!hasValue) {
                std::printf("Error in Command Line: -r must be followed by <ModuleId>\n");
                return false;
            }
            // The listing shows IDs in hexadecimal; a value given so is told what -r takes.
            const std::optional<std::uint16_t> id = parseModuleId(args[++i]);
            if (!id) {
                std::printf("Error in Command Line: -r takes <ModuleId> as a decimal number from 0 to 65535, not %s\n",
                            args[i].c_str());
                return false;
            }
            options.removeId = id;
        } else if (arg == "-x" || arg == "-xnn") {
            if (!hasValue) {
                std::printf("Error in Command Line: %s must be followed by <ModuleWbin>\n", arg.c_str());
                return false;
            }
            options.replacement = args[++i];
            // The two spellings differ in this flag alone. If both are given, the last one decides
            // the file and the way of matching.
            options.compareNames = arg == "-x";
            replace = true;
        } else if (arg == "-a") {
            options.appendIfAbsent = true;
        } else if (arg == "-i") {
            options.list = true;
        } else if (arg == "-o") {
            if (!hasValue) {
                std::printf("Error in Command Line: -o must be followed by <Outputfile>\n");
                return false;
            }
            options.output = args[++i];
        } else if (arg == "-version") {
            printBanner();
        } else if (arg == "-verbose") {
            options.verbose = true;
        } else {
            // Whatever matches no option is taken as the input name, at any position; with
            // several, the last one stays.
            options.input = arg;
        }
    }
    return true;
}

}  // namespace

// The name is printed before the open, so it heads the output even when the file turns out to be
// missing.
bool listModules(const EditOptions& options) {
    std::printf("%s\n", options.input.c_str());
    const File file = openForReading(options.input);
    if (!file) {
        cannotOpen(options.input);
        return false;
    }
    // The walk is used directly rather than through checkedWalk, because a damaged file should
    // still show the modules found before the damage. The error follows them, and the result is
    // then false.
    const Walk walk = walkRecords(file.get());
    for (const RecordInfo& info : walk.records)
        if (info.kind == RecordKind::Module) printModule(info);
    if (walk.error) printWalkError(*walk.error, options.input);
    std::printf("\n");
    return !walk.error;
}

bool removeModule(const EditOptions& options) {
    if (!checkOutput(options, {&options.input})) return false;
    File input;
    // The whole file must walk cleanly, even if the wanted module stands before the damage, since
    // the bytes behind it are copied as well.
    const std::optional<Walk> walk = openAndWalk(options.input, input);
    if (!walk) return false;
    const std::uint16_t id = *options.removeId;
    // Points into the records held by walk, which therefore has to outlive the copying below. The
    // search stops at the first match, so a later module with the same ID stays.
    const RecordInfo* found = nullptr;
    for (const RecordInfo& info : walk->records) {
        if (info.kind == RecordKind::Module && info.moduleId() == id) {
            found = &info;
            break;
        }
    }

    Output output;
    if (!output.open(options.output)) return false;
    // An absent ID counts as success and still produces the output, as an unchanged copy.
    if (!found) {
        if (options.verbose) std::printf("Module ID 0x%4.4x not found\n", id);
        return output.copyAll(input.get()) && output.commit();
    }
    const std::uint64_t p = found->position;
    const std::uint64_t after = p + found->recordBytes();
    if (options.verbose) {
        std::printf("Module ID 0x%4.4x found at file position 0x%" PRIx64 "\n", id, p);
        std::printf("Remove Module ID 0x%4.4x\n", id);
    }
    // Keeps the bytes before p and those from the record's end to the end of the file. For beta in
    // the tests p is 0x38 and after is 0x6c. The walk has already refused records that run past
    // the end, so the unsigned subtraction cannot wrap. The && chain commits only if both copies
    // succeeded.
    return output.copy(input.get(), 0, p) && output.copy(input.get(), after, fileSize(input.get()) - after) &&
           output.commit();
}

bool replaceModule(const EditOptions& options) {
    if (!checkOutput(options, {&options.input, &options.replacement})) return false;
    const File replacement = openForReading(options.replacement);
    if (!replacement) {
        cannotOpen(options.replacement);
        return false;
    }
    RecordInfo module;
    // Looks at the first record alone, whose ID, name and version stand for the whole replacement.
    // It runs before the full walk, so a file that begins with an image block or a bad header gets
    // this message and not a walk error.
    if (!kolv::image::readRecordHeader(replacement.get(), module) || module.kind != RecordKind::Module) {
        std::printf("Replacement File <%s> not a valid wbin Module!\n", options.replacement.c_str());
        return false;
    }
    // The whole replacement goes into the output, so all of it must be whole records.
    if (!checkedWalk(replacement.get(), options.replacement)) return false;
    File input;
    const std::optional<Walk> walk = openAndWalk(options.input, input);
    if (!walk) return false;

    // The name is fetched from the file because module.name may be cut. With -xnn the string stays
    // empty and is not compared.
    const std::string moduleName = options.compareNames ? fullModuleName(replacement.get(), module) : std::string();
    const RecordInfo* found = nullptr;
    for (const RecordInfo& info : walk->records) {
        // The cheap tests on kind and ID come first, so the input is read again only for modules
        // whose ID already matches.
        if (info.kind != RecordKind::Module || info.moduleId() != module.moduleId()) continue;
        if (options.compareNames && fullModuleName(input.get(), info) != moduleName) continue;
        found = &info;
        break;
    }

    Output output;
    if (!output.open(options.output)) return false;
    const Version to = versionOf(module);
    // No match is a success too: the output is the input, plus the replacement at its end if -a
    // was given. When a match exists -a has no effect, as the record is replaced in place.
    if (!found) {
        if (!output.copyAll(input.get())) return false;
        if (options.appendIfAbsent) {
            if (!output.copyAll(replacement.get())) return false;
            if (options.verbose)
                std::printf("Adding Module Id 0x%4.4x <%s>, Version <%u.%u.%u> at end of file\n", module.moduleId(),
                            module.name, to.major, to.minor, to.build);
        }
        return output.commit();
    }
    const std::uint64_t p = found->position;
    const std::uint64_t after = p + found->recordBytes();
    if (options.verbose)
        std::printf("Module ID 0x%4.4x <%s> found at file position 0x%" PRIx64 "\n", found->moduleId(), found->name, p);
    // The replacement goes in whole, between the bytes before and after the old record, so its
    // size may differ from the old one and further records in it are kept.
    if (!output.copy(input.get(), 0, p) || !output.copyAll(replacement.get()) ||
        !output.copy(input.get(), after, fileSize(input.get()) - after))
        return false;
    // Printed after the copies, so a failed write does not claim a replacement; the commit can
    // still fail after it.
    if (options.verbose) {
        const Version from = versionOf(*found);
        std::printf("Replacing Version <%u.%u.%u> by <%u.%u.%u>\n", from.major, from.minor, from.build, to.major,
                    to.minor, to.build);
    }
    return output.commit();
}

int runWbinEdit(const std::vector<std::string>& args) {
    if (args.empty()) {
        printBanner();
        std::printf("%s", kUsage);
        return 0;
    }
    EditOptions options;
    bool replace = false;
    if (!parseArguments(args, options, replace)) return kExitCommandLine;
    // Stands before the input check, so that -h or -version alone succeeds without a file name.
    if (!options.list && !options.removeId && !replace) return 0;
    if (options.input.empty()) {
        std::printf("No Input File\n");
        return kExitFailed;
    }
    bool ok = true;
    // The call stands to the left of && so that it runs even after an earlier action failed;
    // swapped, a failed listing would skip the removal. One failure is enough to make the exit
    // code kExitFailed.
    if (options.list) ok = listModules(options) && ok;
    if (options.removeId) ok = removeModule(options) && ok;
    if (replace) ok = replaceModule(options) && ok;
    return ok ? 0 : kExitFailed;
}

}  // namespace wbinedit
