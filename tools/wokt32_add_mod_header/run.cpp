// The order of work of one wokt32_add_mod_header run.
#include "tools/wokt32_add_mod_header/run.h"

#include "tools/wokt32_add_mod_header/command_line.h"
#include "tools/wokt32_add_mod_header/module_config.h"
#include "tools/wokt32_add_mod_header/object_dump.h"
#include "tools/wokt32_add_mod_header/record_writer.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

#include "tools/image/output_file.h"
#include "tools/image/record_walk.h"

#include "platform/ground/regular_file.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace addmodheader {

// Carries one run from the command line to the finished file. run picks the file names, reads the
// inputs into memory, opens the output, has makeModuleRecord build the record and commits the file
// last. makeModuleRecord works on the streams and bytes it is handed, so it needs no files; config
// collects values from the command line, the dump and the configuration on its way to buildRecord.
// Errors go through fail, which prints the message and throws ToolExit, and runAddModHeader turns
// that into the return code.
void fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    // Has to come before the throw, which leaves the function.
    va_end(args);
    throw ToolExit{code};
}

namespace {

struct FileNames {
    std::string config;  // empty without a configuration file
    std::string input;
    std::string output;
};

FileNames fileNames(const Options& options) {
    const auto& files = options.files;
    if (files.size() < 2) fail(kExitError, "not enough filename parameters\n");
    if (files.size() > 3) fail(kExitError, "too many filename parameters\n");
    // Two names are input and output; with no configuration to supply the module ID, it must come
    // from the command line.
    if (files.size() == 2) {
        if (!options.moduleId) fail(kExitError, "either module.cfg or -mid MID must be specified\n");
        return {{}, files[0], files[1]};
    }
    return {files[0], files[1], files[2]};
}

// True when both names lead to one existing file (hard links and other spellings included).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // A name that cannot be examined counts as different: the output may not exist yet, and a
    // missing input is reported when it is read. stat follows symbolic links, so a link to an
    // input matches too.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Inputs are read whole, and only from regular files: a folder, an endless device or a pipe no
// one writes to is refused with its reason before anything is written.
constexpr std::size_t kInputLimit = std::size_t{1} << 30;

// The role in what (cfg, reloc or in) goes into the first line of the message; the second line
// repeats the name with the reason.
std::vector<std::uint8_t> readInput(const char* what, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (const int error = ground::readRegularFile(name.c_str(), kInputLimit, bytes); error != 0)
        fail(kExitError, "couldn't open %s file %s\n%s: %s\n", what, name.c_str(), name.c_str(),
             ground::fileProblemText(error).c_str());
    return bytes;
}

std::istringstream textInput(const char* what, const std::string& name) {
    const std::vector<std::uint8_t> bytes = readInput(what, name);
    return std::istringstream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::printf("%s\n%s\n", kBanner, kLegalNotice);
        std::fputs(helpText().c_str(), stdout);
        return kExitError;
    }
    Options options;
    ModuleConfig config;
    parseCommandLine(args, options, config);
    const FileNames names = fileNames(options);

    // Runs before any file is read or opened for writing. Unused inputs have empty names and are
    // skipped.
    for (const std::string* input :
         std::initializer_list<const std::string*>{&names.config, &options.relocationFile, &names.input})
        if (!input->empty() && sameFile(*input, names.output))
            fail(kExitError, "error: output file %s is also an input file\n", names.output.c_str());

    // The streams and the image live until run returns, because inputs holds only pointers to them
    // and a view of the bytes.
    std::istringstream configFile;
    if (!names.config.empty()) configFile = textInput("cfg", names.config);
    std::istringstream relocationFile;
    if (!options.relocationFile.empty()) relocationFile = textInput("reloc", options.relocationFile);
    const std::vector<std::uint8_t> image = readInput("in", names.input);
    // Written under a temporary name beside the output and renamed only once complete.
    kolv::image::OutputFile output;
    if (const int error = output.open(names.output); error != 0)
        fail(kExitError, "couldn't open out file %s\n%s: %s\n", names.output.c_str(), names.output.c_str(),
             kolv::image::outputErrorText(error).c_str());

    RecordInputs inputs;
    inputs.config = names.config.empty() ? nullptr : &configFile;
    inputs.objectDump = options.relocationFile.empty() ? nullptr : &relocationFile;
    inputs.image = image;
    inputs.configName = names.config;
    inputs.inputName = names.input;
    inputs.outputName = names.output;
    // An error thrown in here skips the commit below, so an existing output file keeps its old
    // content.
    const std::vector<std::uint8_t> record = makeModuleRecord(options, config, inputs);
    if (const int error = output.write(record.data(), record.size()); error != 0)
        fail(kExitError, "couldn't write out file %s: %s\n", names.output.c_str(),
             kolv::image::outputErrorText(error).c_str());
    if (const int error = output.commit(); error != 0)
        fail(kExitError, "couldn't write out file %s: %s\n", names.output.c_str(),
             kolv::image::outputErrorText(error).c_str());
    return 0;
}

}  // namespace

// The record from the opened inputs: the object dump, the configuration, the stubs, the name
// and the checks of the image, in the order the tool takes them.
std::vector<std::uint8_t> makeModuleRecord(const Options& options, ModuleConfig& config, const RecordInputs& inputs) {
    ObjectDump dump;
    if (inputs.objectDump) {
        readObjectDump(*inputs.objectDump, dump);
        // Replaces the command line's version before the configuration is read, and the readers
        // below receive the dump as well.
        if (dump.version) config.version = *dump.version;
        if (dump.build) config.build = *dump.build;
    }

    if (!inputs.config) {
        if (!options.procId) fail(kExitError, "error: processor ID not specified\n");
        config.procId = *options.procId;
        config.moduleId = options.moduleId;
    } else {
        readModuleConfig(*inputs.config, config, options, dump);
        // Reads on from the same stream, and only when the first reader leaves the format at 0.
        if (config.configFormat == 0) readModuleConfigFormat0(*inputs.config, config, options, dump);
    }
    if (!config.moduleId) fail(kExitError, "error: module ID not specified\n");

    Relocations relocations;
    // The move empties the dump's table, so it has to follow the readers that take the dump.
    relocations.entries = std::move(dump.relocations);
    // Needs the segment sizes from the configuration. Without a flash-text segment the relocations
    // stay in the order of the dump.
    if (config.flashTextIndex) addFlashCodeWrappers(relocations, config);

    if (config.moduleName.empty()) {
        const bool format0 = inputs.config && config.configFormat == 0;
        config.moduleName = moduleNameFromFile(format0 ? inputs.configName : inputs.outputName);
    }
    // This check and the next must precede buildRecord, which casts both values to one byte: type
    // 300 would turn into 44.
    if (config.procId < 0 || config.procId > 2)
        fail(kExitError, "error: processor ID not in range 0-2 (%d)\n", static_cast<int>(config.procId));
    if (config.moduleType < 0 || config.moduleType > 255)
        fail(kExitError, "error: module type not in range 0-255 (%d)\n", static_cast<int>(config.moduleType));
    const std::span<const std::uint8_t> image = inputs.image;
    if (image.size() % 4 != 0)
        fail(kExitError, "error: in file %s holds %zu bytes, not a whole number of words\n", inputs.inputName.c_str(),
             image.size());
    kolv::image::MemoryRecordSource records(image);
    // The image goes into the record unchanged, so its own records are walked here first.
    if (const kolv::image::Walk walk = kolv::image::walkRecords(records, image.size()); walk.error)
        fail(kExitError, "error: in file %s is not a wbin image at position 0x%" PRIx64 ": %s\n",
             inputs.inputName.c_str(), walk.error->position, walk.error->detail.c_str());

    return buildRecord(config, options, relocations, image);
}

int runAddModHeader(const std::vector<std::string>& args) {
    int code = 0;
    try {
        // Only ToolExit is turned into a code; other exceptions pass on to the caller.
        code = run(args);
    } catch (const ToolExit& exit) {
        code = exit.code;
    }
    std::fflush(stdout);
    return code;
}

}  // namespace addmodheader
