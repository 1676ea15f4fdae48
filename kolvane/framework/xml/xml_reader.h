// The XML reader: text or an open file into an XmlObj tree, and the probe score of a text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "kolvane/framework/lexkit/parser.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

// What a read left out. A cut-off input still reads successfully as far as it goes; its open
// elements, and the last top-level element when input after it could not be read, are marked
// incomplete in the tree as well.
struct XmlReadStatus {
    std::uint32_t unclosedElements = 0;  // elements the input ended inside of
    bool unreadContent = false;          // input after the last top-level element was not read
    bool complete() const { return unclosedElements == 0 && !unreadContent; }
    // What a document counts as unknown tags for this: each unclosed element and the unread rest.
    std::int32_t unreadCount() const { return static_cast<std::int32_t>(unclosedElements) + (unreadContent ? 1 : 0); }
};

// Optional trace of the parse (level 1 the grammar walk, level 2 trouble).
struct XmlTrace {
    ParseTraceFn function = nullptr;
    void* context = nullptr;
    bool on = false;
};

// Reads a text (a NUL byte ends it) or an open file from its current position. On success the
// first top-level element (with any others chained behind it) goes to root; on failure the
// partial tree is deleted and root stays empty. 0; 3894 for a character no rule accepts, 3895
// when look-ahead could not be put back, 5241 when the text is no XML document, 5238 when
// elements nest deeper than kXmlMaxDepth, 101 when memory runs out, errno on a read error.
std::uint16_t readXmlText(std::string_view text, XmlTree* root, XmlReadStatus* status = nullptr,
                          const XmlTrace& trace = {});
std::uint16_t readXmlFile(std::FILE* file, XmlTree* root, XmlReadStatus* status = nullptr, const XmlTrace& trace = {});
// readXmlText through the grammar engine alone, token by token, as a traced read goes: the
// reference the direct way of the two above is checked against.
std::uint16_t readXmlTextWithGrammar(std::string_view text, XmlTree* root, XmlReadStatus* status = nullptr,
                                     const XmlTrace& trace = {});

// How sure it is that a text is XML, from its first 255 bytes: 9 when it starts (after white
// space) with "<?xml" in any case, 2 with a letter or digit, 1 otherwise, 0 when empty. A file is
// probed from its start and left there; a read error scores 0.
std::int16_t probeXmlText(std::string_view text);
std::int16_t probeXmlFile(std::FILE* file);

}  // namespace kolv
