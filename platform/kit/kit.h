// The GUI kit in one include: application, windows, drawing, controls, menus, dialogs, images.
#pragma once

#include "platform/kit/app.h"
#include "platform/kit/control.h"
#include "platform/kit/dialogs.h"
#include "platform/kit/drawable.h"
#include "platform/kit/events.h"
#include "platform/kit/image.h"
#include "platform/kit/menu.h"
#include "platform/kit/types.h"
#include "platform/kit/window.h"
