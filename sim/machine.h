// The machine: a deterministic virtual platform that the module runs on.
// One instance per test or run; while it lives it is the machine the seam
// talks to on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/access_log.h"
#include "sim/clock.h"
#include "sim/display_engine.h"
#include "sim/gfx_device.h"
#include "sim/host_pages.h"
#include "sim/output/first_light.h"
#include "sim/pci_bus.h"
#include "sim/pei_core.h"
#include "sim/phys_map.h"
#include "sim/vga.h"

namespace sim {

struct MachineConfig {
  uint16_t gfxDeviceId = 0x1616;  // a generation-2 device
  uint8_t gfxRevisionId = 0x09;
  uint16_t pchDeviceId = 0x9CC3;
  uint8_t pchRevisionId = 0x03;
  uint16_t gfxControl = 0x0200;     // PCI 0x50: graphics control (stolen-memory size field)
  uint32_t stolenBase = 0x7C000000; // PCI 0x5C: stolen-memory base
  AccessCosts costs{};
  bool interruptsEnabled = true;
  bool installStallPpi = true;
  bool installVariablePpi = true;
  // Stolen memory as RAM at stolenBase, as large as graphics control says,
  // so that aperture writes and scanout have memory to land in.
  bool stolenMemoryRam = false;
  // The translation table as an earlier boot left it: every page of stolen
  // memory mapped in order from entry 0 (what a state-mode-2 boot finds).
  bool gttMapsStolen = false;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine bound to this thread, or null: the most recently constructed
  // machine of the thread that still lives.
  static Machine* Current();

  const MachineConfig& Config() const { return config_; }
  VirtualClock& Clock() { return clock_; }
  AccessLog& Log() { return log_; }
  PhysMap& Memory() { return phys_; }
  PeiCore& Pei() { return *pei_; }
  PciBus& Pci() { return pci_; }
  GfxDevice& Gfx() { return *gfx_; }
  PciFunction& Lpc() { return lpc_; }
  Vga& VgaPorts() { return vga_; }
  RegisterFile& Chipset() { return chipset_; }
  DisplayEngine& Display() { return *display_; }
  // When each display first showed a picture (sim/output/first_light.h).
  FirstLight& Light() { return *firstLight_; }

  // The seam, as the module sees it.
  uint32_t IoRead(uint16_t port, int width);
  void IoWrite(uint16_t port, int width, uint32_t value);
  uintptr_t SaveFlagsAndDisableInterrupts();
  void RestoreInterruptFlag(uintptr_t flags);
  uintptr_t IdtBase();
  uint32_t PhysRead32(uint32_t address);
  void PhysWrite32(uint32_t address, uint32_t value);
  void* PhysToPointer(uint32_t address);
  void Stall(uint32_t microseconds);
  // The machine running on without the module (after its services have
  // returned): the clock advances and the models act at their times, as
  // the platform goes on after this firmware.
  void RunIdle(uint64_t ns);

  // Device-memory accesses that fell in no region, counted whether or not
  // the log records, and the first of them.
  uint64_t UnmappedAccesses() const { return unmappedAccesses_; }
  const std::optional<Access>& FirstUnmappedAccess() const { return firstUnmapped_; }

  bool InterruptsEnabled() const { return interruptsEnabled_; }
  void SetInterruptsEnabled(bool on) { interruptsEnabled_ = on; }

  // Copies bytes into RAM at a physical address; the region must hold them.
  void WriteRam(uint32_t address, const void* data, size_t size);
  // Adds a RAM region (for a save state, stolen memory, ...).
  uint8_t* AddRam(const std::string& name, uint32_t base, uint32_t size);

  void AttachPort(uint16_t first, uint16_t last, PortDevice* device);

  // The save state: a RAM region at `address` holding the blob, at least
  // as large as the module's walk may reach, and the 20-byte variable
  // "DisplaySaveStateVar" that locates it.
  uint8_t* PlaceSaveState(uint32_t address, const std::vector<uint8_t>& blob);
  void SetSaveStateLocator(uint32_t address);
  // The save state placed, as it stands now (the module writes into it).
  std::vector<uint8_t> SaveStateBytes() const;
  uint32_t SaveStateAddress() const { return saveStateAddress_; }

  // Moves every aperture page written since the last call to the physical
  // page that its translation-table entry maps, when that page is RAM.
  // Returns the pages landed; pages that map nowhere stay pending.
  uint32_t LandAperture();
  // Bytes of graphics memory at a graphics address, through the table
  // (aperture writes landed first); 0xFF where a page maps no RAM.
  std::vector<uint8_t> ReadGraphicsMemory(uint32_t graphicsAddress, uint32_t size);

  // Called by the PEI core's CopyMem: how many of `size` bytes at host
  // pointer `destination` stay inside the machine memory they start in
  // (a copy running off the end of a region is cut there and logged), and
  // notes aperture writes. Memory that is not the machine's is not cut.
  size_t GuardHostCopy(void* destination, size_t size);

 private:
  MachineConfig config_;
  VirtualClock clock_;
  AccessLog log_;
  PhysMap phys_;
  PciBus pci_;
  PciFunction lpc_;
  Vga vga_;
  RegisterFile chipset_;
  std::unique_ptr<GfxDevice> gfx_;
  std::unique_ptr<PeiCore> pei_;
  std::unique_ptr<DisplayEngine> display_;
  std::unique_ptr<FirstLight> firstLight_;
  // One handler per port, null where nothing answers (zeroed pages).
  HostPages ports_{65536 * sizeof(PortDevice*)};
  bool interruptsEnabled_;
  // The PEI services pointer sits in the slot right below the descriptor
  // table, as the PEI core of the platform leaves it.
  struct alignas(16) IdtArea {
    uintptr_t servicesSlot;
    uint8_t table[256 * 8];
  } idt_{};
  uint32_t saveStateAddress_ = 0;
  uint32_t saveStateSize_ = 0;
  uint64_t unmappedAccesses_ = 0;
  std::optional<Access> firstUnmapped_;

  void NoteUnmapped(const Access& access) {
    if (unmappedAccesses_++ == 0) firstUnmapped_ = access;
  }
};

// Physical address of the chipset register block (root complex).
inline constexpr uint32_t kChipsetBase = 0xFED1F000u;
inline constexpr uint32_t kChipsetSize = 0x1000u;
// The chipset register whose bit 0 the module sets before a bring-up.
inline constexpr uint32_t kChipsetDisplayEnable = 0x428u;

}  // namespace sim
