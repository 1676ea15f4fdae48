// Parsing of wokt32lnk's command line.
#include "tools/wokt32lnk/arguments.h"

#include "platform/ground/no_case.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/text_util.h"

namespace wokt32lnk {
namespace {

// The empty case has to be false so that "-s-", which has no digits after its sign, is rejected.
bool allDecimal(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The state that the options change while the arguments are handled.
struct ArgumentState {
    Arguments result;
    // Works as a template: options write into it, and each input file name pushes a copy, so an
    // option affects only the inputs that follow it.
    InputSpec current;
    bool speedGiven = false;
    bool folderGiven = false;
};

void handleSpeed(ArgumentState& st, const std::string& arg) {
    if (st.speedGiven) throw LinkError("option -sX specified more than once");
    const std::string_view x = std::string_view(arg).substr(2);
    if (x.empty()) throw LinkError("option -sX requires speed X");
    const bool negative = x[0] == '-';
    const std::string_view digits = negative ? x.substr(1) : x;
    if (!allDecimal(digits)) throw LinkError("cannot extract speed X from " + arg);
    // Anything but 0 to 3 is out of range, negative numbers and huge ones included.
    const std::size_t first = digits.find_first_not_of('0');
    // Leading zeros are dropped so that the length alone shows the size: "003" becomes "3", and
    // "000" becomes "0".
    const std::string_view significant = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    // Two or more significant digits mean at least 10, so 4 stands in for any such value and fails
    // the range check without a conversion that could overflow. "-s12" gives 4 and is refused;
    // "-s-0" gives 0 and passes.
    const int value = significant.size() == 1 ? significant[0] - '0' : 4;
    if (value > 3 || (negative && value != 0)) throw LinkError("option -sX: X must be in the range 0..3");
    st.current.speed = static_cast<std::uint16_t>(value);
    st.speedGiven = true;
}

void handleDestination(ArgumentState& st, const std::string& arg) {
    // Exactly one character may follow "-d", so "-d01" is refused here. The later tests split the
    // rest: a non-digit cannot be extracted, and 3 to 9 are invalid destinations.
    if (arg.size() != 3) throw LinkError("option -dX requires destination X");
    const char x = arg[2];
    if (x < '0' || x > '9') throw LinkError("cannot extract destination X from " + arg);
    if (x > '2') throw LinkError("invalid destination: " + arg);
    st.current.destination = x - '0';
}

void handleMaxBytes(ArgumentState& st, const std::string& arg) {
    const std::string_view x = std::string_view(arg).substr(2);
    if (x.empty()) throw LinkError("option -cX requires max. number of bytes X");
    std::uint64_t value = 0;
    bool overflow = false;
    // The count returned by parseHexPrefix must equal the whole length, which refuses trailing
    // characters. The UINT32_MAX test keeps the narrowing below from losing bits.
    if (parseHexPrefix(x, value, overflow) != x.size() || overflow || value > UINT32_MAX)
        throw LinkError("cannot extract max. number of bytes X from " + arg);
    st.current.maxBytes = static_cast<std::uint32_t>(value);
}

void handleFolder(ArgumentState& st, const std::string& arg) {
    if (st.folderGiven) throw LinkError("option -o<dir> specified more than once");
    std::string dir = arg.substr(2);
    if (dir.empty()) throw LinkError("option -o<dir> requires output directory <dir>");
    // The separator is added here because parseArguments simply joins folder and file name:
    // "-oout" is stored as "out/". The empty check above must precede this call of back().
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    st.result.outputFolder = dir;
    st.folderGiven = true;
}

void handleOption(ArgumentState& st, const std::string& arg, std::ostream& warn) {
    if (arg.size() > 2) {
        // The two-letter switches are matched before the single letters, otherwise "-cn" would
        // reach handleMaxBytes and fail as a number. No valid "-cX" is lost, because 'n' is not a
        // hexadecimal digit.
        const std::string two = ground::toLowerAscii(std::string_view(arg).substr(1, 2));
        if (two == "cn" || two == "nc") {
            st.current.comments = two == "cn";
            return;
        }
        if (two == "ne" || two == "en") {
            // The flag is inverted relative to the comments switch: "-ne" sets it and "-en" clears
            // it.
            st.current.scramblingOff = two == "ne";
            return;
        }
    }
    // Only the option letter is lowered; the handlers get the argument unchanged, so a folder name
    // keeps its case.
    switch (arg.size() > 1 ? ground::lowerAscii(arg[1]) : '\0') {
        case 'o': handleFolder(st, arg); return;
        case 's': handleSpeed(st, arg); return;
        case 'd': handleDestination(st, arg); return;
        case 'c': handleMaxBytes(st, arg); return;
        default: warn << "unknown option: " << arg << " (skipped)\n";
    }
}

}  // namespace

// The first argument without a dash names the output, and later ones are inputs. Options must
// follow the output name; those after the last input no longer reach any input, though "-o" still
// takes effect.
Arguments parseArguments(const std::vector<std::string>& args, std::ostream& warn) {
    ArgumentState st;
    bool haveOutput = false;
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '-') {
            // A lone "-" is ignored, even ahead of the output name, because this test precedes the
            // haveOutput check.
            if (arg.size() == 1) continue;
            if (!haveOutput) throw LinkError("no output file given");
            handleOption(st, arg, warn);
            continue;
        }
        if (!haveOutput) {
            st.result.outputName = arg;
            haveOutput = true;
            continue;
        }
        st.current.name = arg;
        st.result.inputs.push_back(st.current);
        st.current.name.clear();
        // Destination applies to one input only, while speed, byte limit and the two switches
        // carry over. With "out -s2 -d1 a b", a gets speed 2 and destination 1, b gets speed 2 and
        // destination 0.
        st.current.destination = 0;
    }
    if (st.result.outputName.empty() || st.result.inputs.empty())
        throw LinkError("no output file and/or input files given");
    // Joining waits until the loop is done, since "-o" can only come after the output name.
    st.result.outputName = st.result.outputFolder + st.result.outputName;
    return st.result;
}

std::string usageText(std::string_view argv0) {
    std::string_view name = argv0;
    // The directory must go before the extension is cut: in "../bin/lnk" the last dot belongs to
    // the path, and cutting there first would leave only ".".
    if (const std::size_t sep = name.find_last_of("\\/"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string text = "\nusage:\n\n";
    text += name;
    text +=
        " out_file [-cn|-nc] [-en|-ne] [-o<dir>] [-sX] [-dX] [-cX] in_file ...\n\n"
        "-cn\toutput comments (default) (holds until next specification)\n"
        "-nc\tno comments (compact output file format)\n\n"
        "-en\tencryption (default) (holds until next specification)\n"
        "-ne\tno encryption (plain opcode)\n\n"
        "-o<dir>\tdirectory for output files (default: current directory)\n\n"
        "-sX\tdownload speed (X=0..3; default: 0)\n\n"
        "-dX\tdestination\n\t0 = ";
    // The indexes 0 to 2 match the digits that handleDestination accepts, so a new destination
    // needs a change in both places.
    text += kDestinationNames[0];
    text += " (default)\n\t1 = ";
    text += kDestinationNames[1];
    text += "\n\t2 = ";
    text += kDestinationNames[2];
    text +=
        "\n\n-cX\twrite max. X [hex] bytes (holds until next specification)\n"
        "\t0 = write everything\n\n";
    return text;
}

}  // namespace wokt32lnk
