// Start-up and teardown of the bus layer for the application object.
#include "kolvane/bus/bus_startup.h"

#include "kolv/interface_library.h"
#include "kolvane/bus/default_lib.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/error_texts.h"
#include "kolvane/framework/settings.h"
#include "platform/win/paths.h"

namespace kolv {

LibraryFolderArgument takeLibraryFolderArgument(std::vector<std::string>& arguments) {
    LibraryFolderArgument found;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-L") {
            found.given = true;
            found.path = arguments[i + 1];
            arguments[i].clear();
            arguments[i + 1].clear();
            ++i;
        }
    }
    return found;
}

std::string loadDataLibraries(const std::string& libraryPath, bool fromCommandLine, const AboutLineFn& about) {
    if (gDataTypeLists) {
        return {};
    }
    auto builtIn = std::make_unique<DataTypeList>(std::make_unique<DefaultLib>());
    gDefaultLibList = builtIn.get();
    DataTypeList::append(std::move(builtIn));
    if (about) {
        about("built-in", "Default Lib", "ok");
    }
    const std::string folder = win::dirName(win::nativePath(libraryPath));
    DataTypeList::loadDirectory(folder, about);
    if (!fromCommandLine) {
        DataTypeList::loadDirectory(win::joinPath(folder.empty() ? "." : folder, "dal"), about);
    }
    return folder;
}

void createBusInterfaces(void* mainWindow) {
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

void readBusSettings() {
    const std::string name = readSettingText(I2C_SETTINGS_SECTION, kSettingDefaultInterface, SETTING_NONE);
    if (name != SETTING_NONE) {
        interfaceKindFromName(name.c_str(), &gDefaultInterfaceKind);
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
