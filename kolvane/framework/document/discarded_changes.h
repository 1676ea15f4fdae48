// What "Don't Save" dropped: a quit that a later document cancels gives it back.
#pragma once

#include <cstdint>

namespace kolv {

class Document;

// The modified flags that "Don't Save" cleared at the document's last close question, once: later
// calls give 0 until it drops changes again. 0 when the answer was another one.
std::uint32_t takeDiscardedChanges(const Document& document);

}  // namespace kolv
