// The fake plot host: the 50 services over recorded host state, plug-in loading and the host's
// message order.
#include "testing/fake_plot_host/fake_plot_host.h"

#include <dlfcn.h>
#include <elf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kolv/record_layout.h"  // the services in table order

namespace fakeplot {

namespace {

// Runs a plot plug-in against a host held in memory. LoadedPlugin opens the library, and
// FakePlotHost sends messages to its main function through one call block that carries the table
// of services. The plug-in calls back through plain function pointers with no host argument, so
// Services finds its host in gHost, the one constructed last; that host must live as long as the
// plug-in may call. Each service records its call before it checks the arguments, so refused calls
// show up in the records too. Instances, memory blocks, displays and items are found by handle.
FakePlotHost* gHost = nullptr;

// kInvalid answers bad handles and missing pointers; kUnknown answers a control or setting list
// that is not there. For the control and setting getters an instance of 0 is invalid, while a
// non-zero handle that names no instance comes out as unknown.
constexpr std::int16_t kInvalid = kolv::APP_INVALID_PARAMETER;
constexpr std::int16_t kUnknown = kolv::APP_UNKNOWN;

// Cuts the result to 511 characters. Callers therefore add texts from the plug-in with quoted()
// and string addition instead of passing them through here, which keeps long texts whole in the
// records.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// A null pointer gives the bare word null, which a test can tell from the text "null" in quotes.
std::string quoted(const char* text) { return text ? std::string("\"") + text + "\"" : std::string("null"); }

std::string pointText(const PlotPoint* point) {
    if (!point) return "null";
    return format("{%g,%g,%d,%06x}", point->x, point->y, point->symbol, point->color);
}

// The size counts the terminator: "abcdef" into a buffer of 4 gives "abc" and a zero. A size of 0
// writes nothing, not even the zero.
void copyOut(char* buffer, std::size_t size, const std::string& text) {
    if (size == 0) return;
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// These kinds hold items, and their value is the index of the selected item or -1 for none.
bool isList(std::int16_t kind) {
    return kind == kolv::APP_CONTROL_POPUP_LIST || kind == kolv::APP_CONTROL_LIST_BOX ||
           kind == kolv::APP_CONTROL_COMBO_LIST;
}

// setControlValue and getControlValue ask this before they look at other kinds, so a kind outside
// the range from APP_CONTROL_STATIC_TEXT to APP_CONTROL_PUSH_BUTTON is given a value of 0 or 1 and
// is never refused as unknown.
bool isCheckLike(std::int16_t kind) {
    // An unknown kind makes a check box.
    return kind == kolv::APP_CONTROL_RADIO_BUTTON || kind < kolv::APP_CONTROL_STATIC_TEXT ||
           kind > kolv::APP_CONTROL_PUSH_BUTTON || kind == kolv::APP_CONTROL_CHECK_BOX;
}

}  // namespace

// The services as plain functions, bound to the living host.
struct Services {
    static FakePlotHost* host() { return gHost; }

    static std::int16_t setStatusWord(kolv::APPCallBlock* block, std::int16_t value) {
        host()->record("setStatusWord", format("%d", value));
        if (!block) return kInvalid;
        block->status = value;
        return 0;
    }
    static std::int16_t getRequest(kolv::APPCallBlock* block, std::uint32_t* code) {
        host()->record("getRequest", "");
        if (!block || !code) return kInvalid;
        *code = block->request;
        return 0;
    }
    static std::int16_t releaseMemHandle(Handle memory) {
        host()->record("releaseMemHandle", format("%u", memory));
        FakePlotHost::Block* found = host()->findBlock(memory);
        if (!found) return kInvalid;
        // Releasing only lowers the lock count; the block and its bytes stay. The count stops at
        // 0, because a surplus release that went to -1 would cancel out a forgotten lock of
        // another block in the sum openLocks makes.
        if (found->locks > 0) --found->locks;
        return 0;
    }
    static std::int16_t resizeMemHandle(Handle memory, std::uint32_t size) {
        host()->record("resizeMemHandle", format("%u,%u", memory, size));
        FakePlotHost::Block* found = host()->findBlock(memory);
        if (!found) return kInvalid;
        // A new allocation every time, so that a plug-in that kept the old address is caught.
        auto bytes = std::make_unique<std::uint8_t[]>(size ? size : 1);
        // Growing from 8 to 12 bytes keeps 8 and fills 4, shrinking from 8 to 4 keeps 4. A resize
        // to 0 still allocates one byte, so that a lock gets a real address, but size is recorded
        // as 0.
        const std::size_t kept = found->size < size ? found->size : size;
        if (kept) std::memcpy(bytes.get(), found->bytes.get(), kept);
        // Bytes added to an existing block are set to 0xA5, so a plug-in cannot rely on grown
        // memory being zero; a block without bytes starts zeroed. This has to come before the move
        // below, which replaces the pointer being tested.
        if (size > kept) std::memset(bytes.get() + kept, found->bytes ? 0xA5 : 0x00, size - kept);
        found->bytes = std::move(bytes);
        found->size = size;
        return 0;
    }
    static std::int16_t lockMemHandle(Handle memory, void** data) {
        host()->record("lockMemHandle", format("%u", memory));
        FakePlotHost::Block* found = host()->findBlock(memory);
        if (!found || !data) return kInvalid;
        *data = found->bytes.get();
        // Counted per call, so two locks need two releases. The address handed out lasts until the
        // next resize, which frees those bytes whether or not the block is locked.
        ++found->locks;
        return 0;
    }
    static std::int16_t displayNoOp(Handle display, std::uint32_t value) {
        host()->record("displayNoOp", format("%u,%u", display, value));
        return display ? 0 : kInvalid;
    }
    static std::int16_t createControl(Handle instance, std::int16_t kind, std::uint32_t id, std::int16_t x,
                                      std::int16_t y, std::int16_t width, std::int16_t height, const char* text) {
        host()->record("createControl",
                       format("%u,%d,%u,%d,%d,%d,%d,", instance, kind, id, x, y, width, height) + quoted(text));
        FakePlotHost::Instance* found = host()->findInstance(instance);
        // Controls can be made only between openPage and closePage, which showPage and the test
        // decide. Ids are not compared with those already there; lookups stop at the first control
        // with the id.
        if (!found || !found->pageOpen) return kInvalid;
        Control control;
        control.id = id;
        control.kind = kind;
        control.x = x;
        control.y = y;
        control.width = width;
        control.height = height;
        control.text = text ? text : "";
        // A list starts without items, so no index can be selected yet.
        control.value = isList(kind) ? -1 : 0;
        found->controls.push_back(control);
        return 0;
    }
    // The pointer leads into the instance's vector and may dangle after the next createControl, so
    // callers use it at once and do not keep it.
    static Control* control(Handle instance, std::uint32_t id) {
        FakePlotHost::Instance* found = host()->findInstance(instance);
        if (!found) return nullptr;
        for (Control& control : found->controls)
            if (control.id == id) return &control;
        return nullptr;
    }
    static std::int16_t enableControl(Handle instance, std::uint32_t id, std::int16_t enable) {
        host()->record("enableControl", format("%u,%u,%d", instance, id, enable));
        if (!instance) return kInvalid;
        Control* found = control(instance, id);
        if (!found) return kUnknown;
        found->enabled = enable != 0;
        return 0;
    }
    // What is stored depends on the kind. A check-like control keeps 0 or 1, a scroll bar the
    // number itself, and an edit field its decimal text. Setting one radio button does not clear
    // the others. Kinds with no value, such as a static text, answer kUnknown.
    static std::int16_t setControlValue(Handle instance, std::uint32_t id, std::int32_t value) {
        host()->record("setControlValue", format("%u,%u,%d", instance, id, value));
        if (!instance) return kInvalid;
        Control* found = control(instance, id);
        if (!found) return kUnknown;
        if (isCheckLike(found->kind)) {
            found->value = value != 0;
        } else if (found->kind == kolv::APP_CONTROL_SCROLL_BAR) {
            found->value = value;
        } else if (isList(found->kind)) {
            // With 3 items the value 2 selects the last one, while 3 or -5 clears the selection to
            // -1. The call answers 0 either way.
            found->value = value >= 0 && static_cast<std::size_t>(value) < found->items.size() ? value : -1;
        } else if (found->kind == kolv::APP_CONTROL_EDIT) {
            found->text = format("%ld", static_cast<long>(value));
        } else {
            return kUnknown;
        }
        return 0;
    }
    // A control that is missing or has no value gives kUnknown and also stores -1, so the output
    // is written whenever the instance and the pointer are not null.
    static std::int16_t getControlValue(Handle instance, std::uint32_t id, std::int32_t* value) {
        host()->record("getControlValue", format("%u,%u", instance, id));
        if (!instance || !value) return kInvalid;
        Control* found = control(instance, id);
        if (found && (isCheckLike(found->kind) || found->kind == kolv::APP_CONTROL_SCROLL_BAR || isList(found->kind))) {
            *value = found->value;
            return 0;
        }
        if (found && found->kind == kolv::APP_CONTROL_EDIT) {
            long parsed = 0;
            // %li takes the base from the text: "12" gives 12, "0x10" gives 16 and "010" gives 8.
            // A text that does not start with a number gives 0, still with a good result.
            if (std::sscanf(found->text.c_str(), "%li", &parsed) != 1) parsed = 0;
            *value = static_cast<std::int32_t>(parsed);
            return 0;
        }
        *value = -1;
        return kUnknown;
    }
    static std::int16_t setControlText(Handle instance, std::uint32_t id, const char* text) {
        host()->record("setControlText", format("%u,%u,", instance, id) + quoted(text));
        if (!instance || !text) return kInvalid;
        Control* found = control(instance, id);
        if (!found) return kUnknown;
        found->text = text;
        return 0;
    }
    static std::int16_t getControlText(Handle instance, std::uint32_t id, char* buffer, std::int16_t size) {
        host()->record("getControlText", format("%u,%u,%d", instance, id, size));
        if (!instance || !buffer || size < 1) return kInvalid;
        Control* found = control(instance, id);
        if (!found) return kUnknown;
        copyOut(buffer, static_cast<std::size_t>(size), found->text);
        return 0;
    }
    static std::int16_t addListItem(Handle instance, std::uint32_t id, std::uint32_t index, const char* text) {
        host()->record("addListItem", format("%u,%u,%u,", instance, id, index) + quoted(text));
        if (!instance || !text) return kInvalid;
        Control* found = control(instance, id);
        if (!found || !isList(found->kind)) return kUnknown;
        // An index past the end appends: with 2 items, index 99 inserts at 2. The control's
        // selected index is left as it is, even when the new item lands in front of it.
        const std::size_t at = index < found->items.size() ? index : found->items.size();
        found->items.insert(found->items.begin() + static_cast<std::ptrdiff_t>(at), text);
        return 0;
    }
    static std::int16_t instanceNoOp1(Handle instance, std::uint32_t, std::uint32_t) {
        host()->record("instanceNoOp1", format("%u", instance));
        return instance ? 0 : kInvalid;
    }
    static std::int16_t getListItemText(Handle instance, std::uint32_t id, std::uint32_t index, char* buffer,
                                        std::int16_t size) {
        host()->record("getListItemText", format("%u,%u,%u,%d", instance, id, index, size));
        if (!instance || !buffer || size < 1) return kInvalid;
        Control* found = control(instance, id);
        if (!found || !isList(found->kind) || index >= found->items.size()) return kUnknown;
        copyOut(buffer, static_cast<std::size_t>(size), found->items[index]);
        return 0;
    }
    static std::int16_t instanceNoOp2(Handle instance, std::uint32_t) {
        host()->record("instanceNoOp2", format("%u", instance));
        return instance ? 0 : kInvalid;
    }
    static std::int16_t getEventControl(Handle instance, std::uint16_t* id) {
        host()->record("getEventControl", format("%u", instance));
        FakePlotHost::Instance* found = host()->findInstance(instance);
        if (!found) return kInvalid;
        // The id is the one controlEvent stored last. A null pointer is accepted here and the call
        // still succeeds, unlike in most of the getters around it.
        if (id) *id = found->eventControl;
        return 0;
    }
    static std::int16_t getControlIdBase(Handle instance, std::uint16_t* base) {
        host()->record("getControlIdBase", format("%u", instance));
        // The base is 0, so the ids a plug-in gives its controls are the same ids that
        // controlEvent reports back.
        if (!instance || !base) return kInvalid;
        *base = 0;
        return 0;
    }
    static std::int16_t getMemHandle(Handle instance, Handle* memory) {
        host()->record("getMemHandle", format("%u", instance));
        FakePlotHost::Instance* found = host()->findInstance(instance);
        if (!found || !memory) return kInvalid;
        *memory = found->memory;
        return 0;
    }

    // The stored text of a key: null when missing; *list false without a setting list.
    static const std::string* settingText(Handle instance, const char* key, bool* list) {
        FakePlotHost::Instance* found = host()->findInstance(instance);
        *list = found && found->settings;
        // A null key leaves *list true when there is a list, so the getters treat it like a
        // missing key: they answer 0 and give the default value.
        if (!*list || !key) return nullptr;
        for (const auto& [name, value] : *found->settings)
            if (name == key) return &value;
        return nullptr;
    }
    // Missing keys and texts that are not numbers give 0 with a good result, so a plug-in cannot
    // tell them from a stored 0. Only a missing setting list is reported, as kUnknown, and the
    // output is zeroed in that case too. Unlike an edit field's value this is read as decimal, so
    // "0x10" gives 0.
    static std::int16_t getSettingLong(Handle instance, const char* key, std::int32_t* value) {
        host()->record("getSettingLong", format("%u,", instance) + quoted(key));
        if (!instance || !value) return kInvalid;
        bool list = false;
        const std::string* text = settingText(instance, key, &list);
        *value = 0;
        if (!list) return kUnknown;
        long parsed = 0;
        if (text && std::sscanf(text->c_str(), "%ld", &parsed) == 1) *value = static_cast<std::int32_t>(parsed);
        return 0;
    }
    static std::int16_t getSettingDouble(Handle instance, const char* key, double* value) {
        host()->record("getSettingDouble", format("%u,", instance) + quoted(key));
        if (!instance || !value) return kInvalid;
        bool list = false;
        const std::string* text = settingText(instance, key, &list);
        *value = 0.0;
        if (!list) return kUnknown;
        double parsed = 0.0;
        if (text && std::sscanf(text->c_str(), "%lf", &parsed) == 1) *value = parsed;
        return 0;
    }
    // Only the exact text "true" reads as 1; "True" and "1" read as 0. putSettingBool writes this
    // same spelling.
    static std::int16_t getSettingBool(Handle instance, const char* key, std::uint16_t* value) {
        host()->record("getSettingBool", format("%u,", instance) + quoted(key));
        if (!instance || !value) return kInvalid;
        bool list = false;
        const std::string* text = settingText(instance, key, &list);
        *value = 0;
        if (!list) return kUnknown;
        *value = text && *text == "true";
        return 0;
    }
    // The plug-in gets a pointer into the stored setting, not a copy. It can go stale once that
    // setting is overwritten, a new key is added or the list is dropped.
    static std::int16_t getSettingString(Handle instance, const char* key, char** text) {
        host()->record("getSettingString", format("%u,", instance) + quoted(key));
        if (!instance || !text) return kInvalid;
        bool list = false;
        const std::string* stored = settingText(instance, key, &list);
        *text = nullptr;
        if (!list) return kUnknown;
        // The host owns the text; a key without a value reads as missing.
        if (stored && !stored->empty()) *text = const_cast<char*>(stored->c_str());
        return 0;
    }
    // An existing key is overwritten in place and a new one goes to the end, so the list keeps the
    // order of first writing. An empty key is accepted with 0 and stores nothing.
    static std::int16_t putSetting(Handle instance, const char* key, const std::string& value) {
        FakePlotHost::Instance* found = host()->findInstance(instance);
        if (!found || !key) return kInvalid;
        if (!found->settings) return kUnknown;
        if (!*key) return 0;
        for (auto& [name, stored] : *found->settings) {
            if (name == key) {
                stored = value;
                return 0;
            }
        }
        found->settings->emplace_back(key, value);
        return 0;
    }
    static std::int16_t putSettingLong(Handle instance, const char* key, std::int32_t value) {
        host()->record("putSettingLong", format("%u,", instance) + quoted(key) + format(",%d", value));
        return putSetting(instance, key, format("%ld", static_cast<long>(value)));
    }
    static std::int16_t putSettingDouble(Handle instance, const char* key, double value) {
        host()->record("putSettingDouble", format("%u,", instance) + quoted(key) + format(",%g", value));
        // %lf keeps six decimals, so 0.0000001 is stored as "0.000000" and reads back as 0,
        // although the record made above shows it as 1e-07.
        return putSetting(instance, key, format("%lf", value));
    }
    static std::int16_t putSettingBool(Handle instance, const char* key, std::uint16_t value) {
        host()->record("putSettingBool", format("%u,", instance) + quoted(key) + format(",%u", value));
        return putSetting(instance, key, value ? "true" : "false");
    }
    static std::int16_t putSettingString(Handle instance, const char* key, const char* text) {
        host()->record("putSettingString", format("%u,", instance) + quoted(key) + "," + quoted(text));
        // A null text is stored as an empty one, which getSettingString then gives back as null.
        return putSetting(instance, key, text ? text : "");
    }

    static PlotState* plot(Handle display) { return host()->plot(display); }
    // This and the next two services only note that the host was asked to draw, and add nothing to
    // drawings_. They need a display with a plot state, whereas the services that draw given
    // points or texts accept any non-zero display.
    static std::int16_t drawPlotFrame(Handle display, Handle context) {
        host()->record("drawPlotFrame", format("%u,%u", display, context));
        return plot(display) ? 0 : kInvalid;
    }
    static std::int16_t drawPlotPoints(Handle display, Handle context) {
        host()->record("drawPlotPoints", format("%u,%u", display, context));
        return plot(display) ? 0 : kInvalid;
    }
    static std::int16_t drawLastPlotPoint(Handle display, Handle context) {
        host()->record("drawLastPlotPoint", format("%u,%u", display, context));
        return plot(display) ? 0 : kInvalid;
    }
    static std::int16_t getPlotRange(Handle display, double* xMin, double* yMin, double* xMax, double* yMax,
                                     std::uint16_t* autoScale) {
        host()->record("getPlotRange", format("%u", display));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        // Each output is optional; a plug-in may pass null for the values it does not want.
        if (xMin) *xMin = state->xMin;
        if (yMin) *yMin = state->yMin;
        if (xMax) *xMax = state->xMax;
        if (yMax) *yMax = state->yMax;
        if (autoScale) *autoScale = state->yAxisAutoScale;
        return 0;
    }
    // Stores the range without checking its order and leaves the points where they are. Their x
    // values follow a range only when spacePoints runs, so a plug-in that sets both in its setup
    // has to set the range before the point count.
    static std::int16_t setPlotRange(Handle display, double xMin, double yMin, double xMax, double yMax,
                                     std::int16_t autoScale) {
        host()->record("setPlotRange", format("%u,%g,%g,%g,%g,%d", display, xMin, yMin, xMax, yMax, autoScale));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        state->xMin = xMin;
        state->yMin = yMin;
        state->xMax = xMax;
        state->yMax = yMax;
        state->yAxisAutoScale = static_cast<std::uint16_t>(autoScale);
        return 0;
    }
    static std::int16_t getPlotFlags(Handle display, std::uint32_t* flags) {
        host()->record("getPlotFlags", format("%u", display));
        PlotState* state = plot(display);
        if (!state || !flags) return kInvalid;
        *flags = state->flags;
        return 0;
    }
    static std::int16_t setPlotFlags(Handle display, std::uint32_t bits) {
        host()->record("setPlotFlags", format("%u,%u", display, bits));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        // Adds bits to those already set; flags are taken away only through clearPlotFlags, so
        // writing 0 here changes nothing.
        state->flags |= bits;
        return 0;
    }
    static std::int16_t clearPlotFlags(Handle display, std::uint32_t bits) {
        host()->record("clearPlotFlags", format("%u,%u", display, bits));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        state->flags &= ~bits;
        return 0;
    }
    static std::int16_t getPlotPointCount(Handle display, std::uint16_t* count) {
        host()->record("getPlotPointCount", format("%u", display));
        PlotState* state = plot(display);
        if (!state || !count) return kInvalid;
        *count = state->pointCount;
        return 0;
    }
    // Spreads count steps, and so count + 1 points, evenly over the x range. For 0 to 10 and a
    // count of 4 the points lie at 0, 2.5, 5, 7.5 and 10. A count of 0 gives one point at xMin and
    // avoids the division. The index of -1 and the pending redraw make the next newValue start a
    // fresh pass at the first point.
    static void spacePoints(PlotState& state, std::uint16_t count) {
        state.points.assign(count + 1u, PlotPoint{});
        for (std::size_t k = 0; k < state.points.size(); ++k) {
            state.points[k].x =
                count ? state.xMin + (state.xMax - state.xMin) * static_cast<double>(k) / count : state.xMin;
            state.points[k].color = kolv::PLOT_COLOR_DEFAULT;
        }
        state.pointCount = count;
        state.index = -1;
        state.redrawPending = true;
    }
    static std::int16_t setPlotPointCount(Handle display, std::int16_t count) {
        host()->record("setPlotPointCount", format("%u,%d", display, count));
        PlotState* state = plot(display);
        if (!state || count < 0) return kInvalid;
        // Set even when the count stays the same, because startPlot replaces the count with its
        // own unless the plug-in has made this call.
        state->pointCountSet = true;
        // Asking again for the current count keeps the values already plotted; only a different
        // count or an empty plot spaces the points anew.
        if (static_cast<std::uint16_t>(count) != state->pointCount || state->points.empty())
            spacePoints(*state, static_cast<std::uint16_t>(count));
        return 0;
    }
    static std::int16_t getPlotStyle(Handle display, std::uint16_t* symbol, std::uint16_t* lineStyle) {
        host()->record("getPlotStyle", format("%u", display));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        if (symbol) *symbol = state->symbol;
        if (lineStyle) *lineStyle = state->lineStyle;
        return 0;
    }
    static std::int16_t setPlotStyle(Handle display, std::int16_t symbol, std::int16_t lineStyle) {
        host()->record("setPlotStyle", format("%u,%d,%d", display, symbol, lineStyle));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        // A value out of range leaves its setting alone and is not reported, so -1 for the symbol
        // changes just the line style.
        if (symbol >= 0 && symbol < kolv::PLOT_SYMBOL_COUNT) state->symbol = static_cast<std::uint16_t>(symbol);
        if (lineStyle >= 0 && lineStyle < kolv::PLOT_LINE_COUNT)
            state->lineStyle = static_cast<std::uint16_t>(lineStyle);
        return 0;
    }
    static std::int16_t getCurrentPoint(Handle display, PlotPoint* point) {
        host()->record("getCurrentPoint", format("%u", display));
        PlotState* state = plot(display);
        if (!state) return kInvalid;
        // During APPMSG_POINT_ADDED this is the value that has just arrived and is not yet in the
        // points array.
        if (point) *point = state->current;
        return 0;
    }
    static std::int16_t addPlotPoint(Handle display, PlotPoint* point) {
        host()->record("addPlotPoint", format("%u,", display) + pointText(point));
        PlotState* state = plot(display);
        if (!state || !point) return kInvalid;
        // The current point is replaced even when it lies outside the range, so kInvalid from this
        // service does not mean that nothing changed. newValue stores the current point after
        // APPMSG_POINT_ADDED, which is how a plug-in can alter the value that is plotted. The
        // borders of the range count as inside.
        state->current = *point;
        const bool inside =
            point->x >= state->xMin && point->x <= state->xMax && point->y >= state->yMin && point->y <= state->yMax;
        return inside ? 0 : kInvalid;
    }
    static std::int16_t drawSegment(Handle display, Handle context, PlotPoint* from, PlotPoint* to,
                                    std::int16_t lineStyle) {
        host()->record("drawSegment", format("%u,%u,", display, context) + pointText(from) + "," + pointText(to) +
                                          format(",%d", lineStyle));
        if (!display || !from || !to) return kInvalid;
        // The points are copied, so a test can read the drawing after the plug-in's own variables
        // are gone.
        host()->drawings_.push_back({"drawSegment", {*from, *to}, lineStyle, ""});
        return 0;
    }
    static std::int16_t drawPoints(Handle display, Handle context, std::uint32_t count, PlotPoint* points,
                                   std::int16_t lineStyle) {
        host()->record("drawPoints", format("%u,%u,%u,%d", display, context, count, lineStyle));
        if (!display || count < 1 || !points) return kInvalid;
        host()->drawings_.push_back({"drawPoints", {points, points + count}, lineStyle, ""});
        return 0;
    }
    static std::int16_t drawTextAtPoint(Handle display, Handle context, std::uint32_t color, double x, double y,
                                        const char* text) {
        host()->record("drawTextAtPoint", format("%u,%u,%06x,%g,%g,", display, context, color, x, y) + quoted(text));
        // An empty text is refused here, while drawSmallTextAtPoint accepts and records one.
        if (!display || !text || !*text) return kInvalid;
        host()->drawings_.push_back({"drawTextAtPoint", {PlotPoint{x, y, 0, 0, color}}, 0, text});
        return 0;
    }
    static std::int16_t findItem(Handle display, const char* reference, Handle* item) {
        host()->record("findItem", format("%u,", display) + quoted(reference));
        if (!display || !reference || !*reference || !item) return kInvalid;
        *item = kolv::NULL_HANDLE;
        // The reference is brought to the form that addItem stored, so extra blanks or needless
        // quotes do not matter. An item that is not found still answers 0, with the null handle as
        // the only sign. When several items share a reference, the last one visited is given.
        const std::string wanted = FakePlotHost::normalise(reference);
        for (const auto& [handle, entry] : host()->items_)
            if (entry.reference == wanted) *item = handle;
        return 0;
    }
    static std::int16_t getItemValue(Handle display, Handle item, double* value, std::uint32_t index) {
        host()->record("getItemValue", format("%u,%u,%u", display, item, index));
        if (!display || !item || !value) return kInvalid;
        FakePlotHost::Item* found = host()->findItem(item);
        // Values are counted from 0, and an index past the last one is refused without touching
        // the output.
        if (!found || index >= found->values.size()) return kInvalid;
        *value = found->values[index];
        return 0;
    }
    static std::int16_t browseItem(Handle display, char* buffer, std::int16_t size) {
        host()->record("browseItem", format("%u,%d", display, size));
        if (!display || !buffer || size < 1) return kInvalid;
        // Each accepted call uses up one queued answer. An entry without a value, like an empty
        // queue, means that the user cancelled, and the buffer then stays as it was. A call
        // refused above takes nothing from the queue.
        auto& answers = host()->browseAnswers_;
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.erase(answers.begin());
            return kolv::APP_CANCELLED;
        }
        copyOut(buffer, static_cast<std::size_t>(size), *answers.front());
        answers.erase(answers.begin());
        return 0;
    }
    static std::int16_t getScriptArgument(Handle display, std::uint32_t index, char* buffer, std::uint32_t size) {
        host()->record("getScriptArgument", format("%u,%u,%u", display, index, size));
        const auto& arguments = host()->scriptArguments_;
        if (!display || !buffer || size < 1 || index < 1 || index > arguments.size()) return kInvalid;
        // Arguments are counted from 1, so index 1 gives the first and index 0 is refused above.
        copyOut(buffer, size, arguments[index - 1]);
        return 0;
    }
    static std::int16_t setScriptResult(Handle display, const char* text) {
        host()->record("setScriptResult", format("%u,", display) + quoted(text));
        if (!display || !text) return kInvalid;
        // Results longer than 255 characters are cut to that length and the call still succeeds.
        host()->scriptResult_ = std::string(text).substr(0, 255);
        return 0;
    }
    static std::int16_t drawSmallTextAtPoint(Handle display, Handle context, std::uint32_t color, double x, double y,
                                             std::int16_t, const char* text) {
        host()->record("drawSmallTextAtPoint",
                       format("%u,%u,%06x,%g,%g,", display, context, color, x, y) + quoted(text));
        if (!display || !text) return kInvalid;
        host()->drawings_.push_back({"drawSmallTextAtPoint", {PlotPoint{x, y, 0, 0, color}}, 0, text});
        return 0;
    }
};

// The table is filled from the KOLV_APP_SERVICES list, so a service added there does not compile
// until Services has a function of the same name and a fitting signature.
kolv::APPHostServices FakePlotHost::services() {
    kolv::APPHostServices s{};
#define KOLV_FAKE_PLOT_SERVICE(name, index) s.name = &Services::name;
    KOLV_APP_SERVICES(KOLV_FAKE_PLOT_SERVICE)
#undef KOLV_FAKE_PLOT_SERVICE
    return s;
}

FakePlotHost::FakePlotHost() {
    // A second host takes over the services from the first. When it is destroyed they do not go
    // back to the first, so hosts should live one after another.
    gHost = this;
    block_.services = services();
}

FakePlotHost::~FakePlotHost() {
    // A host that has been replaced must not unbind the newer one.
    if (gHost == this) gHost = nullptr;
}

void FakePlotHost::record(const char* service, const std::string& args) { calls_.push_back({service, args}); }

FakePlotHost::Block* FakePlotHost::findBlock(Handle memory) {
    auto found = blocks_.find(memory);
    // Looking up with find adds nothing for an unknown handle, as operator[] would; the services
    // rely on the null to refuse it.
    return found == blocks_.end() ? nullptr : &found->second;
}

FakePlotHost::Instance* FakePlotHost::findInstance(Handle instance) {
    auto found = instances_.find(instance);
    return found == instances_.end() ? nullptr : &found->second;
}

FakePlotHost::Item* FakePlotHost::findItem(Handle item) {
    auto found = items_.find(item);
    return found == items_.end() ? nullptr : &found->second;
}

// Makes references comparable: two blanks between words count as one, and A "my item" becomes A
// and my item joined by the character 1f. That separator keeps a quoted "a b" apart from the two
// words a and b, which a blank would not.
std::string FakePlotHost::normalise(const std::string& reference) {
    // Blank-separated words; a word in double quotes may hold blanks and loses its quotes.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < reference.size()) {
        while (at < reference.size() && reference[at] == ' ') ++at;
        if (at >= reference.size()) break;
        std::string word;
        if (reference[at] == '"') {
            const std::size_t end = reference.find('"', at + 1);
            // A quote that is never closed takes in the rest of the reference. After a closing
            // quote a new word begins, even without a blank between them.
            word = reference.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? reference.size() : end + 1;
        } else {
            // A quote inside a word has no special meaning, so such a word ends at the next blank.
            const std::size_t end = reference.find(' ', at);
            word = reference.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? reference.size() : end;
        }
        words.push_back(word);
    }
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : "\x1f") + word;
    return joined;
}

// A new instance has a block of 8 zeroed bytes and a setting list that is empty but present, so
// the setting getters answer 0 with their defaults. Use dropSettingList for the case without a
// list.
Handle FakePlotHost::addInstance() {
    const Handle memory = nextMemory_++;
    Block& block = blocks_[memory];
    block.bytes = std::make_unique<std::uint8_t[]>(8);
    block.size = 8;
    const Handle handle = nextInstance_++;
    Instance& instance = instances_[handle];
    instance.memory = memory;
    instance.settings.emplace();
    return handle;
}

Handle FakePlotHost::addDisplay() {
    const Handle handle = nextDisplay_++;
    // Only enters the handle, without a plot state. Until makePlotState or startPlot supplies one,
    // plot() returns null and the plot services answer kInvalid.
    displays_[handle];
    return handle;
}

// The functions meant for the test look handles up with at(), so a wrong instance throws in the
// test itself, while the services answer the plug-in with an error code.
void FakePlotHost::dropSettingList(Handle instance) { instances_.at(instance).settings.reset(); }

void FakePlotHost::setMemHandle(Handle instance, Handle memory) { instances_.at(instance).memory = memory; }

Handle FakePlotHost::memHandle(Handle instance) const { return instances_.at(instance).memory; }

// Copies the bytes as they are now, so a later resize does not affect the result. An unknown
// handle and a block of size 0 both give an empty vector.
std::vector<std::uint8_t> FakePlotHost::memory(Handle memory) const {
    auto found = blocks_.find(memory);
    if (found == blocks_.end()) return {};
    return {found->second.bytes.get(), found->second.bytes.get() + found->second.size};
}

// Adds up the locks of the blocks; 0 after a message means that the plug-in released what it
// locked.
int FakePlotHost::openLocks() const {
    int locks = 0;
    for (const auto& [handle, block] : blocks_) locks += block.locks;
    return locks;
}

void FakePlotHost::setSetting(Handle instance, const std::string& key, const std::string& value) {
    Instance& found = instances_.at(instance);
    // Writing a setting from the test brings back a list that dropSettingList removed, which
    // putSetting for the plug-in does not do.
    if (!found.settings) found.settings.emplace();
    for (auto& [name, stored] : *found.settings) {
        if (name == key) {
            stored = value;
            return;
        }
    }
    found.settings->emplace_back(key, value);
}

// Gives the stored text as it is, so an empty value comes back as an empty string, where the
// plug-in's getSettingString would see null. A missing list and a missing key look alike here.
std::optional<std::string> FakePlotHost::setting(Handle instance, const std::string& key) const {
    const Instance& found = instances_.at(instance);
    if (!found.settings) return std::nullopt;
    for (const auto& [name, value] : *found.settings)
        if (name == key) return value;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> FakePlotHost::settings(Handle instance) const {
    const Instance& found = instances_.at(instance);
    return found.settings ? *found.settings : std::vector<std::pair<std::string, std::string>>{};
}

// Each opening starts with an empty page, so controls of an earlier showing cannot answer for
// those the plug-in should build again.
void FakePlotHost::openPage(Handle instance) {
    Instance& found = instances_.at(instance);
    found.pageOpen = true;
    found.controls.clear();
}

// The controls are kept for the test to look at. Only createControl checks whether the page is
// open; the other control services go on working.
void FakePlotHost::closePage(Handle instance) { instances_.at(instance).pageOpen = false; }

const std::vector<Control>& FakePlotHost::controls(Handle instance) const { return instances_.at(instance).controls; }

Control* FakePlotHost::control(Handle instance, std::uint32_t id) {
    for (Control& control : instances_.at(instance).controls)
        if (control.id == id) return &control;
    return nullptr;
}

void FakePlotHost::makePlotState(Handle display, double xMin, double yMin, double xMax, double yMax) {
    PlotState state;
    state.xMin = xMin;
    state.yMin = yMin;
    state.xMax = xMax;
    state.yMax = yMax;
    // Replaces the whole state, so flags, points, style and the point count from an earlier plot
    // are gone as well.
    displays_.at(display) = state;
}

PlotState* FakePlotHost::plot(Handle display) {
    auto found = displays_.find(display);
    // Null stands for both an unknown display and one that has no plot state yet.
    if (found == displays_.end() || !found->second) return nullptr;
    return &*found->second;
}

Handle FakePlotHost::addItem(const std::string& reference, std::vector<double> values) {
    const Handle handle = nextItem_++;
    // Normalised once on entry, since findItem compares the stored form directly.
    items_[handle] = Item{normalise(reference), std::move(values)};
    return handle;
}

void FakePlotHost::setItemValues(Handle item, std::vector<double> values) {
    items_.at(item).values = std::move(values);
}

void FakePlotHost::queueBrowse(std::optional<std::string> reference) { browseAnswers_.push_back(std::move(reference)); }

// The messages share one call block, of which only these four fields are set each time. The status
// word keeps what an earlier message left in it, so a caller that needs a fresh one clears it
// first, as controlEvent does.
std::int16_t FakePlotHost::send(kolv::APPMainFn plugin, std::uint32_t code, Handle display, Handle instance,
                                Handle context) {
    block_.context = context;
    block_.display = display;
    block_.instance = instance;
    block_.request = code;
    return plugin(&block_);
}

std::int16_t FakePlotHost::showPage(kolv::APPMainFn plugin, Handle display, Handle instance) {
    openPage(instance);
    const std::int16_t built = send(plugin, kolv::APPMSG_BUILD_SETTINGS, display, instance);
    // A plug-in that fails to build its page is not asked to fill it. The page stays open in that
    // case too.
    if (built != 0) return built;
    return send(plugin, kolv::APPMSG_FILL_SETTINGS, display, instance);
}

std::int16_t FakePlotHost::controlEvent(kolv::APPMainFn plugin, Handle display, Handle instance, std::uint32_t id) {
    instances_.at(instance).eventControl = static_cast<std::uint16_t>(id);
    // Cleared so that a status found afterwards was set by the plug-in for this event and not for
    // an earlier message.
    block_.status = 0;
    return send(plugin, kolv::APPMSG_SETTINGS_CONTROL, display, instance);
}

// Follows a fixed order: a fresh plot state, the setup message in which the plug-in may change it,
// and then the host's corrections. Spacing the points before the message would miss a range set by
// the plug-in. The corrections are made whatever the plug-in answers.
std::int16_t FakePlotHost::startPlot(kolv::APPMainFn plugin, Handle display, Handle instance, double xMin, double yMin,
                                     double xMax, double yMax) {
    makePlotState(display, xMin, yMin, xMax, yMax);
    const std::int16_t answer = send(plugin, kolv::APPMSG_PLOT_SETUP, display, instance);
    PlotState* state = plot(display);
    // A logarithmic axis cannot start at or below 0. Written as a negated comparison, the test
    // catches a NaN as well.
    if ((state->flags & kolv::PLOT_Y_LOG) && !(state->yMin > 0.0)) state->yMin = 0.001;
    if (!state->pointCountSet) {
        // Held between 3 and 4096: an item count of 1 gives 3, and 5000 gives 4096.
        const std::uint16_t count = itemPointCount_ < 3 ? 3 : itemPointCount_ > 4096 ? 4096 : itemPointCount_;
        Services::spacePoints(*state, count);
    }
    return answer;
}

// Puts one value into the next slot of the plot and sends the messages that go with it. With a
// point count of 4, the first value after startPlot goes to slot 0 with APPMSG_VALUE_ARRIVED,
// APPMSG_REDRAW and APPMSG_POINT_ADDED. The next three go to slots 1 to 3 with APPMSG_POINT_ADDED
// alone, and the fifth wraps to slot 0 with all three again. Without a plot or points nothing is
// sent.
void FakePlotHost::newValue(kolv::APPMainFn plugin, Handle display, Handle instance, double value) {
    // Emptied for each value, so a message with no entry here was not sent for it.
    lastAnswers_.clear();
    PlotState* state = plot(display);
    if (!state || state->points.empty()) return;
    ++state->index;
    if (state->index >= state->pointCount || state->redrawPending) {
        state->index = 0;
        state->redrawPending = false;
        lastAnswers_[kolv::APPMSG_VALUE_ARRIVED] =
            send(plugin, kolv::APPMSG_VALUE_ARRIVED, display, instance, context_);
        lastAnswers_[kolv::APPMSG_REDRAW] = send(plugin, kolv::APPMSG_REDRAW, display, instance, context_);
        state = plot(display);
    }
    const PlotPoint& slot = state->points[static_cast<std::size_t>(state->index)];
    // The x value and colour come from the slot and the symbol from the plot's style. The point is
    // made current before the message, since the plug-in asks for it with getCurrentPoint.
    state->current = PlotPoint{slot.x, value, static_cast<std::int16_t>(state->symbol), 0, slot.color};
    lastAnswers_[kolv::APPMSG_POINT_ADDED] = send(plugin, kolv::APPMSG_POINT_ADDED, display, instance, context_);
    state = plot(display);
    // Stored after the message, so a change made with addPlotPoint counts: if 5 arrives and the
    // plug-in sets y to 10, the slot holds 10.
    state->points[static_cast<std::size_t>(state->index)] = state->current;
}

std::vector<std::string> FakePlotHost::callsOf(const std::string& service) const {
    std::vector<std::string> args;
    for (const Call& call : calls_)
        if (call.service == service) args.push_back(call.args);
    return args;
}

// Forgets calls and drawings only. Settings, controls, plots, the script result and the last
// answers remain, so a test can clear the records between two steps.
void FakePlotHost::clearRecords() {
    calls_.clear();
    drawings_.clear();
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<LoadedPlugin> LoadedPlugin::open(const std::string& path, std::string* error) {
    // RTLD_NOW makes a library with unresolved functions fail here rather than at its first call,
    // and RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = dlerror();
        return nullptr;
    }
    // Tries the plain name first and then the same name with a leading underscore, so either
    // spelling of an export is accepted.
    auto resolve = [handle](const char* name) {
        void* symbol = dlsym(handle, name);
        if (!symbol) symbol = dlsym(handle, (std::string("_") + name).c_str());
        return symbol;
    };
    void* main = resolve(kolv::APP_EXPORT_MAIN);
    void* info = resolve(kolv::APP_EXPORT_GET_PLUGIN_INFO);
    // Both exports are required. The library is closed again on this path, since no LoadedPlugin
    // exists that would do it.
    if (!main || !info) {
        if (error) *error = "The plugin was not of the requested type";
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<LoadedPlugin>(new LoadedPlugin(handle, reinterpret_cast<kolv::APPMainFn>(main),
                                                          reinterpret_cast<kolv::APPGetPluginInfoFn>(info)));
}

// Function pointers taken from the plug-in, such as its main function, must not be called after
// this.
LoadedPlugin::~LoadedPlugin() { dlclose(handle_); }

std::string LoadedPlugin::name() const {
    kolv::APPPluginInfo* info = nullptr;
    std::int32_t size = 0;
    // A failing call, no info and no name all give an empty string. The name is copied, so it
    // outlives the plug-in.
    if (getInfo_(&info, &size) != 0 || !info || !info->pluginName) return "";
    return info->pluginName;
}

// Reads the names from the file's section headers without loading the library, so that none of its
// code runs. Only defined functions and objects with global or weak binding are listed. A file
// that is missing, too short or not 64-bit ELF gives an empty list.
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](std::size_t index) {
        // A header that would lie beyond the end of the file stays all zero; its type then differs
        // from SHT_DYNSYM and the loop below passes over it.
        Elf64_Shdr out{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof out <= bytes.size()) std::memcpy(&out, bytes.data() + at, sizeof out);
        return out;
    };
    for (std::size_t k = 0; k < header.e_shnum; ++k) {
        const Elf64_Shdr symbols = section(k);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        // For a symbol table sh_link is the index of the section that holds its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size && at + sizeof(Elf64_Sym) <= bytes.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // An undefined section index marks a symbol the library imports from elsewhere, which
            // is not one of its own exports.
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
            if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
            // st_name is an offset within the string section, so that section's place in the file
            // is added to it.
            const std::size_t name = strings.sh_offset + symbol.st_name;
            if (name < bytes.size()) names.emplace_back(bytes.data() + name);
        }
    }
    return names;
}

std::string pluginPath(const std::string& fileName) {
    // Without the variable the folder is "bin", relative to the directory the test runs in.
    const char* bin = std::getenv("KOLV_BIN_DIR");
    return std::string(bin ? bin : "bin") + "/" + kolv::PLOT_PLUGIN_FOLDER + "/" + fileName;
}

}  // namespace fakeplot
