// Script references: the reference text of an object, the parse of a reference from Tcl words
// into selectors and their resolution from a context object, and lookups by dotted paths and by
// ancestor names.
#include "kolvane/framework/objtree/script_reference.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "platform/ground/no_case.h"
#include "platform/win/text.h"

namespace kolv {

namespace {

// The cast matters: isspace is undefined for negative values, which a plain char above 127 can
// give.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool wordIs(const char* word, const char* keyword) { return ground::equalsNoCase(word, keyword); }

// Applies the selectors from the outermost inward, starting among the children of start.
BaseObj* resolveFrom(BaseObj* start, const std::vector<ReferenceSelector>& selectors) {
    BaseObj* object = start;
    // Selectors are stored in the order written, innermost first, so the walk runs backwards: for
    // "X a of Y b" it finds Y b among the children of start, then X a among the children of Y b.
    // Each step keeps the single child it got; if a later step fails, no other match is tried at
    // an earlier level.
    for (auto it = selectors.rbegin(); object && it != selectors.rend(); ++it)
        object = object->findChildBySelector(*it);
    return object;
}

}  // namespace

// Accepts blanks, an optional 0x prefix, digits and blanks again, and nothing else: " 0x1F " gives
// 31, while "-5" and "12a" are refused. Text without digits is accepted too, and out is then left
// as it was unless the 0x prefix was there, so callers set their number before the call.
bool parseIntegerText(const char* text, long* out) {
    if (!text) return false;
    const char* p = text;
    while (isBlank(*p)) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    const char* digits = p;
    while (base == 16 ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    const char* end = p;
    while (isBlank(*p)) ++p;
    if (*p != '\0') return false;
    if (!out) return true;
    if (end == digits) {
        // A bare "0x" has no digits to convert and counts as zero.
        if (base == 16) *out = 0;
        return true;
    }
    // Decimal digits are read as decimal: a leading zero does not make them octal.
    *out = std::strtol(digits, nullptr, base);
    return true;
}

// A single word that is a number selects by position, while the same digits within a longer name
// stay text: "2" is index 2, but "Page 2" has two words and is a name. The word count is passed in
// because the joined text alone no longer tells how it was split.
std::uint16_t ReferenceSelector::init(ObjTag selectorTag, const char* text, std::int32_t wordCount) {
    if (!text) return ERR_INVALID_PARAMETER;
    tag = selectorTag;
    id = 0;
    index = 0;
    long number = 0;
    // An empty name is the name of an unnamed object, so that its own reference finds it again.
    if (wordCount == 1 && *text != '\0' && parseIntegerText(text, &number)) {
        kind = kSelectByIndex;
        // Zero is kept here and finds nothing later, because findChildBySelector accepts positions
        // from 1 on; the clamp keeps a large number from wrapping when it is narrowed to 32 bits.
        index = static_cast<std::int32_t>(std::clamp<long>(number, 0, INT32_MAX));
        name.clear();
        return 0;
    }
    kind = kSelectByName;
    name = text;
    return 0;
}

BaseObj* BaseObj::findChildBySelector(const ReferenceSelector& selector) const {
    if (!children_) return nullptr;
    switch (selector.kind) {
        case kSelectByName:
            // The whole list is searched by first name before any script name is looked at, so a
            // later child with the right first name wins over an earlier one that matches only by
            // script name.
            for (std::int32_t i = 1; i <= children_->count(); ++i) {
                BaseObj* child = children_->at(i);
                if (child->tag == selector.tag && ground::equalsNoCase(child->firstName(), selector.name)) return child;
            }
            // The name scripts know an object by (a watch item's script name) finds it only when no
            // object bears that name, so that stored scripts reach what they always reached.
            for (std::int32_t i = 1; i <= children_->count(); ++i) {
                BaseObj* child = children_->at(i);
                if (child->tag != selector.tag) continue;
                std::string scriptName;
                child->getName(scriptName);
                if (ground::equalsNoCase(scriptName, selector.name)) return child;
            }
            return nullptr;
        // Selector positions start at 1 and getNthChild is given a position starting at 0, counted
        // with the selector's tag.
        case kSelectByIndex: return selector.index >= 1 ? getNthChild(selector.index - 1, selector.tag) : nullptr;
        case kSelectById:
            for (std::int32_t i = 1; i <= children_->count(); ++i) {
                BaseObj* child = children_->at(i);
                if (child->tag == selector.tag && child->id == selector.id) return child;
            }
            return nullptr;
        default: return nullptr;
    }
}

// Appends this object and then lets the parent append itself, so the text runs from the innermost
// object outward, joined by " of ". A caller passes an empty string to start a reference; text
// already there is continued.
void BaseObj::getReference(std::string& inOut) {
    if (!inOut.empty()) inOut += " of ";
    std::string typeName;
    if (tag == kTagDocument) typeName = "document";
    else if (tagToTypeName(tag, typeName) != 0 || typeName.empty())
        typeName = fourccText(tag).data();
    inOut += typeName;
    inOut += " \"";
    // The reference is Tcl text: a name must come back from Tcl's parsing as it is.
    for (const char* c = firstName(); *c; ++c) {
        // These four characters are special inside a double-quoted Tcl word. The name a$b is
        // written as a\$b, which Tcl turns back into a$b instead of substituting a variable.
        if (*c == '\\' || *c == '"' || *c == '$' || *c == '[') inOut += '\\';
        inOut += *c;
    }
    inOut += '"';
    if (parent_) parent_->getReference(inOut);
}

// Works in two stages: the words are first turned into selectors by a small state machine, and
// only a complete reference is resolved, from the nearest context to the widest. A syntax error
// anywhere gives null before any object is searched.
BaseObj* BaseObj::findByReference(std::int32_t wordCount, const char* const* words, std::int32_t firstWord) {
    if (!words || firstWord < 0 || firstWord >= wordCount) return nullptr;
    enum State { kExpectType, kAfterType, kInName, kAfterId, kAfterIdNumber };
    State state = kExpectType;
    std::vector<ReferenceSelector> selectors;
    ObjTag currentTag = 0;
    std::string name;
    std::int32_t nameWords = 0;

    auto close = [&](ReferenceSelector selector) {
        // A reference nested deeper than the limit is refused as a whole, not cut short, since
        // dropping outer selectors could find a different object.
        if (static_cast<std::int32_t>(selectors.size()) >= kMaxReferenceSelectors) return false;
        selectors.push_back(std::move(selector));
        return true;
    };

    for (std::int32_t i = firstWord; i < wordCount; ++i) {
        const char* word = words[i];
        if (!word) return nullptr;
        switch (state) {
            case kExpectType:
                if (typeNameToTag(word, &currentTag) != 0) return nullptr;
                state = kAfterType;
                break;
            case kAfterType:
                if (wordIs(word, "id")) {
                    state = kAfterId;
                } else if (wordIs(word, "of")) {
                    return nullptr;
                } else {
                    name = word;
                    nameWords = 1;
                    state = kInName;
                }
                break;
            case kInName:
                // An unquoted name may span several words, so it ends only at "of" or at the end
                // of the words. The pieces are joined by single spaces.
                if (wordIs(word, "of")) {
                    ReferenceSelector selector;
                    selector.init(currentTag, name.c_str(), nameWords);
                    if (!close(std::move(selector))) return nullptr;
                    state = kExpectType;
                } else {
                    name += ' ';
                    name += word;
                    ++nameWords;
                }
                break;
            case kAfterId: {
                long number = 0;
                if (!parseIntegerText(word, &number)) return nullptr;
                ReferenceSelector selector;
                selector.tag = currentTag;
                selector.kind = kSelectById;
                selector.id = static_cast<std::int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX));
                if (!close(std::move(selector))) return nullptr;
                state = kAfterIdNumber;
                break;
            }
            case kAfterIdNumber:
                if (!wordIs(word, "of")) return nullptr;
                state = kExpectType;
                break;
        }
    }
    // The last name has no "of" after it to close it, so its selector is added here; an id
    // selector was already added when its number was read.
    if (state == kInName) {
        ReferenceSelector selector;
        selector.init(currentTag, name.c_str(), nameWords);
        if (!close(std::move(selector))) return nullptr;
    } else if (state != kAfterIdNumber) {
        // A type without its name, "id" without its number, or a trailing "of".
        return nullptr;
    }
    if (selectors.empty()) return nullptr;

    if (BaseObj* found = resolveFrom(this, selectors)) return found;
    // A lone selector may also name a sibling, or this object itself, as the search covers all
    // children of the parent.
    if (selectors.size() == 1 && parent_) {
        if (BaseObj* sibling = parent_->findChildBySelector(selectors.front())) return sibling;
    }
    // The enclosing document comes next unless the reference names its own document as the
    // outermost part. The parent is tested itself before its ancestors are asked.
    if (selectors.back().tag != kTagDocument) {
        BaseObj* document = nullptr;
        if (parent_) document = parent_->tag == kTagDocument ? parent_ : parent_->findAncestor(kTagDocument);
        if (document) {
            if (BaseObj* found = resolveFrom(document, selectors)) return found;
        }
    }
    TreeRoot* root = treeRoot();
    return root ? resolveFrom(root, selectors) : nullptr;
}

BaseObj* BaseObj::findByPath(const char* path) {
    if (!path) return nullptr;
    const char* dot = std::strchr(path, '.');
    const std::size_t length = dot ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    const std::string first(path, std::min<std::size_t>(length, 255));
    // The path starts with this object's own name, and case counts here, unlike in references. For
    // "A.B" called on A, the children are then asked for "B".
    if (first != firstName()) return nullptr;
    if (!dot) return this;
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) {
        // A child that matches the next name but not the rest returns null, so the loop goes on to
        // other children of the same name.
        if (BaseObj* found = children_->at(i)->findByPath(dot + 1)) return found;
    }
    return nullptr;
}

BaseObj* findAncestorByName(const BaseObj* start, const char* name) {
    if (!start || !name) return nullptr;
    // Starts above start, which is never returned itself, and the nearest ancestor with exactly
    // this name wins.
    for (BaseObj* a = start->parent(); a; a = a->parent()) {
        if (std::strcmp(a->firstName(), name) == 0) return a;
    }
    return nullptr;
}

}  // namespace kolv
