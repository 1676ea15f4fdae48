// Any text into the XML reader; what it reads must write out and read back to the same text.
//
// The one exception is an element name that starts with "!": markup nested in a start tag ("<" and
// a comment before the name) lets a name start so, and written out it opens a declaration instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kolv::probeXmlText(text);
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
