/*
 * Finds a device ID's generation in fixed lists and gives the translation table layout and stolen
 * memory size that go with it. Callers look up the generation first and pass it to the other
 * functions, where 0 yields an empty layout, size 0 or false. GraphicsControlFor inverts the size
 * tables by trying each field value in turn.
 */
#include "sim/gfx_generation.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr std::array<uint16_t, 19> kFirst = {
    0x0402, 0x0406, 0x040A, 0x0412, 0x0416, 0x041A, 0x041B, 0x041E, 0x0A06, 0x0A0E,
    0x0A16, 0x0A1E, 0x0A26, 0x0A2E, 0x0D06, 0x0D12, 0x0D16, 0x0D22, 0x0D26};
constexpr std::array<uint16_t, 30> kSecond = {
    0x0090, 0x0BD0, 0x0BD1, 0x0BD2, 0x0BD3, 0x0BD4, 0x1602, 0x1606, 0x160A, 0x160B,
    0x160D, 0x160E, 0x1612, 0x1616, 0x161A, 0x161B, 0x161D, 0x161E, 0x1622, 0x1626,
    0x162A, 0x162B, 0x162D, 0x162E, 0x1632, 0x1636, 0x163A, 0x163B, 0x163D, 0x163E};

// Generation 1: field = graphics control bits 7..3.
uint32_t FirstSize(uint32_t field) {
  // Field 0 means 1 MB on this generation, whereas SecondSize gives 0 for it.
  if (field == 0) return 1;
  if (field <= 16) return field * 32;
  if (field == 17) return 1024;
  return 0;
}

// Generation 2: field = graphics control bits 15..8.
uint32_t SecondSize(uint32_t field) {
  if (field <= 16) return field * 32;
  switch (field) {
    case 32: return 1024;
    case 48: return 1536;
    case 63: return 2016;
    default: return 0;
  }
}

}  // namespace

int GfxGenerationOf(uint16_t id) {
  if (std::find(kFirst.begin(), kFirst.end(), id) != kFirst.end()) return 1;
  if (std::find(kSecond.begin(), kSecond.end(), id) != kSecond.end()) return 2;
  return 0;
}

GttLayout GttLayoutOf(int generation) {
  // Generation 1: 32-bit entries from 2 MB into the window, 2 MB of them;
  // generation 2: 64-bit entries from 8 MB, 8 MB of them.
  if (generation == 1) return {0x200000u, 4, 0x200000u / 4};
  if (generation == 2) return {0x800000u, 8, 0x800000u / 8};
  return {};
}

uint32_t StolenSizeMbOf(int generation, uint16_t gc) {
  // A value of 0x0010 has field 2, which is 64 MB; generation 2 needs 0x0200 for the same size.
  if (generation == 1) return FirstSize((gc >> 3) & 0x1F);
  if (generation == 2) return SecondSize(gc >> 8);
  return 0;
}

// The lowest matching field wins and the other register bits come out 0. When no field matches,
// *gc is left untouched.
bool GraphicsControlFor(int generation, uint32_t sizeMb, uint16_t* gc) {
  if (generation == 1) {
    for (uint32_t f = 0; f < 32; ++f) {
      if (FirstSize(f) == sizeMb) {
        *gc = uint16_t(f << 3);
        return true;
      }
    }
  } else if (generation == 2) {
    for (uint32_t f = 0; f < 256; ++f) {
      if (SecondSize(f) == sizeMb) {
        *gc = uint16_t(f << 8);
        return true;
      }
    }
  }
  return false;
}

}  // namespace sim
