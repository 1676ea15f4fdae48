// BaseObj: the node of Kolvane's object tree (application, documents, windows, watch items,
// scripts): type tag, names, id, flags, geometry fields, parent and owned children, insertion and
// removal, walks, update sections and the generic XML form of an object.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/objtree/object_list.h"
#include "kolvane/framework/objtree/object_tags.h"
#include "kolvane/framework/xml/prop_code.h"
#include "platform/kit/drawable.h"
#include "platform/kit/types.h"
#include "platform/kit/window.h"

namespace kolv {

class XmlObj;
struct ReferenceSelector;

// Flag bits of BaseObj::flags (subclasses may use the others).
enum ObjFlag : std::uint32_t {
    kObjSelected = 0x1,
    kObjInUpdate = 0x2,  // inside beginUpdate ... endUpdate
    kObjVisible = 0x4,
    kObjHasFrame = 0x8,              // intersected its window's visible area at the last layout
    kObjLayoutStale = 0x10,          // moved or resized while hidden or inside an update
    kObjShowsChildren = 0x20,        // expanded
    kObjHighlighted = 0x40,          // an ancestor is selected
    kObjLayoutPending = 0x80,        // list layout waits for the end of the update
    kObjListLayout = 0x100,          // children arranged as rows; the object has rows of its own
    kObjOwnRowsVisible = 0x200,      // own rows intersect the visible area
    kObjHot = 0x400,                 // hot object of its window
    kObjAppHardwareWrite = 0x10000,  // on the application: a document wrote to hardware since the last tick
    kObjDocHardwareWrite = 0x80000,  // on a document: one of its items wrote to hardware
};

// Bits of BaseObj::xmlMask: which parts the generic XML writer emits.
enum XmlMaskBit : std::uint32_t {
    kXmlWriteName = 0x1,
    kXmlWriteVisible = 0x2,
    kXmlWriteShowsChilds = 0x4,
    kXmlWriteDestRect = 0x10,
    kXmlWriteChildren = 0x20,
    kXmlWriteBackground = 0x40,  // windows
    kXmlWriteScale = 0x80,       // windows
    kXmlWriteTopline = 0x100,    // windows
    kXmlWriteWinRect = 0x200,    // windows
};

// Shapes of the expander box: pointing right, pointing down, and the half-way shape drawn while
// the children are shown or hidden.
enum ExpanderShape : std::int16_t {
    kExpanderCollapsed = 0,
    kExpanderExpanded = 1,
    kExpanderTransition = 2,
};

// States of BaseObj::drawExpander.
enum ExpanderState : std::uint16_t {
    kExpanderPressed = 0x1,
    kExpanderTransitionShape = 0x4,
    kExpanderErase = 0x8,
};

// Width of the expander box at the left of a list row, in pixels.
inline constexpr std::int32_t kExpanderBoxWidth = 15;

// Insertion modes of BaseObj::insertChild.
enum InsertMode : std::int16_t {
    kInsertFirst = 0,
    kInsertBefore = 1,
    kInsertAfter = 2,
    kInsertLast = 3,
};

// What an XML read met that it did not know.
struct XmlReadCounters {
    std::int32_t unknownElements = 0;
    std::int32_t unknownAttributes = 0;
};

// Virtual operations in their fixed order. Slot numbers for reference (subclasses continue at 80):
//   0 getOrCreateChildList   1 deleteChildList    2 clearHighlight      3 getListHeight
//   4 ~BaseObj               5 typeNameToTag      6 tagToTypeName       7 getType
//   8 setName                9 addName           10 getName            11 getReference
//  12 getLineMetrics        13 getTopline        14 setTopline         15 moved
//  16 resized               17 draw              18 writeXml           19 readXml
//  20 readXmlProperty       21 appendInfoText    22 hasChildren        23 setHighlight
//  24 highlightChildren     25 getSelectionList  26 getSelectionAnchor 27 clearAllSelections
//  28 clearSelection        29 addToSelection    30 setSelectionAnchor 31 toggleExpanded
//  32 mouseDown             33 mouseDownSelf     34 mouseUp            35 mouseUpSelf
//  36 mouseDouble           37 mouseDoubleSelf   38 mouseMove          39 mouseMoveSelf
//  40 onChar                41 openProperties    42 textEditAccepted   43 textEditCancelled
//  44 createFont            45 show              46 hide               47 isVisible
//  48 isEnabled             49 getWindow         50 collectWindows     51 invalidate
//  52 invalidateRect        53 insertChild       54 detach             55 attached
//  56 detached              57 readNamedPicture  58 childRemoved       59 deiconify
//  60 iconify               61 setFrame          62 layout             63 getLayoutOrigin
//  64 addLayoutOrigin       65 clearChildFrames  66 getBoundsHeight    67 getChildList
//  68 getNextInTree         69 compareByKey      70 updateBegun        71 updateEnded
//  72 getClientHeight       73 getClientTop      74 getClientRect      75 getClientOrigin
//  76 takeLines             77 updateLayout      78 getBackgroundColor 79 setBackgroundColor
// After slot 79 BaseObj declares setModified, which only documents implement.
class BaseObj {
public:
    BaseObj();
    BaseObj(const BaseObj&) = delete;
    BaseObj& operator=(const BaseObj&) = delete;

    // --- slots 0 to 79 ---
    virtual ObjectList* getOrCreateChildList();                             // 0: null when memory runs out
    virtual void deleteChildList();                                         // 1: children are not deleted
    virtual void clearHighlight();                                          // 2
    virtual std::int32_t getListHeight(std::int32_t* lineCountOut);         // 3
    virtual ~BaseObj();                                                     // 4
    virtual std::uint16_t typeNameToTag(const char* name, ObjTag* tagOut);  // 5
    virtual std::uint16_t tagToTypeName(ObjTag tag, std::string& out);      // 6
    virtual ObjTag getType() const;                                         // 7
    virtual void setName(const char* text);                                 // 8
    virtual void addName(const char* text);                                 // 9
    virtual void getName(std::string& out) const;                           // 10
    virtual void getReference(std::string& inOut);                          // 11
    virtual std::int32_t getLineMetrics(std::int32_t* ownToplineOut, std::int32_t* lineHeightOut);  // 12
    virtual void getTopline(std::int32_t* ownToplineOut, std::int32_t* pixelOffsetOut);             // 13
    virtual void setTopline(std::int32_t line);                                                     // 14
    virtual void moved();                                                                           // 15
    virtual void resized();                                                                         // 16
    virtual void draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t active,
                      std::int16_t mode);                                                           // 17
    virtual std::uint16_t writeXml(XmlObj* parentElement, XmlObj** element);                        // 18
    virtual std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters);                      // 19
    virtual std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters);  // 20
    virtual void appendInfoText(std::string& inOut);                                                // 21
    virtual bool hasChildren() const;                                                               // 22
    virtual void setHighlight();                                                                    // 23
    virtual void highlightChildren(bool on);                                                        // 24
    virtual ObjectList* getSelectionList();                                                         // 25
    virtual BaseObj* getSelectionAnchor();                                                          // 26
    virtual void clearAllSelections();                                                              // 27
    virtual void clearSelection(std::int16_t flag, std::int16_t quiet);                             // 28
    virtual void addToSelection(BaseObj* object);                                                   // 29
    virtual void setSelectionAnchor(BaseObj* object);                                               // 30
    virtual void toggleExpanded();                                                                  // 31
    virtual std::uint16_t mouseDown(BaseObj* window, kit::Point point, bool shift, bool control,
                                    std::int16_t button);  // 32
    virtual std::uint16_t mouseDownSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                        std::int16_t button);  // 33
    virtual std::uint16_t mouseUp(BaseObj* window, kit::Point point, bool shift, bool control,
                                  std::int16_t button);  // 34
    virtual std::uint16_t mouseUpSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button);  // 35
    virtual std::uint16_t mouseDouble(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button);  // 36
    virtual std::uint16_t mouseDoubleSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                          std::int16_t button);  // 37
    virtual std::uint16_t mouseMove(BaseObj* window, kit::Point point, bool shift, bool control,
                                    std::int16_t button);  // 38
    virtual std::uint16_t mouseMoveSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                        std::int16_t button);                                   // 39
    virtual std::uint16_t onChar(std::int32_t character, bool shift, bool control);             // 40: 0, not handled
    virtual void openProperties();                                                              // 41
    virtual void textEditAccepted(const char* text);                                            // 42
    virtual void textEditCancelled();                                                           // 43
    virtual kit::Font createFont();                                                             // 44
    virtual void show();                                                                        // 45
    virtual void hide();                                                                        // 46
    virtual bool isVisible() const;                                                             // 47
    virtual bool isEnabled() const;                                                             // 48
    virtual kit::Window* getWindow(std::int32_t level);                                         // 49
    virtual void collectWindows(ObjectList* list);                                              // 50
    virtual void invalidate(std::int32_t inset, std::int16_t mode);                             // 51
    virtual void invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode);    // 52
    virtual std::uint16_t insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference);   // 53
    virtual void detach();                                                                      // 54
    virtual void attached();                                                                    // 55
    virtual void detached();                                                                    // 56
    virtual void readNamedPicture();                                                            // 57
    virtual void childRemoved(BaseObj* child);                                                  // 58
    virtual void deiconify();                                                                   // 59
    virtual void iconify();                                                                     // 60
    virtual void setFrame(const LongRect* rect);                                                // 61
    virtual void layout(const LongRect* clip, std::int32_t dx, std::int32_t dy);                // 62
    virtual void getLayoutOrigin(LongRect* clipOut, std::int32_t* dxOut, std::int32_t* dyOut);  // 63
    virtual void addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy);           // 64
    virtual void clearChildFrames();                                                            // 65
    virtual std::int32_t getBoundsHeight();                                                     // 66
    virtual ObjectList* getChildList() const;                                                   // 67
    virtual BaseObj* getNextInTree(bool skipChildren);                                          // 68
    virtual std::int16_t compareByKey(const BaseObj* other, PropCode key) const;                // 69
    virtual void updateBegun();                                                                 // 70
    virtual void updateEnded();                                                                 // 71
    virtual std::int32_t getClientHeight();                                                     // 72
    virtual std::int32_t getClientTop();                                                        // 73
    virtual void getClientRect(LongRect* out);                                                  // 74
    virtual void getClientOrigin(std::int32_t* leftOut, std::int32_t* topOut);                  // 75
    virtual std::int32_t takeLines(std::int32_t excessPixels);                                  // 76
    virtual void updateLayout(std::int16_t relayout, std::int16_t mode);                        // 77
    virtual kit::Color getBackgroundColor();                                                    // 78
    virtual void setBackgroundColor(kit::Color color);                                          // 79

    // Documents OR the bits into their modified flags; every other object ignores the call.
    virtual void setModified(std::uint32_t bits);
    // An object (or one below it) is leaving the tree: a window drops its selection entries,
    // anchor, tracking and hot object and in-place edit that point into it. Called on every
    // ancestor before the object is unlinked.
    virtual void forgetObject(BaseObj* leaving);

    // --- tree ---
    BaseObj* parent() const { return parent_; }
    std::int32_t index() const { return index_; }  // 1-based position in the parent's list, -1 in none
    BaseObj* getNextSibling() const;
    // 1 and the nearest entry before child in this object's list, else 0.
    std::int16_t getPreviousChild(const BaseObj* child, BaseObj** out) const;
    bool isChildOf(const BaseObj* other) const;
    std::int32_t countChildren(ObjTag tag) const;
    BaseObj* getNthChild(std::int32_t n, ObjTag tag) const;  // 0-based among children with the tag
    BaseObj* findAncestor(ObjTag tag) const;
    // Detaches and deletes every child from the last to the first, then frees the list.
    void deleteChildren();
    // Marks the containing document (this object or its nearest "DOCU" ancestor) modified.
    void setDocumentModified(std::uint32_t flag);

    // --- update sections ---
    void beginUpdate();
    void endUpdate();
    std::int32_t updateCount() const { return updateCount_; }

    // --- geometry and list layout ---
    // Resizes or moves the destination rectangle; a visible object outside an update is laid out
    // again at once, any other is marked out of date (0x10). Then the resized or moved hook.
    void setSize(std::int32_t width, std::int32_t height);
    void moveBy(std::int32_t dx, std::int32_t dy);
    void moveChildrenBy(std::int32_t dx, std::int32_t dy);
    void moveSelectionBy(std::int32_t dx, std::int32_t dy);
    // The union of the children's destination rectangles; empty without children.
    void getChildrenBounds(LongRect* out) const;
    void clearFrame() { lrectSetEmpty(&frame); }
    // Own topline 0 in this object and every shown descendant.
    void resetToplines();
    // Line scrolling of a list container: the row object that holds the line (its own topline set
    // to the line's offset in it, every row passed reset to 0) and the container-relative top of
    // that line in y; null when the line lies beyond the rows.
    BaseObj* scrollToLine(std::int32_t line, std::int32_t* y);
    // The row object of this container whose rows hold the topline (own topline set as above).
    BaseObj* findTopChild();
    // Whether the object is drawn as a row of a list: visible and enabled.
    bool isRow() const { return isVisible() && isEnabled(); }

    // --- selection and mouse ---
    // The selection change of a click on the object: extend (shift) selects the range from the
    // anchor among its siblings, toggle (control) adds or removes it, a plain click selects it alone.
    void select(bool extend, bool toggle);
    // 0 when the object itself is selected; otherwise whether any descendant is.
    bool hasSelectedDescendant() const;
    // Starts tracking a press in the expander box (window: the window object of the click).
    void beginExpanderTracking(BaseObj* window, const LongRect* clip);
    // Draws the expander box of a list row in the state (bit 0 pressed, bit 2 transition shape,
    // bit 3 erase first) and the shape of ExpanderShape; only for list rows whose own topline is 0.
    void drawExpander(kit::Drawable* drawable, std::uint16_t state, const LongRect* rect, std::int16_t shape);
    // The expander box of the object's first row, in window coordinates (edges included).
    LongRect expanderBox() const;

    // --- script references ---
    // The object a reference of Tcl words names, resolved from this object as context (the
    // grammar and the order of fallbacks are in script_reference.h); null when none.
    BaseObj* findByReference(std::int32_t wordCount, const char* const* words, std::int32_t firstWord);
    // The child that a selector names, null when none.
    BaseObj* findChildBySelector(const ReferenceSelector& selector) const;
    // The object reached by a dotted path of names that starts with this object's own name.
    BaseObj* findByPath(const char* path);

    // --- names ---
    const char* nameBlock() const { return names_.get(); }  // names, each zero-terminated, then one more zero
    const char* firstName() const;                          // "" when unnamed
    bool isNamed() const { return names_ != nullptr; }

    // --- XML ---
    // Applies a chain of nodes (first and its siblings) to this object: registered names through
    // readXmlProperty (the first failure ends the read), unknown attributes and elements counted,
    // unknown elements looked into, text ignored.
    std::uint16_t readXmlChildren(XmlObj* first, XmlReadCounters* counters);
    // A new empty element named by the object's type name ("object" when it has none), appended
    // to parentElement, or standing alone (owned by the caller) without one.
    std::uint16_t newXmlElement(XmlObj* parentElement, XmlObj** element);

    // --- fields (in the order of the original record) ---
    std::uint32_t flags = kObjVisible | kObjListLayout;
    ObjTag tag = kTagBase;
    std::int32_t id = 0;                 // the XML property ID
    std::uint32_t xmlMask = 0xFFFFFFFF;  // XmlMaskBit
    LongRect destRect{0, 0, 1, 1, 0};    // place relative to the parent's destination top-left
    LongRect frame;                      // place in window coordinates at the last layout
    BaseObj* topChild = nullptr;         // list layout: object whose rows begin at the top
    std::uint16_t expanderPressed = 0;   // expander box tracking: button held
    std::uint16_t expanderInside = 0;    // expander box tracking: pointer inside
    std::int32_t totalLines = 1;         // list container: lines of all rows
    std::int32_t maxTopline = 0;         // list container: first line of the last full page
    std::int32_t topline = 0;            // list container: first visible line
    std::int32_t lineCount = 1;          // rows of the object's own content
    std::int32_t linesLeft = 0;          // rows not yet placed while a page is filled
    std::int32_t ownTopline = 0;         // first visible own row
    std::int32_t lineHeight = 19;        // pixels
    std::int32_t depth = 0;              // nesting level in the list layout

    // Working rectangle of an XML read: the sides of a destRect (or a window's winRect) gather
    // here before they are applied.
    LongRect xmlScratchRect;

private:
    friend class ObjectList;

    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };

    std::uint16_t readXmlNodes(XmlObj* first, XmlReadCounters* counters, const XmlObj* skip);
    void leaveUpdateLevels(std::int32_t levels);
    bool isSelfOrAncestorOf(const BaseObj* other) const;
    void forgetTopChildIn(BaseObj* ancestor);

    std::int32_t index_ = -1;
    std::unique_ptr<char, FreeDeleter> names_;
    BaseObj* parent_ = nullptr;
    std::unique_ptr<ObjectList> children_;
    std::int32_t updateCount_ = 0;
};

// True for "true", "yes" and "on" in any case.
bool isTrueWord(const char* text);

}  // namespace kolv
