// Document: the window object that stands for one file. It knows its file, whether it changed since
// the last save, whether it ever had a file, and how much of the loaded file it did not understand;
// it writes itself through a temporary file that replaces the old one, and asks the save, save-as
// and close questions. Also the opening of a document file through the importer that scores best
// (document_file.cpp) and the creation of a new document.
#pragma once

#include <cstdint>
#include <string>

#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/window/window_obj.h"
#include "platform/kit/types.h"

namespace kolv {

// Bits of Document::modifiedFlags.
enum DocumentModified : std::uint32_t {
    kModifiedContent = 0x1,
    kModifiedWindowSize = 0x10,
    kModifiedItemLayout = 0x20,
};

// The initial window rectangle of a new document.
inline constexpr kit::Rect kNewDocumentRect{60, 40, 420, 520};

// Virtual operations added to WindowObj's, in their fixed order (slots 121 to 127); setModified
// (124) is declared by BaseObj and queryClose (126) by AppDocument, so that the tree and the
// application reach them without knowing this class.
class Document : public WindowObj, public AppDocument {
public:
    Document();
    ~Document() override;

    // 121: writes the document into the file (its own file when none is given): the text goes to a
    // temporary file in the same folder that then replaces the file, so the old file stays whole
    // until the new one is complete. 0; 100 without a window; 1044, 1045; or the code of the
    // failing file operation. Clears the modified and untitled flags on success.
    virtual std::uint16_t writeFile(const kit::FileSpec* spec);
    // 122: 1 saved (or the user chose not to), 0 failed (the error box was shown).
    virtual std::int16_t save();
    // 123: the save dialog; 1 saved or cancelled, 0 failed.
    virtual std::int16_t saveAs();
    void setModified(std::uint32_t bits) override;  // 124: ORs the bits in
    virtual void clearModified();                   // 125
    // 126: 1 when the document may close; asks to save a modified one (quitting says why).
    std::uint16_t queryClose(std::int16_t quitting) override;
    // 127: takes the file: clears the untitled flag, renames the document after the file and
    // titles its window.
    virtual void setFileSpec(const kit::FileSpec& spec);

    // Replaced slots.
    // 19: reads in the document's folder; a document with a file is named after it.
    std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters) override;
    // 100: asks queryClose (not quitting); when allowed ends an in-place edit, closes the window
    // and answers 1, so that the window's close event deletes the document.
    std::int16_t onClose() override;

    // AppDocument.
    kit::Window* kitWindow() const override { return WindowObj::kitWindow(); }
    void clearAllSelections() override { WindowObj::clearAllSelections(); }
    // A plain document has no items to read: the watch-item document (KOLVDocument) does.
    void autoReadTick() override {}
    void tickRefresh() override {}
    void readAllWatchItems() override {}

    // Drops everything read from a file: the children (and what a subclass keeps besides).
    virtual void deleteContent() { deleteChildren(); }

    void getFileSpec(kit::FileSpec* out) const;
    // A path named by a script, completed from the document's folder when relative: its folder
    // (with the trailing "/") and its name; both empty when the path holds no separator. False,
    // with both empty, when the path is too long (pathTooLong).
    bool resolvePath(const char* path, std::string& directory, std::string& fileName) const;
    // Why a path named by a script cannot be used (leading white space not counted): more than
    // 511 characters, or a file name of more than 259; null when it fits. Such a path is refused,
    // never cut, so that a command does not act on another file.
    static const char* pathTooLong(const char* path);

    // The open dialog ("Open a document:") for the application's document files, starting in the
    // folder chosen last (the first time, in the folder of the asking document); a choice is opened
    // into target (a new document when null). A failure shows error 1002 with its code.
    static void showOpenDialog(Document* target, const Document* asking = nullptr);

protected:
    // Titles the window as getTitle says.
    void refreshTitle();

public:
    // --- fields (in the order of the original record) ---
    kit::FileSpec fileSpec;           // directory, type, name
    XmlReadCounters unknownContent;   // met by the last read; never cleared by a save
    std::uint32_t modifiedFlags = 0;  // DocumentModified
    std::uint16_t untitled = 1;       // until the document has a file or was written
    // Opened hidden (openDocument -hideWindow, or its own hideWindow): a document another program
    // keeps for its own use, which saves it itself. Kolvane does not ask about it when it closes.
    std::uint16_t openedHidden = 0;
};

// Opens the file into target, or into a new document that the application creates and adopts when
// target is null. 0 (also when the file does not exist: nothing is opened); 91 when the importer
// stopped early but the document got items; otherwise the failure, with the message id that names
// it (1006 or 1008) in *messageId when given. "-hideWindow" among the arguments after the first
// opens the document hidden.
std::uint16_t openDocumentFile(const kit::FileSpec& spec, Document* target, std::int32_t* messageId, int argumentCount,
                               const char* const* arguments);

// Whether openDocumentFile finds something to open at spec: the file, or a shortcut beside it.
bool documentFileExists(const kit::FileSpec& spec);

// A new document of the application, inserted as its last child, unmodified, shown and in front;
// null when none could be made (the error box 1000 was shown).
Document* newDocument();

// The document containing an object (the object itself, or its nearest "DOCU" ancestor).
Document* documentOf(BaseObj* object);

}  // namespace kolv
