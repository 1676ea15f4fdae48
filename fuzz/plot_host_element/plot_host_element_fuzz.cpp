// Any text as the plotPlugin element of a document item, for a plug-in that is not installed:
// what is read must write out, read back and write out to the same element.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_writer.h"
#include "kolvane/items/plot/mem_handles.h"
#include "kolvane/items/plot/plot_host.h"

namespace {

// The element the item writes, as text ("" for none).
std::string written(kolv::WatchRecord& record) {
    kolv::XmlTree parent(kolv::XmlObj::create(kolv::kXmlElement, "watchItem"));
    if (!parent || kolv::writePlotPluginElement(&record, parent.get()) != 0) return "";
    const kolv::XmlObj* element = parent->findElement("plotPlugin");
    std::string text;
    if (element != nullptr) kolv::writeXmlText(element, &text);
    return text;
}

std::string roundTrip(std::string_view text, bool* read) {
    *read = false;
    kolv::XmlTree tree;
    if (kolv::readXmlText(text, &tree) != 0 || !tree) return "";
    kolv::WatchRecord record;
    *read = kolv::readPlotPluginElement(&record, tree.get()) == 0;
    std::string out = written(record);
    kolv::closeItemPlotPlugin(&record);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool read = false;
    const std::string first = roundTrip(text, &read);
    if (read && !first.empty()) {
        bool again = false;
        if (roundTrip(first, &again) != first || !again) std::abort();
    }
    if (kolv::gMemHandleTable.inUse() != 0) std::abort();
    return 0;
}
