// The graphics device's generations as the machine knows them: which
// device IDs belong to which, where each keeps its translation table in the
// MMIO window, and how big stolen memory is for a graphics control value.
// Kept apart from the module's own tables so that a slip on either side
// shows up in a test.
#pragma once

#include <cstdint>

namespace sim {

struct GttLayout {
  uint32_t offset = 0;     // in the MMIO window
  uint32_t entrySize = 0;  // bytes; 0: no table
  uint32_t maxEntries = 0;
};

// 1 or 2; 0 for an ID of neither generation.
int GfxGenerationOf(uint16_t deviceId);
GttLayout GttLayoutOf(int generation);
// Stolen memory in MB for the graphics control register (PCI 0x50).
uint32_t StolenSizeMbOf(int generation, uint16_t graphicsControl);
// A graphics control value that selects `sizeMb` on the generation, if the
// generation's table has that size.
bool GraphicsControlFor(int generation, uint32_t sizeMb, uint16_t* graphicsControl);

}  // namespace sim
