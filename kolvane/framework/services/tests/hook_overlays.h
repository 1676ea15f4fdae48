// Test implementations of the subsystem hooks that change a few entries: each installs itself over
// the implementation in place when made, forwards every entry it does not override to that one,
// and puts it back when it goes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "kolvane/framework/services/subsystem_hooks.h"

namespace kolvtest {

// A test derives from this and overrides just the entries it wants to watch or change. The base
// class then keeps the rest of the bus subsystem working as it did before.
class BusOverlay : public kolv::BusHooks {
public:
    // The order of the members matters here: next_ is bound before the exchange puts this object
    // into the slot. With the two swapped, busHooks() could return this very overlay, and each
    // forwarded call would recurse without end.
    BusOverlay() : next_(kolv::busHooks()), previous_(std::exchange(kolv::subsystemHooks().bus, this)) {}
    // Overlays of one kind must go in the reverse order of their making, as locals in a scope do.
    // If A is made, then B, and A goes first, B's destructor later puts back a pointer to the dead
    // A.
    ~BusOverlay() override { kolv::subsystemHooks().bus = previous_; }
    // A copy would not be in the slot, yet its destructor would still write previous_ there and
    // cut off the overlay that is installed.
    BusOverlay(const BusOverlay&) = delete;
    BusOverlay& operator=(const BusOverlay&) = delete;

    void loadDataLibraries(const std::string& folder, bool fromCommandLine, const kolv::AboutLineSink& about) override {
        next_.loadDataLibraries(folder, fromCommandLine, about);
    }
    void unloadDataLibraries() override { next_.unloadDataLibraries(); }
    void createInterfaces(void* mainWindow) override { next_.createInterfaces(mainWindow); }
    void deleteInterfaces() override { next_.deleteInterfaces(); }
    bool logWindowExists() override { return next_.logWindowExists(); }
    bool logWindowShown() override { return next_.logWindowShown(); }
    void raiseLogWindow() override { next_.raiseLogWindow(); }
    void deleteLogWindow() override { next_.deleteLogWindow(); }
    std::string watchTypeNameByCode(std::uint32_t code) override { return next_.watchTypeNameByCode(code); }
    void listDataLibraries(const kolv::AboutLineSink& about) override { next_.listDataLibraries(about); }
    // An empty result is handed on as it is, so the caller can still tell it from false.
    std::optional<bool> isOffline() override { return next_.isOffline(); }
    void setOffline(bool on) override { next_.setOffline(on); }

private:
    // Held by reference, so the implementation underneath has to outlive this overlay.
    kolv::BusHooks& next_;
    // The slot's raw content, kept apart from next_ so that even a null slot is restored to
    // exactly what it was.
    kolv::BusHooks* previous_;
};

class ItemOverlay : public kolv::ItemHooks {
public:
    // Same order as in BusOverlay: bind next_ first, then take the slot.
    ItemOverlay() : next_(kolv::itemHooks()), previous_(std::exchange(kolv::subsystemHooks().items, this)) {}
    ~ItemOverlay() override { kolv::subsystemHooks().items = previous_; }
    ItemOverlay(const ItemOverlay&) = delete;
    ItemOverlay& operator=(const ItemOverlay&) = delete;

    std::optional<kolv::BaseObj*> createWatchItem() override { return next_.createWatchItem(); }
    void documentLoaded(kolv::BaseObj& document) override { next_.documentLoaded(document); }
    void loadPlotPlugins(const std::string& folder) override { next_.loadPlotPlugins(folder); }
    void unloadPlotPlugins() override { next_.unloadPlotPlugins(); }
    void createDisplayLibrary() override { next_.createDisplayLibrary(); }
    void deleteDisplayLibrary() override { next_.deleteDisplayLibrary(); }
    void loadPopupMenus() override { next_.loadPopupMenus(); }
    void freePopupMenus() override { next_.freePopupMenus(); }
    std::optional<std::uint16_t> findItemText(kolv::BaseObj& item, const std::string& text, bool matchCase,
                                              bool withLabels) override {
        return next_.findItemText(item, text, matchCase, withLabels);
    }
    std::optional<bool> revealItem(kolv::BaseObj& item) override { return next_.revealItem(item); }

private:
    kolv::ItemHooks& next_;
    kolv::ItemHooks* previous_;
};

class ScriptOverlay : public kolv::ScriptHooks {
public:
    // Each of the three classes uses a slot of its own, so overlays of different kinds may come
    // and go in any order relative to each other.
    ScriptOverlay() : next_(kolv::scriptHooks()), previous_(std::exchange(kolv::subsystemHooks().scripts, this)) {}
    ~ScriptOverlay() override { kolv::subsystemHooks().scripts = previous_; }
    ScriptOverlay(const ScriptOverlay&) = delete;
    ScriptOverlay& operator=(const ScriptOverlay&) = delete;

    std::uint16_t bindScripting() override { return next_.bindScripting(); }
    void unbindScripting() override { next_.unbindScripting(); }
    void startServices() override { next_.startServices(); }
    bool providesDocumentScripts() const override { return next_.providesDocumentScripts(); }
    void documentScriptEvent(kolv::BaseObj& document, std::uint32_t event) override {
        next_.documentScriptEvent(document, event);
    }
    bool openDocumentScript(kolv::BaseObj& document) override { return next_.openDocumentScript(document); }
    void documentGone(kolv::BaseObj& document) override { next_.documentGone(document); }

private:
    kolv::ScriptHooks& next_;
    kolv::ScriptHooks* previous_;
};

// Watch items made by the function; every other entry as before.
class ItemMaker : public ItemOverlay {
public:
    // The base constructor runs first, so the slot already points here when make_ is filled.
    explicit ItemMaker(std::function<kolv::BaseObj*()> make) : make_(std::move(make)) {}
    // The pointer is wrapped in an optional that holds a value even when make_ returns null. The
    // implementation underneath is not asked. An empty function throws std::bad_function_call
    // here.
    std::optional<kolv::BaseObj*> createWatchItem() override { return make_(); }

private:
    std::function<kolv::BaseObj*()> make_;
};

}  // namespace kolvtest
