// Start-up and teardown of the bus layer for the application object.
#include "kolvane/bus/bus_startup.h"

#include "kolv/interface_library.h"
#include "kolvane/bus/default_lib.h"
#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/bus/i2c_com.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/bus/i2c_lpt.h"
#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/services/error_texts.h"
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
    if (!gLptInterface) {
        gLptInterface = makeLptInterface();
        setInterfaceTextSource(InterfaceSlot::Lpt, [](char* buffer, std::int16_t size) {
            if (gLptInterface) {
                gLptInterface->getErrorText(buffer, size);
            }
        });
    }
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
    // No device-change source on this system: I2CBKTB::onDeviceRemoved is called by whoever learns
    // of a removal.
    if (!gUsbInterface) {
        gUsbInterface = std::make_unique<I2CBKTB>();
        setInterfaceTextSource(InterfaceSlot::Usb, [](char* buffer, std::int16_t size) {
            if (gUsbInterface) {
                gUsbInterface->getErrorText(buffer, size);
            }
        });
    }
    if (!gEcpInterface) {
        gEcpInterface = std::make_unique<I2CECP>();
        setInterfaceTextSource(InterfaceSlot::Ecp, [](char* buffer, std::int16_t size) {
            if (gEcpInterface) {
                gEcpInterface->getErrorText(buffer, size);
            }
        });
    }
}

void unloadDataLibraries() {
    gProgressDialog.reset();
    DataTypeList::unloadAll();
}

void deleteBusInterfaces() {
    setInterfaceTextSource(InterfaceSlot::Lpt, {});
    gLptInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Usb, {});
    gUsbInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Ecp, {});
    gEcpInterface.reset();
    gComInterface.reset();
    gTeskInterface.reset();
    gDummyInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Dll, {});
    gDllInterface.reset();
}

}  // namespace kolv
