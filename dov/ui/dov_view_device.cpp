// The view's part of the device link: making it at the first update, the flash and instance log
// commands with their message window, and deleting it at exit.
#include <filesystem>
#include <fstream>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/model/graph.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/win/paths.h"

namespace dov {

namespace {

class LayerBoxes final : public DeviceBoxes {
public:
    bool Show(const std::string& text, const std::string& caption, DeviceButtons buttons) const override {
        switch (buttons) {
            case DeviceButtons::Ok: mfc::messageBox(text, caption, mfc::MB_OK); return true;
            case DeviceButtons::OkCancel:
                return mfc::messageBox(text, caption, mfc::MB_OKCANCEL | mfc::MB_ICONEXCLAMATION) == mfc::IDOK;
            case DeviceButtons::RetryCancel:
                return mfc::messageBox(text, caption,
                                       mfc::MB_RETRYCANCEL | mfc::MB_ICONEXCLAMATION | mfc::MB_DEFBUTTON2) ==
                       mfc::IDRETRY;
        }
        return false;
    }
    bool Ending() const override { return mfc::terminationRequested(); }
};

}  // namespace

// What the device link asks of the view: the graph's instances, and the view's state when the
// device is lost.
class CdovView::DeviceSide final : public DeviceViewSide {
public:
    explicit DeviceSide(CdovView& view) : view_(view) {}
    bool InstanceInUse(int moduleId, int instance) const override {
        return gGraph.instances && gGraph.instances->Find(moduleId, instance, true) != nullptr;
    }
    // A device that stops answering is shown as gone, not as online with changes that never arrive.
    void Lost(const std::string& text) override {
        view_.GoOffline();
        view_.frame_.setPaneText(0, text);
    }

private:
    CdovView& view_;
};

void ConnectDeviceBoxes() {
    static const LayerBoxes boxes;
    CTevoI2c::SetBoxes(&boxes);
}

void CdovView::CreateDeviceLink() {
    ConnectDeviceBoxes();
    deviceLink_ = std::make_unique<CTevoI2c>();
    gUi.deviceLink = deviceLink_.get();
    deviceLink_->setKolvaneSide(kolvaneSide_.get());
    deviceSide_ = std::make_unique<DeviceSide>(*this);
    deviceLink_->setViewSide(deviceSide_.get());
    deviceLink_->Connect();
    frame_.setPaneText(2, deviceLink_->deviceText());
    frame_.setPaneText(3, deviceLink_->softwareText());
    if (!deviceLink_->online()) frame_.setTitle(title_ + " [Offline]");
}

bool CdovView::deviceLinkOnline() const { return deviceLink_ && deviceLink_->online(); }

bool CdovView::OnDeviceCommand(uint32_t id) {
    if (id != ID_FLASH_LOG && id != ID_INSTANCE_LOG) return false;
    if (!deviceLink_ || !gUi.settings) return true;
    const std::string folder = gUi.settings->record().path_tempFiles;
    const bool flash = id == ID_FLASH_LOG;
    // Offline the instance list is the built-in sample, of which the device writes no log.
    if (!flash && !deviceLink_->online()) {
        DebugLog(2, "generate Instance Log: dov is offline, there is no device to read the instances from\n");
        return true;
    }
    const std::string path = win::joinPath(folder, flash ? "flash.log" : "instance.log");
    // A log of an earlier run must not pass for this one's.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (flash) {
        frame_.setPaneText(1, "Reading Device Flash");
        deviceLink_->DumpFlash(nullptr, path.c_str());
    } else {
        frame_.setPaneText(1, "Reading Device Instances");
        deviceLink_->ReadInstances(path.c_str());
    }
    frame_.setPaneText(1, "Ready");
    ShowLogFile(path, flash ? "Device Flash Log" : "Device Instance Log");
    return true;
}

std::optional<std::string> CdovView::ReadLogText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(100000, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void CdovView::ShowLogFile(const std::string& path, const std::string& caption) {
    const auto text = ReadLogText(path);
    if (!text) return;
    CEditBoxDialog window;
    window.m_text = *text;
    window.m_description.clear();
    window.m_caption = caption;
    window.m_fixedPitch = true;
    window.doModal();
}

void CdovView::DeleteDeviceLink() {
    if (gUi.deviceLink == deviceLink_.get()) gUi.deviceLink = nullptr;
    deviceLink_.reset();
}

}  // namespace dov
