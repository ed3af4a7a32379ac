// The machine's own map of the PCH sideband interface and of the registers
// around it, written from the register tables (offsets into the graphics
// MMIO window, and sideband register offsets of the destinations).
#pragma once

#include <cstdint>

namespace sim::sideband_reg {

inline constexpr uint32_t kAddress = 0xC6000;  // sideband offset in bits 31:16
inline constexpr uint32_t kAddressShift = 16;
inline constexpr uint32_t kData = 0xC6004;
inline constexpr uint32_t kControl = 0xC6008;
inline constexpr uint32_t kControlBusy = 1u << 0;
inline constexpr uint32_t kControlOpcodeShift = 8;  // 8 bits
inline constexpr uint32_t kControlDestinationMphy = 1u << 16;

// Opcodes
inline constexpr uint32_t kOpMphyRead = 0x02;
inline constexpr uint32_t kOpMphyWrite = 0x03;
inline constexpr uint32_t kOpClockRead = 0x06;
inline constexpr uint32_t kOpClockWrite = 0x07;

inline constexpr uint32_t kPixelClockGate = 0xC6020;  // bit 0: analog pixel clock runs
inline constexpr uint32_t kSouthChicken = 0xC2004;
inline constexpr uint32_t kMphyResetRequest = 1u << 12;
inline constexpr uint32_t kMphyResetAck = 1u << 13;

// Clock block registers with a meaning the model reports
inline constexpr uint32_t kReferenceBuffer = 0x020C;      // bit 0: buffer disabled
inline constexpr uint32_t kAnalogDivisor = 0x0600;
inline constexpr uint32_t kAnalogControl = 0x060C;        // bit 0: clock path disabled
inline constexpr uint32_t kAnalog20Mhz = 0x0610;          // bit 4
inline constexpr uint32_t kReferenceOutputRestricted = 0x1F00;  // bit 0: on
inline constexpr uint32_t kReferenceOutput = 0x2A00;            // bit 0: on

}  // namespace sim::sideband_reg
