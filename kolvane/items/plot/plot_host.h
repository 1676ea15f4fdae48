// The plot plug-in host: the loaded plug-ins (APPObject, gPlotPluginList), their template
// instances, the instance a watch item keeps (PlotPluginInstance) with its setting list, instance
// data and settings page, the senders of every message, the plotPlugin element of documents, and
// the handles the plug-ins see for the host's objects.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/error_codes.h"
#include "kolv/handle_table.h"
#include "kolv/plot_plugin.h"
#include "kolvane/items/model/display_record.h"
#include "kolvane/items/plot/setting_list.h"
#include "platform/kit/drawable.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Window;
class Control;
}  // namespace kit

namespace kolv {

class XmlObj;

// One loaded plug-in library.
class APPObject {
public:
    explicit APPObject(std::string path) : path_(std::move(path)) {}
    virtual ~APPObject();
    APPObject(const APPObject&) = delete;
    APPObject& operator=(const APPObject&) = delete;

    // Loads the library and finds both exports; with a block, message 1 and its answer. 108 when
    // the file does not load, 110 when an export is missing.
    ErrorCode load(APPCallBlock* block);
    // APPMain (block), 100 when not loaded.
    std::int16_t callMain(APPCallBlock* block);
    std::int16_t createInstanceData(APPCallBlock* block);
    // Message 3 and, when it answers 0, message 4.
    std::int16_t buildDialog(APPCallBlock* block);
    // Loads when needed and copies the info record and its texts; 110 for a null name.
    ErrorCode getInfo(APPCallBlock* block);

    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    const APPPluginInfo& info() const { return info_; }
    bool isLoaded() const { return library_.isLoaded(); }
    // Frees the library (message 2 first with a block).
    void unload(APPCallBlock* block);

    APPObject* next = nullptr;

private:
    std::string path_;
    win::DynamicLibrary library_;
    std::string name_;
    std::string description_;
    APPPluginInfo info_{};
    APPGetPluginInfoFn getInfo_ = nullptr;
    APPMainFn main_ = nullptr;
};

class PlotPluginInstance;

class PlotPluginList {
public:
    ~PlotPluginList();
    // Appends; a plug-in of the same name goes first, with its template instance.
    void add(APPObject* plugin);
    void remove(APPObject* plugin);
    APPObject* findByName(const std::string& name) const;
    // Message 2 to every loaded plug-in when a block is given, then frees them all.
    void unloadAll(APPCallBlock* block);
    APPObject* head() const { return head_; }
    std::int32_t count() const { return count_; }

private:
    APPObject* head_ = nullptr;
    std::int32_t count_ = 0;
};

extern PlotPluginList* gPlotPluginList;
// The template instances, one per plug-in, in loading order.
extern PlotPluginInstance* gPlotPluginEntries;
// The instance whose settings page is open in the properties dialog.
extern PlotPluginInstance* gEditedPlotInstance;

class PlotPluginInstance {
public:
    // An instance for the owner (null for a template) of the plug-in (null for one that is not
    // installed), with an empty setting list and 8 bytes of instance data.
    PlotPluginInstance(WatchRecord* owner, APPObject* plugin, const std::string& name = {});
    ~PlotPluginInstance();
    PlotPluginInstance(const PlotPluginInstance&) = delete;
    PlotPluginInstance& operator=(const PlotPluginInstance&) = delete;

    // A new instance for the owner from gEditedPlotInstance: plug-in, name, settings and data.
    static PlotPluginInstance* createFromTemplate(WatchRecord* owner);
    // An instance for an item from a plugin name (null when memory runs out); a name that no
    // loaded plug-in has keeps the name so that its settings survive.
    static PlotPluginInstance* forName(WatchRecord* owner, const std::string& name);

    // --- senders; 100 without a plug-in
    std::int16_t createData();                     // 16
    std::int16_t close();                          // 17
    static std::int16_t acceptDialog();            // 6 to gEditedPlotInstance while its page is open
    std::int16_t setUpPlot();                      // 7
    std::int16_t dialogEvent(std::int32_t id);     // 5 with the control's id kept
    std::int16_t closeDialog();                    // 8, the page window cleared
    std::int16_t loadSettings();                   // 14
    std::int16_t newValue(kit::Drawable* d);       // 10
    std::int16_t newValueBlock(kit::Drawable* d);  // 11
    std::int16_t redraw(kit::Drawable* d);         // 12
    // Opens the settings page on a window: 3, then 4; the instance becomes gEditedPlotInstance (also
    // without a plug-in, whose page stays empty: 100).
    std::int16_t openDialog(kit::Window* page);
    // The page as a page of a notebook on that window: the plug-in's controls go on the page and
    // are found there only (before openDialog; closeDialog forgets it).
    void setPageNotebook(kit::Control* notebook, int page) {
        notebook_ = notebook;
        notebookPage_ = page;
    }
    kit::Control* pageNotebook() const { return notebook_; }
    int notebookPage() const { return notebookPage_; }

    // 15, then the plotPlugin element under parent (only with at least one setting). A plug-in
    // that is not installed keeps the settings it was read with and writes them back.
    ErrorCode writeXml(XmlObj* parent);
    // The name (when none yet) and the settings of a plotPlugin element.
    ErrorCode readXml(const XmlObj* element);

    // Makes every instance of the plug-in one of a plug-in that is not installed (the plug-in goes).
    static void forgetPlugin(APPObject* plugin);

    // Copies the source block into *destination (allocating it), or frees it for an empty source.
    static ErrorCode copyData(std::int32_t* destination, std::int32_t source);

    const std::string& pluginName() const { return name_; }
    APPObject* plugin() const { return plugin_; }
    WatchRecord* owner() const { return owner_; }
    // The owning item is going: messages go through the instance's own call block from now on.
    void forgetOwner() { owner_ = nullptr; }
    PluginSettingList* settings() { return hasSettings_ ? &settings_ : nullptr; }
    void dropSettings() { hasSettings_ = false; }
    kit::Window* page() const { return page_; }
    std::int32_t eventControl() const { return eventControl_; }
    std::int32_t memHandle() const { return memHandle_; }
    Handle handle() const { return handle_; }
    Handle displayHandle() const { return displayHandle_; }
    // The call block messages go through: the owner's (made on first use) or the template's own.
    APPCallBlock* block();

    // The control of the open page with this id, or null.
    kit::Control* control(std::uint32_t id) const;

    PlotPluginInstance* next = nullptr;

private:
    std::int16_t send(std::uint32_t code, kit::Drawable* drawable, bool withOwner = true);

    std::string name_;
    APPObject* plugin_;
    WatchRecord* owner_;
    PluginSettingList settings_;
    bool hasSettings_ = true;
    kit::Window* page_ = nullptr;
    kit::Control* notebook_ = nullptr;
    int notebookPage_ = -1;
    std::int32_t eventControl_ = -1;
    std::int32_t memHandle_ = 0;
    APPCallBlock* ownBlock_ = nullptr;
    Handle handle_ = NULL_HANDLE;
    Handle displayHandle_ = NULL_HANDLE;
};

// Zeroes the block and stores the 50 services.
void initCallBlock(APPCallBlock* block);

// Handles of the host's objects that a plug-in names.
extern HandleTable<WatchRecord, HandleKind::WatchItem> gPlotDisplays;
extern HandleTable<PlotPluginInstance, HandleKind::PlotInstance> gPlotInstances;
extern HandleTable<kit::Drawable, HandleKind::DrawContext> gPlotContexts;

// Loads every file under folder (the program's "PlotPlugins/") as a plug-in; 101 stops the scan.
ErrorCode loadPlotPlugins(const std::string& folder);
// Frees the templates, message 2 to each plug-in, frees the list. Safe to call twice.
void unloadPlotPlugins();

// The plotPlugin element of an item: a new instance for the record from the element (kept in
// record->display.plotPlugin, replacing any) after its settings are read and message 14 sent.
ErrorCode readPlotPluginElement(WatchRecord* record, const XmlObj* element);
// The record's instance's plotPlugin element under parent (nothing without one).
ErrorCode writePlotPluginElement(WatchRecord* record, XmlObj* parent);

// Ends the record's instance (message 17) and deletes it.
void closeItemPlotPlugin(WatchRecord* record);
// Installs the display library's link to the plug-ins.
void installPlotPluginSender();

// The last script result a plug-in set (at most 255 characters).
const std::string& plotScriptResult();

}  // namespace kolv
