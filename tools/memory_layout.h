// The regions of physical memory a boot's machine decodes: the chipset
// registers, stolen memory, the register window and the aperture where the
// PCI resource record puts them, and the save state. No region may reach
// past 4 GB (the module's accesses are 32-bit) or share addresses with
// another: where two overlap, one of them is not what the module finds
// there (aperture data that does not land, a save state read from the
// register window).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"

namespace tools {

struct MemoryArea {
  std::string what;   // "the aperture", "stolen memory", ...
  std::string field;  // the key or place that puts it there ("" for fixed ones)
  uint64_t base = 0;
  uint64_t size = 0;
};

// The machine's own areas, in this order: the chipset registers, stolen
// memory (when the device's generation gives it a size).
std::vector<MemoryArea> MachineAreas(const sim::MachineConfig& machine);
// Where a PCI resource record's bases put the register window and the
// aperture (the base as the BAR keeps it: aligned to the region's size).
MemoryArea RegisterWindowArea(uint64_t mmioBase, std::string field);
MemoryArea ApertureArea(uint64_t apertureBase, std::string field);
// The save state as the module may read it: 16 MB from its header.
MemoryArea SaveStateArea(uint32_t address, std::string field);

struct LayoutProblem {
  std::string field;   // of the later of the two areas
  std::string reason;
};

// Every area past 4 GB and every pair that overlaps, each named by the
// later area's field.
std::vector<LayoutProblem> CheckMemoryLayout(const std::vector<MemoryArea>& areas);

}  // namespace tools
