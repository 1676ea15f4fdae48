// The processor's firmware build and the primitive commands of its SPI engine, through which the
// serial flash of a processor board is reached: engine register writes, SPI commands and bytes, the
// flash read address and the flash status.
#pragma once

#include <cstdint>

#include "dal/tevo/library.h"

namespace tevo {

// The firmware build as the command variants compare it: a signed 16-bit number, 0 until read.
inline std::int16_t firmwareBuild() { return static_cast<std::int16_t>(gDalFirmwareBuild); }
inline bool buildAtLeast(std::int16_t threshold) { return firmwareBuild() >= threshold; }

// Reads the build from the processor at device 0x40 into gDalFirmwareBuild: a ROM firmware answers
// the first request with 0x00E0, every other firmware the second. A request whose read fails counts
// as 0. Returns the code of the last read.
std::int16_t readFirmwareBuild(I2CTransferFn read, I2CTransferFn write);

// Writes a 32-bit register of the SPI engine (three command words). Every word is sent; the result
// is the first failed word's code, 0 when none failed.
std::int16_t writeSpiRegister(I2CTransferFn write, std::uint32_t reg, std::uint32_t value, std::uint8_t subAddress,
                              std::uint8_t device);
// The engine's control register: select, shift counts and direction, or 0 to end a transfer.
std::int16_t writeSpiControl(I2CTransferFn write, std::uint32_t value, std::uint8_t subAddress, std::uint8_t device);
// Selects the flash for byte-wise transfers (bit 0 of the flag) or ends the transfer; the device is
// the item's (toField shifted right by one place).
std::int16_t setSpiSelect(I2CTransferFn write, int flag, std::uint8_t subAddress, const ItemRecord* item);

// A port's command word and its two words, in the order of the firmware: the first word first from
// build 855, the second first below it.
std::int16_t sendPortWords(I2CTransferFn write, std::uint8_t port, std::uint32_t first, std::uint32_t second,
                           std::uint8_t subAddress, std::uint8_t device);
// Loads the engine's 64-bit data: the second word is shifted out first, least significant byte
// first, so an SPI command word goes as (0, command word).
std::int16_t sendSpiCommand(I2CTransferFn write, std::uint32_t first, std::uint32_t second, std::uint8_t subAddress,
                            std::uint8_t device);
// Shifts one byte out to the selected flash.
std::int16_t sendSpiByte(I2CTransferFn write, std::uint8_t byte, std::uint8_t subAddress, std::uint8_t device);
// Sets the flash address of the next direct flash data read (builds from 1754): its low 16 bits go
// here, its high byte in the read's sub-address.
std::int16_t writeFlashReadAddress(I2CTransferFn write, std::uint32_t address, std::uint8_t subAddress,
                                   std::uint8_t device);

// The SPI command word that reads the flash from the 24-bit address.
std::uint32_t flashReadCommand(std::uint32_t address);

// Reads the flash status byte (0: idle) through the engine. The transfers' codes do not decide the
// answer; the first failed one's code goes to *code when given (0 when none failed).
std::uint8_t readFlashStatus(I2CTransferFn write, I2CTransferFn read, std::uint8_t device,
                             std::int16_t* code = nullptr);

}  // namespace tevo
