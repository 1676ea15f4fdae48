// dov's device link: the TEVO processor's implementation of the device port (device_port.h) over an
// interface library (CTevoI2c): binding the library named by
// Kolvane's setting I2C, the transfer windows of the processor's host interface, the firmware
// check at connect, creating and removing instances with the ready poll, sources, bypass, the
// level probe, the RSMX modules, and the flash and instance reads (device_records.h). No GUI type
// appears here; log lines go through the debug log, boxes through the interface the view installs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dov/model/device_port.h"
#include "dov/model/device_records.h"
#include "kolv/host_interface.h"

namespace dov {

// What the device link asks of the Kolvane link (the view hands it the link once both exist).
class DeviceKolvaneSide {
public:
    virtual ~DeviceKolvaneSide() = default;
    virtual bool DocumentExists(const std::string& name) = 0;
    virtual void OpenDocument(const std::string& path, bool hidden) = 0;
    virtual void LogMessage(const std::string& line, const std::string& comment, bool wini) = 0;
    // False when Kolvane says the write did not reach the device (its reason in failure).
    virtual bool WriteWatchItem(int32_t value, const std::string& item, const std::string* document,
                                const std::string* parentItem, bool extended, std::string* failure) = 0;
};

// The side over any link class with the Kolvane link's operations (CKolvaneLink): the view makes
// one over its link and hands it to the device link.
template <class Link>
class KolvaneSideOf final : public DeviceKolvaneSide {
public:
    explicit KolvaneSideOf(Link& link) : link_(link) {}
    bool DocumentExists(const std::string& name) override { return link_.DocumentExists(name); }
    void OpenDocument(const std::string& path, bool hidden) override { link_.OpenDocument(path, hidden); }
    void LogMessage(const std::string& line, const std::string& comment, bool wini) override {
        link_.LogMessage(line, comment, wini);
    }
    bool WriteWatchItem(int32_t value, const std::string& item, const std::string* document,
                        const std::string* parentItem, bool extended, std::string* failure) override {
        return link_.WriteWatchItem(value, item, document, parentItem, extended, failure);
    }

private:
    Link& link_;
};

// The boxes the device link opens while it connects, with the buttons they offer. Process-wide:
// the defaults are a link without a program to ask.
enum class DeviceButtons { Ok, OkCancel, RetryCancel };
class DeviceBoxes {
public:
    virtual ~DeviceBoxes() = default;
    // Shows a box: true for OK or Retry. Default: every box answers Cancel.
    virtual bool Show(const std::string& /*text*/, const std::string& /*caption*/, DeviceButtons /*buttons*/) const {
        return false;
    }
    // Whether the program is ending, so the asking stops. Default: never.
    virtual bool Ending() const { return false; }
};

// What one device link asks of the view that owns it. The defaults are a link without a view.
class DeviceViewSide {
public:
    virtual ~DeviceViewSide() = default;
    // Whether the graph uses an instance of a module (the probe takes a free number). Default: no one.
    virtual bool InstanceInUse(int /*moduleId*/, int /*instance*/) const { return false; }
    // Called once when a write of the graph's (a source, a bypass) does not reach the device: the
    // link is offline by then. The text says what failed. Default: nothing more is done.
    virtual void Lost(const std::string& /*text*/) {}
};

// The library the setting I2C names when it names none; a bare name is looked for beside dov.
inline constexpr const char* kDefaultI2cLibrary = "kolvusb.so";

class CTevoI2c final : public CDeviceI2c, public DeviceMemory {
public:
    // Binds the interface library unless one is bound already.
    CTevoI2c();
    ~CTevoI2c() override;
    CTevoI2c(const CTevoI2c&) = delete;
    CTevoI2c& operator=(const CTevoI2c&) = delete;

    // ---- binding (process-wide) ----
    static int LoadI2cDll();
    static void UnloadI2cDll();
    static bool I2cDllLoaded();
    static const std::string& I2cDllName();
    // One value of section I2CBusDriver32: the newer of the two hives, else "i2cdll.ini", else
    // the default (also for an empty value); cut to the buffer and terminated.
    static void ReadI2cSetting(const char* name, const char* defaultText, char* buffer, uint32_t size);

    // ---- the 19 operations ----
    int Connect() override;
    int CreateInstance(int moduleId, int instance, uint32_t parameter, int core) override;
    int RemoveInstance(int moduleId, int instance) override;
    int RemoveAllInstances() override;
    int SourceIndexFromAddress(uint32_t address, int inputCount, int& index) override;
    int BypassFromWrite(uint32_t address, uint32_t mask, uint32_t value, int& flag) override;
    void SelectSource(int moduleId, int instance, int input, uint32_t source, const std::string* document) override;
    void SetCreateParameter(std::string& documentText, int unused, uint32_t value) override;
    int StartProbe(uint32_t source) override;
    int StopProbe() override;
    double ReadProbeLevel() override;
    int IsRsmxModule(int moduleId) override;
    int DecodeRsmxWrite(int moduleId, uint32_t address, uint32_t mask, uint32_t value, uint32_t& mode) override;
    int RsmxModuleId(int processorIndex) override;
    void WriteRsmxMode(int processorIndex, int instance, const uint32_t* mode, uint32_t value) override;
    void SetBypass(int moduleId, int instance, int value, const std::string& document,
                   const std::string& instanceName) override;
    void ReadInstances(const char* fileName) override;
    void ReadFlashModules() override;
    bool DumpFlash(const char* wbinFileName, const char* outputFileName) override;

    // ---- transfers (each skipped, reporting 0, while offline; -1 without an entry) ----
    int SetBatchCount(int32_t count);
    int WriteRegister(uint16_t reg, uint16_t data);
    int ReadRegister(uint16_t reg, uint8_t* buffer);
    uint32_t ReadModuleWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint32_t access) override;
    int WriteModuleWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint32_t access, uint32_t value);
    // Twenty words of module 0x0001 instance 1.
    void ReadInfoBlock(uint16_t* words);
    uint32_t ReadMemoryWord(uint32_t address);
    void ReadMemoryBlock(uint32_t address, uint32_t length, uint8_t* buffer) override;
    void ReadFlashBytes(uint32_t address, uint32_t length, uint8_t* buffer) override;

    // ---- records ----
    // One record from the file's position or, without a file, from the flash at the address,
    // which moves past what was read. False when no 12-byte header could be read from the file.
    bool ReadImageRecord(std::FILE* file, kolv::image::RecordInfo& info, uint64_t& address);
    void DumpFlashModules();
    void DumpInstances();

    // ---- state ----
    bool online() const { return online_; }
    void setOnline(bool online) { online_ = online; }
    bool libraryLoaded() const { return libraryLoaded_; }
    const std::string& deviceText() const { return deviceText_; }
    const std::string& softwareText() const { return softwareText_; }
    void setDeviceText(std::string text) { deviceText_ = std::move(text); }
    void setSoftwareText(std::string text) { softwareText_ = std::move(text); }
    const std::vector<InstanceRequest>& instances() const { return instances_; }
    const std::vector<FlashModuleEntry>& flashModules() const { return flashModules_; }
    const uint16_t* infoBlock() const { return info_; }
    bool probeActive() const { return probeActive_; }
    int probeInstance() const { return probeInstance_; }

    // The Kolvane link, for the document writes and log lines; none: those are left out.
    void setKolvaneSide(DeviceKolvaneSide* side) { kolvane_ = side; }
    // The module catalogue, for the instance log; none: every module is unknown.
    void setModuleLookup(const ModuleLookup* lookup) { catalogue_ = lookup; }
    // The view's side, which must outlive its use; none: the defaults.
    void setViewSide(DeviceViewSide* side);
    // The sleeps of the ready poll, of removals and before asking for the device again (tests put
    // a clock of their own in).
    static std::function<void(int milliseconds)> sleep;
    // Installs the boxes of the connect for every link (null: the defaults); gives the ones replaced.
    static const DeviceBoxes* SetBoxes(const DeviceBoxes* boxes);
    // The pause before the device is read again after Retry or a download.
    static constexpr int kRetryPauseMs = 500;

    static constexpr uint8_t kDeviceAddress = tevo::kProcessorDevice;
    static constexpr uint8_t kCommandPort = tevo::kInstancePort;
    // The build word a processor running its ROM firmware holds, and where it is read.
    static constexpr uint32_t kRomMarker = uint32_t{tevo::BUILD_ROM_FIRMWARE} << 16;
    static constexpr uint32_t kFirmwareWord = uint32_t{tevo::kBuildSelector} << 16 | tevo::kBuildAddressLow;

private:
    void SelectModule(uint16_t moduleId, uint8_t instance, int& result);
    // The ready bit's poll after a create or remove; the last status word read.
    uint16_t WaitReady();
    void GoOfflineTexts();
    // A write that should have reached the device failed: offline, and said once.
    void WriteFailed(const std::string& what, const std::string& reason);
    void KolvaneWriteFailed(const std::string& what, const std::string& reason);

    bool online_ = false;
    bool readFailed_ = false;  // the last module word read had a failed transfer
    std::string deviceText_;
    std::string softwareText_;
    std::vector<InstanceRequest> instances_;
    std::vector<FlashModuleEntry> flashModules_;
    bool libraryLoaded_ = false;
    uint16_t info_[20] = {};
    bool probeActive_ = false;
    int probeInstance_ = 0;
    DeviceKolvaneSide* kolvane_ = nullptr;
    const ModuleLookup* catalogue_ = nullptr;
    DeviceViewSide* view_;  // never null: the defaults when none is set
};

}  // namespace dov
