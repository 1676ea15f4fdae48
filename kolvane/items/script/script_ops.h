// What the commands and traced variables call on watch items and documents. Scripting sits below
// the watch items and the document window, so it reaches them through these two interfaces: the
// items layer implements both (watch_script_ops.cpp) and installs them at start-up. While none is
// installed (scripting's own tests) the commands answer that the operation is not available and
// the traced variables keep plain Tcl semantics.
#pragma once

#include <cstdint>
#include <string>

namespace kolv {

class BaseObj;

// A watch item as scripts see it. Every call but isItem gets an object isItem accepted.
class ScriptItemAccess {
public:
    virtual ~ScriptItemAccess() = default;
    // Whether the object is a watch item.
    virtual bool isItem(BaseObj& object) = 0;
    // The item's read and write with its script first, and through the data library only: the
    // item's 16-bit code.
    virtual std::uint16_t read(BaseObj& item) = 0;
    virtual std::uint16_t readDirect(BaseObj& item) = 0;
    virtual std::uint16_t write(BaseObj& item) = 0;
    virtual std::uint16_t writeDirect(BaseObj& item) = 0;
    // After a read by readValue: the display shows the new value and the item redraws.
    virtual void showReadValue(BaseObj& item) = 0;
    // The item's failure text (its record text); empty when none.
    virtual std::string errorText(BaseObj& item) = 0;
    // Whether the item's document runs a write-all that the item takes part in.
    virtual bool inWriteAll(BaseObj& item) = 0;
    // A property by its script name, as text (index: the element, init set or label index, may be
    // null); the property's code.
    virtual std::uint16_t setProperty(BaseObj& item, const char* name, const char* text, const char* index) = 0;
    virtual std::uint16_t getProperty(BaseObj& item, const char* name, std::string& out, const char* index) = 0;
    // Whether the element name is one the property can take (value, arrayValue, dpyLabel,
    // dpyLabelValue); any other element is left alone.
    virtual bool elementValid(BaseObj& item, const char* name, const char* index, bool writing) = 0;
};

// A document as scripts see it. An object that is no document of this program gets the failure
// answer: nothing done, false, an empty text or the code for an invalid parameter.
class ScriptDocumentAccess {
public:
    virtual ~ScriptDocumentAccess() = default;
    // The document's walks and operations; the codes are the operation's own (0 success).
    virtual void readAllWatchItems(BaseObj& document) = 0;
    virtual void writeAllWatchItems(BaseObj& document) = 0;
    virtual void deactivateAllWatchItems(BaseObj& document) = 0;
    virtual void syncPlots(BaseObj& document) = 0;
    virtual void sendEventToAllItems(BaseObj& document, const char* event) = 0;
    // name is null when the command gave none.
    virtual std::uint16_t addWatchItem(BaseObj& document, const char* name) = 0;
    virtual std::uint16_t applyInits(BaseObj& document, const char* set) = 0;
    virtual std::uint16_t updateInits(BaseObj& document, const char* set) = 0;
    virtual std::uint16_t addInitSet(BaseObj& document, const char* set) = 0;
    virtual std::uint16_t removeInitSet(BaseObj& document, const char* set) = 0;
    virtual std::uint16_t duplicateInitSet(BaseObj& document, const char* from, const char* to) = 0;
    virtual std::uint16_t changeInitSet(BaseObj& document, const char* from, const char* to) = 0;
    // User menus of a watch item or a document (the target is the one the command chose); reason
    // gets why a menu was refused, when known.
    virtual std::uint16_t setMenu(BaseObj& target, const char* title, const char* specification,
                                  std::string* reason) = 0;
    virtual std::uint16_t deleteMenu(BaseObj& target, const char* title) = 0;
    // The document's properties behind traced variables.
    virtual bool initMenuItemsEnabled(BaseObj& document) = 0;
    virtual void setInitMenuItemsEnabled(BaseObj& document, bool enabled) = 0;
    virtual std::string getBackgroundColorText(BaseObj& document) = 0;
    virtual std::uint16_t setBackgroundColorText(BaseObj& document, const char* text) = 0;
};

// The installed implementations, null while none is (they are not owned); each setter returns the
// one it replaces, so that tests can put it back.
ScriptItemAccess* scriptItemAccess();
ScriptItemAccess* setScriptItemAccess(ScriptItemAccess* access);
ScriptDocumentAccess* scriptDocumentAccess();
ScriptDocumentAccess* setScriptDocumentAccess(ScriptDocumentAccess* access);

}  // namespace kolv
