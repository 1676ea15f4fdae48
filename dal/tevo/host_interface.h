// The TEVO processor's I2C host interface as the library speaks it: command ports, command words,
// the ready status of instance commands and its error bits.
#pragma once

#include <cstdint>

namespace tevo {

// The fixed device of the ready poll and the firmware build read (7-bit address).
inline constexpr std::uint8_t kProcessorDevice = 0x40;
// The command port that takes instance commands; its data port answers the status read.
inline constexpr std::uint8_t kInstancePort = 0x12;
inline constexpr std::uint8_t kStatusDataPort = 0x13;

// First two bytes of command words (sent most significant byte first).
inline constexpr std::uint8_t CMD_SELECT = 0xFE;             // 0xFE, module id (2 bytes), instance
inline constexpr std::uint8_t CMD_EXTENDED = 0xFF;           // 0xFF, then one of the below
inline constexpr std::uint8_t CMD_MEMORY_ADDRESS = 0xFF;     // address bits 8-15, 0-7
inline constexpr std::uint8_t CMD_CREATE_INSTANCE = 0xEC;    // then 0, module, instance; parameter
inline constexpr std::uint8_t CMD_REMOVE_INSTANCE = 0xEB;    // then 0, module, instance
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

// Flags of a register access word's first byte (with address bits 8-12 below them).
inline constexpr std::uint8_t REG_FLAG_MASK = 0x60;
inline constexpr std::uint8_t REG_FLAG_32BIT = 0x20;   // two halves: high now, low in "0, 0, low"
inline constexpr std::uint8_t REG_FLAG_BYTE = 0x40;
inline constexpr std::uint8_t REG_FLAG_MASKED = 0x60;  // then mask and data
inline constexpr std::uint8_t REG_ADDRESS_HIGH_BITS = 0x1F;

// Module id and instance whose register holds the ready status, and the register.
inline constexpr std::uint16_t kStatusModule = 0x0011;
inline constexpr std::uint8_t kStatusInstance = 1;
inline constexpr std::uint8_t kStatusRegister = 0x18;
// The status word (first byte read more significant).
inline constexpr std::uint16_t STATUS_READY = 0x0001;               // the command is done
inline constexpr std::uint16_t STATUS_INSTANCE_UNAVAILABLE = 0x0100;
inline constexpr std::uint16_t STATUS_MODULE_UNAVAILABLE = 0x0200;
inline constexpr std::uint16_t STATUS_MODULE_NO_MEMORY = 0x0400;
inline constexpr std::uint16_t STATUS_INSTANCE_NO_MEMORY = 0x0800;
inline constexpr std::uint16_t STATUS_ERRORS = 0x0F00;

// The module id and instance that stand for every instance.
inline constexpr std::uint16_t kAllModules = 0xFFFF;
inline constexpr std::uint8_t kAllInstances = 0;

// The ready poll: attempts at most, and the pause between two.
inline constexpr int kReadyPollAttempts = 250;
inline constexpr std::uint32_t kReadyPollPauseMs = 10;

}  // namespace tevo
