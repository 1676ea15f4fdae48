// The one record of the windows and links.
#include "dov/ui_links.h"

UiLinks gUi;
