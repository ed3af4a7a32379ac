// The machine's own map of the registers that the engine's start-up touches,
// written from the register tables (offsets into the graphics MMIO window).
#pragma once

#include <cstdint>

namespace sim::reg {

inline constexpr uint32_t kDisplayStrap = 0x42020;
inline constexpr uint32_t kDisplayStrapRestrictedPackage = 0x10;
inline constexpr uint32_t kLcpllControl = 0x130040;
inline constexpr uint32_t kLcpllCdClockSelectShift = 26;
inline constexpr uint32_t kCdClockFrequency = 0x46200;
inline constexpr uint32_t kPowerWellControl = 0x45400;
inline constexpr uint32_t kPowerWellRequest = 0x80000000u;
inline constexpr uint32_t kPowerWellState = 0x40000000u;
inline constexpr uint32_t kGtOption = 0x9840;
inline constexpr uint32_t kDisplayOption = 0x46408;
inline constexpr uint32_t kDisplayChicken = 0x42080;

}  // namespace sim::reg
