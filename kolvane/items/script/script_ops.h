// What the commands and traced variables call on watch items and documents: the watch items fill
// ScriptItemOps (they are built on top of scripting), the document window fills
// ScriptDocumentOps. A member left empty means the operation does not exist in this program; the
// commands answer with an error and the traced variables keep plain Tcl semantics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kolv {

class BaseObj;

struct ScriptItemOps {
    // Whether the object is a watch item.
    std::function<bool(BaseObj& object)> isItem;
    // The item's read and write with its script first, and through the data library only: the
    // item's 16-bit code.
    std::function<std::uint16_t(BaseObj& item)> read;
    std::function<std::uint16_t(BaseObj& item)> readDirect;
    std::function<std::uint16_t(BaseObj& item)> write;
    std::function<std::uint16_t(BaseObj& item)> writeDirect;
    // After a read by readValue: the display shows the new value and the item redraws.
    std::function<void(BaseObj& item)> showReadValue;
    // The item's failure text (its record text); empty when none.
    std::function<std::string(BaseObj& item)> errorText;
    // Whether the item's document runs a write-all that the item takes part in.
    std::function<bool(BaseObj& item)> inWriteAll;
    // A property by its script name, as text (index: the element, init set or label index, may be
    // null); the property's code.
    std::function<std::uint16_t(BaseObj& item, const char* name, const char* text, const char* index)> setProperty;
    std::function<std::uint16_t(BaseObj& item, const char* name, std::string& out, const char* index)> getProperty;
    // Whether the element name is one the property can take (value, arrayValue, dpyLabel,
    // dpyLabelValue); any other element is left alone.
    std::function<bool(BaseObj& item, const char* name, const char* index, bool writing)> elementValid;
};

struct ScriptDocumentOps {
    // The document's walks and operations; the codes are the operation's own (0 success).
    std::function<void(BaseObj& document)> readAllWatchItems;
    std::function<void(BaseObj& document)> writeAllWatchItems;
    std::function<void(BaseObj& document)> deactivateAllWatchItems;
    std::function<void(BaseObj& document)> syncPlots;
    std::function<void(BaseObj& document, const char* event)> sendEventToAllItems;
    // name is null when the command gave none.
    std::function<std::uint16_t(BaseObj& document, const char* name)> addWatchItem;
    std::function<std::uint16_t(BaseObj& document, const char* set)> applyInits;
    std::function<std::uint16_t(BaseObj& document, const char* set)> updateInits;
    std::function<std::uint16_t(BaseObj& document, const char* set)> addInitSet;
    std::function<std::uint16_t(BaseObj& document, const char* set)> removeInitSet;
    std::function<std::uint16_t(BaseObj& document, const char* from, const char* to)> duplicateInitSet;
    std::function<std::uint16_t(BaseObj& document, const char* from, const char* to)> changeInitSet;
    // User menus of a watch item or a document (the target is the one the command chose); reason
    // gets why a menu was refused, when known.
    std::function<std::uint16_t(BaseObj& target, const char* title, const char* specification, std::string* reason)>
        setMenu;
    std::function<std::uint16_t(BaseObj& target, const char* title)> deleteMenu;
    // The document's properties behind traced variables.
    std::function<bool(BaseObj& document)> initMenuItemsEnabled;
    std::function<void(BaseObj& document, bool enabled)> setInitMenuItemsEnabled;
    std::function<std::string(BaseObj& document)> getBackgroundColorText;
    std::function<std::uint16_t(BaseObj& document, const char* text)> setBackgroundColorText;
};

// The program's operations, installed at start-up; tests set and clear them.
ScriptItemOps& scriptItemOps();
ScriptDocumentOps& scriptDocumentOps();

}  // namespace kolv
