// The 50 host services of the plot plug-in call block. Each looks up the handles it is given and
// answers 100 for an unknown or stale one; a plug-in never reaches a host object otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/plot/mem_handles.h"
#include "kolvane/items/plot/plot_host.h"
#include "platform/kit/control.h"
#include "platform/kit/window.h"

namespace kolv {

namespace {

constexpr std::int16_t kOk = APP_OK;
constexpr std::int16_t kBad = APP_INVALID_PARAMETER;
constexpr std::int16_t kUnknown = APP_UNKNOWN;
// The most points one drawPoints call takes.
constexpr std::uint32_t kMaxDrawPoints = 1u << 20;

// References found by findItem: an item handle names its reference, which is resolved again at
// every use, so that an item deleted since answers 100 instead of reaching freed memory.
struct FoundItem {
    std::string reference;
    Handle handle = NULL_HANDLE;
};
HandleTable<FoundItem, HandleKind::WatchItem> gFoundItems;
std::map<std::string, FoundItem> gFoundByReference;
std::string gScriptResult;

PlotPluginInstance* instanceOf(Handle h) { return gPlotInstances.lookup(h); }
WatchRecord* displayOf(Handle h) { return gPlotDisplays.lookup(h); }
kit::Drawable* contextOf(Handle h) { return gPlotContexts.lookup(h); }
bool highlighted(const WatchRecord* r) { return (r->item.valueFormat & VF_HOST_DRAWING) != 0; }

bool isList(kit::ControlType t) {
    return t == kit::ControlType::listButton || t == kit::ControlType::listBox || t == kit::ControlType::listEdit;
}
bool isScrollBar(kit::ControlType t) { return t == kit::ControlType::hScrollBar || t == kit::ControlType::vScrollBar; }

// Copies a text into a plug-in's buffer, always terminated within size.
std::int16_t copyOut(const std::string& text, char* buffer, std::int16_t size) {
    if (buffer == nullptr || size < 1) return kBad;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return kOk;
}

// The setting list of an instance handle: 100 for the handle or key, 1006 without a list.
std::int16_t settingsOf(Handle h, const char* key, PluginSettingList** list) {
    PlotPluginInstance* instance = instanceOf(h);
    if (instance == nullptr || key == nullptr) return kBad;
    *list = instance->settings();
    return *list == nullptr ? kUnknown : kOk;
}

const char* settingText(PluginSettingList* list, const char* key) {
    const PluginSettingList::Pair* p = list->find(key);
    return p != nullptr && p->value ? p->value->c_str() : nullptr;
}

// The display, its plot state and the drawing context of a drawing service.
struct Drawing {
    WatchRecord* record = nullptr;
    PlotState* state = nullptr;
    kit::Drawable* drawable = nullptr;
};
bool drawingOf(Handle display, Handle context, Drawing* out) {
    out->record = displayOf(display);
    out->state = PlotDisplay::stateOf(out->record);
    out->drawable = contextOf(context);
    return out->state != nullptr && out->drawable != nullptr;
}

// ---- block
std::int16_t setStatusWord(APPCallBlock* block, std::int16_t value) {
    if (block == nullptr) return kBad;
    block->word4 = value;
    return kOk;
}
std::int16_t getRequest(APPCallBlock* block, std::uint32_t* code) {
    if (block == nullptr || code == nullptr) return kBad;
    *code = block->word3;
    return kOk;
}

// ---- memory
std::int16_t releaseMemHandle(Handle memory) { return gMemHandleTable.sizeOf(memoryIndexOf(memory)) >= 0 ? kOk : kBad; }
std::int16_t resizeMemHandle(Handle memory, std::uint32_t size) {
    if (size > 0x7FFFFFFF) return APP_OUT_OF_MEMORY;
    return static_cast<std::int16_t>(
        gMemHandleTable.resizeMemHandle(memoryIndexOf(memory), static_cast<std::int32_t>(size)));
}
std::int16_t lockMemHandle(Handle memory, void** data) {
    if (data == nullptr) return kBad;
    return static_cast<std::int16_t>(gMemHandleTable.getMemHandleBlock(memoryIndexOf(memory), data));
}
std::int16_t displayNoOp(Handle display, std::uint32_t) { return displayOf(display) != nullptr ? kOk : kBad; }

// ---- settings page
std::int16_t createControl(Handle h, std::int16_t kind, std::uint32_t id, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, const char* text) {
    PlotPluginInstance* instance = instanceOf(h);
    if (instance == nullptr || instance->page() == nullptr || id > 0x7FFFFFFF) return kBad;
    kit::ControlDef def;
    switch (kind) {
        case APP_CONTROL_STATIC_TEXT: def.type = kit::ControlType::staticText; break;
        case APP_CONTROL_EDIT: def.type = kit::ControlType::edit; break;
        case APP_CONTROL_RADIO_BUTTON: def.type = kit::ControlType::radioButton; break;
        case APP_CONTROL_SCROLL_BAR:
            def.type = height > width ? kit::ControlType::vScrollBar : kit::ControlType::hScrollBar;
            break;
        case APP_CONTROL_POPUP_LIST: def.type = kit::ControlType::listButton; break;
        case APP_CONTROL_LIST_BOX: def.type = kit::ControlType::listBox; break;
        case APP_CONTROL_COMBO_LIST: def.type = kit::ControlType::listEdit; break;
        case APP_CONTROL_GROUP_BOX: def.type = kit::ControlType::groupBox; break;
        case APP_CONTROL_PUSH_BUTTON: def.type = kit::ControlType::pushButton; break;
        default: def.type = kit::ControlType::checkBox; break;
    }
    def.id = static_cast<int>(id);
    def.rect = kit::Rect::make(kit::Top{y}, kit::Left{x}, kit::Bottom{y + height}, kit::Right{x + width});
    def.title = text != nullptr ? text : "";
    kit::Control* control = instance->pageNotebook() != nullptr
                                ? instance->pageNotebook()->addPageControl(instance->notebookPage(), def)
                                : instance->page()->createControl(def);
    if (control == nullptr) return APP_OUT_OF_MEMORY;
    control->setAppData(instance);
    return kOk;
}

// The control of an instance's page: 100 for the instance, 1006 for the id.
std::int16_t controlOf(Handle h, std::uint32_t id, kit::Control** out) {
    PlotPluginInstance* instance = instanceOf(h);
    if (instance == nullptr) return kBad;
    *out = instance->control(id);
    return *out == nullptr ? kUnknown : kOk;
}

std::int16_t enableControl(Handle h, std::uint32_t id, std::int16_t enable) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    c->setEnabled(enable != 0);
    return kOk;
}
std::int16_t setControlValue(Handle h, std::uint32_t id, std::int32_t value) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    const kit::ControlType t = c->type();
    if (t == kit::ControlType::radioButton) c->setChecked(true);
    else if (t == kit::ControlType::checkBox)
        c->setChecked(value != 0);
    else if (isScrollBar(t))
        c->setScrollPos(value);
    else if (isList(t))
        c->setSelected(value);
    else if (t == kit::ControlType::edit)
        c->setText(std::to_string(value));
    else
        return kUnknown;
    return kOk;
}
std::int16_t getControlValue(Handle h, std::uint32_t id, std::int32_t* value) {
    if (value == nullptr) return kBad;
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    const kit::ControlType t = c->type();
    if (t == kit::ControlType::radioButton || t == kit::ControlType::checkBox) *value = c->isChecked() ? 1 : 0;
    else if (isScrollBar(t))
        *value = c->scrollPos();
    else if (isList(t))
        *value = c->selected();
    else if (t == kit::ControlType::edit)
        *value = static_cast<std::int32_t>(std::strtol(c->text().c_str(), nullptr, 0));
    else {
        *value = -1;
        return kUnknown;
    }
    return kOk;
}
std::int16_t setControlText(Handle h, std::uint32_t id, const char* text) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    c->setTitle(text != nullptr ? text : "");
    return kOk;
}
std::int16_t getControlText(Handle h, std::uint32_t id, char* buffer, std::int16_t size) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    return copyOut(c->title(), buffer, size);
}
std::int16_t addListItem(Handle h, std::uint32_t id, std::uint32_t, const char* text) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    if (!isList(c->type())) return kUnknown;
    c->addEntry(text != nullptr ? text : "");
    return kOk;
}
std::int16_t instanceNoOp1(Handle h, std::uint32_t, std::uint32_t) { return instanceOf(h) != nullptr ? kOk : kBad; }
std::int16_t getListItemText(Handle h, std::uint32_t id, std::uint32_t index, char* buffer, std::int16_t size) {
    kit::Control* c = nullptr;
    if (const std::int16_t r = controlOf(h, id, &c); r != kOk) return r;
    if (!isList(c->type())) return kUnknown;
    if (index >= static_cast<std::uint32_t>(c->entryCount())) return kBad;
    return copyOut(c->entry(static_cast<int>(index)), buffer, size);
}
std::int16_t instanceNoOp2(Handle h, std::uint32_t) { return instanceOf(h) != nullptr ? kOk : kBad; }
std::int16_t getEventControl(Handle h, std::uint16_t* id) {
    PlotPluginInstance* instance = instanceOf(h);
    if (instance == nullptr || id == nullptr) return kBad;
    *id = static_cast<std::uint16_t>(instance->eventControl());
    return kOk;
}
std::int16_t getControlIdBase(Handle h, std::uint16_t* base) {
    if (instanceOf(h) == nullptr || base == nullptr) return kBad;
    *base = 0;
    return kOk;
}
std::int16_t getMemHandle(Handle h, Handle* memory) {
    PlotPluginInstance* instance = instanceOf(h);
    if (instance == nullptr || memory == nullptr) return kBad;
    *memory = memoryHandleFor(instance->memHandle());
    return kOk;
}

// ---- settings
std::int16_t getSettingLong(Handle h, const char* key, std::int32_t* value) {
    PluginSettingList* list = nullptr;
    if (const std::int16_t r = settingsOf(h, key, &list); r != kOk) return r;
    if (value == nullptr) return kBad;
    long parsed = 0;
    const char* text = settingText(list, key);
    if (text == nullptr || std::sscanf(text, "%ld", &parsed) != 1) parsed = 0;
    *value = static_cast<std::int32_t>(std::clamp<long>(parsed, INT32_MIN, INT32_MAX));
    return kOk;
}
std::int16_t getSettingDouble(Handle h, const char* key, double* value) {
    PluginSettingList* list = nullptr;
    if (const std::int16_t r = settingsOf(h, key, &list); r != kOk) return r;
    if (value == nullptr) return kBad;
    double parsed = 0;
    const char* text = settingText(list, key);
    if (text == nullptr || std::sscanf(text, "%lf", &parsed) != 1) parsed = 0;
    *value = parsed;
    return kOk;
}
std::int16_t getSettingBool(Handle h, const char* key, std::uint16_t* value) {
    PluginSettingList* list = nullptr;
    if (const std::int16_t r = settingsOf(h, key, &list); r != kOk) return r;
    if (value == nullptr) return kBad;
    const char* text = settingText(list, key);
    *value = text != nullptr && std::strcmp(text, "true") == 0 ? 1 : 0;
    return kOk;
}
std::int16_t getSettingString(Handle h, const char* key, char** text) {
    PluginSettingList* list = nullptr;
    if (const std::int16_t r = settingsOf(h, key, &list); r != kOk) return r;
    if (text == nullptr) return kBad;
    *text = const_cast<char*>(settingText(list, key));
    return kOk;
}
std::int16_t putSetting(Handle h, const char* key, const std::string& text) {
    PluginSettingList* list = nullptr;
    if (const std::int16_t r = settingsOf(h, key, &list); r != kOk) return r;
    list->set(key, text);
    return kOk;
}
std::int16_t putSettingLong(Handle h, const char* key, std::int32_t value) {
    return putSetting(h, key, std::to_string(value));
}
std::int16_t putSettingDouble(Handle h, const char* key, double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%lf", value);
    return putSetting(h, key, text);
}
std::int16_t putSettingBool(Handle h, const char* key, std::uint16_t value) {
    return putSetting(h, key, value != 0 ? "true" : "false");
}
std::int16_t putSettingString(Handle h, const char* key, const char* text) {
    return putSetting(h, key, text != nullptr ? text : "");
}

// ---- plot
std::int16_t drawPlotFrame(Handle display, Handle context) {
    Drawing d;
    if (!drawingOf(display, context, &d)) return kBad;
    PlotDisplay::drawFrame(d.drawable, &d.state->plotRect, d.record, highlighted(d.record));
    return kOk;
}
std::int16_t drawPlotPoints(Handle display, Handle context) {
    Drawing d;
    if (!drawingOf(display, context, &d)) return kBad;
    PlotDisplay::drawPoints(d.drawable, &d.state->plotRect, d.record, highlighted(d.record));
    return kOk;
}
std::int16_t drawLastPlotPoint(Handle display, Handle context) {
    Drawing d;
    if (!drawingOf(display, context, &d)) return kBad;
    PlotDisplay::drawLastPoint(d.drawable, &d.state->plotRect, d.record, highlighted(d.record));
    return kOk;
}
std::int16_t getPlotRange(Handle display, double* xMin, double* yMin, double* xMax, double* yMax,
                          std::uint16_t* autoScale) {
    return static_cast<std::int16_t>(PlotDisplay::getRange(displayOf(display), xMin, yMin, xMax, yMax, autoScale));
}
std::int16_t setPlotRange(Handle display, double xMin, double yMin, double xMax, double yMax, std::int16_t autoScale) {
    WatchRecord* record = displayOf(display);
    PlotState* s = PlotDisplay::stateOf(record);
    if (s == nullptr) return kBad;
    s->xMin = xMin;
    s->yMin = yMin;
    s->xMax = xMax;
    s->yMax = yMax;
    if (autoScale == 0) {
        record->display.minimum = yMin;
        record->display.maximum = yMax;
    }
    const kit::Rect rect = s->plotRect;
    PlotDisplay::layout(nullptr, &rect, record);
    return kOk;
}
std::int16_t getPlotFlags(Handle display, std::uint32_t* flags) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr || flags == nullptr) return kBad;
    *flags = s->flags;
    return kOk;
}
std::int16_t setPlotFlags(Handle display, std::uint32_t bits) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr) return kBad;
    s->flags |= bits;
    return kOk;
}
std::int16_t clearPlotFlags(Handle display, std::uint32_t bits) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr) return kBad;
    s->flags &= ~bits;
    return kOk;
}
std::int16_t getPlotPointCount(Handle display, std::uint16_t* count) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr || count == nullptr) return kBad;
    *count = static_cast<std::uint16_t>(std::clamp<std::int32_t>(s->pointCount, 0, 65535));
    return kOk;
}
std::int16_t setPlotPointCount(Handle display, std::int16_t count) {
    return static_cast<std::int16_t>(PlotDisplay::setPointCount(displayOf(display), count));
}
std::int16_t getPlotStyle(Handle display, std::uint16_t* symbol, std::uint16_t* lineStyle) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr) return kBad;
    if (symbol) *symbol = static_cast<std::uint16_t>(s->symbol);
    if (lineStyle) *lineStyle = static_cast<std::uint16_t>(s->lineStyle);
    return kOk;
}
std::int16_t setPlotStyle(Handle display, std::int16_t symbol, std::int16_t lineStyle) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr) return kBad;
    if (symbol >= 0 && symbol < PLOT_SYMBOL_COUNT) s->symbol = symbol;
    if (lineStyle >= 0 && lineStyle < PLOT_LINE_COUNT) s->lineStyle = lineStyle;
    return kOk;
}
std::int16_t getCurrentPoint(Handle display, PlotPoint* point) {
    PlotState* s = PlotDisplay::stateOf(displayOf(display));
    if (s == nullptr || point == nullptr) return kBad;
    *point = s->current;
    return kOk;
}
std::int16_t addPlotPoint(Handle display, PlotPoint* point) {
    return static_cast<std::int16_t>(PlotDisplay::addPoint(displayOf(display), point));
}
std::int16_t drawSegment(Handle display, Handle context, PlotPoint* from, PlotPoint* to, std::int16_t lineStyle) {
    Drawing d;
    if (!drawingOf(display, context, &d) || from == nullptr || to == nullptr) return kBad;
    PlotDisplay::drawSegment(d.drawable, d.record, highlighted(d.record), from, to, lineStyle);
    return kOk;
}
std::int16_t drawPoints(Handle display, Handle context, std::uint32_t count, PlotPoint* points,
                        std::int16_t lineStyle) {
    Drawing d;
    if (!drawingOf(display, context, &d) || points == nullptr || count < 1 || count > kMaxDrawPoints) return kBad;
    PlotDisplay::drawPointList(d.drawable, d.record, highlighted(d.record), static_cast<std::int32_t>(count), points,
                               lineStyle);
    return kOk;
}
std::int16_t drawTextAtPoint(Handle display, Handle context, std::uint32_t color, double x, double y,
                             const char* text) {
    Drawing d;
    if (!drawingOf(display, context, &d)) return kBad;
    return static_cast<std::int16_t>(
        PlotDisplay::drawTextAt(d.drawable, d.record, highlighted(d.record), color, text, x, y));
}
std::int16_t drawSmallTextAtPoint(Handle display, Handle context, std::uint32_t color, double x, double y, std::int16_t,
                                  const char* text) {
    Drawing d;
    if (!drawingOf(display, context, &d)) return kBad;
    return static_cast<std::int16_t>(
        PlotDisplay::drawSmallTextAt(d.drawable, d.record, highlighted(d.record), color, text, x, y));
}

// ---- items and scripts
std::int16_t findItem(Handle display, const char* reference, Handle* item) {
    if (displayOf(display) == nullptr || reference == nullptr || item == nullptr) return kBad;
    *item = NULL_HANDLE;
    if (itemUpwardCalls().findPlotItem(reference) == nullptr) return kOk;
    FoundItem& found = gFoundByReference[reference];
    if (found.handle == NULL_HANDLE) {
        found.reference = reference;
        found.handle = gFoundItems.add(&found);
        if (found.handle == NULL_HANDLE) return APP_OUT_OF_MEMORY;
    }
    *item = found.handle;
    return kOk;
}
std::int16_t getItemValue(Handle display, Handle item, double* value, std::uint32_t index) {
    if (displayOf(display) == nullptr || value == nullptr) return kBad;
    const FoundItem* found = gFoundItems.lookup(item);
    if (found == nullptr) return kBad;
    const WatchRecord* record = itemUpwardCalls().findPlotItem(found->reference.c_str());
    if (record == nullptr || index >= elementCount(record->item)) return kBad;
    *value = DisplayValue::getDouble(record, static_cast<std::int32_t>(index));
    return kOk;
}
std::int16_t browseItem(Handle display, char* buffer, std::int16_t size) {
    WatchRecord* record = displayOf(display);
    if (record == nullptr || buffer == nullptr || size < 1) return kBad;
    std::string reference;
    if (!itemUpwardCalls().browsePlotItem(record, &reference)) return APP_CANCELLED;
    return copyOut(reference, buffer, size);
}
std::int16_t getScriptArgument(Handle, std::uint32_t, char*, std::uint32_t) { return kBad; }
std::int16_t setScriptResult(Handle display, const char* text) {
    if (displayOf(display) == nullptr || text == nullptr) return kBad;
    gScriptResult.assign(text, strnlen(text, 255));
    return kOk;
}

}  // namespace

void initCallBlock(APPCallBlock* block) {
    if (block == nullptr) return;
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    APPHostServices& s = block->services;
    s.setStatusWord = setStatusWord;
    s.getRequest = getRequest;
    s.releaseMemHandle = releaseMemHandle;
    s.resizeMemHandle = resizeMemHandle;
    s.lockMemHandle = lockMemHandle;
    s.displayNoOp = displayNoOp;
    s.createControl = createControl;
    s.enableControl = enableControl;
    s.setControlValue = setControlValue;
    s.getControlValue = getControlValue;
    s.setControlText = setControlText;
    s.getControlText = getControlText;
    s.addListItem = addListItem;
    s.instanceNoOp1 = instanceNoOp1;
    s.getListItemText = getListItemText;
    s.instanceNoOp2 = instanceNoOp2;
    s.getEventControl = getEventControl;
    s.getControlIdBase = getControlIdBase;
    s.getMemHandle = getMemHandle;
    s.getSettingLong = getSettingLong;
    s.getSettingDouble = getSettingDouble;
    s.getSettingBool = getSettingBool;
    s.getSettingString = getSettingString;
    s.putSettingLong = putSettingLong;
    s.putSettingDouble = putSettingDouble;
    s.putSettingBool = putSettingBool;
    s.putSettingString = putSettingString;
    s.drawPlotFrame = drawPlotFrame;
    s.drawPlotPoints = drawPlotPoints;
    s.drawLastPlotPoint = drawLastPlotPoint;
    s.getPlotRange = getPlotRange;
    s.setPlotRange = setPlotRange;
    s.getPlotFlags = getPlotFlags;
    s.setPlotFlags = setPlotFlags;
    s.clearPlotFlags = clearPlotFlags;
    s.getPlotPointCount = getPlotPointCount;
    s.setPlotPointCount = setPlotPointCount;
    s.getPlotStyle = getPlotStyle;
    s.setPlotStyle = setPlotStyle;
    s.getCurrentPoint = getCurrentPoint;
    s.addPlotPoint = addPlotPoint;
    s.drawSegment = drawSegment;
    s.drawPoints = drawPoints;
    s.drawTextAtPoint = drawTextAtPoint;
    s.findItem = findItem;
    s.getItemValue = getItemValue;
    s.browseItem = browseItem;
    s.getScriptArgument = getScriptArgument;
    s.setScriptResult = setScriptResult;
    s.drawSmallTextAtPoint = drawSmallTextAtPoint;
}

const std::string& plotScriptResult() { return gScriptResult; }

}  // namespace kolv
