// Start-up and teardown of the bus layer for the application object.
#include "kolvane/bus/bus_startup.h"

#include "kolv/interface_library.h"
#include "kolvane/bus/bus_state.h"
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
    if (!busState().lptInterface) {
        busState().lptInterface = makeLptInterface();
        setInterfaceTextSource(InterfaceSlot::Lpt, [](char* buffer, std::int16_t size) {
            if (busState().lptInterface) {
                busState().lptInterface->getErrorText(buffer, size);
            }
        });
    }
    if (!busState().comInterface) {
        busState().comInterface = std::make_unique<I2CCom>();
    }
    if (!busState().teskInterface) {
        busState().teskInterface = std::make_unique<I2CTesk>();
    }
    if (!busState().dummyInterface) {
        busState().dummyInterface = std::make_unique<I2CDummy>();
    }
    if (!busState().dllInterface) {
        busState().dllInterface = std::make_unique<I2CDLL>();
        busState().dllInterface->registerDeviceInterface(mainWindow);
        setInterfaceTextSource(InterfaceSlot::Dll, [](char* buffer, std::int16_t size) {
            if (busState().dllInterface) {
                busState().dllInterface->getErrorText(buffer, size);
            }
        });
    }
    // No device-change source on this system: I2CBKTB::onDeviceRemoved is called by whoever learns
    // of a removal.
    if (!busState().usbInterface) {
        busState().usbInterface = std::make_unique<I2CBKTB>();
        setInterfaceTextSource(InterfaceSlot::Usb, [](char* buffer, std::int16_t size) {
            if (busState().usbInterface) {
                busState().usbInterface->getErrorText(buffer, size);
            }
        });
    }
    if (!busState().ecpInterface) {
        busState().ecpInterface = std::make_unique<I2CECP>();
        setInterfaceTextSource(InterfaceSlot::Ecp, [](char* buffer, std::int16_t size) {
            if (busState().ecpInterface) {
                busState().ecpInterface->getErrorText(buffer, size);
            }
        });
    }
}

void unloadDataLibraries() {
    busState().progressDialog.reset();
    DataTypeList::unloadAll();
}

void deleteBusInterfaces() {
    setInterfaceTextSource(InterfaceSlot::Lpt, {});
    busState().lptInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Usb, {});
    busState().usbInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Ecp, {});
    busState().ecpInterface.reset();
    busState().comInterface.reset();
    busState().teskInterface.reset();
    busState().dummyInterface.reset();
    setInterfaceTextSource(InterfaceSlot::Dll, {});
    busState().dllInterface.reset();
}

}  // namespace kolv
