// The one record of the windows and links.
#include "dov/ui/ui_links.h"

namespace dov {

UiLinks gUi;

}  // namespace dov
