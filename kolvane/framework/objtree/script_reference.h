// Script references: the text by which scripts and other programs name an object of the tree
// (a type name, the name in double quotes, " of " and the same for each ancestor up to the
// application), and its resolution from Tcl words.
//
// Grammar of the words ("of" and "id" compared without case):
//   reference := selector { "of" selector }
//   selector  := typeName name-word { name-word }   -- a one-word name that is a number selects
//              | typeName "id" number                  by 1-based index among that type
// The last selector is the outermost. Resolution from a context object tries, in this order,
// until one finds the object: the context's children; for a single selector, the context's
// siblings; unless the outermost selector names a document, the document that contains the
// context; the application. At most 16 selectors; any syntax error, unknown type or missing
// object gives no result.
#pragma once

#include <cstdint>
#include <string>

#include "kolvane/framework/objtree/base_obj.h"

namespace kolv {

inline constexpr std::int32_t kMaxReferenceSelectors = 16;

enum SelectorKind : std::int16_t {
    kSelectByName = 1,
    kSelectByIndex = 2,
    kSelectById = 3,
};

// One step of a reference.
struct ReferenceSelector {
    ObjTag tag = 0;
    std::string name;        // by name: compared without case
    std::int32_t index = 0;  // by index: 1-based among the children with the tag
    std::int32_t id = 0;     // by id: the object's id
    std::int16_t kind = 0;   // SelectorKind

    // A one-word text that is a number selects by index, any other text by name (an empty text
    // names an unnamed object). 0, or 100 for a null text.
    std::uint16_t init(ObjTag selectorTag, const char* text, std::int32_t wordCount);
};

// Whether the text is a number: after leading white space, decimal digits or "0x" and hexadecimal
// digits, then only white space. The value goes to out when it is given; an empty text counts as
// a number and leaves out unchanged, a lone "0x" gives 0.
bool parseIntegerText(const char* text, long* out);

// The nearest ancestor of start (its parent first) whose first name equals name exactly; the
// select-item dialog resolves its names with it. Null when none.
BaseObj* findAncestorByName(const BaseObj* start, const char* name);

}  // namespace kolv
