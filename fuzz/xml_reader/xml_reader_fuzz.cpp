// Any text into the XML reader; what it reads must write out and read back to the same text,
// and the reader must give what the grammar alone gives, to the node.
//
// The one exception is an element name that starts with "!": markup nested in a start tag ("<" and
// a comment before the name) lets a name start so, and written out it opens a declaration instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kolvane/framework/xml/xml_direct_reader.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_writer.h"

namespace {

bool namesWriteBack(const kolv::XmlObj& element) {
    if (!element.name().empty() && element.name()[0] == '!') return false;
    for (const kolv::XmlObj* child = element.firstChild(); child; child = child->next())
        if (child->isElement() && !namesWriteBack(*child)) return false;
    return true;
}

bool same(const kolv::XmlObj* a, const kolv::XmlObj* b) {
    for (; a != nullptr && b != nullptr; a = a->next(), b = b->next()) {
        const bool valuesMatch = (a->value() == nullptr) == (b->value() == nullptr) &&
                                 (a->value() == nullptr || std::string_view(a->value()) == b->value());
        if (a->kind() != b->kind() || a->name() != b->name() || !valuesMatch || a->emptyTag() != b->emptyTag() ||
            a->incomplete() != b->incomplete() || !same(a->firstChild(), b->firstChild())) {
            return false;
        }
    }
    return a == nullptr && b == nullptr;
}

void checkAgainstGrammar(std::string_view text) {
    kolv::XmlTree direct;
    kolv::XmlReadStatus status;
    const std::uint16_t result = kolv::readXmlText(text, &direct, &status);
    kolv::XmlTree grammar;
    kolv::XmlReadStatus grammarStatus;
    const std::uint16_t grammarResult = kolv::readXmlTextWithGrammar(text, &grammar, &grammarStatus);
    if (result != grammarResult || !same(direct.get(), grammar.get())) std::abort();
    if (result == 0 && (status.unclosedElements != grammarStatus.unclosedElements ||
                        status.unreadContent != grammarStatus.unreadContent))
        std::abort();
    // What the direct reader takes, the grammar reads completely.
    if (kolv::readXmlDirect(text.substr(0, text.find('\0'))) && (grammarResult != 0 || !grammarStatus.complete()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kolv::probeXmlText(text);
    checkAgainstGrammar(text);
    kolv::XmlTree tree;
    if (kolv::readXmlText(text, &tree) != 0 || !tree) return 0;
    std::string first;
    if (kolv::writeXmlText(tree.get(), &first) != 0) return 0;
    if (!namesWriteBack(*tree)) return 0;
    kolv::XmlTree again;
    if (kolv::readXmlText(first, &again) != 0 || !again) std::abort();
    std::string second;
    if (kolv::writeXmlText(again.get(), &second) != 0 || second != first) std::abort();
    return 0;
}
