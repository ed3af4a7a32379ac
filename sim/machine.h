// The machine: a deterministic virtual platform that the module runs on.
// One instance per test or run; while it lives it is the machine the seam
// talks to on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access_log.h"
#include "clock.h"
#include "display_engine.h"
#include "gfx_device.h"
#include "pci_bus.h"
#include "pei_core.h"
#include "phys_map.h"
#include "vga.h"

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
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine bound to this thread, or null.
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

  bool InterruptsEnabled() const { return interruptsEnabled_; }
  void SetInterruptsEnabled(bool on) { interruptsEnabled_ = on; }

  // Copies bytes into RAM at a physical address; the region must hold them.
  void WriteRam(uint32_t address, const void* data, size_t size);
  // Adds a RAM region (for a save state, stolen memory, ...).
  uint8_t* AddRam(const std::string& name, uint32_t base, uint32_t size);

  void AttachPort(uint16_t first, uint16_t last, PortDevice* device);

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
  std::vector<PortDevice*> ports_;
  bool interruptsEnabled_;
  // The PEI services pointer sits in the slot right below the descriptor
  // table, as the PEI core of the platform leaves it.
  struct alignas(16) IdtArea {
    uintptr_t servicesSlot;
    uint8_t table[256 * 8];
  } idt_{};
  Machine* previous_ = nullptr;
};

// Physical address of the chipset register block (root complex).
inline constexpr uint32_t kChipsetBase = 0xFED1F000u;
inline constexpr uint32_t kChipsetSize = 0x1000u;

}  // namespace sim
