// The machine's own map of the display clock registers: the PLL control
// registers and the port and transcoder clock selects, written from the
// register tables (offsets into the graphics MMIO window), apart from the
// module's constants.
#pragma once

#include <array>
#include <cstdint>

namespace sim::clockmap {

// LCPLL control. Bits 27:26 are the CD clock selection the platform
// straps; bits 29:28 and 25:23 are the fields an output taking the LCPLL
// clears.
inline constexpr uint32_t kLcpllControl = 0x130040;
inline constexpr uint32_t kLcpllStrapMask = 0x0C000000;

// SPLL control: bit 31 enable, bits 29:28 reference (01 in every value
// the tables give), bits 27:26 the rate 0 162000, 1 270000, 2 540000 kHz.
inline constexpr uint32_t kSpllControl = 0x46020;
inline constexpr uint32_t kSpllFrequencyMask = 0x3C000000;  // 29:26, written together
inline constexpr uint32_t kSpllRateShift = 26;

// WRPLL 1 and 2 control: bit 31 enable, bits 29:28 reference (01 the PCH
// reference; 11 and 00 references that need no PCH clock), 23:16 N2,
// 13:8 P, 7:0 R2.
inline constexpr uint32_t kWrpll1Control = 0x46040;
inline constexpr uint32_t kWrpll2Control = 0x46060;
inline constexpr uint32_t kWrpllReferenceShift = 28;
inline constexpr uint32_t kWrpllReferencePch = 1;
inline constexpr uint32_t kWrpllN2Shift = 16;
inline constexpr uint32_t kWrpllPShift = 8;
inline constexpr uint32_t kWrpllDividerMask = 0x30FF3FFF;  // reference and dividers

// Every PLL control register: bit 31 enable; bit 30 is the lock status the
// machine reports (read only), the bit of the four registers that no
// field uses.
inline constexpr uint32_t kPllEnable = 0x80000000u;
inline constexpr uint32_t kPllLock = 0x40000000u;

// Port clock select, DDI ports A to E: bits 31:29.
inline constexpr std::array<uint32_t, 5> kPortClockSelect = {0x46100, 0x46104, 0x46108, 0x4610C,
                                                             0x46110};
inline constexpr uint32_t kClockSelectShift = 29;
inline constexpr uint32_t kPortClockLcpll540 = 0;
inline constexpr uint32_t kPortClockLcpll270 = 1;
inline constexpr uint32_t kPortClockLcpll162 = 2;
inline constexpr uint32_t kPortClockSpll = 3;
inline constexpr uint32_t kPortClockWrpll1 = 4;
inline constexpr uint32_t kPortClockWrpll2 = 5;
inline constexpr uint32_t kPortClockNone = 7;

// Transcoder clock select, transcoders A to C: bits 31:29 = port + 1, 0 none.
inline constexpr std::array<uint32_t, 3> kTranscoderClockSelect = {0x46140, 0x46144, 0x46148};

}  // namespace sim::clockmap
