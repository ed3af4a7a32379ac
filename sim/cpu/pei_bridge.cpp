/*
 * Gives a 32-bit image a view of the host's native PEI core and carries calls and pointers between
 * the two. The constructor lays out trap stubs, a descriptor table and a services table in one
 * memory area; each bridged function gets a stub whose trap number selects a handler in traps_. A
 * handler made by Bridge reads its arguments off the emulated stack, calls the host function and
 * writes the out cells back. Pointers are converted by ToHost and ToEmulated, which share the two
 * address maps, and host objects that have no emulated address get a 32-bit copy from Mirror on
 * first use.
 */
#include "sim/cpu/pei_bridge.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstring>

#include "sim/machine.h"

namespace sim {

namespace {

// The services table's slots in their published order; the static
// assertions below hold the list to the table's own declaration.
#define PEI_SERVICE_SLOTS(X)                                                                     \
  X(InstallPpi) X(ReInstallPpi) X(LocatePpi) X(NotifyPpi) X(GetBootMode) X(SetBootMode)          \
  X(GetHobList) X(CreateHob) X(FfsFindNextVolume) X(FfsFindNextFile) X(FfsFindSectionData)       \
  X(InstallPeiMemory) X(AllocatePages) X(AllocatePool) X(CopyMem) X(SetMem) X(ReportStatusCode) \
  X(ResetSystem) X(CpuIo) X(PciCfg) X(FfsFindFileByName) X(FfsGetFileInfo) X(FfsGetVolumeInfo)  \
  X(RegisterForShadow) X(FindSectionData3) X(FfsGetFileInfo2) X(ResetSystem2) X(FreePages)

#define SLOT_OFFSET(name) offsetof(EFI_PEI_SERVICES, name),
constexpr size_t kSlotOffsets[] = {PEI_SERVICE_SLOTS(SLOT_OFFSET)};
#undef SLOT_OFFSET
constexpr size_t kSlotCount = sizeof kSlotOffsets / sizeof kSlotOffsets[0];
// Checks that the slots are contiguous pointers right after the header and that the list covers
// the whole structure, so a missing, extra or swapped name stops the build instead of shifting the
// image's table.
constexpr bool SlotsInOrder() {
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (kSlotOffsets[i] != sizeof(EFI_TABLE_HEADER) + sizeof(void*) * i) return false;
  }
  return sizeof(EFI_PEI_SERVICES) == sizeof(EFI_TABLE_HEADER) + sizeof(void*) * kSlotCount;
}
static_assert(SlotsInOrder(), "the slot list follows the services table");

// The 32-bit layouts the image sees.
constexpr uint32_t kHeaderSize32 = 24;
// With the 28 slots listed this is 24 + 4 * 28 = 136 bytes.
constexpr uint32_t kTableSize32 = kHeaderSize32 + 4 * kSlotCount;
constexpr uint32_t kDescriptorSize32 = 12;
constexpr uint32_t kMaxDescriptors = 64;
constexpr uint32_t kIdtSize = 256 * 8;
constexpr uint32_t kStubSize = 8;
constexpr uint32_t kMaxTraps = 128;

// Slots whose IA32 frame holds 64-bit arguments, which the host signature
// cannot tell from UINTN (both are unsigned long on the host). No PEI module
// that runs after memory is installed calls them.
bool Has64BitArguments(const char* slot) {
  // Each Arg consumes one 4-byte stack slot. A 64-bit argument fills two, so bridging these by
  // type would misread it and shift the arguments after it.
  for (const char* s : {"InstallPeiMemory", "AllocatePages", "FreePages"}) {
    if (std::strcmp(s, slot) == 0) return true;
  }
  return false;
}

}  // namespace

// One argument of a bridged call: read from the stack by its host type,
// handed to the host function, and written back after the call when the
// function answers through it.
template <typename T>
class PeiBridge::Arg {
 public:
  // Takes exactly one stack slot, whichever branch is compiled in. The image's own services
  // pointer is read but replaced by the host's, because the 32-bit table means nothing to native
  // code.
  Arg(PeiBridge& bridge, Cursor& cursor) : bridge_(bridge), raw_(cursor.Next()) {
    if constexpr (std::is_same_v<T, const EFI_PEI_SERVICES**>) {
      value_ = bridge.machine_.Pei().Services();
    } else if constexpr (std::is_same_v<T, const EFI_PEI_PPI_DESCRIPTOR*>) {
      value_ = raw_ != 0 ? bridge.ImportDescriptors(raw_) : nullptr;
    } else if constexpr (std::is_same_v<T, UINTN*>) {
      // A UINTN cell: 32 bits in the image, native on the host.
      if (raw_ != 0) cell_ = bridge.cpu_.Read32(raw_);
    } else if constexpr (IsCell()) {
      // A pointer the function may hand back: a 32-bit cell in the image.
      if (raw_ != 0) {
        // The cell's present content is converted too, as the function may read it before
        // replacing it.
        pointer_ = static_cast<std::remove_pointer_t<T>>(bridge.ToHost(bridge.cpu_.Read32(raw_)));
      }
    } else if constexpr (std::is_pointer_v<T>) {
      value_ = static_cast<T>(bridge.ToHost(raw_));
    } else {
      // A parameter type that fits none of the branches, such as a structure passed by value,
      // fails to compile here.
      static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a scalar argument");
      value_ = T(raw_);
    }
  }
  // Cells are handed out by address only here: the argument objects are
  // moved into their tuple after construction.
  T Get() {
    if constexpr (std::is_same_v<T, UINTN*>) {
      return raw_ != 0 ? &cell_ : nullptr;
    } else if constexpr (IsCell()) {
      return raw_ != 0 ? &pointer_ : nullptr;
    } else {
      return value_;
    }
  }
  // Runs after the host call and copies the cells back. A null address from the image is skipped
  // here just as it was passed on as null.
  void Finish() {
    if constexpr (std::is_same_v<T, const EFI_PEI_SERVICES**>) {
      return;
    } else if constexpr (std::is_same_v<T, UINTN*>) {
      if (raw_ != 0) bridge_.cpu_.Write32(raw_, uint32_t(cell_));
    } else if constexpr (IsCell()) {
      // May add a Mirror copy to the area when the function returned one of the machine's own
      // objects.
      if (raw_ != 0) bridge_.cpu_.Write32(raw_, bridge_.ToEmulated(pointer_));
    }
  }

 private:
  // True for a pointer to a pointer, except the services pointer, which has its own handling.
  static constexpr bool IsCell() {
    return !std::is_same_v<T, const EFI_PEI_SERVICES**> && std::is_pointer_v<T> &&
           std::is_pointer_v<std::remove_pointer_t<T>>;
  }
  PeiBridge& bridge_;
  uint32_t raw_;
  T value_{};
  UINTN cell_ = 0;
  std::conditional_t<IsCell(), std::remove_pointer_t<T>, void*> pointer_{};
};

// Wraps a host function in a trap and returns the stub's address. The parameter types are deduced
// from the function pointer and pick the matching Arg conversions. A null function gives 0, so the
// image sees a null pointer as well.
template <typename R, typename... A>
uint32_t PeiBridge::Bridge(std::string name, R (*function)(A...)) {
  if (function == nullptr) return 0;
  return AddTrap(std::move(name), [this, function]() -> uint32_t {
    Cursor cursor{cpu_};
    // Braced initialisation reads the arguments left to right.
    std::tuple<Arg<A>...> args{Arg<A>(*this, cursor)...};
    uint32_t result = 0;
    std::apply(
        [&](auto&... a) {
          // A void function has no result to convert, so the handler then returns 0.
          if constexpr (std::is_void_v<R>) {
            function(a.Get()...);
          } else {
            result = uint32_t(function(a.Get()...));
          }
          (a.Finish(), ...);
        },
        args);
    return result;
  });
}

// The allocations run in a fixed order. With the area at 0x00100000 the stubs start at its base,
// the descriptor table lies at 0x00100420, the services table at 0x00100C20 and the anchor at
// 0x00100CA8.
PeiBridge::PeiBridge(Machine& machine, I386Cpu& cpu, Region& area)
    : machine_(machine), cpu_(cpu), area_(area) {
  stubs_ = Allocate(kStubSize * kMaxTraps, 16);
  returnStub_ = Allocate(16, 16);
  area_.bytes[returnStub_ - area_.base] = 0xF4;  // hlt, never reached: the run ends here
  // The 16 extra bytes leave room for the services pointer just below the descriptor table while
  // keeping the table itself 16-byte aligned.
  const uint32_t idtArea = Allocate(16 + kIdtSize, 16);
  idt_ = idtArea + 16;
  table_ = Allocate(kTableSize32, 8);
  anchor_ = Allocate(4);
  Put32(anchor_, table_);
  Put32(idt_ - 4, anchor_);

  const EFI_PEI_SERVICES& host = **machine_.Pei().Services();
  // Only signature, revision and size are filled in; the last eight bytes of the 24-byte header
  // stay zero from Allocate. The size is that of the 32-bit table, not the host's.
  std::memcpy(area_.bytes + (table_ - area_.base), &host.Hdr.Signature, 8);
  Put32(table_ + 8, host.Hdr.Revision);
  Put32(table_ + 12, kTableSize32);
  uint32_t slot = table_ + kHeaderSize32;
  // Fills the next slot, so calls must follow table order. A member that is null or not a function
  // pointer gets 0, yet still takes up its four bytes.
  auto add = [&](const char* name, auto pointer) {
    uint32_t stub = 0;
    if constexpr (std::is_pointer_v<decltype(pointer)> &&
                  std::is_function_v<std::remove_pointer_t<decltype(pointer)>>) {
      if (pointer != nullptr) stub = Has64BitArguments(name) ? Unsupported(name) : Bridge(name, pointer);
    }
    Put32(slot, stub);
    slot += 4;
  };
#define ADD_SLOT(name) add(#name, host.name);
  PEI_SERVICE_SLOTS(ADD_SLOT)
#undef ADD_SLOT
  cpu_.SetTrapHandler([this](uint32_t id) { return HandleTrap(id); });
}

// Bump allocation: blocks are zeroed and not given back. The alignment must be a power of two and
// applies to the offset in the area, so the area's base has to be aligned as well. For example,
// offset 5 with alignment 4 becomes 8.
uint32_t PeiBridge::Allocate(uint32_t size, uint32_t align) {
  next_ = (next_ + align - 1) & ~(align - 1);
  if (uint64_t(next_) + size > area_.size) {
    throw CpuFault("the PEI bridge's memory is exhausted");
  }
  const uint32_t address = uint32_t(area_.base) + next_;
  std::memset(area_.bytes + next_, 0, size);
  next_ += size;
  return address;
}

uint32_t PeiBridge::Cell() { return Allocate(4); }

void PeiBridge::Put32(uint32_t address, uint32_t value) {
  std::memcpy(area_.bytes + (address - area_.base), &value, 4);
}

// The handler's index is also its stub's position: trap 3 has its code at stubs_ + 24. The ids run
// from 0 to 127, matching the space reserved for stubs, and the code written below fills all eight
// bytes of one.
uint32_t PeiBridge::AddTrap(std::string name, std::function<uint32_t()> handler) {
  const uint32_t id = uint32_t(traps_.size());
  if (id == kMaxTraps) throw CpuFault("the PEI bridge has no room for another trap");
  traps_.push_back(std::move(handler));
  names_.push_back(std::move(name));
  const uint32_t stub = stubs_ + kStubSize * id;
  uint8_t* code = area_.bytes + (stub - area_.base);
  code[0] = 0xB8;  // mov eax, id
  std::memcpy(code + 1, &id, 4);
  code[5] = 0xCD;  // int kTrapVector
  code[6] = I386Cpu::kTrapVector;
  code[7] = 0xC3;  // ret: the caller pops the arguments
  return stub;
}

// Keeps the bare name pointer in the handler, so the text must live as long as the bridge; the
// constructor passes string literals.
uint32_t PeiBridge::Unsupported(const char* slot) {
  return AddTrap(slot, [this, slot]() -> uint32_t {
    machine_.Pei().NoteUnsupported(slot);
    return EFI_UNSUPPORTED;
  });
}

uint32_t PeiBridge::HandleTrap(uint32_t id) {
  if (id >= traps_.size()) throw CpuFault(fmt::format("trap {} is not one the bridge laid out", id));
  return traps_[id]();
}

void* PeiBridge::ToHost(uint32_t address) const {
  if (address == 0) return nullptr;
  // The map comes first because a mirrored object's address also lies in the bridge's RAM. The
  // region lookup would return the 32-bit copy instead of the native object.
  if (auto it = toHost_.find(address); it != toHost_.end()) return const_cast<void*>(it->second);
  Region* r = machine_.Memory().Find(address);
  if (r != nullptr && r->bytes != nullptr) return r->bytes + (address - r->base);
  machine_.Log().AddEvent(machine_.Clock().Now(), "cpu",
                          fmt::format("the image passed {:#010x} to the PEI core, which is not "
                                      "addressable memory",
                                      address));
  return nullptr;
}

uint32_t PeiBridge::ToEmulated(const void* host) {
  if (host == nullptr) return 0;
  // Finds earlier mirrors, which keeps one address per host object, and imported descriptors,
  // which lead back to the image's own list.
  if (auto it = toEmulated_.find(host); it != toEmulated_.end()) return it->second;
  const auto* p = static_cast<const uint8_t*>(host);
  for (const auto& r : machine_.Memory().Regions()) {
    if (r->bytes != nullptr && p >= r->bytes && p < r->bytes + r->size) {
      return uint32_t(r->base + uint64_t(p - r->bytes));
    }
  }
  return Mirror(host);
}

// Builds a native list from the image's 12-byte descriptors, reading up to and including the entry
// flagged as the last, or 64 entries at most.
const EFI_PEI_PPI_DESCRIPTOR* PeiBridge::ImportDescriptors(uint32_t address) {
  std::vector<EFI_PEI_PPI_DESCRIPTOR> list;
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    const uint32_t at = address + kDescriptorSize32 * i;
    const uint32_t flags = cpu_.Read32(at);
    list.push_back(EFI_PEI_PPI_DESCRIPTOR{flags, static_cast<EFI_GUID*>(ToHost(cpu_.Read32(at + 4))),
                                          ToHost(cpu_.Read32(at + 8))});
    if ((flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) break;
  }
  // The PEI core may keep the returned pointer. Adding to the end of a deque leaves its existing
  // vectors in place, so earlier lists keep their addresses.
  imported_.push_back(std::move(list));
  const auto& stored = imported_.back();
  for (uint32_t i = 0; i < stored.size(); ++i) {
    // Lets a descriptor the core hands out later return to the image at its original address: the
    // third entry maps to address + 24.
    toEmulated_[&stored[i]] = address + kDescriptorSize32 * i;
  }
  return stored.data();
}

// A 32-bit copy of one of the machine's own descriptors or PPIs, made the
// first time the image is handed a pointer to it.
uint32_t PeiBridge::Mirror(const void* host) {
  for (const EFI_PEI_PPI_DESCRIPTOR* d : machine_.Pei().Ppis()) {
    // A descriptor is copied with its GUID and its interface. ToEmulated may come back to this
    // method for the interface, which then matches on d->Ppi below.
    if (d == host) {
      const uint32_t at = Allocate(kDescriptorSize32);
      const uint32_t guid = Allocate(sizeof(EFI_GUID));
      std::memcpy(area_.bytes + (guid - area_.base), d->Guid, sizeof(EFI_GUID));
      toEmulated_[host] = at;
      toHost_[at] = host;
      Put32(at, uint32_t(d->Flags));
      Put32(at + 4, guid);
      Put32(at + 8, ToEmulated(d->Ppi));
      return at;
    }
    if (d->Ppi != host) continue;
    const uint32_t at = Allocate(8);
    if (GuidEqual(*d->Guid, EFI_PEI_STALL_PPI_GUID)) {
      const auto* stall = static_cast<const EFI_PEI_STALL_PPI*>(host);
      Put32(at, uint32_t(stall->Resolution));
      Put32(at + 4, Bridge("Stall", stall->Stall));
    } else if (GuidEqual(*d->Guid, EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID)) {
      const auto* variable = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI*>(host);
      Put32(at, Bridge("GetVariable", variable->GetVariable));
      Put32(at + 4, Bridge("NextVariableName", variable->NextVariableName));
    } else {
      // A PPI is a structure of its own kind, so each one needs an explicit layout here; an
      // unknown one stops the run.
      throw CpuFault(fmt::format("the machine's PPI {:08X}-... has no 32-bit layout in the bridge",
                                 d->Guid->Data1));
    }
    toEmulated_[host] = at;
    toHost_[at] = host;
    return at;
  }
  throw CpuFault("the PEI core handed the image a pointer that has no address in the machine");
}

}  // namespace sim
