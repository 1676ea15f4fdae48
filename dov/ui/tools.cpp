// The tool list and its menu items.
#include "dov/ui/tools.h"

#include "dov/base/utilities.h"
#include "dov/ui/gui_utilities.h"
#include "platform/mfc/menu.h"

namespace dov {

namespace {

// File prompts are written "%FILE", the filter, "{" label "}"; text prompts "%{" label "}".
const ToolEntry kBuiltInTools[] = {
    {"Resource Monitor...", "kolv \"%appdir%/tools/resourcemonitor.kolv\"", 0},
    {"TEVO Flash Download...", "kolv \"%appdir%/tools/TEVO_flash_download_USB.kolv\"", 0},
    {"Convert Settings to Download File (.wbin)...",
     "\"%appdir%/tools/wini2wbin.bat\" \"%tmpdir%\" \"%symboldir%\" "
     "%FILEDOV files (*.wini)|*.wini|I2C files (*.i2c)|*.i2c||{Input File} "
     "%FILEDownload files (*.wbin)|*.wbin||{Output File} "
     "%{Module ID (e.g. 0x8000)} %{Module Name (e.g. Equalizer)} %{Version (major.minor, e.g. 1.2)} "
     "%{Build Number (e.g. 0x1234)}",
     0},
    {"Convert Settings to .i2c File...",
     "\"%appdir%/tools/wini2i2c.bat\" \"%tmpdir%\" \"%symboldir%\" "
     "%FILEDOV files (*.wini)|*.wini||{Input File} %FILEI2C files (*.i2c)|*.i2c||{Output File}",
     0},
    {"Combine Download Files...",
     "\"%appdir%/tools/combine_wbin.bat\" \"%tmpdir%\" "
     "%FILEDownload File (*.wbin)|*.wbin||{Inputfile 1} %FILEDownload File (*.wbin)|*.wbin||{Inputfile 2} "
     "%FILEDownload File (*.wbin)|*.wbin||{Inputfile 3} %FILEDownload File (*.wbin) | *.wbin || {Inputfile 4} "
     "%FILEDownload File (*.wbin)|*.wbin||{Inputfile 5} %FILEDownload File (*.wbin)|*.wbin||{Inputfile 6} "
     "%FILEDownload File (*.wbin)|*.wbin||{Output File}",
     0},
    {"Convert WAV to Download File (.wbin)...",
     "\"%appdir%/tools/wav2wbin.bat\" \"%tmpdir%\" \"%symboldir%\" "
     "%FILEWAV files (*.wav)|*.wav||{Input File} %FILEDownload files (*.wbin)|*.wbin||{Output File} "
     "%{Bits per Sample (5..32)} %{Module ID (e.g. 0x8000)} %{Module Name (e.g. VoicePrompt)} "
     "%{Version (major.minor, e.g. 1.2)} %{Build Number (e.g. 0x1234)}} "
     "%FILEDOV files (*.wini)|*.wini||{Pre wini file (Optional)} "
     "%FILEDOV files (*.wini)|*.wini||{Post wini file (Optional)}",
     0},
};

// Works in one pass from left to right, and the quotes it writes are never scanned again. Near the
// end substr returns fewer than five characters, which cannot match, so a cut-off "&quo" is copied
// as it stands.
std::string unquote(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, 5) == "&quot") {
            out += '"';
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Commas have no escape: one between double quotes still splits, so neither a tool's name nor its
// command can contain one.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    const std::string all = unquote(text);
    size_t start = 0;
    // The "<=" lets start equal the size after a trailing comma; substr then gives an empty token,
    // which is skipped, and the loop ends. For "a,,b" the result is "a" and "b".
    while (start <= all.size()) {
        const auto comma = all.find(',', start);
        const std::string token = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!token.empty()) out.push_back(token);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

std::vector<ToolEntry> BuildToolList(std::string_view toolNames, std::string_view toolCommands) {
    // A copy, because BuildToolMenu later writes command ids into the entries while the built-in
    // table is const.
    std::vector<ToolEntry> list(std::begin(kBuiltInTools), std::end(kBuiltInTools));
    const auto names = tokens(toolNames);
    const auto commands = tokens(toolCommands);
    // Pairing goes by position after empty tokens are dropped: names "A,,B" with commands "x,y"
    // give A with x and B with y. A surplus name or command is ignored.
    for (size_t i = 0; i < names.size() && i < commands.size(); ++i) {
        list.push_back({names[i], commands[i], i == 0 ? 1 : 0});
    }
    return list;
}

void BuildToolMenu(mfc::Menu& menu, std::vector<ToolEntry>& tools) {
    int position = 0;
    mfc::Menu* holder = FindMenuByText(&menu, "Tools", position);
    // Returning here leaves the ids at 0 and 1, below kFirstToolCommand, so
    // CToolRunner::RunCommand finds no tool for them.
    if (!holder || !holder->item(static_cast<size_t>(position)).popup) return;
    mfc::Menu& toolsMenu = *holder->item(static_cast<size_t>(position)).popup;
    // Ids follow list order: the six built-in tools get 1044 to 1049, the first project tool 1050.
    int id = kFirstToolCommand;
    for (ToolEntry& tool : tools) {
        // Must be tested before the id is overwritten below. The mark is then gone, so a second
        // call with the same list would append no separator.
        if (tool.id == 1) toolsMenu.appendSeparator();
        toolsMenu.appendItem(tool.name, static_cast<uint32_t>(id));
        tool.id = id++;
    }
}

}  // namespace dov
