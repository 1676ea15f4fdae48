// The view's part of the device link: making it at the first update, reading the flash's modules
// and the device's instances in the initial set-up, the flash and instance log commands, and
// deleting it at exit.
#include "dov/app_info.h"
#include "dov/debug_log.h"
#include "dov/dov_app.h"
#include "dov/dov_view.h"
#include "dov/resources.h"
#include "dov/settings.h"
#include "dov/tevo_i2c.h"
#include "platform/win/paths.h"

// Connect runs before the panes are filled, because their texts and the online state are read from
// the link afterwards.
void CdovView::CreateDeviceLink() {
    deviceLink_ = std::make_unique<CTevoI2c>();
    // A borrowed pointer: deviceLink_ keeps ownership, and DeleteDeviceLink clears this one.
    gAppInfo.deviceLink = deviceLink_.get();
    deviceLink_->Connect();
    frame_.setPaneText(2, deviceLink_->deviceText());
    frame_.setPaneText(3, deviceLink_->softwareText());
    // Only the window's title gets the suffix; title_ stays as it was, so titleText() returns it
    // without "[Offline]".
    if (!deviceLink_->online()) frame_.setTitle(title_ + " [Offline]");
}

void CdovView::ReadDeviceAtSetup() {
    if (!deviceLink_) return;
    frame_.setPaneText(1, "Reading Flash");
    deviceLink_->ReadFlashModules();
    frame_.setPaneText(1, "Reading Device");
    deviceLink_->ReadInstances(nullptr);
    frame_.setPaneText(1, "Ready");
}

// Also false while no link exists, so callers need no null check first.
bool CdovView::deviceLinkOnline() const { return deviceLink_ && deviceLink_->online(); }

bool CdovView::OnDeviceCommand(uint32_t id) {
    if (id != ID_FLASH_LOG && id != ID_INSTANCE_LOG) return false;
    // The id is one of ours, so it counts as handled even when there is nothing to read from or no
    // folder to write to.
    if (!deviceLink_ || !gAppInfo.settings) return true;
    const std::string folder = gAppInfo.settings->record().path_tempFiles;
    if (id == ID_FLASH_LOG) {
        frame_.setPaneText(1, "Reading Device Flash");
        const std::string path = win::joinPath(folder, "flash.log");
        // A zero result counts as success here; with any other, the line below is not logged.
        if (!deviceLink_->DumpFlash(nullptr, path.c_str()))
            DebugLog(1, "Device flash log <%s> written\n", path.c_str());
    } else {
        frame_.setPaneText(1, "Reading Device Instances");
        const std::string path = win::joinPath(folder, "instance.log");
        deviceLink_->ReadInstances(path.c_str());
        DebugLog(1, "Device instance log <%s> written\n", path.c_str());
    }
    frame_.setPaneText(1, "Ready");
    return true;
}

void CdovView::DeleteDeviceLink() {
    // Cleared before the reset so the global never points at a deleted link, and only if it still
    // holds this view's.
    if (gAppInfo.deviceLink == deviceLink_.get()) gAppInfo.deviceLink = nullptr;
    deviceLink_.reset();
}
