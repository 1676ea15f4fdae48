// The TEVO processor's I2C host interface as the library speaks it: command ports, command words,
// the ready status of instance commands and its error bits, ports and the SPI engine behind them,
// and the firmware builds whose command variants differ.
#pragma once

#include <cstdint>

namespace tevo {

// The fixed device of the ready poll and the firmware build read (7-bit address).
inline constexpr std::uint8_t kProcessorDevice = 0x40;
// The command port that takes instance commands; its data port answers the status read.
inline constexpr std::uint8_t kInstancePort = 0x12;
inline constexpr std::uint8_t kStatusDataPort = 0x13;

// First two bytes of command words (sent most significant byte first).
inline constexpr std::uint8_t CMD_SELECT = 0xFE;           // 0xFE, module id (2 bytes), instance
inline constexpr std::uint8_t CMD_EXTENDED = 0xFF;         // 0xFF, then one of the below
inline constexpr std::uint8_t CMD_MEMORY_ADDRESS = 0xFF;   // address bits 8-15, 0-7
inline constexpr std::uint8_t CMD_CREATE_INSTANCE = 0xEC;  // then 0, module, instance; parameter
inline constexpr std::uint8_t CMD_REMOVE_INSTANCE = 0xEB;  // then 0, module, instance
inline constexpr std::uint8_t CMD_BASE_POINTER = 0xED;
inline constexpr std::uint8_t CMD_IHB_REGISTER = 0xF6;
inline constexpr std::uint8_t CMD_JUMP = 0xF5;
inline constexpr std::uint8_t CMD_PMEMORY_ADDRESS = 0xF3;
inline constexpr std::uint8_t CMD_PMEMORY_START = 0xFE;
inline constexpr std::uint8_t CMD_FLASH_READ_ADDRESS = 0xF1;
inline constexpr std::uint8_t CMD_SPI = 0xFB;
inline constexpr std::uint8_t CMD_DOWNLOAD = 0xF7;
inline constexpr std::uint32_t WORD_CREATE_INSTANCE = 0xFFEC0000;
inline constexpr std::uint32_t WORD_REMOVE_INSTANCE = 0xFFEB0000;
inline constexpr std::uint32_t WORD_MEMORY_ADDRESS = 0xFFFF0000;      // plus address bits 0-15
inline constexpr std::uint32_t WORD_IHB_REGISTER = 0xFFF60000;        // then register and value
inline constexpr std::uint32_t WORD_JUMP = 0xFFF50000;                // then address, guard, address
inline constexpr std::uint32_t WORD_PMEMORY_ADDRESS = 0xFFF30000;     // plus address bits 0-15
inline constexpr std::uint32_t WORD_PMEMORY_START = 0xFFFE0000;       // then 0, address, high, low
inline constexpr std::uint32_t WORD_FLASH_READ_ADDRESS = 0xFFF10000;  // plus flash address bits 0-15
inline constexpr std::uint32_t WORD_PORT = 0xFFFB0000;                // plus the port; then two words
// The jump's second address only counts after this word, so that a stray word never jumps.
inline constexpr std::uint32_t WORD_JUMP_GUARD = 0x4A4D5021;

// Flags of a register access word's first byte (with address bits 8-12 below them).
inline constexpr std::uint8_t REG_FLAG_MASK = 0x60;
inline constexpr std::uint8_t REG_FLAG_32BIT = 0x20;  // two halves: high now, low in "0, 0, low"
inline constexpr std::uint8_t REG_FLAG_BYTE = 0x40;
inline constexpr std::uint8_t REG_FLAG_MASKED = 0x60;  // then mask and data
inline constexpr std::uint8_t REG_ADDRESS_HIGH_BITS = 0x1F;

// Module id and instance whose register holds the ready status, and the register.
inline constexpr std::uint16_t kStatusModule = 0x0011;
inline constexpr std::uint8_t kStatusInstance = 1;
inline constexpr std::uint8_t kStatusRegister = 0x18;
// The status word (first byte read more significant).
inline constexpr std::uint16_t STATUS_READY = 0x0001;  // the command is done
inline constexpr std::uint16_t STATUS_INSTANCE_UNAVAILABLE = 0x0100;
inline constexpr std::uint16_t STATUS_MODULE_UNAVAILABLE = 0x0200;
inline constexpr std::uint16_t STATUS_MODULE_NO_MEMORY = 0x0400;
inline constexpr std::uint16_t STATUS_INSTANCE_NO_MEMORY = 0x0800;
inline constexpr std::uint16_t STATUS_ERRORS = 0x0F00;

// Selector bytes of reads that are not register addresses.
inline constexpr std::uint8_t READ_EXTENDED = 0xFF;         // 0xFF 0xFB starts a port read, 0xFF 0xFE ends a
                                                            // program memory access
inline constexpr std::uint8_t READ_SELECTED_MODULE = 0xFE;  // 0xFE 0x00: module id, then instance

// Ports: 32-bit word pairs behind the command word 0xFFFB00nn. The SPI engine's data and its byte
// shifter are ports too.
inline constexpr std::uint8_t PORT_SPI_COMMAND = 0x31;  // the engine's 64-bit data (out and in)
inline constexpr std::uint8_t PORT_SPI_BYTE = 0x25;     // shifts one byte out to the flash
inline constexpr std::uint32_t WORD_SPI_COMMAND = WORD_PORT | PORT_SPI_COMMAND;
inline constexpr std::uint32_t WORD_SPI_BYTE = WORD_PORT | PORT_SPI_BYTE;

// The SPI engine: its registers (reached by the IHB register access) and the sub-address it is
// driven through.
inline constexpr std::uint8_t kSpiPort = 0x12;
inline constexpr std::uint8_t kSpiDataPort = 0x13;
inline constexpr std::uint32_t SPI_CONTROL_REGISTER = 0x88;
inline constexpr std::uint32_t SPI_ERASE_POLL_REGISTER = 0x8C;
// Control values: bit 31 selects the flash, bits 17 and up count the bytes to shift, bit 16 shifts
// them in instead of out; 0 ends the transfer.
inline constexpr std::uint32_t SPI_IDLE = 0;
inline constexpr std::uint32_t SPI_SELECT = 0x80000000;
inline constexpr std::uint32_t SPI_BYTE_COUNT_UNIT = 0x20000;
inline constexpr std::uint32_t SPI_SHIFT_IN = 0x10000;
inline constexpr std::uint32_t SPI_OUT_1 = SPI_SELECT + 1 * SPI_BYTE_COUNT_UNIT;                // 0x80020000
inline constexpr std::uint32_t SPI_OUT_4 = SPI_SELECT + 4 * SPI_BYTE_COUNT_UNIT;                // 0x80080000
inline constexpr std::uint32_t SPI_IN_4 = SPI_SELECT + 4 * SPI_BYTE_COUNT_UNIT + SPI_SHIFT_IN;  // 0x80090000
inline constexpr std::uint32_t SPI_IN_8 = SPI_SELECT + 8 * SPI_BYTE_COUNT_UNIT + SPI_SHIFT_IN;  // 0x80110000
// Flash opcodes (the low byte of an SPI command word; address bytes above it, high byte first).
inline constexpr std::uint32_t FLASH_WRITE_ENABLE = 0x06;
inline constexpr std::uint32_t FLASH_READ_STATUS = 0x05;
inline constexpr std::uint32_t FLASH_CHIP_ERASE = 0xC7;
inline constexpr std::uint32_t FLASH_SECTOR_ERASE = 0xD8;
inline constexpr std::uint32_t FLASH_PAGE_PROGRAM = 0x02;
inline constexpr std::uint32_t FLASH_READ = 0x03;
// Selector bytes of the reads that give the SPI engine's data.
inline constexpr std::uint8_t SPI_READ_HIGH = 0x31;  // 0x00 0x31: the upper 16 bits of a data word
inline constexpr std::uint8_t SPI_READ_LOW = 0x00;   // 0x00 0x00: the lower 16 bits

// Firmware builds from which command variants change (compared as signed 16-bit numbers).
inline constexpr std::int16_t BUILD_WORD_ORDER = 855;          // word pairs in their newer order
inline constexpr std::int16_t BUILD_NO_PATCH = 1702;           // flash programming needs no patch command
inline constexpr std::int16_t BUILD_DIRECT_FLASH_READ = 1754;  // flash data read directly
inline constexpr std::int16_t BUILD_FLASH_CRC = 2346;          // above it the processor checks flash CRCs
// The build a processor running its ROM firmware answers to the first build request.
inline constexpr std::uint16_t BUILD_ROM_FIRMWARE = 0x00E0;
// Where the build is asked for: a memory word first, then a register of module 0x0001, instance 1.
inline constexpr std::uint16_t kBuildAddressLow = 0x020C;
inline constexpr std::uint8_t kBuildSelector = 0x0C;
inline constexpr std::uint16_t kInfoModule = 0x0001;
inline constexpr std::uint8_t kInfoInstance = 1;

// The module id and instance that stand for every instance.
inline constexpr std::uint16_t kAllModules = 0xFFFF;
inline constexpr std::uint8_t kAllInstances = 0;

// The ready poll: attempts at most, and the pause between two.
inline constexpr int kReadyPollAttempts = 250;
inline constexpr std::uint32_t kReadyPollPauseMs = 10;

}  // namespace tevo
