// Start-up and teardown of the bus layer for the application object.
#include "kolvane/bus/bus_startup.h"

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/default_lib.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/services/error_texts.h"
#include "platform/win/paths.h"

namespace kolv {

bool loadDataLibraries(const std::string& folder, bool fromCommandLine, const AboutLineFn& about) {
    // A non-empty chain means the libraries are already loaded, so a second call changes nothing.
    if (gDataTypeLists) {
        return false;
    }
    auto builtIn = std::make_unique<DataTypeList>(std::make_unique<DefaultLib>());
    // The plain pointer is taken before the move, since builtIn is null afterwards and the chain
    // owns the list. Appending before any folder is loaded puts the built-in library at the head.
    gDefaultLibList = builtIn.get();
    DataTypeList::append(std::move(builtIn));
    DataTypeList::loadDirectory(folder, about);
    if (!fromCommandLine) {
        // An empty folder becomes ".", so the subfolder is looked for as "dal" below the current
        // folder.
        DataTypeList::loadDirectory(win::joinPath(folder.empty() ? "." : folder, "dal"), about);
    }
    return true;
}

void createBusInterfaces(void* mainWindow) {
    for (const InterfaceKindRow& row : kInterfaceKinds) {
        std::unique_ptr<Interface>& object = busState().interfaces[row.kind];
        // An existing object is kept along with its text source, so calling this again only fills
        // gaps.
        if (object) continue;
        object = adapterFactory(row.kind)(mainWindow);
        if (row.offeredIn(kOwnFailureText)) {
            // Captures the kind, not the object, and looks the object up on each request. Once the
            // object is deleted, a request finds null and leaves the buffer as it was.
            setInterfaceTextSource(row.kind, [kind = row.kind](char* buffer, std::int16_t size) {
                if (Interface* target = busState().interfaces[kind].get()) target->getErrorText(buffer, size);
            });
        }
    }
    if (!busState().dummyInterface) {
        busState().dummyInterface = std::make_unique<I2CDummy>();
    }
}

void unloadDataLibraries() {
    busState().progressDialog.reset();
    DataTypeList::unloadAll();
}

void deleteBusInterfaces() {
    for (const InterfaceKindRow& row : kInterfaceKinds) {
        // The text source is removed before its object is deleted. This is done for every kind,
        // including those that never had a source, so the rows need no test here.
        setInterfaceTextSource(row.kind, {});
        busState().interfaces[row.kind].reset();
    }
    busState().dummyInterface.reset();
}

}  // namespace kolv
