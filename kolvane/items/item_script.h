// KOLVScript: a watch item's script, its text and the events that trigger it. The Tcl binding runs
// it by replacing runEvent; until then a script keeps its text and triggers and handles no event,
// so every access goes on to the item's data library.
#pragma once

#include <cstdint>
#include <string>

namespace kolv {

class WatchObj;

// Events of an item script (its trigger bits).
enum ItemScriptEvent : std::uint32_t {
    kItemScriptRead = 2,
    kItemScriptWrite = 4,
    kItemScriptPropChange = 8,
};

class KOLVScript {
public:
    explicit KOLVScript(WatchObj* owner) : owner_(owner) {}
    virtual ~KOLVScript() = default;
    KOLVScript(const KOLVScript&) = delete;
    KOLVScript& operator=(const KOLVScript&) = delete;

    // Runs the script for one event: true when it handled the event (the event's bit is in the
    // trigger mask and the script ran without a Tcl error). Without a Tcl binding: false.
    virtual bool runEvent(std::uint32_t event);

    WatchObj* owner() const { return owner_; }

    std::string text;
    std::uint32_t triggerMask = 0;  // ItemScriptEvent bits

private:
    WatchObj* owner_;
};

}  // namespace kolv
