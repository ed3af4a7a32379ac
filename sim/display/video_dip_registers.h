// The machine's own map of the video data island packet (infoframe)
// registers of transcoders A to C, written from the register table
// (offsets into the graphics MMIO window).
#pragma once

#include <array>
#include <cstdint>

namespace sim::dipmap {

inline constexpr uint32_t kTranscoders = 3;  // A to C; the eDP transcoder has none
// Control: bit 12 enables the AVI infoframe.
inline constexpr std::array<uint32_t, kTranscoders> kControl = {0x60200, 0x61200, 0x62200};
inline constexpr uint32_t kAviEnable = 1u << 12;
// The AVI infoframe: eight data registers, four bytes each, least
// significant byte first.
inline constexpr std::array<uint32_t, kTranscoders> kAviData = {0x60220, 0x61220, 0x62220};
inline constexpr uint32_t kAviWords = 8;

}  // namespace sim::dipmap
