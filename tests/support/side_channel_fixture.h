// A machine with the graphics MMIO window decoding and a driver context
// for the side-channel operations (AUX, GMBUS, EDID), and the real EDIDs
// of the shared collection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/include/driver_context.h"
#include "sim/machine.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_context.h"

namespace testing_side {

inline constexpr UINT32 kMmioBase = 0xE0000000u;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string SharedEdidPath(const std::string& name) {
  return std::string(FIRSTLIGHT_SHARED_DIR) + "/edid/" + name;
}

// Throws when the file is missing, so that a test cannot run on nothing.
inline std::vector<uint8_t> SharedEdid(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFile(SharedEdidPath(name + ".bin"));
  if (bytes.size() < 128) throw std::runtime_error("no EDID at " + SharedEdidPath(name + ".bin"));
  return bytes;
}

// A four-block EDID (512 bytes, two E-DDC segments): a real two-block EDID
// and blocks 2 and 3 whose bytes are 0x20 and 0x30 plus their offset in the block.
inline std::vector<uint8_t> FourBlockEdid() {
  std::vector<uint8_t> edid = SharedEdid("hdmi-00-SAM0D2C");
  edid.resize(512);
  for (size_t i = 256; i < 512; ++i) edid[i] = uint8_t((i / 128 == 2 ? 0x20 : 0x30) + i % 128);
  return edid;
}

struct SideChannelMachine {
  sim::Machine machine;
  DriverContext context{};

  SideChannelMachine() {
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, kMmioBase | 4);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0_HIGH, 0);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
    context = SideChannelDriverContext(machine);
    machine.Log().Clear();
  }

  sim::AccessLog& Log() { return machine.Log(); }
  sim::RegisterFile& Mmio() { return machine.Gfx().Mmio(); }
  std::vector<sim::Access> MmioRecords() { return machine.Log().Filter(sim::RegionId::GfxMmio); }
  // Writes of one register, in order.
  std::vector<uint32_t> WritesOf(uint32_t offset) {
    std::vector<uint32_t> out;
    for (const sim::Access& a : MmioRecords()) {
      if (a.kind == sim::AccessKind::MemWrite && a.offset == offset) out.push_back(a.value);
    }
    return out;
  }
  size_t ReadsOf(uint32_t offset) {
    size_t n = 0;
    for (const sim::Access& a : MmioRecords()) {
      if (a.kind == sim::AccessKind::MemRead && a.offset == offset) ++n;
    }
    return n;
  }
};

}  // namespace testing_side
