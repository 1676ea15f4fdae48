// The watch items' side of the find window: whether an item's name, script name or one of its
// labels holds a text, and making a found item visible.
#pragma once

#include <cstdint>
#include <string>

namespace kolv {

class BaseObj;
class WatchObj;

// Where the item's texts contain the text: 1 the name, 2 the script name, 3 a label (the first that
// matches; only with withLabels); 0 none, and 0 for an item without a name. Without matchCase the
// item's texts are lowered and the text is taken as given (the find window lowers it).
std::uint16_t findItemText(const WatchObj& item, const std::string& text, bool matchCase, bool withLabels);

// Expands the item's parents (or opens its parent's own window) so that it shows; whether its
// window can then scroll it into view.
bool revealFoundItem(WatchObj& item);

// The same for any object of the tree: 0 for one that is no watch item, and one that is no watch
// item shows where it is.
std::uint16_t findObjectText(BaseObj& object, const std::string& text, bool matchCase, bool withLabels);
bool revealFoundObject(BaseObj& object);

}  // namespace kolv
