// The direct reader: one pass over a whole text in memory straight into an XmlObj tree, for the
// documents the program writes and reads back, without the grammar engine's token traffic.
#pragma once

#include <string_view>

#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

// Reads a complete, plain document: an XML declaration at the very start, then elements with
// attributes, character data, references, comments, CDATA sections and processing instructions.
// The tree is exactly the one the grammar-driven reader builds from the same text. Anything else
// (a DOCTYPE, a text that is cut off or malformed, nesting beyond kXmlMaxDepth, memory running
// out) gives an empty tree, and the caller reads the text again the grammar's way, which reports
// errors, limits and positions. The text must not hold a NUL byte.
XmlTree readXmlDirect(std::string_view text);

}  // namespace kolv
