// Any text into the XML reader; what it reads must write out and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kolv::probeXmlText(text);
    kolv::XmlTree tree;
    if (kolv::readXmlText(text, &tree) != 0 || !tree) return 0;
    std::string first;
    if (kolv::writeXmlText(tree.get(), &first) != 0) return 0;
    kolv::XmlTree again;
    if (kolv::readXmlText(first, &again) != 0 || !again) std::abort();
    std::string second;
    if (kolv::writeXmlText(again.get(), &second) != 0 || second != first) std::abort();
    return 0;
}
