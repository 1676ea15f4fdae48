// XmlParser, the XML grammar on the kit's production engine, and XmlViewFactory, the code
// generator whose actions build the XmlObj tree; with the decoding of references and attribute values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kolvane/framework/lexkit/code_generator.h"
#include "kolvane/framework/lexkit/parser.h"

namespace kolv {

class XmlObj;

// Production numbers (and indexes) of the grammar; the names are what traces print.
enum XmlProduction : std::int32_t {
    kXpDocument = 0,
    kXpComment = 1,
    kXpProlog = 2,
    kXpElement = 3,
    kXpMisc = 4,
    kXpPi = 5,
    kXpPiTarget = 6,
    kXpCdSect = 7,
    kXpXmlDecl = 8,
    kXpVersionInfo = 9,
    kXpDoctypeDecl = 10,
    kXpMarkupDecl = 11,
    kXpStandaloneDecl = 14,
    kXpContent = 17,
    kXpAttribute = 18,
    kXpETag = 19,
    kXpElementDecl = 20,
    kXpContentSpec = 21,
    kXpChildren = 22,
    kXpCp = 23,
    kXpChoiceOrSequence = 24,
    kXpMixed = 25,
    kXpAttlistDecl = 26,
    kXpAttDef = 27,
    kXpAttType = 28,
    kXpStringType = 29,
    kXpDefaultDecl = 30,
    kXpEntityDecl = 37,
    kXpEntityDef = 38,
    kXpPeDef = 39,
    kXpExternalId = 40,
    kXpNDataDecl = 41,
    kXpEncodingDecl = 45,
    kXpNotationDecl = 47,
    kXpCount = 49
};

class XmlParser : public BacktrackingParser {
public:
    static constexpr std::size_t kRingSize = 4;

    // A parser with its own XmlLexer, feeding sink (not owned).
    explicit XmlParser(CodeGenerator* sink);

    std::string productionName(std::int32_t number) const override;
};

// Builds the tree from the parse: elements, attributes with decoded values and text nodes;
// comments, declarations and white space between elements add nothing. White space next to text
// or a reference is part of the text; adjacent texts of one element (such as the pieces around a
// reference) become one text node.
class XmlViewFactory : public CodeGenerator {
public:
    XmlViewFactory() = default;
    ~XmlViewFactory() override;
    XmlViewFactory(const XmlViewFactory&) = delete;
    XmlViewFactory& operator=(const XmlViewFactory&) = delete;

    std::uint16_t begin() override;
    std::uint16_t onToken(std::unique_ptr<TokenValue> token, const Production* production,
                          const ProductionElement* element, std::string* includeName, std::uint16_t* command) override;
    // Marks the elements still open (a cut-off input) as incomplete.
    std::uint16_t end() override;

    // The first top-level element with the others chained behind it; the caller owns the chain.
    XmlObj* takeRoot();
    XmlObj* root() const { return root_; }
    XmlObj* lastTopLevel() const { return lastTop_; }
    std::uint32_t unclosedElements() const { return unclosed_; }

private:
    enum State { kContent, kStartTagName, kStartTag, kEndTag };

    std::uint16_t addText(std::string&& text);
    std::uint16_t openElement(std::string&& name);
    void closeElement();
    void clear();

    State state_ = kContent;
    std::string pendingBlank_;  // white space that counts only when text comes next
    bool blankPending_ = false;
    XmlObj* root_ = nullptr;
    XmlObj* current_ = nullptr;  // an element, or an attribute waiting for its value
    XmlObj* lastTop_ = nullptr;
    std::int32_t depth_ = 0;
    std::uint32_t unclosed_ = 0;
};

// The character of an entity name ("lt", "gt", "quot", "apos", "amp", "#65", "#x41"); false for
// names that do not decode, among them references to the NUL character.
bool decodeXmlEntity(std::string_view name, char* c);
// An attribute literal as its value: white space runs folded into one blank (none at either
// end) and references decoded once.
std::string decodeXmlAttribute(std::string literal);
// The same into value, for a literal that needs it.
void decodeXmlAttributeInto(std::string_view literal, std::string* value);
// False when a literal is its own value (no reference, no white space to fold).
bool xmlLiteralNeedsDecoding(std::string_view literal);

}  // namespace kolv
