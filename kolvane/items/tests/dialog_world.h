// What a test of an item's dialogs needs around it: hermetic settings, a kit on the backend the
// test chose, the framework's, bus's and items' state set aside, and the standard display with a
// dialog that remembers nothing of earlier tests.
#pragma once

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/app.h"
#include "testing/support/hermetic_env.h"

namespace kolvtest {

struct DialogWorld {
    explicit DialogWorld(kit::BackendPtr backend) : app(std::move(backend)) {
        kolv::itemsState().displayManager = &display;
        kolv::props::forgetDialogMemory();
    }

    HermeticEnvironment hermetic;
    kit::App app;
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
};

}  // namespace kolvtest
