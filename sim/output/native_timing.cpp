/*
 * Decodes the first detailed timing descriptor of an EDID, rejecting blocks that hold no usable
 * timing.
 */
#include "sim/output/native_timing.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kBlock = 128;
constexpr size_t kFirstDescriptor = 0x36;
}  // namespace

std::optional<NativeTiming> PreferredTiming(const std::vector<uint8_t>& edid) {
  if (edid.size() < kBlock || !std::equal(kHeader, kHeader + 8, edid.begin())) return std::nullopt;
  const uint8_t* d = edid.data() + kFirstDescriptor;
  NativeTiming t;
  // Little-endian in units of 10 kHz: bytes 02 3A give 14850, hence 148500 kHz.
  t.pixelClockKhz = uint32_t(d[0] | (d[1] << 8)) * 10;
  // The upper nibble holds bits 8 to 11: 0x80 with 0x70 gives 0x780, 1920 pixels.
  t.hActive = d[2] | ((d[4] >> 4) << 8);
  t.hBlank = d[3] | ((d[4] & 0xF) << 8);
  t.vActive = d[5] | ((d[7] >> 4) << 8);
  t.vBlank = d[6] | ((d[7] & 0xF) << 8);
  t.interlaced = (d[17] & 0x80) != 0;
  if (t.pixelClockKhz == 0 || t.hActive == 0 || t.vActive == 0) return std::nullopt;
  return t;
}

}  // namespace sim
