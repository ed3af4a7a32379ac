// Names of the registers a boot writes, for people: a small registry built
// from the machine's own register maps (sim/display/*_registers.h,
// side_channel_map.h, the PCI and chipset layouts), never from the module's
// constants, so the report names what the machine modelled at that offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/access_log.h"
#include "sim/gfx_generation.h"

namespace tools {

struct RegisterName {
  std::string block;  // "aux", "gmbus", "engine", "gtt", ...; "unnamed" when no map has it
  std::string name;   // "AUX_CTL A", "GMBUS1"; the offset in hex when unnamed
};

// The register at `offset` of the graphics MMIO window. Offsets inside the
// translation table (of the layout given) are block "gtt", named by entry.
RegisterName MmioRegisterName(uint32_t offset, const sim::GttLayout& gtt);

// The PCI configuration register `offset` of bus 0 device `device`
// function `function` (block "pci").
RegisterName PciRegisterName(uint32_t device, uint32_t function, uint32_t offset);

// Any recorded write: MMIO by the registry, the chipset block, RAM and the
// aperture by region, ports by number (PCI configuration writes are named
// by PciConfigWriteDecoder, which follows the address port).
RegisterName AccessRegisterName(const sim::Access& access, const sim::GttLayout& gtt);

// A write with its name: device-memory and port writes, and PCI
// configuration writes decoded from the address port (0xCF8) and the data
// ports (0xCFC-0xCFF). The address port's own writes only select.
struct NamedWrite {
  RegisterName name;
  uint32_t where = 0;    // region offset, port, or bus/device/function/register
  bool memory = false;   // a table entry or memory word (runs of them fold)
};

class WriteNamer {
 public:
  explicit WriteNamer(const sim::GttLayout& gtt) : gtt_(gtt) {}
  // The write's name, or nothing for an access that is not a write or only
  // selects a PCI register.
  std::optional<NamedWrite> Name(const sim::Access& access);

 private:
  sim::GttLayout gtt_;
  uint32_t pciAddress_ = 0;
};

}  // namespace tools
