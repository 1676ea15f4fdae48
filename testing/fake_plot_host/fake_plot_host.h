// A plot host for tests: it fills an APPCallBlock with all 50 services as Kolvane's plot host
// behaves at the call sites, records every service call, and drives a plug-in loaded from its
// file with the host's message order (instance creation, settings page, plot set-up, the messages
// of each new value, redraw, settings load and save).
//
// What it keeps: memory blocks behind handles (growth of an existing block is not cleared, and a
// resize moves the block), one setting list per instance, the controls of an open settings page
// by kind, one plot state per display (flags, ranges, point count, style, current point and the
// stored points), a table of watch items for findItem and getItemValue, scripted answers for
// browseItem and the arguments of a script request.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kolv/plot_plugin.h"

namespace fakeplot {

using kolv::Handle;
using kolv::PlotPoint;

// One service call: its name and its arguments as text.
struct Call {
    std::string service;
    std::string args;
};

// A control of a settings page, as created.
struct Control {
    std::uint32_t id = 0;
    std::int16_t kind = 0;  // the kind asked for (an unknown kind behaves as a check box)
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    std::string text;
    bool enabled = true;
    std::int32_t value = 0;  // check box and radio state, scroll position, selected entry (-1: none)
    std::vector<std::string> items;
};

// What a drawing service drew.
struct Drawing {
    std::string service;  // drawSegment, drawPoints, drawTextAtPoint, drawSmallTextAtPoint
    std::vector<PlotPoint> points;
    std::int16_t lineStyle = 0;
    std::string text;
};

// A display's plot state.
struct PlotState {
    std::uint32_t flags = 0;
    double xMin = 0.0, yMin = 0.0, xMax = 100.0, yMax = 100.0;
    std::uint16_t yAxisAutoScale = 0;
    std::uint16_t pointCount = 0;  // 0 until set
    bool pointCountSet = false;
    std::uint16_t symbol = 0, lineStyle = 1;
    PlotPoint current{};
    std::vector<PlotPoint> points;  // pointCount + 1
    int index = -1;                 // the slot of the newest value
    bool redrawPending = true;
};

// A plug-in loaded as Kolvane loads one: dlopen with RTLD_NOW | RTLD_LOCAL, each export by its
// plain name, else with a leading "_".
class LoadedPlugin {
public:
    // Null with the reason in *error when the file does not load or lacks an export.
    static std::unique_ptr<LoadedPlugin> open(const std::string& path, std::string* error);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    kolv::APPMainFn main() const { return main_; }
    kolv::APPGetPluginInfoFn getInfo() const { return getInfo_; }
    // The plug-in's name from its info record ("" when the call fails).
    std::string name() const;

private:
    LoadedPlugin(void* handle, kolv::APPMainFn main, kolv::APPGetPluginInfoFn getInfo)
        : handle_(handle), main_(main), getInfo_(getInfo) {}
    void* handle_;
    kolv::APPMainFn main_;
    kolv::APPGetPluginInfoFn getInfo_;
};

// The names of the functions and objects a shared object file defines in its dynamic symbol
// table (what dlsym can find), read from the file itself.
std::vector<std::string> definedDynamicSymbols(const std::string& path);

// A plug-in file built into bin/PlotPlugins/ (KOLV_BIN_DIR from the test environment).
std::string pluginPath(const std::string& fileName);

// The host of one test. Only one exists at a time: the services, plain functions as the plug-in
// receives them, reach the host that lives.
class FakePlotHost {
public:
    FakePlotHost();
    ~FakePlotHost();
    FakePlotHost(const FakePlotHost&) = delete;
    FakePlotHost& operator=(const FakePlotHost&) = delete;

    // A block with every service filled and the header words cleared.
    kolv::APPCallBlock* block() { return &block_; }
    // The services as the host fills them.
    static kolv::APPHostServices services();

    // --- objects
    // A plug-in instance with an 8-byte cleared memory block and an empty setting list.
    Handle addInstance();
    // A watch item with a plot display (no plot state until startPlot or makePlotState).
    Handle addDisplay();
    Handle context() const { return context_; }
    void dropSettingList(Handle instance);
    // Replaces the instance's memory handle (0: none).
    void setMemHandle(Handle instance, Handle memory);
    Handle memHandle(Handle instance) const;
    // The bytes of a memory block; locks still held on it.
    std::vector<std::uint8_t> memory(Handle memory) const;
    template <typename Record>
    Record record(Handle instance) const;
    int openLocks() const;

    // --- settings
    void setSetting(Handle instance, const std::string& key, const std::string& value);
    std::optional<std::string> setting(Handle instance, const std::string& key) const;
    std::vector<std::pair<std::string, std::string>> settings(Handle instance) const;

    // --- settings page
    void openPage(Handle instance);
    void closePage(Handle instance);
    const std::vector<Control>& controls(Handle instance) const;
    Control* control(Handle instance, std::uint32_t id);

    // --- plot
    // A new plot state: flags 0, point count not set, the given ranges.
    void makePlotState(Handle display, double xMin = 0.0, double yMin = 0.0, double xMax = 100.0, double yMax = 100.0);
    PlotState* plot(Handle display);
    // The item's own point count, set by the host after set-up when the plug-in set none.
    void setItemPointCount(std::uint16_t count) { itemPointCount_ = count; }

    // --- watch items
    // An item found by findItem under its script reference, with its current values.
    Handle addItem(const std::string& reference, std::vector<double> values);
    void setItemValues(Handle item, std::vector<double> values);
    // The next answers of browseItem: a reference, or nothing for a cancelled chooser.
    void queueBrowse(std::optional<std::string> reference);
    // Arguments of a script request, from 1 (none: getScriptArgument answers 100 as Kolvane's).
    void setScriptArguments(std::vector<std::string> arguments) { scriptArguments_ = std::move(arguments); }
    const std::string& scriptResult() const { return scriptResult_; }

    // --- messages, as the host sends them
    std::int16_t send(kolv::APPMainFn plugin, std::uint32_t code, Handle display, Handle instance,
                      Handle context = kolv::NULL_HANDLE);
    // Settings page: 3, then 4 when 3 answered 0; the answer of the last.
    std::int16_t showPage(kolv::APPMainFn plugin, Handle display, Handle instance);
    // A control event: the id kept for getEventControl, status cleared, message 5.
    std::int16_t controlEvent(kolv::APPMainFn plugin, Handle display, Handle instance, std::uint32_t id);
    // A new plot state, message 7, then the host's own adjustments.
    std::int16_t startPlot(kolv::APPMainFn plugin, Handle display, Handle instance, double xMin = 0.0,
                           double yMin = 0.0, double xMax = 100.0, double yMax = 100.0);
    // One new value of the item: 11 and 12 when a pass begins, the host's current point, 10, and
    // the point stored at its slot.
    void newValue(kolv::APPMainFn plugin, Handle display, Handle instance, double value);
    // The answers of the messages the last newValue sent, by code.
    const std::map<std::uint32_t, std::int16_t>& lastAnswers() const { return lastAnswers_; }

    // --- records
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::string> callsOf(const std::string& service) const;
    const std::vector<Drawing>& drawings() const { return drawings_; }
    void clearRecords();
    std::int16_t status() const { return block_.status; }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        int locks = 0;
    };
    struct Instance {
        Handle memory = kolv::NULL_HANDLE;
        std::optional<std::vector<std::pair<std::string, std::string>>> settings;
        bool pageOpen = false;
        std::vector<Control> controls;
        std::uint16_t eventControl = 0xFFFF;
    };
    struct Item {
        std::string reference;  // normalised
        std::vector<double> values;
    };
    friend struct Services;

    void record(const char* service, const std::string& args);
    Block* findBlock(Handle memory);
    Instance* findInstance(Handle instance);
    Item* findItem(Handle item);
    static std::string normalise(const std::string& reference);

    kolv::APPCallBlock block_{};
    Handle nextMemory_ = 1;
    Handle nextInstance_ = 2001;
    Handle nextDisplay_ = 1001;
    Handle nextItem_ = 5001;
    Handle context_ = 3001;
    std::map<Handle, Block> blocks_;
    std::map<Handle, Instance> instances_;
    std::map<Handle, std::optional<PlotState>> displays_;
    std::map<Handle, Item> items_;
    std::vector<std::optional<std::string>> browseAnswers_;
    std::vector<std::string> scriptArguments_;
    std::string scriptResult_;
    std::uint16_t itemPointCount_ = 100;
    std::map<std::uint32_t, std::int16_t> lastAnswers_;
    std::vector<Call> calls_;
    std::vector<Drawing> drawings_;
};

template <typename Record>
Record FakePlotHost::record(Handle instance) const {
    Record out{};
    const std::vector<std::uint8_t> bytes = memory(memHandle(instance));
    std::memcpy(&out, bytes.data(), bytes.size() < sizeof out ? bytes.size() : sizeof out);
    return out;
}

}  // namespace fakeplot
