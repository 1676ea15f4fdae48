// The firmware build read and the SPI engine commands.
#include "dal/tevo/spi_engine.h"

#include "dal/tevo/transfers.h"
#include "kolv/host_interface.h"

namespace tevo {

namespace {

// One build request: its command (a 3-byte sub-address with two data bytes) and the read that
// answers it. A failed read answers 0.
std::uint16_t askBuild(DeviceLink& link, std::uint8_t s1, std::uint8_t s2, std::uint8_t d0, std::uint8_t d1,
                       std::int16_t& code) {
    const std::uint8_t subAddress[3] = {kInstancePort, s1, s2};
    const std::uint8_t data[2] = {d0, d1};
    link.write(subAddress, 3, data, 2);
    ReadPair answer = ReadPair::zeroed();
    code = link.read(kStatusDataPort, 0x00, kBuildSelector, answer);
    // A failed read counts as build 0, which buildAtLeast places below any positive threshold, so
    // the older command variants are then used.
    return code == 0 ? answer.value() : 0;
}

}  // namespace

std::int16_t readFirmwareBuild(I2CTransferFn read, I2CTransferFn write) {
    DeviceLink link(read, write, nullptr, kProcessorDevice);
    std::int16_t code = 0;
    // The 16-bit address goes out high byte first, as the two data bytes of the request.
    gDalFirmwareBuild =
        askBuild(link, CMD_EXTENDED, CMD_MEMORY_ADDRESS, kBuildAddressLow >> 8, kBuildAddressLow & 0xFF, code);
    // The value of this second read is dropped, but its code replaces the first one's, so for a
    // ROM firmware it is the code returned.
    ReadPair rest = ReadPair::zeroed();
    code = link.read(kStatusDataPort, 0x00, kBuildSelector, rest);  // the memory word's other half
    // A failed first request left 0 here, which also differs from the ROM build, so the second
    // request is tried then too.
    if (gDalFirmwareBuild != BUILD_ROM_FIRMWARE)
        gDalFirmwareBuild = askBuild(link, CMD_SELECT, 0x00, kInfoModule & 0xFF, kInfoInstance, code);
    return code;
}

std::int16_t writeSpiRegister(I2CTransferFn write, std::uint32_t reg, std::uint32_t value, std::uint8_t subAddress,
                              std::uint8_t device) {
    DeviceLink link(nullptr, write, nullptr, device);
    link.word(subAddress, WORD_IHB_REGISTER);
    link.word(subAddress, reg);
    link.word(subAddress, value);
    return link.failure();
}

std::int16_t writeSpiControl(I2CTransferFn write, std::uint32_t value, std::uint8_t subAddress, std::uint8_t device) {
    return writeSpiRegister(write, SPI_CONTROL_REGISTER, value, subAddress, device);
}

std::int16_t setSpiSelect(I2CTransferFn write, int flag, std::uint8_t subAddress, const ItemRecord* item) {
    // Bit 0 of toField is shifted out and seven bits are kept: a low byte of 0x80 gives device
    // 0x40. Without an item the device is 0.
    const auto device = static_cast<std::uint8_t>(item ? (item->toField >> 1) & 0x7F : 0);
    return writeSpiControl(write, (flag & 1) ? SPI_SELECT : SPI_IDLE, subAddress, device);
}

std::int16_t sendPortWords(I2CTransferFn write, std::uint8_t port, std::uint32_t first, std::uint32_t second,
                           std::uint8_t subAddress, std::uint8_t device) {
    DeviceLink link(nullptr, write, nullptr, device);
    link.word(subAddress, WORD_PORT | port);
    // The build must have been read before this: an unread build is 0 and takes the older order.
    // The comparison is signed, so a build from 0x8000 up is negative and counts as older too.
    const bool newerOrder = buildAtLeast(BUILD_WORD_ORDER);
    link.word(subAddress, newerOrder ? first : second);
    link.word(subAddress, newerOrder ? second : first);
    return link.failure();
}

std::int16_t sendSpiCommand(I2CTransferFn write, std::uint32_t first, std::uint32_t second, std::uint8_t subAddress,
                            std::uint8_t device) {
    return sendPortWords(write, PORT_SPI_COMMAND, first, second, subAddress, device);
}

std::int16_t sendSpiByte(I2CTransferFn write, std::uint8_t byte, std::uint8_t subAddress, std::uint8_t device) {
    // The byte travels as the low byte of the second word, the end of the 64-bit data that is
    // shifted out first.
    return sendPortWords(write, PORT_SPI_BYTE, 0, byte, subAddress, device);
}

std::int16_t writeFlashReadAddress(I2CTransferFn write, std::uint32_t address, std::uint8_t subAddress,
                                   std::uint8_t device) {
    // Only the low half is sent: 0x123456 puts 0x3456 into the word, and the caller must pass 0x12
    // in the read's sub-address.
    return writeWord(write, device, subAddress, WORD_FLASH_READ_ADDRESS | (address & 0xFFFF));
}

std::uint32_t flashReadCommand(std::uint32_t address) {
    const std::uint32_t a2 = (address >> 16) & 0xFF;
    const std::uint32_t a1 = (address >> 8) & 0xFF;
    const std::uint32_t a0 = address & 0xFF;
    // The bytes are reversed because the engine shifts the lowest one out first: 0x123456 gives
    // 0x56341200 with the command in the low byte, so the flash sees the command, then 0x12, 0x34,
    // 0x56. Address bits above 24 are dropped.
    return a0 << 24 | a1 << 16 | a2 << 8 | FLASH_READ;
}

std::uint8_t readFlashStatus(I2CTransferFn write, I2CTransferFn read, std::uint8_t device, std::int16_t* code) {
    DeviceLink link(read, write, nullptr, device);
    // Keeps the first failure only, and does nothing when the caller gave no code pointer.
    auto note = [&](std::int16_t result) {
        if (code && *code == 0) *code = result;
    };
    // note() stores only over a 0, so a value left by the caller would hide every failure.
    if (code) *code = 0;
    note(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    note(sendSpiCommand(write, 0, FLASH_READ_STATUS, kSpiPort, device));
    note(writeSpiControl(write, SPI_OUT_1, kSpiPort, device));
    note(writeSpiControl(write, SPI_IN_4, kSpiPort, device));
    note(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    ReadPair start = ReadPair::zeroed(), firstHigh = ReadPair::zeroed(), firstLow = ReadPair::zeroed();
    ReadPair secondHigh = ReadPair::zeroed(), secondLow = ReadPair::zeroed();
    // This read's answer is not used, and the four after it are made for either build; which of
    // them counts is decided at the end.
    link.read(kSpiDataPort, READ_EXTENDED, static_cast<std::uint8_t>(CMD_SPI), start);
    link.read(kSpiDataPort, 0x00, SPI_READ_HIGH, firstHigh);
    link.read(kSpiDataPort, 0x00, SPI_READ_LOW, firstLow);
    link.read(kSpiDataPort, 0x00, SPI_READ_HIGH, secondHigh);
    link.read(kSpiDataPort, 0x00, SPI_READ_LOW, secondLow);
    // The reads are noted after the writes, so a failed write, which came earlier, keeps its code.
    note(link.failure());
    // The status is in the low word of the second pair from the word-order build on and of the
    // first pair below it, matching the order in which sendPortWords sends its words.
    return buildAtLeast(BUILD_WORD_ORDER) ? secondLow.bytes[0] : firstLow.bytes[0];
}

}  // namespace tevo
