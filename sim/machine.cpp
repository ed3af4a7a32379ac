/*
 * Joins the clock, physical map, port table, PCI bus, graphics device, PEI core and display models
 * into one machine and carries out accesses against it. Port and 32-bit memory accesses advance
 * the clock, go to the device or region found for the address, and leave a record in the log.
 * Pointers handed out by PhysToPointer bypass that path. Aperture writes reach the memory behind
 * the translation table only when LandAperture runs. The newest living machine on a thread is the
 * one Current returns.
 */
#include "sim/machine.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "sim/pei_names.h"

namespace sim {

namespace {
// The machines alive on this thread, in construction order; the last one is
// the machine the seam talks to. A machine leaves the list wherever it
// stands, so machines destroyed out of construction order leave no
// dangling binding behind.
thread_local std::vector<Machine*> tBound;
// tBound.back(), or null: what every seam call asks for, in a variable
// with a constant initialiser, so that reading it is a plain thread-local
// load (the vector's first use on a thread needs a guarded initialiser).
constinit thread_local Machine* tCurrent = nullptr;

constexpr uint64_t kEflagsReserved = 0x2;     // bit 1 always reads 1
constexpr uint64_t kEflagsInterrupt = 0x200;  // bit 9

// The module reads a save state in place and bounds its walks to records
// within 16 MB of the header, as it documents; the machine gives every save
// state that much memory, so that a chain without an end record stays
// inside it.
constexpr uint64_t kSaveStateReach = 16u << 20;
// The variable "DisplaySaveStateVar": 20 bytes, the address at bytes 4 to 7.
constexpr size_t kLocatorSize = 20;
constexpr size_t kLocatorAddressAt = 4;
}  // namespace

Machine* Machine::Current() { return tCurrent; }

Machine::Machine(const MachineConfig& config)
    : config_(config),
      chipset_(kChipsetSize),
      interruptsEnabled_(config.interruptsEnabled) {
  // The graphics device comes first because display models hook registers in its MMIO file while
  // they are being constructed.
  gfx_ = std::make_unique<GfxDevice>(phys_, config.gfxDeviceId, config.gfxRevisionId,
                                     config.gfxControl, config.stolenBase);
  pei_ = std::make_unique<PeiCore>(*this);
  display_ = std::make_unique<DisplayEngine>(*this);
  firstLight_ = std::make_unique<FirstLight>(*this);
  // The callback dereferences firstLight_, so it is installed only once that exists.
  log_.ObserveSignals([this](uint64_t at) { firstLight_->Signalled(at); });
  pci_.Attach(2, 0, &gfx_->Pci());
  lpc_.Set16(0x00, 0x8086);
  lpc_.Set16(0x02, config.pchDeviceId);
  lpc_.Set8(0x08, config.pchRevisionId);
  pci_.Attach(31, 0, &lpc_);
  AttachPort(0xCF8, 0xCFF, &pci_);
  vga_.UseClock(&clock_);
  AttachPort(Vga::kMiscOutputWrite, Vga::kMiscOutputWrite, &vga_);
  AttachPort(Vga::kSequencerIndex, Vga::kSequencerData, &vga_);
  AttachPort(Vga::kMiscOutputRead, Vga::kMiscOutputRead, &vga_);
  phys_.AddDevice("chipset", RegionId::Chipset, kChipsetBase, kChipsetSize, &chipset_);
  chipset_.Hook(kChipsetDisplayEnable,
                RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                  // Only a change of bit 0 from clear to set is an event; writing it again while
                  // set just updates the register.
                  if ((value & 1) != 0 && (stored & 1) == 0) {
                    log_.AddEvent(clock_.Now(), "chipset", "display enable bit (0xFED1F428 bit 0) set");
                  }
                  stored = value;
                }});
  if (config.gttMapsStolen) {
    // There are 256 pages of 4 KB in a megabyte, so 32 MB of stolen memory fills 8192 entries.
    const uint32_t pages = StolenSizeMbOf(gfx_->Generation(), config.gfxControl) * 256;
    for (uint32_t k = 0; k < pages; ++k) {
      // Bit 0 marks the entry as valid. With a base of 0xCF200000, entry 2 becomes 0xCF202001.
      gfx_->SetGttEntry(k, ((config.stolenBase & 0xFFF00000u) + 4096 * k) | 1);
    }
  }
  if (config.stolenMemoryRam) {
    const uint32_t mb = StolenSizeMbOf(gfx_->Generation(), config.gfxControl);
    if (mb != 0) phys_.AddRam("stolen", config.stolenBase & 0xFFF00000u, uint64_t(mb) << 20);
  }
  idt_.servicesSlot = reinterpret_cast<uintptr_t>(pei_->Services());
  if (config.installStallPpi) pei_->InstallStallPpi();
  if (config.installVariablePpi) pei_->InstallVariablePpi();
  // Binding is the last step: if anything above throws, the destructor does not run, and a pointer
  // already in the list would be left dangling.
  tBound.push_back(this);
  tCurrent = this;
}

Machine::~Machine() {
  log_.ObserveSignals(nullptr);  // the watch goes before the models do
  const auto it = std::find(tBound.rbegin(), tBound.rend(), this);
  // A reverse iterator's base() is one past the element it refers to, so stepping on once gives
  // the forward iterator of this machine.
  if (it != tBound.rend()) tBound.erase(std::next(it).base());
  tCurrent = tBound.empty() ? nullptr : tBound.back();
}

void Machine::AttachPort(uint16_t first, uint16_t last, PortDevice* device) {
  // The counter is wider than a port number, so a range that ends at 0xFFFF still terminates. A
  // later attachment replaces an earlier one on the same port.
  for (uint32_t p = first; p <= last; ++p) ports_.As<PortDevice*>()[p] = device;
}

uint32_t Machine::IoRead(uint16_t port, int width) {
  clock_.Advance(config_.costs.portNs);
  PortDevice* device = ports_.As<PortDevice*>()[port];
  // A port with no device reads as all ones at the access width.
  const uint32_t value = device ? device->PortRead(port, width)
                                : (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  log_.Note(Access{clock_.Now(), AccessKind::IoRead, uint8_t(width), RegionId::None, port, 0,
                   value});
  return value;
}

void Machine::IoWrite(uint16_t port, int width, uint32_t value) {
  clock_.Advance(config_.costs.portNs);
  // Logged before the device acts, so that whatever the device logs in response follows its cause.
  // IoRead can log only afterwards, as it needs the value.
  log_.Note(Access{clock_.Now(), AccessKind::IoWrite, uint8_t(width), RegionId::None, port, 0,
                   value});
  if (PortDevice* device = ports_.As<PortDevice*>()[port]) device->PortWrite(port, width, value);
}

uintptr_t Machine::SaveFlagsAndDisableInterrupts() {
  clock_.Advance(config_.costs.flagsNs);
  // The result is 0x202 if interrupts were enabled and 0x002 if not.
  const uintptr_t flags = kEflagsReserved | (interruptsEnabled_ ? kEflagsInterrupt : 0);
  interruptsEnabled_ = false;
  log_.Note(Access{clock_.Now(), AccessKind::FlagsSave, 0, RegionId::None, 0, 0,
                   uint32_t(flags)});
  return flags;
}

void Machine::RestoreInterruptFlag(uintptr_t flags) {
  clock_.Advance(config_.costs.flagsNs);
  // The flag is only ever set here, not cleared. In nested pairs the inner save returns 0x002, so
  // its restore leaves interrupts off, and the outer 0x202 turns them on again.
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
  // These defaults stand when no region holds the whole access: the value is all ones and the
  // logged offset is the address itself.
  uint32_t value = 0xFFFFFFFFu;
  RegionId id = RegionId::Unmapped;
  uint32_t offset = address;
  // All four bytes must fit: in a region of 0x1000 bytes, offset 0xFFC passes and 0xFFD does not.
  if (r != nullptr && address - r->base + 4 <= r->size) {
    id = r->id;
    offset = uint32_t(address - r->base);
    if (r->device != nullptr) {
      value = r->device->Read32(offset);
    } else {
      std::memcpy(&value, r->bytes + offset, 4);
    }
  }
  const Access access{clock_.Now(), AccessKind::MemRead, 4, id, address, offset, value};
  if (id == RegionId::Unmapped) NoteUnmapped(access);
  log_.Note(access);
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
  const Access access{clock_.Now(), AccessKind::MemWrite, 4, id, address, offset, value};
  // The access is logged before the store, so that events a device model raises from it come later
  // in the log.
  log_.Note(access);
  if (id == RegionId::Unmapped) {
    NoteUnmapped(access);
    return;
  }
  if (r->device != nullptr) {
    r->device->Write32(offset, value);
  } else {
    std::memcpy(r->bytes + offset, &value, 4);
  }
}

void* Machine::PhysToPointer(uint32_t address) {
  Region* r = phys_.Find(address);
  // A register block has no host bytes and so gives null. The aperture is a device too, but it was
  // added with its bytes and can be addressed in place.
  if (r == nullptr || r->bytes == nullptr) {
    log_.AddEvent(clock_.Now(), "memory",
                  fmt::format("pointer to {:#010x} requested, which is not addressable memory",
                              address));
    return nullptr;
  }
  return r->bytes + (address - r->base);
}

void Machine::Stall(uint32_t microseconds) {
  firstLight_->WaitBegins(clock_.Now(), microseconds);
  // Widened before multiplying, because 5,000,000 microseconds is 5,000,000,000 ns, more than 32
  // bits hold.
  clock_.Advance(uint64_t(microseconds) * 1000);
  firstLight_->WaitEnds(clock_.Now());
  log_.Note(Access{clock_.Now(), AccessKind::Stall, 0, RegionId::None, 0, 0, microseconds});
}

// Passes time as Stall does, but announces a wait of length 0 and leaves no access record.
void Machine::RunIdle(uint64_t ns) {
  firstLight_->WaitBegins(clock_.Now(), 0);
  clock_.Advance(ns);
  firstLight_->WaitEnds(clock_.Now());
}

uint8_t* Machine::AddRam(const std::string& name, uint32_t base, uint32_t size) {
  return phys_.AddRam(name, base, size);
}

void Machine::WriteRam(uint32_t address, const void* data, size_t size) {
  Region* r = phys_.Find(address);
  // Unlike PhysWrite32, a range that does not fit throws, and neither the clock nor the log sees
  // the write.
  if (r == nullptr || r->bytes == nullptr || address - r->base + size > r->size) {
    throw std::out_of_range(fmt::format("{} bytes at {:#010x} are not inside one RAM region",
                                        size, address));
  }
  std::memcpy(r->bytes + (address - r->base), data, size);
}

uint8_t* Machine::PlaceSaveState(uint32_t address, const std::vector<uint8_t>& blob) {
  const uint64_t size = std::max<uint64_t>(blob.size(), kSaveStateReach);
  uint8_t* bytes = phys_.AddRam("save-state", address, size);
  if (!blob.empty()) std::memcpy(bytes, blob.data(), blob.size());
  saveStateAddress_ = address;
  // The blob's own length is kept apart from the larger region, so that SaveStateBytes returns the
  // blob without the padding after it.
  saveStateSize_ = uint32_t(blob.size());
  SetSaveStateLocator(address);
  return bytes;
}

void Machine::SetSaveStateLocator(uint32_t address) {
  std::vector<uint8_t> locator(kLocatorSize, 0);
  // Least significant byte first: 0x12345678 is stored as 78 56 34 12 in bytes 4 to 7.
  for (size_t i = 0; i < 4; ++i) locator[kLocatorAddressAt + i] = uint8_t(address >> (8 * i));
  pei_->SetVariable(kSaveStateVariableName, kSaveStateVariableGuid,
                    std::move(locator));
}

std::vector<uint8_t> Machine::SaveStateBytes() const {
  Region* r = const_cast<PhysMap&>(phys_).Named("save-state");
  if (r == nullptr) return {};
  return std::vector<uint8_t>(r->bytes, r->bytes + saveStateSize_);
}

uint32_t Machine::LandAperture() {
  uint32_t landed = 0;
  GfxDevice& gfx = *gfx_;
  const uint8_t* aperture = gfx.ApertureBytes();
  gfx.ForEachDirtyAperturePage([&](uint32_t page) {
    const uint32_t entry = gfx.GttEntry(page);
    // A page without a valid entry stays dirty, so it can still land on a later call once the
    // table maps it. The same goes for a target that is not plain memory below.
    if ((entry & 1) == 0) return;
    const uint32_t physical = entry & 0xFFFFF000u;
    Region* r = phys_.Find(physical);
    if (r == nullptr || r->device != nullptr || r->bytes == nullptr ||
        physical - r->base + 4096 > r->size) {
      return;
    }
    std::memcpy(r->bytes + (physical - r->base), aperture + uint64_t(page) * 4096, 4096);
    // Clearing during the walk is harmless, because ForEachDirtyAperturePage takes a copy of each
    // bitmap word before visiting its pages.
    gfx.ClearApertureDirty(page);
    ++landed;
  });
  return landed;
}

std::vector<uint8_t> Machine::ReadGraphicsMemory(uint32_t graphicsAddress, uint32_t size) {
  // Pending aperture writes must land first, or the physical pages read below would still hold
  // older contents.
  LandAperture();
  // Parts that no valid entry maps to plain memory keep this 0xFF fill.
  std::vector<uint8_t> out(size, 0xFF);
  uint32_t done = 0;
  while (done < size) {
    const uint32_t address = graphicsAddress + done;
    const uint32_t inPage = address & 0xFFFu;
    // Each step stops at a page end, as neighbouring graphics pages may map to unrelated physical
    // ones. Reading 0x300 bytes at 0x1F00 takes 0x100 and then 0x200.
    const uint32_t chunk = std::min<uint32_t>(4096 - inPage, size - done);
    const uint32_t entry = gfx_->GttEntry(address >> 12);
    if ((entry & 1) != 0) {
      const uint32_t physical = (entry & 0xFFFFF000u) + inPage;
      Region* r = phys_.Find(physical);
      if (r != nullptr && r->device == nullptr && r->bytes != nullptr &&
          physical - r->base + chunk <= r->size) {
        std::memcpy(out.data() + done, r->bytes + (physical - r->base), chunk);
      }
    }
    done += chunk;
  }
  return out;
}

// Returns how many bytes the caller may copy; the copy itself is not done here. A destination
// outside the machine's regions gets the full size back.
size_t Machine::GuardHostCopy(void* destination, size_t size) {
  auto* d = static_cast<uint8_t*>(destination);
  if (d == nullptr) {
    if (size != 0) {
      log_.AddEvent(clock_.Now(), "memory",
                    fmt::format("copy of {} bytes to no memory dropped", size));
    }
    return 0;
  }
  if (const Region* r = phys_.FindHost(d)) {
    const uint64_t offset = uint64_t(d - r->bytes);
    size_t allowed = size;
    if (offset + size > r->size) {
      // With a region of 0x1000 bytes, a copy of 0x200 at offset 0xF00 is cut to 0x100.
      allowed = size_t(r->size - offset);
      log_.AddEvent(clock_.Now(), "memory",
                    fmt::format("copy of {} bytes at {}+{:#x} runs past the region; cut to {}",
                                size, r->name, offset, allowed));
    }
    // Such a copy does not pass through the aperture's Write32, so its pages are marked dirty
    // here, for the allowed bytes only; otherwise LandAperture would miss them.
    if (r->id == RegionId::Aperture) gfx_->NoteApertureWrite(offset, allowed);
    return allowed;
  }
  return size;
}

}  // namespace sim
