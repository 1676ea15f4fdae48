// Start-up and teardown of the bus layer for the application object.
#include "kolvane/bus/bus_startup.h"

#include "kolv/interface_library.h"
#include "kolvane/bus/default_lib.h"
#include "kolvane/bus/i2c_com.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/app/error_texts.h"
#include "platform/win/paths.h"

namespace kolv {

bool loadDataLibraries(const std::string& folder, bool fromCommandLine, const AboutLineFn& about) {
    if (gDataTypeLists) {
        return false;
    }
    auto builtIn = std::make_unique<DataTypeList>(std::make_unique<DefaultLib>());
    gDefaultLibList = builtIn.get();
    DataTypeList::append(std::move(builtIn));
    DataTypeList::loadDirectory(folder, about);
    if (!fromCommandLine) {
        DataTypeList::loadDirectory(win::joinPath(folder.empty() ? "." : folder, "dal"), about);
    }
    return true;
}

void createBusInterfaces(void* mainWindow) {
    // The parallel port comes first once it is built.
    if (!gComInterface) {
        gComInterface = std::make_unique<I2CCom>();
    }
    if (!gTeskInterface) {
        gTeskInterface = std::make_unique<I2CTesk>();
    }
    if (!gDummyInterface) {
        gDummyInterface = std::make_unique<I2CDummy>();
    }
    if (!gDllInterface) {
        gDllInterface = std::make_unique<I2CDLL>();
        gDllInterface->registerDeviceInterface(mainWindow);
        setInterfaceTextSource(InterfaceSlot::Dll, [](char* buffer, std::int16_t size) {
            if (gDllInterface) {
                gDllInterface->getErrorText(buffer, size);
            }
        });
    }
}

void unloadDataLibraries() {
    gProgressDialog.reset();
    DataTypeList::unloadAll();
}

void deleteBusInterfaces() {
    gLptInterface.reset();
    gUsbInterface.reset();
    gEcpInterface.reset();
    gComInterface.reset();
    gTeskInterface.reset();
    gDummyInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Dll, {});
    gDllInterface.reset();
}

}  // namespace kolv
