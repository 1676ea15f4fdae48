// XmlObj: tree structure, edits, text collection and value conversions of the XML nodes.
#include "kolvane/framework/xml/xml_obj.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_writer.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// The stored strings stand for zero-terminated ones: a NUL ends them.
std::string_view untilNul(std::string_view text) {
    const auto nul = text.find('\0');
    // The result is a view into the caller's text, so it lives no longer than that text does.
    // "ab\0cd" gives "ab".
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Reads a whole leading integer as "%li" does (blanks, sign, 0x hexadecimal, leading-0 octal);
// false when no digit converts.
bool scanInteger(const std::string& text, std::int64_t* out) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 0);
    // strtoll leaves end at start when it converts nothing, so an empty text and "abc" fail, while
    // "12abc" converts to 12 and the rest is ignored. Base 0 picks the radix from the prefix:
    // "0x1F" gives 31 and "010" gives 8.
    if (end == start) {
        return false;
    }
    *out = static_cast<std::int64_t>(value);
    return true;
}

// Blocks of nodes. Each node is preceded by the address of its block; a block keeps its free nodes
// in a list, and the blocks with free nodes form a list of their own. A block whose nodes are all
// deleted goes back to the heap (one empty block is kept, so that a tree built and deleted again
// and again does not ask the heap each time). The address sanitizer sees the heap's own
// allocations instead, one per node.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Rounds up to the next multiple of the strictest alignment. With an alignment of 16, 40 becomes
// (40 + 15) / 16 * 16 = 48, and 48 stays 48.
constexpr std::size_t roundToAlignment(std::size_t size) {
    return (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// Set while this thread holds the pool for a run of nodes (see XmlObj::PoolHold).
thread_local int tPoolHeld = 0;

// Hands out equal slots cut from 64 KiB blocks. The list at open_ holds just the blocks that still
// have room, so take uses its head without searching, and give finds a node's block through the
// pointer stored before the node. The mutex guards the lists and counters; tPoolHeld tells whether
// this thread already has it.
class NodePool {
public:
    // Each slot holds the block pointer and the node; rounding the sum keeps every following slot
    // aligned too.
    explicit NodePool(std::size_t nodeSize) : slotSize_(round(sizeof(Block*) + nodeSize)) {}
    ~NodePool() { std::free(spare_); }

    // One lock for many nodes: the reader makes and deletes them by the million.
    void hold() {
        // Holds nest: the counter is per thread, and just the outermost hold locks the mutex. The
        // thread that holds must also be the one that releases.
        if (tPoolHeld++ == 0) mutex_.lock();
    }
    void release() noexcept {
        if (--tPoolHeld == 0) mutex_.unlock();
    }

    void* take() {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        // std::mutex is not recursive, so a thread that already holds the pool must not lock it
        // again here.
        if (tPoolHeld == 0) lock.lock();
        Block* block = open_;
        if (block == nullptr) {
            block = newBlock();
            // Thrown with the lock possibly taken; the unique_lock gives it back on unwinding.
            // XmlObj::create turns the exception into a null pointer.
            if (block == nullptr) throw std::bad_alloc();
            link(block);
        }
        Slot* slot = block->free;
        if (slot != nullptr) {
            // The link has to be read now, because the node will be built over the same bytes.
            block->free = slot->next;
        } else {
            // Without a freed slot the next untouched one is used, found by its number: with made
            // at 3 it starts 3 * slotSize_ bytes after the header. Blocks are thus filled lazily,
            // with no free list built up front.
            slot = reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(block) + kHeader + block->made * slotSize_);
            ++block->made;
        }
        slot->block = block;
        ++block->used;
        // That was the last slot, so the block leaves the open list; give puts it back when one of
        // its nodes is deleted.
        if (block->free == nullptr && block->made == capacity()) unlink(block);
        return &slot->next;  // the node starts where the free link was
    }

    void give(void* node) noexcept {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (tPoolHeld == 0) lock.lock();
        // Undoes the offset that take added: the slot starts one block pointer before the node.
        auto* slot = reinterpret_cast<Slot*>(static_cast<unsigned char*>(node) - offsetof(Slot, next));
        Block* block = slot->block;
        // Must be worked out before the slot joins the free list, since afterwards free is no
        // longer null and a full block could not be told from an open one.
        const bool wasFull = block->free == nullptr && block->made == capacity();
        slot->next = block->free;
        block->free = slot;
        // A full block is in no list, so it is linked first; the unlink below can then rely on the
        // block being in the open list, even if this was its one live node.
        if (wasFull) link(block);
        if (--block->used > 0) return;
        unlink(block);
        // The empty block is already out of the open list here, so it is either the spare or
        // freed, and take cannot reach it until newBlock hands it out again.
        if (spare_ == nullptr) {
            spare_ = block;
        } else {
            std::free(block);
        }
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    struct Block;
    struct Slot {
        Block* block;  // the block the node lies in
        Slot* next;    // while free: the next free node of the block; else where the node begins
    };
    // Header at the start of each block, followed by the slots. A slot is untouched, on the free
    // list or alive, so a block is full when free is null and made equals the capacity.
    struct Block {
        Slot* free;
        std::size_t made;  // nodes handed out at least once (the rest were never touched)
        std::size_t used;  // nodes alive now
        Block* prev;       // in the list of blocks with a free node
        Block* next;
    };
    static constexpr std::size_t round(std::size_t size) { return roundToAlignment(size); }
    static constexpr std::size_t kHeader = roundToAlignment(sizeof(Block));

    // Whole slots that fit behind the header. With a 48-byte header and 128-byte slots, (65536 -
    // 48) / 128 gives 511, and the last 80 bytes stay unused.
    std::size_t capacity() const { return (kBlockSize - kHeader) / slotSize_; }

    Block* newBlock() {
        void* memory = spare_;
        spare_ = nullptr;
        if (memory == nullptr) memory = std::malloc(kBlockSize);
        if (memory == nullptr) return nullptr;
        // Building a fresh header also resets a reused spare block: its old free list is forgotten
        // and its slots count as untouched again.
        return new (memory) Block{nullptr, 0, 0, nullptr, nullptr};
    }
    void link(Block* block) {
        block->prev = nullptr;
        block->next = open_;
        if (open_ != nullptr) open_->prev = block;
        open_ = block;
    }
    void unlink(Block* block) {
        if (block->prev != nullptr) block->prev->next = block->next;
        if (block->next != nullptr) block->next->prev = block->prev;
        // For the head of the list prev is null, so the head pointer moves on instead; it becomes
        // null when this was the only open block.
        if (open_ == block) open_ = block->next;
        block->prev = block->next = nullptr;
    }

    std::mutex mutex_;
    const std::size_t slotSize_;
    Block* open_ = nullptr;
    void* spare_ = nullptr;
};

NodePool& nodePool() {
    // Never destroyed: nodes of trees that outlive static destruction still go back to it.
    static NodePool* const pool = new NodePool(sizeof(XmlObj));
    return *pool;
}

}  // namespace

// A node begins one pointer into its slot.
static_assert(alignof(XmlObj) <= alignof(void*));

void* XmlObj::operator new(std::size_t size) {
    // Slots fit exactly one XmlObj, so an object of another size, such as a larger derived class,
    // comes from the general heap. operator delete makes the same test, so memory returns to where
    // it came from.
    if (!kPooled || size != sizeof(XmlObj)) return ::operator new(size);
    return nodePool().take();
}

void XmlObj::operator delete(void* node, std::size_t size) noexcept {
    if (node == nullptr) return;
    if (!kPooled || size != sizeof(XmlObj)) {
        ::operator delete(node);
        return;
    }
    nodePool().give(node);
}

XmlObj::PoolHold::PoolHold() {
    if (kPooled) nodePool().hold();
}

XmlObj::PoolHold::~PoolHold() {
    if (kPooled) nodePool().release();
}

// A text node keeps its character data in name_, which is why getText and setText work on the name
// for that kind.
XmlObj::XmlObj(XmlKind kind, std::string_view name) : kind_(kind), name_(untilNul(name)) {}

XmlObj::~XmlObj() {
    // Taking the node out of its parent's list means a walk through the siblings before it. Nodes
    // that were unlinked first have no parent and skip this.
    if (parent_ != nullptr) {
        parent_->unlinkChild(this);
    }
    deleteChildren(firstChild_);
}

// Running out of memory, for the node or for its name, comes back as null rather than as an
// exception; callers here map it to ERR_OUT_OF_MEMORY.
XmlObj* XmlObj::create(XmlKind kind, std::string_view name) noexcept {
    try {
        return new XmlObj(kind, name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void XmlObj::deleteChain(XmlObj* first) noexcept {
    if (first != nullptr && first->parent_ != nullptr) {
        // unlink also clears next_, so for a node inside a tree just that node and its descendants
        // are deleted and its siblings stay with the parent. For a top-level node the whole chain
        // of following siblings goes.
        first->unlink();
    }
    deleteChildren(first);
}

// Deletes first and its following siblings with all their descendants. A node's children are
// spliced into the work list before the node goes, so no recursion is needed at any depth.
void XmlObj::deleteChildren(XmlObj* first) noexcept {
    if (first == nullptr) {
        return;
    }
    // Takes the pool's lock once for the whole run instead of once per node.
    const PoolHold hold;
    XmlObj* work = first;
    while (work != nullptr) {
        XmlObj* node = work;
        work = node->next_;
        if (node->firstChild_ != nullptr) {
            // The children go in front of the remaining work: with A, B waiting and A having
            // children c, d, the list becomes c, d, B.
            node->lastChild_->next_ = work;
            work = node->firstChild_;
            // With no children left, the destructor's own call to deleteChildren returns at once
            // and does not recurse.
            node->firstChild_ = nullptr;
            node->lastChild_ = nullptr;
        }
        // The parent may already be deleted, since its children are processed after it; a parent
        // pointer left in place would make the destructor reach into freed memory.
        node->parent_ = nullptr;
        node->next_ = nullptr;
        delete node;
    }
}

// Links at the end in constant time and checks nothing: the child must be detached, and the caller
// looks after emptyTag_ and the rule that attributes come first.
void XmlObj::appendRaw(XmlObj* child) {
    child->parent_ = this;
    child->next_ = nullptr;
    if (lastChild_ == nullptr) {
        firstChild_ = child;
    } else {
        lastChild_->next_ = child;
    }
    lastChild_ = child;
}

void XmlObj::placeRead(XmlObj* parent, XmlObj** root, XmlObj** lastTop) {
    if (parent != nullptr) {
        parent->appendRaw(this);
        // Nodes without a parent are instead chained as top-level siblings through next_, with
        // lastTop marking the end of that chain.
        parent->emptyTag_ = 0;
    } else if (*root == nullptr) {
        *root = this;
        *lastTop = this;
    } else {
        (*lastTop)->next_ = this;
        *lastTop = this;
    }
}

// Repairs the parent's links and leaves the child's own parent_ and next_ as they were; unlink
// clears those. A node that is not found changes nothing.
void XmlObj::unlinkChild(XmlObj* child) {
    XmlObj* previous = nullptr;
    for (XmlObj* node = firstChild_; node != nullptr; previous = node, node = node->next_) {
        if (node != child) {
            continue;
        }
        if (previous == nullptr) {
            firstChild_ = node->next_;
        } else {
            previous->next_ = node->next_;
        }
        // Removing the only child makes this null, matching firstChild_.
        if (lastChild_ == node) {
            lastChild_ = previous;
        }
        return;
    }
}

std::uint16_t XmlObj::appendChild(XmlObj* child) {
    if (!isElement() || child == nullptr || child == this) {
        return ERR_INVALID_PARAMETER;
    }
    if (child->parent_ != nullptr) {
        // A node that already has a parent is moved, not copied.
        child->unlink();
    } else if (child->next_ != nullptr) {
        return ERR_INVALID_PARAMETER;  // the head of a chain: taking it would orphan the rest
    }
    if (!child->isAttribute()) {
        appendRaw(child);
        emptyTag_ = 0;
        return 0;
    }
    XmlObj* lastAttribute = nullptr;
    // Attributes stay in one run ahead of all other children, because findAttribute stops at the
    // first node of another kind. Adding a3 to a1, a2, text gives a1, a2, a3, text.
    for (XmlObj* node = firstChild_; node != nullptr && node->isAttribute(); node = node->next_) {
        lastAttribute = node;
    }
    if (lastAttribute == nullptr) {
        child->next_ = firstChild_;
        firstChild_ = child;
    } else {
        child->next_ = lastAttribute->next_;
        lastAttribute->next_ = child;
    }
    if (child->next_ == nullptr) {
        lastChild_ = child;
    }
    child->parent_ = this;
    return 0;
}

void XmlObj::unlink() {
    if (parent_ != nullptr) {
        parent_->unlinkChild(this);
        parent_ = nullptr;
        next_ = nullptr;
    }
}

void XmlObj::removeElement(std::string_view name) {
    if (XmlObj* old = findElement(name)) {
        old->unlink();
        delete old;
    }
}

XmlObj* XmlObj::findElement(std::string_view name) const {
    for (XmlObj* node = firstChild_; node != nullptr; node = node->next_) {
        if (node->isElement() && node->name_ == name) {
            return node;
        }
    }
    return nullptr;
}

XmlObj* XmlObj::findAttribute(std::string_view name) const {
    // Ends at the first child that is no attribute, which works because appendChild keeps the
    // attributes in front.
    for (XmlObj* node = firstChild_; node != nullptr && node->isAttribute(); node = node->next_) {
        if (node->name_ == name) {
            return node;
        }
    }
    return nullptr;
}

XmlObj* XmlObj::getOrAddElement(std::string_view name) {
    if (!isElement()) {
        // Null can mean a wrong node kind or lack of memory; setChildText tells the two apart by
        // asking isElement again.
        return nullptr;
    }
    if (XmlObj* found = findElement(name)) {
        return found;
    }
    XmlObj* node = nullptr;
    return addElement(name, nullptr, &node) == 0 ? node : nullptr;
}

std::int32_t XmlObj::countLabelElements() const {
    std::int32_t count = 0;
    for (XmlObj* node = firstChild_; node != nullptr; node = node->next_) {
        if (node->isElement() && node->name_ == "label") {
            ++count;
        }
    }
    return count;
}

std::uint16_t XmlObj::addElement(std::string_view name, const char* text, XmlObj** node) {
    // An empty string is not the same as null: "" gives an element with an empty text node, null
    // gives one with no children and emptyTag_ set.
    if (text != nullptr) {
        return addElement(name, std::string_view(text), node);
    }
    if (!isElement()) {
        return ERR_INVALID_PARAMETER;
    }
    XmlObj* element = create(kXmlElement, name);
    if (element == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    element->emptyTag_ = 1;
    appendRaw(element);
    emptyTag_ = 0;
    if (node != nullptr) {
        *node = element;
    }
    return 0;
}

std::uint16_t XmlObj::addElement(std::string_view name, std::string_view text, XmlObj** node) {
    if (!isElement()) {
        return ERR_INVALID_PARAMETER;
    }
    XmlObj* element = create(kXmlElement, name);
    XmlObj* textNode = create(kXmlText, text);
    // Both nodes are made before either is attached, so a failure leaves the tree unchanged;
    // deleting the one that is null does nothing.
    if (element == nullptr || textNode == nullptr) {
        delete element;
        delete textNode;
        return ERR_OUT_OF_MEMORY;
    }
    element->appendRaw(textNode);
    appendRaw(element);
    emptyTag_ = 0;
    if (node != nullptr) {
        *node = element;
    }
    return 0;
}

std::uint16_t XmlObj::setAttribute(std::string_view name, const char* value) {
    // A null value counts as nothing to do: the call succeeds and an attribute of that name keeps
    // its value.
    return value == nullptr ? 0 : setAttribute(name, std::string_view(value));
}

std::uint16_t XmlObj::setAttribute(std::string_view name, std::string_view value) {
    if (!isElement()) {
        return ERR_INVALID_PARAMETER;
    }
    if (XmlObj* existing = findAttribute(name)) {
        return existing->setValue(value);
    }
    XmlObj* attribute = create(kXmlAttribute, name);
    // The node is known to be an attribute, so setValue can fail here just for lack of memory.
    if (attribute == nullptr || attribute->setValue(value) != 0) {
        delete attribute;
        return ERR_OUT_OF_MEMORY;
    }
    return appendChild(attribute);
}

std::uint16_t XmlObj::setAttributeLong(std::string_view name, std::int64_t number) {
    // The longest number, -9223372036854775808, takes 20 characters and the closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
    return setAttribute(name, std::string_view(text));
}

const char* XmlObj::getAttributeValue(std::string_view name) const {
    const XmlObj* attribute = findAttribute(name);
    return attribute == nullptr ? nullptr : attribute->value();
}

void XmlObj::removeAttribute(std::string_view name) {
    if (XmlObj* attribute = findAttribute(name)) {
        attribute->unlink();
        delete attribute;
    }
}

std::uint16_t XmlObj::setValue(std::string_view text) {
    if (!isAttribute()) {
        return ERR_INVALID_PARAMETER;
    }
    try {
        value_.assign(untilNul(text));
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    // Tells an attribute set to "" from one that was never given a value; getText succeeds for the
    // first and fails for the second.
    hasValue_ = true;
    return 0;
}

std::uint16_t XmlObj::setName(std::string_view text) {
    try {
        name_.assign(untilNul(text));
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

std::uint16_t XmlObj::setText(std::string_view text) {
    if (isText()) {
        return setName(text);
    }
    if (!isElement()) {
        return ERR_INVALID_PARAMETER;
    }
    // Made before anything is deleted, so running out of memory leaves the old content in place.
    XmlObj* textNode = create(kXmlText, text);
    if (textNode == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    XmlObj* node = firstChild_;
    while (node != nullptr) {
        XmlObj* following = node->next_;
        // Attributes and elements marked as empty tags survive, and the new text goes behind them.
        if (node->isText() || (node->isElement() && !node->emptyTag())) {
            delete node;  // unlinks itself
        }
        node = following;
    }
    appendRaw(textNode);
    emptyTag_ = 0;
    return 0;
}

std::uint16_t XmlObj::setChildText(std::string_view name, std::string_view text, XmlObj** node) {
    XmlObj* child = getOrAddElement(name);
    if (child == nullptr) {
        return isElement() ? ERR_OUT_OF_MEMORY : ERR_INVALID_PARAMETER;
    }
    XmlObj* textNode = create(kXmlText, text);
    if (textNode == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    // Unlike setText this clears the child completely, attributes included. deleteChildren does
    // not touch the parent's pointers, so both must be reset before the new text is appended.
    deleteChildren(child->firstChild_);
    child->firstChild_ = nullptr;
    child->lastChild_ = nullptr;
    child->appendRaw(textNode);
    child->emptyTag_ = 0;
    if (node != nullptr) {
        *node = child;
    }
    return 0;
}

bool XmlObj::getText(std::string* out) const {
    if (out == nullptr) {
        return false;
    }
    out->clear();
    try {
        if (isText()) {
            out->assign(name_);
            return true;
        }
        if (isAttribute()) {
            if (!hasValue_) {
                return false;
            }
            out->assign(value_);
            return true;
        }
        // Walks the subtree in document order by way of the parent links, without recursion. An
        // element holding "x", then b with "y", then "z" gives "xyz"; attribute values are not
        // included.
        bool found = false;
        const XmlObj* node = firstChild_;
        while (node != nullptr) {
            if (node->isText()) {
                out->append(node->name_);
                found = true;
            }
            if (node->firstChild_ != nullptr) {
                node = node->firstChild_;
                continue;
            }
            // Climbs until some ancestor has a next sibling. Stopping at this node keeps the walk
            // from running on into its own siblings.
            while (node != this && node->next_ == nullptr) {
                node = node->parent_;
            }
            if (node == this) {
                break;
            }
            node = node->next_;
        }
        // False for an element without any text node, true when there is one, even if it is empty.
        return found;
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    }
}

std::uint16_t XmlObj::getShort(std::int16_t* out) const {
    std::string text;
    std::int64_t value = 0;
    if (out == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // Only numbers convert here; words such as "yes" are accepted by getLong alone.
    if (!getText(&text) || !scanInteger(text, &value)) {
        return ERR_NO_CONVERSION;
    }
    *out = static_cast<std::int16_t>(value);
    return 0;
}

std::uint16_t XmlObj::getLong(std::int64_t* out) const {
    std::string text;
    std::int64_t value = 0;
    if (out == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    if (!getText(&text)) {
        return ERR_NO_CONVERSION;
    }
    if (scanInteger(text, &value)) {
        *out = value;
        return 0;
    }
    // Six characters are enough, as the longest word, "false", has five: "falsely" is cut to
    // "falsel" and still does not match.
    std::string word = text.substr(0, 6);
    for (char& c : word) {
        c = ground::lowerAscii(c);
    }
    if (word == "true" || word == "yes" || word == "on") {
        *out = 1;
        return 0;
    }
    if (word == "false" || word == "no" || word == "off") {
        *out = 0;
        return 0;
    }
    return ERR_NO_CONVERSION;
}

std::uint16_t XmlObj::getDouble(double* out) const {
    std::string text;
    if (out == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    if (!getText(&text)) {
        return ERR_NO_CONVERSION;
    }
    // Hexadecimal texts go through the integer scan, so "0x1F" gives 31.0.
    if (text.find('x') != std::string::npos) {
        std::int64_t value = 0;
        if (!scanInteger(text, &value)) {
            return ERR_NO_CONVERSION;
        }
        *out = static_cast<double>(value);
        return 0;
    }
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) {
        return ERR_NO_CONVERSION;
    }
    *out = value;
    return 0;
}

std::uint16_t XmlObj::getEnumIndex(const char* const* names, std::int32_t count, std::int32_t* index) const {
    if (names == nullptr || index == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    std::string text;
    if (!getText(&text)) {
        return ERR_NO_CONVERSION;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // The whole text must match, ignoring case, and the first match wins. Null entries are
        // skipped but keep their place: with "a", null, "b" the text "B" gives 2.
        if (names[i] != nullptr && ground::equalsNoCase(text, names[i])) {
            *index = i;
            return 0;
        }
    }
    return ERR_NO_SUCH_TYPE;
}

std::uint16_t XmlObj::toText(std::string* text) const { return writeXmlText(this, text); }

std::uint16_t addLineElements(XmlObj* element, std::string_view elementName, std::string_view text) {
    if (element == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // CR, LF and CR LF each end a line. "a\r\n\nb" gives three elements: "a", an empty one and
    // "b". A line end at the very end adds no further element, and an empty text adds none.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty line becomes an element without a text node, marked as an empty tag.
        const std::uint16_t result =
            line.empty() ? element->addElement(elementName, nullptr) : element->addElement(elementName, line);
        if (result != 0) {
            // Lines added before the failure stay in the element.
            return result;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return 0;
}

std::string joinLineElements(const XmlObj* element, std::string_view elementName) {
    std::string joined;
    if (element == nullptr) {
        return joined;
    }
    std::string line;
    for (const XmlObj* node = element->firstChild(); node != nullptr; node = node->next()) {
        if (node->isElement() && node->name() == elementName) {
            // getText clears line first, so an element without text adds just its line end and not
            // the text of the one before.
            node->getText(&line);
            joined += line;
            // Each line gets an LF, the last one too, so "a\r\nb" split by addLineElements comes
            // back as "a\nb\n".
            joined += '\n';
        }
    }
    return joined;
}

}  // namespace kolv
