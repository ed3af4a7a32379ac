/*
 * Turns a machine configuration and a set of base addresses into address ranges, and checks a list
 * of such ranges for conflicts. The builder functions round bases as needed so that the check
 * compares the ranges in effect, not the numbers as written. The caller joins the areas into one
 * list, and its order matters: a conflict is charged to the area that comes later.
 */
#include "tools/memory_layout.h"

#include <fmt/format.h>

#include "sim/gfx_device.h"
#include "sim/gfx_generation.h"
#include "tools/builders/save_state_layout.h"

namespace tools {

namespace {

constexpr uint64_t k4Gb = uint64_t(1) << 32;

std::string SizeText(uint64_t size) {
  // Shifting drops any fraction: 16777216 bytes print as 16 MB, and sizes below 1 MB are given in
  // whole KB.
  return size >= (1u << 20) ? fmt::format("{} MB", size >> 20) : fmt::format("{} KB", size >> 10);
}

std::string Named(const MemoryArea& a) {
  return a.field.empty() ? a.what : fmt::format("{} ({})", a.what, a.field);
}

}  // namespace

std::vector<MemoryArea> MachineAreas(const sim::MachineConfig& m) {
  std::vector<MemoryArea> areas = {{"the chipset registers", "", sim::kChipsetBase, sim::kChipsetSize}};
  // The size depends on both the device's generation and the graphics control value; 0 means no
  // stolen memory, and so no area. The base keeps only its 1 MB-aligned part: 0x7B812345 counts as
  // 0x7B800000.
  const uint32_t mb = sim::StolenSizeMbOf(sim::GfxGenerationOf(m.gfxDeviceId), m.gfxControl);
  if (mb != 0) {
    areas.push_back({"stolen memory", "machine.stolen_base", m.stolenBase & 0xFFF00000u,
                     uint64_t(mb) << 20});
  }
  return areas;
}

MemoryArea RegisterWindowArea(uint64_t mmioBase, std::string field) {
  // Clearing the low bits rounds the base down to a multiple of the window's size, which works
  // because that size is a power of two. The cast comes before the complement so that the mask
  // covers all 64 bits of the base.
  return {"the register window", std::move(field), mmioBase & ~uint64_t(sim::GfxDevice::kMmioSize - 1),
          sim::GfxDevice::kMmioSize};
}

MemoryArea ApertureArea(uint64_t apertureBase, std::string field) {
  return {"the aperture", std::move(field), apertureBase & ~(sim::GfxDevice::kApertureSize - 1),
          sim::GfxDevice::kApertureSize};
}

MemoryArea SaveStateArea(uint32_t address, std::string field) {
  return {"the save state", std::move(field), address, save_state::kWalkReach};
}

std::vector<LayoutProblem> CheckMemoryLayout(const std::vector<MemoryArea>& areas) {
  std::vector<LayoutProblem> problems;
  for (size_t j = 0; j < areas.size(); ++j) {
    const MemoryArea& b = areas[j];
    // An area may end exactly at 4 GB: base 0xFF000000 with 16 MB passes, and one byte more does
    // not.
    if (b.base + b.size > k4Gb) {
      problems.push_back({b.field, fmt::format("{:#x}: {}'s {} would reach past 4 GB, out of the "
                                               "module's 32-bit reach",
                                               b.base, b.what, SizeText(b.size))});
      // An area past 4 GB is not also compared with the earlier ones, but later areas are still
      // compared with it.
      continue;
    }
    for (size_t i = 0; i < j; ++i) {
      const MemoryArea& a = areas[i];
      // Ranges are half-open, so neighbours may touch: an area at 0xC0000000 of 0x10000000 bytes
      // does not overlap one that starts at 0xD0000000. Each overlapping pair is reported once,
      // because i stays below j.
      if (b.base < a.base + a.size && a.base < b.base + b.size) {
        problems.push_back({b.field, fmt::format("{:#x}: {}'s {} overlap {} at {:#x}", b.base, b.what,
                                                 SizeText(b.size), Named(a), a.base)});
      }
    }
  }
  return problems;
}

}  // namespace tools
