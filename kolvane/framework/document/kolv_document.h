// KOLVDocument: Kolvane's document, a Document whose file is a ".kolv" XML text: the document's own
// attributes, its script, the window and its watch items (kolv_document_xml.cpp), the locked
// state of a file whose root element is "Ko1vane", the busy section that keeps long document
// operations apart, the automatic-read switch and the document's side of saving and closing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolv/data_library.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

// Events of the document script (its trigger bits).
enum DocumentScriptEvent : std::uint32_t {
    kScriptOnOpen = 16,
    kScriptOnClose = 32,
    kScriptOnSave = 64,
    kScriptOnAutoReadChange = 256,
};

// The document's script as its file holds it: the text and the trigger bits. The script binding
// runs it (SubsystemHooks::documentScriptEvent).
struct DocumentScript {
    std::string text;
    std::uint32_t triggers = 0;  // DocumentScriptEvent bits
};

// Write-all states of the automatic read cycle.
enum WriteAllState : std::uint16_t {
    kWriteAllNone = 0,
    kWriteAllCollecting = 1,
    kWriteAllFlushing = 2,
};

// Menu items and tool bar controls the document's state touches.
inline constexpr int kMenuSave = 1012;
inline constexpr int kAutoReadOffButton = 6;
inline constexpr int kAutoReadOnButton = 7;

class KOLVDocument : public Document {
public:
    KOLVDocument();
    ~KOLVDocument() override;

    // --- slot 128 (129, the automatic read pass, is AppDocument::autoReadTick) ---
    virtual void getFileExtension(std::string& out) const;  // "kolv"

    // Replaced slots.
    std::uint16_t writeXml(XmlObj* parentElement, XmlObj** element) override;                        // 18
    std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters) override;                      // 19
    std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) override;  // 20
    void onTimer(std::int32_t timerId) override;                                                     // 98
    std::int16_t onClose() override;                                                                 // 100
    std::uint16_t writeFile(const kit::FileSpec* spec) override;                                     // 121
    std::int16_t saveAs() override;                                                                  // 123
    void setModified(std::uint32_t bits) override;                                                   // 124
    std::uint16_t queryClose(std::int16_t quitting) override;                                        // 126
    // 55: adopted by the application: the document script's open event runs.
    void attached() override;

    // The busy section: whether the caller may go on (a write-all that is collecting refuses);
    // every admitted entry is left once.
    bool enterBusy();
    void leaveBusy();
    // Switches the automatic read; the outermost switch starts or stops the application's timer.
    // updateButtons checks the tool bar's radio button of the new state.
    void setAutoRead(bool on, bool updateButtons);
    // Runs the document script for an event (nothing without a script or a script binding).
    void runScriptEvent(std::uint32_t event);
    // The script, created when missing (its text empty, no triggers).
    DocumentScript& getOrCreateScript();

    // The access lamp: on while one of the document's items reads or writes (nested accesses
    // counted, so a write that reads first keeps it on); the document window draws it.
    void drawAccessLamp(bool on);
    // The init set of that name (exact), added at the end of the list when missing; null when
    // memory runs out or the name is empty. The document owns the sets.
    InitSetName* findOrAddInitSet(const char* name);
    InitSetName* findInitSet(const char* name) const;

    // --- fields ---
    std::uint16_t viewAsList = 1;
    std::uint16_t editMode = 0;
    std::uint16_t locked = 0;           // the file's root element was "Ko1vane": never written
    std::uint16_t hideWindow = 0;       // the window stays hidden after opening
    std::int32_t horizontalScroll = 0;  // scroll positions of the graphic view
    std::int32_t verticalScroll = 0;
    kit::Color freeBackColor;       // background of the graphic view
    std::uint16_t contextHelp = 0;  // help topic id of the document
    std::optional<std::string> description;
    std::unique_ptr<DocumentScript> script;
    std::uint16_t autoRead = 0;
    std::uint16_t writeAllState = kWriteAllNone;
    std::int16_t busyCount = 0;       // -1 idle, 1 or more entered
    std::int32_t accessLamp = 0;      // accesses running
    InitSetName* initSets = nullptr;  // the document's init sets, in order

private:
    std::uint16_t readScriptElement(XmlObj* node, XmlReadCounters* counters);
    std::uint16_t readWatchItem(XmlObj* node, XmlReadCounters* counters);
    std::uint16_t readTrigger(std::uint32_t bit, XmlObj* node);
    std::uint16_t writeDocumentAttributes(XmlObj* element);
    std::uint16_t writeScriptElement(XmlObj* element);
};

// A copy of a node and everything below it (not its siblings); null when memory runs out. Elements
// without content are marked to be written as empty-element tags.
std::unique_ptr<XmlObj> copyXmlTree(const XmlObj* node);

}  // namespace kolv
