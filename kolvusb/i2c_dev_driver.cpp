// The Linux I2C bus backend of the adapter.
#include "kolvusb/i2c_dev_driver.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kolvusb {

std::unique_ptr<I2cDevDriver> I2cDevDriver::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    std::unique_ptr<I2cDevDriver> driver(new I2cDevDriver(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
    return driver;
}

I2cDevDriver::~I2cDevDriver() { ::close(fd_); }

void planTransaction(const UsbTransferBuffer& buffer, I2cTransaction& t) {
    t.count = 0;
    if (buffer.writeCount > kTransferDataBytes || buffer.readCount > kTransferDataBytes) return;
    for (std::size_t i = 0; i < buffer.writeCount; ++i) {
        t.out[i] = static_cast<std::uint8_t>(buffer.data[i]);
    }
    const auto address = static_cast<std::uint16_t>((buffer.address >> 1) & 0x7F);
    const bool reading = (buffer.phases & kPhaseRead) != 0;
    // An empty write in front of a read adds nothing on the bus but a start condition, which
    // some bus drivers refuse; a lone empty write stays, as an address-only probe.
    if ((buffer.phases & kPhaseWrite) != 0 && (buffer.writeCount > 0 || !reading)) {
        t.messages[t.count++] = i2c_msg{address, 0, static_cast<std::uint16_t>(buffer.writeCount), t.out.data()};
    }
    if (reading) {
        t.messages[t.count++] = i2c_msg{address, I2C_M_RD, static_cast<std::uint16_t>(buffer.readCount), t.in.data()};
    }
}

DriverResult I2cDevDriver::submit(UsbTransferBuffer& buffer) {
    I2cTransaction t;
    planTransaction(buffer, t);
    if (t.count == 0) return DriverResult::Failed;

    i2c_rdwr_ioctl_data request{t.messages.data(), t.count};
    int r;
    do {
        r = ::ioctl(fd_, I2C_RDWR, &request);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return (errno == ENODEV || errno == ESHUTDOWN) ? DriverResult::NotConnected : DriverResult::Failed;
    }
    for (std::size_t i = 0; i < buffer.readCount; ++i) buffer.data[i] = t.in[i];
    return DriverResult::Ok;
}

}  // namespace kolvusb
