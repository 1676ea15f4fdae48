// Loading and unloading of the plot plug-ins, their instances and senders, and the plotPlugin
// element.
#include "kolvane/items/plot/plot_host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/plot/mem_handles.h"
#include "platform/kit/window.h"

namespace kolv {

PlotPluginList* gPlotPluginList = nullptr;
PlotPluginInstance* gPlotPluginEntries = nullptr;
PlotPluginInstance* gEditedPlotInstance = nullptr;
HandleTable<WatchRecord, HandleKind::WatchItem> gPlotDisplays;
HandleTable<PlotPluginInstance, HandleKind::PlotInstance> gPlotInstances;
HandleTable<kit::Drawable, HandleKind::DrawContext> gPlotContexts;

namespace {

// Every instance alive, so that a plug-in that goes (unloaded at exit, or replaced by a later one
// of its name) leaves none of them pointing at it.
std::set<PlotPluginInstance*>& liveInstances() {
    static std::set<PlotPluginInstance*> instances;
    return instances;
}

constexpr int kMaxScanDepth = 16;

// A drawing context handle for the length of one message.
class ContextScope {
public:
    explicit ContextScope(kit::Drawable* d) : handle_(d != nullptr ? gPlotContexts.add(d) : NULL_HANDLE) {}
    ~ContextScope() {
        if (handle_ != NULL_HANDLE) gPlotContexts.release(handle_);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
    Handle handle() const { return handle_; }

private:
    Handle handle_;
};

std::string childText(const XmlObj* element, const char* name) {
    std::string text;
    if (const XmlObj* child = element->findElement(name)) child->getText(&text);
    return text;
}

void removeTemplatesOf(APPObject* plugin) {
    PlotPluginInstance** link = &gPlotPluginEntries;
    while (*link != nullptr) {
        PlotPluginInstance* entry = *link;
        if (entry->plugin() == plugin) {
            *link = entry->next;
            if (gEditedPlotInstance == entry) gEditedPlotInstance = nullptr;
            delete entry;
        } else {
            link = &entry->next;
        }
    }
}

struct ScanState {
    std::set<std::pair<dev_t, ino_t>> visited;
    APPCallBlock block{};
};

// Tries every file of the folder as a plug-in and scans its sub-folders; 101 stops the scan.
ErrorCode scanFolder(const std::string& folder, int depth, ScanState& scan) {
    struct stat self {};
    if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return ERR_NONE;
    // A link back to a folder already seen would scan forever.
    if (!scan.visited.insert({self.st_dev, self.st_ino}).second) return ERR_NONE;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return ERR_NONE;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Sorted, so that which of two equal names wins does not depend on the file system.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxScanDepth) continue;
            if (scanFolder(path, depth + 1, scan) == ERR_OUT_OF_MEMORY) return ERR_OUT_OF_MEMORY;
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        auto* plugin = new (std::nothrow) APPObject(path);
        if (plugin == nullptr) return ERR_OUT_OF_MEMORY;
        initCallBlock(&scan.block);
        if (plugin->getInfo(&scan.block) != ERR_NONE) {
            delete plugin;
            continue;
        }
        auto* entry = new (std::nothrow) PlotPluginInstance(nullptr, plugin);
        if (entry == nullptr) {
            delete plugin;
            return ERR_OUT_OF_MEMORY;
        }
        gPlotPluginList->add(plugin);
        entry->createData();
        PlotPluginInstance** link = &gPlotPluginEntries;
        while (*link != nullptr) link = &(*link)->next;
        *link = entry;
    }
    return ERR_NONE;
}

}  // namespace

// ---- APPObject

APPObject::~APPObject() {
    PlotPluginInstance::forgetPlugin(this);
    unload(nullptr);
}

ErrorCode APPObject::load(APPCallBlock* block) {
    if (path_.empty()) return ERR_NONE;
    if (!library_.isLoaded()) {
        if (library_.load(path_) != 0) return ERR_SYSTEM;
        // Each export by its plain name, else with a leading underscore (DynamicLibrary::symbol).
        main_ = library_.function<APPMainFn>(APP_EXPORT_MAIN);
        getInfo_ = library_.function<APPGetPluginInfoFn>(APP_EXPORT_GET_PLUGIN_INFO);
        if (main_ == nullptr || getInfo_ == nullptr) {
            library_.unload();
            main_ = nullptr;
            getInfo_ = nullptr;
            return ERR_NOT_A_PLUGIN;
        }
    }
    if (block == nullptr) return ERR_NONE;
    block->word3 = APPMSG_LOADED;
    return static_cast<ErrorCode>(main_(block));
}

std::int16_t APPObject::callMain(APPCallBlock* block) {
    if (!library_.isLoaded() || main_ == nullptr || block == nullptr) return ERR_INVALID_PARAMETER;
    return main_(block);
}

std::int16_t APPObject::createInstanceData(APPCallBlock* block) {
    if (!library_.isLoaded() && load(nullptr) != ERR_NONE) return ERR_INVALID_PARAMETER;
    if (block == nullptr) return ERR_INVALID_PARAMETER;
    block->word3 = APPMSG_CREATE_INSTANCE;
    return callMain(block);
}

std::int16_t APPObject::buildDialog(APPCallBlock* block) {
    if (!library_.isLoaded() && load(nullptr) != ERR_NONE) return ERR_INVALID_PARAMETER;
    if (block == nullptr) return ERR_INVALID_PARAMETER;
    block->word3 = APPMSG_BUILD_SETTINGS;
    const std::int16_t built = callMain(block);
    if (built != 0) return built;
    block->word3 = APPMSG_FILL_SETTINGS;
    return callMain(block);
}

ErrorCode APPObject::getInfo(APPCallBlock* block) {
    if (!library_.isLoaded()) {
        if (const ErrorCode r = load(block); r != ERR_NONE) return r;
    }
    APPPluginInfo* record = nullptr;
    std::int32_t size = 0;
    if (const std::int16_t r = getInfo_(&record, &size); r != 0) return static_cast<ErrorCode>(r);
    // A plug-in without a name could not be found again; the record is copied no further than ours.
    if (record == nullptr || size < 1 || size < static_cast<std::int32_t>(offsetof(APPPluginInfo, description)) ||
        record->pluginName == nullptr)
        return ERR_NOT_A_PLUGIN;
    std::memset(&info_, 0, sizeof info_);
    std::memcpy(&info_, record, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof info_));
    name_ = record->pluginName;
    description_ =
        size >= static_cast<std::int32_t>(offsetof(APPPluginInfo, tailWord)) && record->description != nullptr
            ? record->description
            : "";
    return ERR_NONE;
}

void APPObject::unload(APPCallBlock* block) {
    if (!library_.isLoaded()) return;
    if (block != nullptr && main_ != nullptr) {
        block->word3 = APPMSG_UNLOADING;
        main_(block);
    }
    library_.unload();
    main_ = nullptr;
    getInfo_ = nullptr;
}

// ---- PlotPluginList

PlotPluginList::~PlotPluginList() { unloadAll(nullptr); }

void PlotPluginList::add(APPObject* plugin) {
    if (plugin == nullptr) return;
    if (APPObject* same = findByName(plugin->name())) {
        remove(same);
        removeTemplatesOf(same);
        delete same;
    }
    plugin->next = nullptr;
    APPObject** link = &head_;
    while (*link != nullptr) link = &(*link)->next;
    *link = plugin;
    ++count_;
}

void PlotPluginList::remove(APPObject* plugin) {
    for (APPObject** link = &head_; *link != nullptr; link = &(*link)->next) {
        if (*link == plugin) {
            *link = plugin->next;
            plugin->next = nullptr;
            --count_;
            return;
        }
    }
}

APPObject* PlotPluginList::findByName(const std::string& name) const {
    for (APPObject* p = head_; p != nullptr; p = p->next)
        if (p->name() == name) return p;
    return nullptr;
}

void PlotPluginList::unloadAll(APPCallBlock* block) {
    while (head_ != nullptr) {
        APPObject* p = head_;
        head_ = p->next;
        p->unload(block);
        delete p;
    }
    count_ = 0;
}

// ---- PlotPluginInstance

PlotPluginInstance::PlotPluginInstance(WatchRecord* owner, APPObject* plugin, const std::string& name)
    : name_(plugin != nullptr ? plugin->name() : name), plugin_(plugin), owner_(owner) {
    gMemHandleTable.allocMemHandle(&memHandle_, 8);
    handle_ = gPlotInstances.add(this);
    if (owner != nullptr) displayHandle_ = gPlotDisplays.add(owner);
    liveInstances().insert(this);
}

void PlotPluginInstance::forgetPlugin(APPObject* plugin) {
    // Its instances keep their name and settings, as those of a plug-in that is not installed.
    for (PlotPluginInstance* instance : liveInstances())
        if (instance->plugin_ == plugin) instance->plugin_ = nullptr;
}

PlotPluginInstance::~PlotPluginInstance() {
    liveInstances().erase(this);
    if (gEditedPlotInstance == this) gEditedPlotInstance = nullptr;
    if (handle_ != NULL_HANDLE) gPlotInstances.release(handle_);
    if (displayHandle_ != NULL_HANDLE) gPlotDisplays.release(displayHandle_);
    if (memHandle_ != 0) gMemHandleTable.freeMemHandle(memHandle_);
    delete ownBlock_;
}

APPCallBlock* PlotPluginInstance::block() {
    if (owner_ != nullptr) {
        if (owner_->display.plotCallBlock == nullptr) {
            auto* b = static_cast<APPCallBlock*>(std::calloc(1, sizeof(APPCallBlock)));
            if (b == nullptr) return nullptr;
            initCallBlock(b);
            owner_->display.plotCallBlock = b;
        }
        return owner_->display.plotCallBlock;
    }
    if (ownBlock_ == nullptr) {
        ownBlock_ = new (std::nothrow) APPCallBlock{};
        if (ownBlock_ != nullptr) initCallBlock(ownBlock_);
    }
    return ownBlock_;
}

std::int16_t PlotPluginInstance::send(std::uint32_t code, kit::Drawable* drawable, bool withOwner) {
    if (plugin_ == nullptr || !plugin_->isLoaded()) return ERR_INVALID_PARAMETER;
    APPCallBlock* b = block();
    if (b == nullptr) return ERR_OUT_OF_MEMORY;
    ContextScope context(drawable);
    b->word0 = context.handle();
    b->word1 = withOwner ? displayHandle_ : NULL_HANDLE;
    b->word2 = handle_;
    b->word3 = code;
    const std::int16_t answer = plugin_->callMain(b);
    b->word0 = NULL_HANDLE;
    return answer;
}

PlotPluginInstance* PlotPluginInstance::createFromTemplate(WatchRecord* owner) {
    const PlotPluginInstance* edited = gEditedPlotInstance;
    if (edited == nullptr) return nullptr;
    auto* made = new (std::nothrow) PlotPluginInstance(owner, edited->plugin_, edited->name_);
    if (made == nullptr) return nullptr;
    made->settings_ = edited->settings_;
    made->hasSettings_ = edited->hasSettings_;
    if (copyData(&made->memHandle_, edited->memHandle_) != ERR_NONE) {
        delete made;
        return nullptr;
    }
    return made;
}

PlotPluginInstance* PlotPluginInstance::forName(WatchRecord* owner, const std::string& name) {
    APPObject* plugin = gPlotPluginList != nullptr ? gPlotPluginList->findByName(name) : nullptr;
    return new (std::nothrow) PlotPluginInstance(owner, plugin, name);
}

std::int16_t PlotPluginInstance::createData() {
    if (plugin_ == nullptr) return ERR_INVALID_PARAMETER;
    APPCallBlock* b = block();
    if (b == nullptr) return ERR_OUT_OF_MEMORY;
    b->word0 = NULL_HANDLE;
    b->word1 = displayHandle_;
    b->word2 = handle_;
    return plugin_->createInstanceData(b);
}

std::int16_t PlotPluginInstance::close() { return send(APPMSG_DESTROY_INSTANCE, nullptr, false); }

std::int16_t PlotPluginInstance::acceptDialog() {
    PlotPluginInstance* edited = gEditedPlotInstance;
    if (edited == nullptr || edited->page_ == nullptr) return ERR_INVALID_PARAMETER;
    return edited->send(APPMSG_SETTINGS_OK, nullptr);
}

std::int16_t PlotPluginInstance::setUpPlot() { return send(APPMSG_PLOT_SETUP, nullptr); }

std::int16_t PlotPluginInstance::dialogEvent(std::int32_t id) {
    eventControl_ = id;
    if (APPCallBlock* b = block()) b->word4 = 0;
    return send(APPMSG_SETTINGS_CONTROL, nullptr);
}

std::int16_t PlotPluginInstance::closeDialog() {
    const std::int16_t answer = send(APPMSG_SETTINGS_CLOSED, nullptr);
    page_ = nullptr;
    notebook_ = nullptr;
    notebookPage_ = -1;
    if (gEditedPlotInstance == this) gEditedPlotInstance = nullptr;
    return answer;
}

std::int16_t PlotPluginInstance::openDialog(kit::Window* page) {
    page_ = page;
    gEditedPlotInstance = this;
    // The page of a plug-in that is not installed stays empty.
    if (plugin_ == nullptr) return ERR_INVALID_PARAMETER;
    APPCallBlock* b = block();
    if (b == nullptr) return ERR_OUT_OF_MEMORY;
    b->word0 = NULL_HANDLE;
    b->word1 = displayHandle_;
    b->word2 = handle_;
    return plugin_->buildDialog(b);
}

std::int16_t PlotPluginInstance::loadSettings() { return send(APPMSG_LOAD_SETTINGS, nullptr); }
std::int16_t PlotPluginInstance::newValue(kit::Drawable* d) { return send(APPMSG_POINT_ADDED, d); }
std::int16_t PlotPluginInstance::newValueBlock(kit::Drawable* d) { return send(APPMSG_VALUE_ARRIVED, d); }
std::int16_t PlotPluginInstance::redraw(kit::Drawable* d) { return send(APPMSG_REDRAW, d); }

kit::Control* PlotPluginInstance::control(std::uint32_t id) const {
    if (page_ == nullptr || id > 0x7FFFFFFF) return nullptr;
    if (notebook_ != nullptr) {
        // The dialog's own controls may share the id: only the page's count.
        for (kit::Control* c : notebook_->pageControls(notebookPage_))
            if (c->id() == static_cast<int>(id)) return c;
        return nullptr;
    }
    return page_->control(static_cast<int>(id));
}

ErrorCode PlotPluginInstance::copyData(std::int32_t* destination, std::int32_t source) {
    if (destination == nullptr) return ERR_INVALID_PARAMETER;
    const std::int32_t size = gMemHandleTable.sizeOf(source);
    if (size < 1) {
        if (*destination != 0) gMemHandleTable.freeMemHandle(*destination);
        *destination = 0;
        return ERR_NONE;
    }
    ErrorCode r = gMemHandleTable.sizeOf(*destination) >= 0 ? gMemHandleTable.resizeMemHandle(*destination, size)
                                                            : gMemHandleTable.allocMemHandle(destination, size);
    if (r != ERR_NONE) return ERR_OUT_OF_MEMORY;
    void* to = nullptr;
    void* from = nullptr;
    gMemHandleTable.getMemHandleBlock(*destination, &to);
    gMemHandleTable.getMemHandleBlock(source, &from);
    if (to != nullptr && from != nullptr) std::memcpy(to, from, static_cast<std::size_t>(size));
    return ERR_NONE;
}

ErrorCode PlotPluginInstance::writeXml(XmlObj* parent) {
    if (parent == nullptr) return ERR_INVALID_PARAMETER;
    // An installed plug-in puts its settings into the list first; without one the list read from
    // the document is written back as it is.
    if (plugin_ != nullptr && plugin_->isLoaded()) {
        if (const std::int16_t r = send(APPMSG_SAVE_SETTINGS, nullptr); r != 0) return static_cast<ErrorCode>(r);
    }
    if (!hasSettings_ || name_.empty()) return ERR_NONE;
    XmlObj* element = XmlObj::create(kXmlElement, "plotPlugin");
    if (element == nullptr) return ERR_OUT_OF_MEMORY;
    XmlTree owned(element);
    XmlObj* list = nullptr;
    if (element->addElement("name", name_) != 0 || element->addElement("settingList", nullptr, &list) != 0)
        return ERR_OUT_OF_MEMORY;
    int written = 0;
    for (const PluginSettingList::Pair& pair : settings_.pairs()) {
        if (pair.key.empty() || !pair.value || pair.value->empty()) continue;
        XmlObj* setting = nullptr;
        if (list->addElement("setting", nullptr, &setting) != 0 || setting->addElement("key", pair.key) != 0 ||
            setting->addElement("value", *pair.value) != 0)
            return ERR_OUT_OF_MEMORY;
        ++written;
    }
    if (written == 0) return ERR_NONE;
    if (parent->appendChild(owned.release()) != 0) return ERR_OUT_OF_MEMORY;
    return ERR_NONE;
}

ErrorCode PlotPluginInstance::readXml(const XmlObj* element) {
    if (element == nullptr) return ERR_INVALID_PARAMETER;
    if (plugin_ == nullptr && name_.empty()) name_ = childText(element, "name");
    const XmlObj* list = element->findElement("settingList");
    if (list == nullptr) return ERR_NONE;
    for (const XmlObj* child = list->firstChild(); child != nullptr; child = child->next()) {
        if (!child->isElement() || child->name() != "setting") continue;
        const XmlObj* key = child->findElement("key");
        const XmlObj* value = child->findElement("value");
        if (key == nullptr || value == nullptr) continue;
        std::string k, v;
        key->getText(&k);
        value->getText(&v);
        settings_.set(k, v);
    }
    hasSettings_ = true;
    return ERR_NONE;
}

// ---- loading

ErrorCode loadPlotPlugins(const std::string& folder) {
    if (gPlotPluginList == nullptr) {
        gPlotPluginList = new (std::nothrow) PlotPluginList;
        if (gPlotPluginList == nullptr) return ERR_OUT_OF_MEMORY;
    }
    installPlotPluginSender();
    ScanState scan;
    return scanFolder(folder, 0, scan);
}

void unloadPlotPlugins() {
    while (gPlotPluginEntries != nullptr) {
        PlotPluginInstance* entry = gPlotPluginEntries;
        gPlotPluginEntries = entry->next;
        delete entry;
    }
    gEditedPlotInstance = nullptr;
    if (gPlotPluginList == nullptr) return;
    APPCallBlock block{};
    initCallBlock(&block);
    gPlotPluginList->unloadAll(&block);
    delete gPlotPluginList;
    gPlotPluginList = nullptr;
}

// ---- items

ErrorCode readPlotPluginElement(WatchRecord* record, const XmlObj* element) {
    if (record == nullptr || element == nullptr) return ERR_INVALID_PARAMETER;
    PlotPluginInstance* instance = PlotPluginInstance::forName(record, childText(element, "name"));
    if (instance == nullptr) return ERR_OUT_OF_MEMORY;
    instance->readXml(element);
    if (instance->pluginName().empty()) {
        delete instance;
        return ERR_INVALID_PARAMETER;
    }
    closeItemPlotPlugin(record);
    record->display.plotPlugin = instance;
    if (instance->plugin() != nullptr) {
        instance->createData();
        instance->loadSettings();
    }
    return ERR_NONE;
}

ErrorCode writePlotPluginElement(WatchRecord* record, XmlObj* parent) {
    if (record == nullptr || record->display.plotPlugin == nullptr) return ERR_NONE;
    return record->display.plotPlugin->writeXml(parent);
}

void closeItemPlotPlugin(WatchRecord* record) {
    if (record == nullptr) return;
    PlotPluginInstance* instance = record->display.plotPlugin;
    record->display.plotPlugin = nullptr;
    if (instance != nullptr) {
        instance->close();
        delete instance;
    }
    std::free(record->display.plotCallBlock);
    record->display.plotCallBlock = nullptr;
}

void installPlotPluginSender() {
    itemsState().plotPluginSender = [](WatchRecord* record, std::uint32_t code,
                                       kit::Drawable* drawable) -> std::int16_t {
        PlotPluginInstance* instance = record != nullptr ? record->display.plotPlugin : nullptr;
        if (instance == nullptr || instance->plugin() == nullptr) return APP_NOT_HANDLED;
        switch (code) {
            case APPMSG_PLOT_SETUP: return instance->setUpPlot();
            case APPMSG_POINT_ADDED: return instance->newValue(drawable);
            case APPMSG_VALUE_ARRIVED: return instance->newValueBlock(drawable);
            case APPMSG_REDRAW: return instance->redraw(drawable);
            default: return APP_NOT_HANDLED;
        }
    };
}

}  // namespace kolv
