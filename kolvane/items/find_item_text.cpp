// Item matching and revealing for the find window.
#include "kolvane/items/find_item_text.h"
#include "platform/ground/no_case.h"

#include "kolvane/items/watch_obj.h"

namespace kolv {

namespace {

// Tests an item's texts for a search text and brings a found item into view. The checks run in a
// fixed order, name, script name, then labels, and the first hit decides the result. The object
// versions cast to WatchObj and hand over to the item versions.
bool holds(const char* itemText, const std::string& text, bool matchCase) {
    if (!itemText || !*itemText || text.empty()) return false;
    const std::string own = matchCase ? std::string(itemText) : ground::toLowerAscii(itemText);
    return own.find(text) != std::string::npos;
}

}  // namespace

std::uint16_t findItemText(const WatchObj& item, const std::string& text, bool matchCase, bool withLabels) {
    if (text.empty() || !item.isNamed()) return 0;
    if (holds(item.firstName(), text, matchCase)) return 1;
    if (holds(item.scriptName, text, matchCase)) return 2;
    if (!withLabels) return 0;
    const ItemLabel* labels = item.record.display.labels;
    // An item may have no label array, so the pointer is tested along with the count.
    for (std::int32_t i = 0; labels && i < item.record.display.labelCount; ++i)
        if (holds(labels[i].label, text, matchCase)) return 3;
    return 0;
}

bool revealFoundItem(WatchObj& item) {
    // Must come before the question below, which concerns the item once its parents are open.
    item.revealInParent();
    return item.canScrollIntoView();
}

std::uint16_t findObjectText(BaseObj& object, const std::string& text, bool matchCase, bool withLabels) {
    const auto* item = dynamic_cast<const WatchObj*>(&object);
    return item ? findItemText(*item, text, matchCase, withLabels) : 0;
}

bool revealFoundObject(BaseObj& object) {
    auto* item = dynamic_cast<WatchObj*>(&object);
    return item ? revealFoundItem(*item) : true;
}

}  // namespace kolv
