// The test plot plug-in: records every message it gets (in memory, and as lines in the file named
// by KOLV_TEST_PLOT_PLUGIN_LOG when set) and calls host services as its switches ask. Tests reach
// the record and the switches through the two extra exports below.
//
// KOLV_TEST_PLOT_PLUGIN_INFO bends its info record (see APPGetPluginInfo).
//
// Instance data: {marker, count, text}. Message 16 makes it; 14 reads "count" and "text" from the
// settings; 15 writes them back; 3 builds a page (edit 1, check box 2, list 3), 4 fills it, 6
// reads the edit back into count.
#define KOLV_PLOT_PLUGIN_EXPORTS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kolv/plot_plugin.h"

using kolv::APPCallBlock;
using kolv::Handle;

namespace {

// Lives in the memory the host keeps for each instance, sized to sizeof(Data) when the instance is
// created. No constructor or destructor runs there, so keep the members plain data. Use a pointer
// to it only between lock and unlock.
struct Data {
    std::int32_t marker;
    std::int32_t count;
    char text[32];
};

// One record for the whole process: messages of all instances land here in order of arrival, each
// line ending in a newline, until TestPlotPluginLog clears it.
std::string gLog;
// on() looks only at whether a name is present, so "draw" set to "0" still counts as on; only the
// "answer." entries have their value read.
std::map<std::string, std::string> gSwitches;

kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "Kolvane tests", "Test Plot Recorder", "Records the messages it gets",
                             kolv::APP_INFO_WORD};

bool on(const char* name) { return gSwitches.count(name) != 0; }

// The file is opened for appending and closed again for each line, so earlier lines stay and each
// line is handed over before the message is handled. If the file can't be opened, the line is
// still kept in memory.
void record(const std::string& line) {
    gLog += line;
    gLog += '\n';
    if (const char* path = std::getenv("KOLV_TEST_PLOT_PLUGIN_LOG")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

// On null the callers answer 100 and don't call unlock; after any other result they must call it
// once on every way out.
Data* lock(APPCallBlock* b) {
    Handle memory = 0;
    if (b->services.getMemHandle(b->instance, &memory) != 0) return nullptr;
    void* data = nullptr;
    if (b->services.lockMemHandle(memory, &data) != 0 || data == nullptr) return nullptr;
    return static_cast<Data*>(data);
}

// Asks for the handle again, so callers need to carry only the call block between lock and unlock.
void unlock(APPCallBlock* b) {
    Handle memory = 0;
    if (b->services.getMemHandle(b->instance, &memory) == 0) b->services.releaseMemHandle(memory);
}

// With "answer.15" set to "7", message 15 returns 7 instead of the fallback. Text that isn't a
// number gives 0, as atoi does. Only the cases that end in this call can be overridden.
std::int16_t answerFor(std::uint32_t code, std::int16_t fallback) {
    const auto it = gSwitches.find("answer." + std::to_string(code));
    return it != gSwitches.end() ? static_cast<std::int16_t>(std::atoi(it->second.c_str())) : fallback;
}

std::int16_t handle(APPCallBlock* b, std::uint32_t code) {
    const auto& s = b->services;
    switch (code) {
        case kolv::APPMSG_CREATE_INSTANCE: {
            Handle memory = 0;
            if (s.getMemHandle(b->instance, &memory) != 0) return 100;
            // The memory must hold a whole Data before the fields below are written; a failing
            // resize is passed to the host unchanged.
            if (const std::int16_t r = s.resizeMemHandle(memory, sizeof(Data)); r != 0) return r;
            Data* d = lock(b);
            if (d == nullptr) return 100;
            d->marker = 1;
            d->count = 7;
            std::strcpy(d->text, "seven");
            unlock(b);
            return 0;
        }
        case kolv::APPMSG_LOAD_SETTINGS: {
            Data* d = lock(b);
            if (d == nullptr) return 100;
            // Starts at 0 because the service's result isn't checked: if the call stores nothing,
            // the count becomes 0, not the 7 from creation.
            std::int32_t count = 0;
            s.getSettingLong(b->instance, "count", &count);
            d->count = count;
            char* text = nullptr;
            s.getSettingString(b->instance, "text", &text);
            // Cuts the setting to 31 characters plus the terminator, and turns a null text into an
            // empty one.
            std::snprintf(d->text, sizeof d->text, "%s", text != nullptr ? text : "");
            unlock(b);
            record("loaded count=" + std::to_string(count) + " text=" + d->text);
            return 0;
        }
        case kolv::APPMSG_SAVE_SETTINGS: {
            Data* d = lock(b);
            if (d == nullptr) return 100;
            s.putSettingLong(b->instance, "count", d->count);
            s.putSettingString(b->instance, "text", d->text);
            unlock(b);
            // The override applies after both settings are written, so a test can force an error
            // answer and still find the values stored.
            return answerFor(code, 0);
        }
        case kolv::APPMSG_BUILD_SETTINGS:
            // The ids 1, 2 and 3 tie the messages together: filling and reading back use id 1 for
            // the count, and the list items below go to id 3.
            s.createControl(b->instance, kolv::APP_CONTROL_EDIT, 1, 10, 10, 80, 20, "");
            s.createControl(b->instance, kolv::APP_CONTROL_CHECK_BOX, 2, 10, 40, 80, 20, "Dots");
            s.createControl(b->instance, kolv::APP_CONTROL_POPUP_LIST, 3, 10, 70, 80, 20, "");
            s.addListItem(b->instance, 3, 0, "linear");
            s.addListItem(b->instance, 3, 1, "logarithmic");
            return answerFor(code, 0);
        case kolv::APPMSG_FILL_SETTINGS: {
            Data* d = lock(b);
            if (d == nullptr) return 100;
            s.setControlValue(b->instance, 1, d->count);
            unlock(b);
            return 0;
        }
        case kolv::APPMSG_SETTINGS_OK: {
            Data* d = lock(b);
            if (d == nullptr) return 100;
            // The service writes straight into the instance's memory, so the lock must still be
            // held. The settings themselves change only when message 15 arrives.
            s.getControlValue(b->instance, 1, &d->count);
            unlock(b);
            return 0;
        }
        case kolv::APPMSG_SETTINGS_CONTROL: {
            std::uint16_t id = 0;
            s.getEventControl(b->instance, &id);
            record("control " + std::to_string(id));
            return 0;
        }
        case kolv::APPMSG_PLOT_SETUP:
            // The switch decides only whether the services are called; the answer still comes from
            // "answer.<code>", so the two can be combined.
            if (on("setup")) {
                s.setPlotRange(b->display, 0, -10, 100, 10, 0);
                s.setPlotStyle(b->display, kolv::PLOT_SYMBOL_X, kolv::PLOT_LINE_SOLID);
                s.setPlotFlags(b->display, kolv::PLOT_X_LABELS);
                s.setPlotPointCount(b->display, 50);
            }
            return answerFor(code, 0);
        case kolv::APPMSG_REDRAW:
            // When drawing is switched on the answer is 0 and any "answer.<code>" entry is
            // ignored; otherwise the message counts as not handled by default.
            if (on("draw")) {
                s.drawPlotFrame(b->display, b->context);
                kolv::PlotPoint points[3] = {{10, 0, kolv::PLOT_SYMBOL_X, 0, kolv::PLOT_COLOR_DEFAULT},
                                             {50, 5, kolv::PLOT_SYMBOL_X, 0, 0x00FF0000},
                                             {90, -5, kolv::PLOT_SYMBOL_X, 0, kolv::PLOT_COLOR_DEFAULT}};
                s.drawPoints(b->display, b->context, 3, points, kolv::PLOT_LINE_SOLID);
                // Uses the coordinates of the middle point above, so the label belongs to that
                // point.
                s.drawTextAtPoint(b->display, b->context, kolv::PLOT_COLOR_DEFAULT, 50, 5, "peak");
                return 0;
            }
            return answerFor(code, kolv::APP_NOT_HANDLED);
        case kolv::APPMSG_POINT_ADDED:
        case kolv::APPMSG_VALUE_ARRIVED: return answerFor(code, kolv::APP_NOT_HANDLED);
        default: return answerFor(code, 0);
    }
}

}  // namespace

std::int16_t APPMain(APPCallBlock* block) {
    if (block == nullptr) return 100;
    std::uint32_t code = 0;
    if (const std::int16_t r = block->services.getRequest(block, &code); r != 0) return r;
    // Recorded before handling, so messages answered with an error appear too. Code 16 with only
    // an instance set gives "16 instance".
    record(std::to_string(code) + (block->display != 0 ? " display" : "") + (block->instance != 0 ? " instance" : "") +
           (block->context != 0 ? " context" : ""));
    return handle(block, code);
}

// KOLV_TEST_PLOT_PLUGIN_INFO bends the answer for the host's checks: "null-name" gives a record
// without a name, "oversize" claims a record far larger than it is.
std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    if (info == nullptr || size == nullptr) return 100;
    // Static, because the host reads the record through the returned pointer after this function
    // has ended.
    static kolv::APPPluginInfo nameless = {kolv::APP_INFO_WORD, "Kolvane tests", nullptr, "no name",
                                           kolv::APP_INFO_WORD};
    const char* bend = std::getenv("KOLV_TEST_PLOT_PLUGIN_INFO");
    const std::string how = bend != nullptr ? bend : "";
    *info = how == "null-name" ? &nameless : &gInfo;
    *size = how == "oversize" ? 4096 : kolv::APP_PLUGIN_INFO_SIZE;
    return 0;
}

// The record so far, one line per message; cleared when clear is non-zero.
KOLV_EXPORT const char* TestPlotPluginLog(int clear) {
    // The returned pointer refers to this copy, so clearing the record doesn't disturb it; it
    // holds until the next call, which overwrites the text.
    static std::string copy;
    copy = gLog;
    if (clear != 0) gLog.clear();
    return copy.c_str();
}

// Sets a switch ("setup", "draw", "answer.<code>"); a null value removes it, a null name all.
KOLV_EXPORT void TestPlotPluginSwitch(const char* name, const char* value) {
    if (name == nullptr) {
        gSwitches.clear();
        return;
    }
    if (value == nullptr) gSwitches.erase(name);
    else
        gSwitches[name] = value;
}
