// The order of work of one wokt32lnk run and its console output.
#include "tools/wokt32lnk/run.h"

#include "tools/wokt32lnk/arguments.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/parser.h"
#include "tools/wokt32lnk/secrets.h"
#include "tools/wokt32lnk/writer.h"

#include <cstdio>
#include <iomanip>

namespace wokt32lnk {
namespace {

// Drives a run from the command line to the closed output. runLinker() prints the banner, handles
// a bare call with the usage text and turns exceptions into messages and exit codes. link() does
// the work: it parses the arguments, loads the secrets, opens one writer shared by all inputs, and
// sends each input through the parser its name selects. One table row is printed per input, in
// command-line order, and the first error ends the run.
constexpr const char* kBanner = "VESK-TEVO-WOKT32_LNK-1.0.0 (release b1424 2012/07/12 10:22:52)";
constexpr const char* kLegalNotice = "(c) Tarvelin. All rights reserved.";
constexpr std::size_t kNameWidth = 47;

const std::string kRule(64, '-');

// The name shown in the table: without its folder, cut to the column.
std::string tableName(const std::string& name) {
    std::string shown = name;
    // Both kinds of separator are handled one after the other, so "a\b/c.i2c" is shown as "c.i2c".
    if (const std::size_t sep = shown.rfind('\\'); sep != std::string::npos) shown.erase(0, sep + 1);
    if (const std::size_t sep = shown.rfind('/'); sep != std::string::npos) shown.erase(0, sep + 1);
    return shown.substr(0, kNameWidth);
}

std::string_view destinationName(int destination) {
    // Anything outside 0 to 2 selects the last entry, so the index stays within the array.
    return kDestinationNames[destination >= 0 && destination < 3 ? destination : 3];
}

// Writes one I2C script as one block; returns its data bytes.
std::uint32_t writeScript(const InputSpec& spec, Writer& writer) {
    ParserI2C parser(spec.name, spec.maxBytes);
    // The header needs the total size before any data is written, which works because the parser
    // has read the whole script by now.
    writer.writeHeader(spec.name, spec.destination, parser.totalBytes(), spec.speed);
    writer.listingLine("// data: file=" + spec.name);
    std::string comment;
    while (!parser.atEndOfData()) {
        const std::string data = parser.nextLine(comment);
        writer.writeLine(comment, data, static_cast<std::uint16_t>((data.size() + 1) / 3));
    }
    writer.listingLine("");
    return parser.totalBytes();
}

int link(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    // Skipping the program name relies on runLinker() having checked that argv has at least three
    // entries.
    const Arguments args = parseArguments(std::vector<std::string>(argv.begin() + 1, argv.end()), err);
    // Needed even if no input is scrambled, as the writer takes the pass phrase. Declared before
    // the writer, so it is destroyed after it.
    const Secrets secrets = Secrets::load();
    Writer writer(args.outputName, secrets.passPhrase());

    out << "Creating files " << writer.baseName() << writer.extensionList() << "\n\n";
    out << std::right << std::setw(54) << "dest" << std::setw(10) << "# data w" << '\n' << kRule << '\n';
    for (const InputSpec& spec : args.inputs) {
        // The flush shows the file name before the work on it starts, so a failure message follows
        // the row it belongs to.
        out << std::left << std::setw(kNameWidth) << tableName(spec.name) << "  " << std::right << std::setw(5)
            << destinationName(spec.destination) << "  " << std::flush;
        writer.setComments(spec.comments);
        std::uint32_t count = 0;
        // The text may appear anywhere in the name and this test comes first, so "a.sveri64.i2c"
        // is read as an object image.
        if (spec.name.find(".sveri64") != std::string::npos) {
            ParserSveri64 parser(spec, secrets);
            count = writeOutputForParserObjects(parser, spec, writer);
        } else if (spec.name.find(".i2c") != std::string::npos) {
            count = writeScript(spec, writer);
        } else {
            throw LinkError("woktlink: unknown extension in file " + spec.name);
        }
        // "0x", at most eight digits and the terminating zero need 11 characters.
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "0x%06x", count);
        out << bytes << '\n';
    }
    out << kRule << "\n\n";
    // Reached only when every input succeeded; an exception leaves link() before this call.
    writer.close();
    return 0;
}

}  // namespace

int runLinker(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    out << '\n' << kBanner << '\n' << kLegalNotice << "\n\n";
    // The program name and a single argument are still too few, and give the usage text.
    if (argv.size() < 3) {
        out << usageText(argv.empty() ? std::string_view("wokt32lnk") : std::string_view(argv[0]));
        out.flush();
        return -1;
    }
    try {
        return link(argv, out, err);
    } catch (const std::exception& e) {
        // Flushed first so that the table printed so far appears ahead of the error when both
        // streams share a console.
        out.flush();
        err << "\n\n" << e.what() << '\n';
        return -1;
    } catch (...) {
        out.flush();
        err << "\nunknown exception caught!\n";
        return -2;
    }
}

}  // namespace wokt32lnk
