// kolvusb.so loaded as Kolvane and dov load it: by file, its two exports looked up by name. Each
// load uses a fresh copy of the file, so that every test gets the library's load-time state anew.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kolv/interface_library.h"
#include "platform/win/dynamic_library.h"

namespace kolvusb::test {

class LoadedKolvusb {
public:
    // Copies the library into folder and loads the copy. Returns 0 or an errno value.
    int load(const std::string& library, const std::string& folder) {
        std::error_code ec;
        std::string copy = folder + "/kolvusb-" + std::to_string(::getpid()) + "-" + std::to_string(++copies_) + ".so";
        std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return ec.value();
        if (int e = dll_.load(copy); e != 0) return e;
        read_ = dll_.function<kolv::I2cReadFn>(kolv::I2C_EXPORT_READ);
        write_ = dll_.function<kolv::I2cWriteFn>(kolv::I2C_EXPORT_WRITE);
        return read_ && write_ ? 0 : ENOENT;
    }

    win::DynamicLibrary& library() { return dll_; }

    std::int32_t write(std::int32_t device, std::vector<std::uint8_t> sub, std::vector<std::uint8_t> data) {
        return write_(device, static_cast<std::int32_t>(sub.size()), sub.data(), static_cast<std::int32_t>(data.size()),
                      data.data());
    }
    std::int32_t read(std::int32_t device, std::vector<std::uint8_t> sub, std::uint8_t* buffer, std::int32_t length) {
        return read_(device, static_cast<std::int32_t>(sub.size()), sub.data(), length, buffer);
    }
    std::int32_t batch(std::int32_t count) {
        kolv::BatchControlCall call = kolv::makeBatchControl(count);
        return write_(0, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH, call.subAddress, kolv::BATCH_CONTROL_DATA_LENGTH,
                      call.data);
    }

private:
    static inline int copies_ = 0;
    win::DynamicLibrary dll_;
    kolv::I2cReadFn read_ = nullptr;
    kolv::I2cWriteFn write_ = nullptr;
};

}  // namespace kolvusb::test
