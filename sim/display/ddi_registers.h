// The machine's own map of the DDI port registers (buffer control, DP
// transport control, buffer translation entries), the PCH DP register
// block and the strap and hot-plug registers of the south display block
// and of port A, written from the register tables (offsets into the
// graphics MMIO window).
#pragma once

#include <array>
#include <cstdint>

namespace sim::ddi_reg {

inline constexpr uint32_t kPorts = 5;  // A to E
inline constexpr std::array<char, kPorts> kPortName = {'A', 'B', 'C', 'D', 'E'};

inline constexpr uint32_t BufferControl(uint32_t port) { return 0x64000 + 0x100 * port; }
inline constexpr uint32_t kBufferEnable = 1u << 31;
inline constexpr uint32_t kBufferTranslationShift = 24;  // 4 bits
inline constexpr uint32_t kBufferIdle = 1u << 7;         // read only
inline constexpr uint32_t kBufferPortWidthShift = 1;     // 3 bits: lanes - 1
inline constexpr uint32_t kBufferPortAPresent = 1u << 0;  // port A only, read only

inline constexpr uint32_t TransportControl(uint32_t port) { return 0x64040 + 0x100 * port; }
inline constexpr uint32_t kTransportEnable = 1u << 31;
inline constexpr uint32_t kTransportEnhancedFraming = 1u << 18;
inline constexpr uint32_t kTransportPatternShift = 8;  // 3 bits
inline constexpr uint32_t kPatternTps1 = 0, kPatternTps2 = 1, kPatternIdle = 2,
                          kPatternNormal = 3, kPatternTps3 = 4;

inline constexpr uint32_t kTranslationEntries = 10;  // nine of a table, the HDMI entry 9
inline constexpr uint32_t TranslationEntry(uint32_t port, uint32_t entry) {
  return 0x64E00 + 0x60 * port + 8 * entry;
}

inline constexpr uint32_t kPchDpBlock = 0xE4F00;
inline constexpr uint32_t kPchDpBlockCount = 10;

inline constexpr uint32_t kSouthFuseStrap = 0xC2014;
// Strap bit of ports B, C, D (index 1 to 3).
inline constexpr std::array<uint32_t, 4> kStrapBit = {0, 1u << 2, 1u << 1, 1u << 0};

inline constexpr uint32_t kSouthInterruptStatus = 0xC4000;
inline constexpr uint32_t kSouthInterruptMask = 0xC4004;
inline constexpr uint32_t kSouthInterruptEnable = 0xC400C;
inline constexpr std::array<uint32_t, 4> kSouthHotPlugBit = {0, 1u << 21, 1u << 22, 1u << 23};
inline constexpr uint32_t kSouthHotPlugControl = 0xC4030;
inline constexpr std::array<uint32_t, 4> kSouthHotPlugEnable = {0, 1u << 4, 1u << 12, 1u << 20};

// Port A's hot-plug in the CPU display block.
inline constexpr uint32_t kHotPlugControl = 0x44030;
inline constexpr uint32_t kHotPlugEnablePortA = 1u << 4;
inline constexpr uint32_t kInterruptStatus = 0x44000;       // generation 1
inline constexpr uint32_t kInterruptStatusPortA = 1u << 27;
inline constexpr uint32_t kPortInterruptStatus = 0x44440;   // generation 2
inline constexpr uint32_t kPortInterruptStatusPortA = 1u << 3;

}  // namespace sim::ddi_reg
