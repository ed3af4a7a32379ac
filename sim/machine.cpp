#include "machine.h"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace sim {

namespace {
thread_local Machine* tCurrent = nullptr;

constexpr uint64_t kEflagsReserved = 0x2;     // bit 1 always reads 1
constexpr uint64_t kEflagsInterrupt = 0x200;  // bit 9
}  // namespace

Machine* Machine::Current() { return tCurrent; }

Machine::Machine(const MachineConfig& config)
    : config_(config),
      chipset_(kChipsetSize),
      ports_(65536, nullptr),
      interruptsEnabled_(config.interruptsEnabled) {
  gfx_ = std::make_unique<GfxDevice>(phys_, config.gfxDeviceId, config.gfxRevisionId,
                                     config.gfxControl, config.stolenBase);
  pei_ = std::make_unique<PeiCore>(*this);
  display_ = std::make_unique<DisplayEngine>(*this);
  pci_.Attach(2, 0, &gfx_->Pci());
  lpc_.Set16(0x00, 0x8086);
  lpc_.Set16(0x02, config.pchDeviceId);
  lpc_.Set8(0x08, config.pchRevisionId);
  pci_.Attach(31, 0, &lpc_);
  AttachPort(0xCF8, 0xCFF, &pci_);
  AttachPort(Vga::kMiscOutputWrite, Vga::kMiscOutputWrite, &vga_);
  AttachPort(Vga::kSequencerIndex, Vga::kSequencerData, &vga_);
  AttachPort(Vga::kMiscOutputRead, Vga::kMiscOutputRead, &vga_);
  phys_.AddDevice("chipset", RegionId::Chipset, kChipsetBase, kChipsetSize, &chipset_);
  idt_.servicesSlot = reinterpret_cast<uintptr_t>(pei_->Services());
  if (config.installStallPpi) pei_->InstallStallPpi();
  if (config.installVariablePpi) pei_->InstallVariablePpi();
  previous_ = tCurrent;
  tCurrent = this;
}

Machine::~Machine() {
  if (tCurrent == this) tCurrent = previous_;
}

void Machine::AttachPort(uint16_t first, uint16_t last, PortDevice* device) {
  for (uint32_t p = first; p <= last; ++p) ports_[p] = device;
}

uint32_t Machine::IoRead(uint16_t port, int width) {
  clock_.Advance(config_.costs.portNs);
  PortDevice* device = ports_[port];
  const uint32_t value = device ? device->PortRead(port, width)
                                : (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  log_.Note(Access{clock_.Now(), AccessKind::IoRead, uint8_t(width), RegionId::None, port, 0,
                   value});
  return value;
}

void Machine::IoWrite(uint16_t port, int width, uint32_t value) {
  clock_.Advance(config_.costs.portNs);
  log_.Note(Access{clock_.Now(), AccessKind::IoWrite, uint8_t(width), RegionId::None, port, 0,
                   value});
  if (PortDevice* device = ports_[port]) device->PortWrite(port, width, value);
}

uintptr_t Machine::SaveFlagsAndDisableInterrupts() {
  clock_.Advance(config_.costs.flagsNs);
  const uintptr_t flags = kEflagsReserved | (interruptsEnabled_ ? kEflagsInterrupt : 0);
  interruptsEnabled_ = false;
  log_.Note(Access{clock_.Now(), AccessKind::FlagsSave, 0, RegionId::None, 0, 0,
                   uint32_t(flags)});
  return flags;
}

void Machine::RestoreInterruptFlag(uintptr_t flags) {
  clock_.Advance(config_.costs.flagsNs);
  if ((flags & kEflagsInterrupt) != 0) interruptsEnabled_ = true;
  log_.Note(Access{clock_.Now(), AccessKind::FlagsRestore, 0, RegionId::None, 0, 0,
                   uint32_t(flags)});
}

uintptr_t Machine::IdtBase() {
  log_.Note(Access{clock_.Now(), AccessKind::IdtRead, 0, RegionId::None, 0, 0, 0});
  return reinterpret_cast<uintptr_t>(idt_.table);
}

uint32_t Machine::PhysRead32(uint32_t address) {
  clock_.Advance(config_.costs.deviceMemoryNs);
  Region* r = phys_.Find(address);
  uint32_t value = 0xFFFFFFFFu;
  RegionId id = RegionId::Unmapped;
  uint32_t offset = address;
  if (r != nullptr && address - r->base + 4 <= r->size) {
    id = r->id;
    offset = uint32_t(address - r->base);
    if (r->device != nullptr) {
      value = r->device->Read32(offset);
    } else {
      std::memcpy(&value, r->bytes + offset, 4);
    }
  }
  log_.Note(Access{clock_.Now(), AccessKind::MemRead, 4, id, address, offset, value});
  return value;
}

void Machine::PhysWrite32(uint32_t address, uint32_t value) {
  clock_.Advance(config_.costs.deviceMemoryNs);
  Region* r = phys_.Find(address);
  RegionId id = RegionId::Unmapped;
  uint32_t offset = address;
  if (r != nullptr && address - r->base + 4 <= r->size) {
    id = r->id;
    offset = uint32_t(address - r->base);
  }
  log_.Note(Access{clock_.Now(), AccessKind::MemWrite, 4, id, address, offset, value});
  if (id == RegionId::Unmapped) return;
  if (r->device != nullptr) {
    r->device->Write32(offset, value);
  } else {
    std::memcpy(r->bytes + offset, &value, 4);
  }
}

void* Machine::PhysToPointer(uint32_t address) {
  Region* r = phys_.Find(address);
  if (r == nullptr || r->bytes == nullptr) {
    log_.AddEvent(clock_.Now(), "memory",
                  fmt::format("pointer to {:#010x} requested, which is not addressable memory",
                              address));
    return nullptr;
  }
  return r->bytes + (address - r->base);
}

void Machine::Stall(uint32_t microseconds) {
  clock_.Advance(uint64_t(microseconds) * 1000);
  log_.Note(Access{clock_.Now(), AccessKind::Stall, 0, RegionId::None, 0, 0, microseconds});
}

uint8_t* Machine::AddRam(const std::string& name, uint32_t base, uint32_t size) {
  return phys_.AddRam(name, base, size);
}

void Machine::WriteRam(uint32_t address, const void* data, size_t size) {
  Region* r = phys_.Find(address);
  if (r == nullptr || r->bytes == nullptr || address - r->base + size > r->size) {
    throw std::out_of_range(fmt::format("{} bytes at {:#010x} are not inside one RAM region",
                                        size, address));
  }
  std::memcpy(r->bytes + (address - r->base), data, size);
}

}  // namespace sim
