/*
 * Runs 32-bit x86 code in the Unicorn engine and turns its port, device memory and interrupt flag
 * activity into calls on the machine. Setup order matters: MapRam collects the RAM ranges and
 * MapDeviceSpace covers the gaps between them. Call builds a cdecl frame and starts the engine,
 * which re-enters this code through the static callbacks until the return address is reached.
 * Callbacks catch standard exceptions instead of letting them unwind through the C engine; Stop
 * keeps the reason in fault_, and Call throws it as a CpuFault once the engine has returned.
 */
#include "sim/cpu/i386_cpu.h"

#include <fmt/format.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kAddressSpace = 1ull << 32;
// Bit 1 of EFLAGS reads as one on x86; bit 9 is the interrupt enable flag.
constexpr uint32_t kEflagsReserved = 0x2;
constexpr uint32_t kEflagsInterrupt = 0x200;

// Opcodes the machine watches for.
constexpr uint8_t kOpPushf = 0x9C;
constexpr uint8_t kOpPopf = 0x9D;
constexpr uint8_t kOpCli = 0xFA;
constexpr uint8_t kOpSti = 0xFB;
constexpr uint8_t kOpTwoByte = 0x0F;
constexpr uint8_t kOpGroup7 = 0x01;  // 0F 01 /1 is sidt

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw CpuFault(fmt::format("{}: {}", what, uc_strerror(err)));
}

// Hooks get `this` as their user pointer, so the object must stay at one address while the engine
// is open.
I386Cpu& Self(void* p) { return *static_cast<I386Cpu*>(p); }

}  // namespace

I386Cpu::I386Cpu(Machine& machine) : machine_(machine) {
  Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "cannot start the i386 engine");
  uc_hook hook;
  // A begin above the end (1, 0) is Unicorn's way to hook every address.
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&PortIn), this, 1, 0,
                    UC_X86_INS_IN),
        "port input hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&PortOut), this, 1, 0,
                    UC_X86_INS_OUT),
        "port output hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Interrupt), this, 1, 0),
        "interrupt hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&BadAccess), this,
                    1, 0),
        "memory fault hook");
}

I386Cpu::~I386Cpu() {
  if (uc_ != nullptr) uc_close(uc_);
}

void I386Cpu::MapRam(const Region& region, bool writable, bool executable) {
  // The start rounds up and the end rounds down, because the engine maps whole pages. A region at
  // 0x1800 of 0x3000 bytes ends at 0x4800, so 0x2000 to 0x4000 is mapped and both ends are left to
  // the device windows.
  const uint64_t first = (region.base + kPage - 1) & ~(kPage - 1);
  const uint64_t last = (region.base + region.size) & ~(kPage - 1);
  if (region.bytes == nullptr || last <= first) return;
  uint32_t perms = UC_PROT_READ;
  if (writable) perms |= UC_PROT_WRITE;
  if (executable) perms |= UC_PROT_EXEC;
  // The engine works directly on the region's host bytes, with no copy, so they must stay in place
  // as long as the mapping does.
  Check(uc_mem_map_ptr(uc_, first, last - first, perms, region.bytes + (first - region.base)),
        "cannot map a RAM region");
  ram_.emplace_back(first, last);
}

void I386Cpu::MapDeviceSpace() {
  // The walk below needs ascending ranges. With RAM at 0x2000-0x4000 and 0x10000-0x20000, the
  // windows are 0-0x2000, 0x4000-0x10000 and 0x20000 to 4 GiB.
  std::sort(ram_.begin(), ram_.end());
  uint64_t at = 0;
  auto window = [&](uint64_t from, uint64_t to) {
    if (to <= from) return;
    // Each window has its own heap allocation because the engine keeps the raw pointer, which must
    // survive growth of the vector. The base is stored since callbacks receive offsets from the
    // window's start.
    windows_.push_back(std::make_unique<DeviceWindow>(DeviceWindow{this, from}));
    Check(uc_mmio_map(uc_, from, to - from, &DeviceRead, windows_.back().get(), &DeviceWrite,
                      windows_.back().get()),
          "cannot map device space");
  };
  for (const auto& [first, last] : ram_) {
    window(at, first);
    at = std::max(at, last);
  }
  window(at, kAddressSpace);
}

void I386Cpu::SetIdtBase(uint32_t base) {
  uc_x86_mmr idtr{};
  idtr.base = base;
  // The limit is the offset of the last valid byte: 256 gates of 8 bytes give 2047.
  idtr.limit = 256 * 8 - 1;
  Check(uc_reg_write(uc_, UC_X86_REG_IDTR, &idtr), "cannot set the descriptor table register");
}

void I386Cpu::WatchCode(uint32_t begin, uint32_t end) {
  Region* r = machine_.Memory().Find(begin);
  // Opcodes are later read straight from host bytes, so the whole range has to lie in one region
  // that has them; `end` is exclusive and may equal the region's end.
  if (r == nullptr || r->bytes == nullptr || end - r->base > r->size) {
    throw CpuFault("the watched code is not inside one RAM region");
  }
  watchBegin_ = begin;
  watchEnd_ = end;
  watchBytes_ = r->bytes + (begin - r->base);
  uc_hook hook;
  // The engine takes an inclusive end, hence the minus one.
  Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Instruction), this, begin,
                    end - 1),
        "instruction hook");
}

void I386Cpu::SetCallFrame(uint32_t stackTop, uint32_t returnAddress) {
  stackTop_ = stackTop;
  returnAddress_ = returnAddress;
}

uint32_t I386Cpu::Eip() {
  uint32_t eip = 0;
  uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
  return eip;
}

uint32_t I386Cpu::Read32(uint32_t address) {
  uint32_t v = 0;
  Check(uc_mem_read(uc_, address, &v, 4), "cannot read emulated memory");
  return v;
}

void I386Cpu::Write32(uint32_t address, uint32_t value) {
  Check(uc_mem_write(uc_, address, &value, 4), "cannot write emulated memory");
}

uint32_t I386Cpu::StackSlot(uint32_t index) {
  uint32_t esp = 0;
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  // ESP points at the return address, so slot 0 is at ESP + 4.
  return Read32(esp + 4 + 4 * index);
}

uint32_t I386Cpu::Call(uint32_t function, std::initializer_list<uint32_t> args) {
  // Room for the arguments plus the return address. With two arguments and a stack top of 0x9000,
  // ESP starts at 0x8FF4 and the arguments land at 0x8FF8 and 0x8FFC.
  uint32_t esp = stackTop_ - 4 * uint32_t(args.size() + 1);
  const uint32_t frame = esp;
  Write32(esp, returnAddress_);
  uint32_t slot = esp + 4;
  for (uint32_t a : args) {
    Write32(slot, a);
    slot += 4;
  }
  uint32_t eflags = kEflagsReserved | (machine_.InterruptsEnabled() ? kEflagsInterrupt : 0);
  Check(uc_reg_write(uc_, UC_X86_REG_ESP, &esp), "cannot set the stack");
  Check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags), "cannot set the flags");
  // A reason left by an earlier failed call would otherwise be thrown again; the budget likewise
  // counts from here, while instructions_ runs on across calls.
  fault_.reset();
  callStart_ = instructions_;
  const auto start = std::chrono::steady_clock::now();
  // The zeros mean no time or instruction limit in the engine; the budget is enforced by the
  // Instruction hook.
  const uc_err err = uc_emu_start(uc_, function, returnAddress_, 0, 0);
  hostTime_ += std::chrono::steady_clock::now() - start;
  const uint32_t eip = Eip();
  // The recorded reason comes first because a stop from a callback may look like success or a
  // vaguer error to the engine.
  if (fault_) throw CpuFault(fmt::format("{} (EIP {:#010x})", *fault_, eip));
  if (err != UC_ERR_OK) throw CpuFault(fmt::format("{} at EIP {:#010x}", uc_strerror(err), eip));
  if (eip != returnAddress_) throw CpuFault(fmt::format("the call stopped at EIP {:#010x}", eip));
  uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
  // A callee that popped two arguments itself would show a move of 12 bytes here.
  if (esp != frame + 4) {
    // cdecl: the caller pops the arguments, so the callee returns with only
    // its return address popped.
    throw CpuFault(fmt::format("the call at {:#010x} returned with the stack moved by {} bytes "
                               "instead of 4: the function does not follow the cdecl convention",
                               function, int64_t(esp) - int64_t(frame)));
  }
  uint32_t eax = 0;
  uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
  return eax;
}

void I386Cpu::Stop(std::string why) {
  // The first reason wins, so a follow-on failure can't hide the cause.
  if (!fault_) fault_ = std::move(why);
  uc_emu_stop(uc_);
}

uint64_t I386Cpu::DeviceRead(uc_struct*, uint64_t offset, unsigned size, void* w) {
  auto& window = *static_cast<DeviceWindow*>(w);
  I386Cpu& cpu = *window.cpu;
  const uint64_t address = window.base + offset;
  try {
    Machine& m = cpu.machine_;
    // The partial pages at the ends of RAM regions also arrive here, since MapRam leaves them out.
    Region* r = m.Memory().Find(address);
    if (r != nullptr && r->bytes != nullptr) {
      // RAM, and device memory addressable in place (the aperture): plain
      // memory, as a pointer the module dereferences on the host.
      uint64_t v = ~0ull;
      // Bytes past the region's end stay 0xFF: a 4-byte read with only 0x34, 0x12 left gives
      // 0xFFFF1234.
      for (unsigned i = 0; i < size; ++i) {
        if (address + i - r->base < r->size) {
          v = (v & ~(0xFFull << (8 * i))) | (uint64_t(r->bytes[address + i - r->base]) << (8 * i));
        }
      }
      // Eight bytes need no mask, and shifting a 64-bit value by 64 would be undefined.
      return size == 8 ? v : v & ((1ull << (8 * size)) - 1);
    }
    if (size == 4 && (address & 3) == 0) return m.PhysRead32(uint32_t(address));
    m.Log().AddEvent(m.Clock().Now(), "cpu",
                     fmt::format("{}-byte read of device memory at {:#010x}; its registers "
                                 "take aligned 32-bit accesses",
                                 size, address));
    // The containing word is read whole and the wanted bytes shifted down: one byte at offset 2 of
    // 0x11223344 gives 0x22.
    const uint32_t word = m.PhysRead32(uint32_t(address & ~3ull));
    return (uint64_t(word) >> (8 * (address & 3))) & ((1ull << (8 * std::min(size, 4u))) - 1);
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
    return 0;
  }
}

void I386Cpu::DeviceWrite(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* w) {
  auto& window = *static_cast<DeviceWindow*>(w);
  I386Cpu& cpu = *window.cpu;
  const uint64_t address = window.base + offset;
  try {
    Machine& m = cpu.machine_;
    Region* r = m.Memory().Find(address);
    if (r != nullptr && r->bytes != nullptr) {
      for (unsigned i = 0; i < size; ++i) {
        // Bytes that would fall past the region's end are skipped.
        if (address + i - r->base < r->size) r->bytes[address + i - r->base] = uint8_t(value >> (8 * i));
      }
      return;
    }
    if (size == 4 && (address & 3) == 0) {
      m.PhysWrite32(uint32_t(address), uint32_t(value));
      return;
    }
    // The run goes on after such a write; the event is its only trace.
    m.Log().AddEvent(m.Clock().Now(), "cpu",
                     fmt::format("{}-byte write of {:#x} to device memory at {:#010x} dropped; "
                                 "its registers take aligned 32-bit accesses",
                                 size, value, address));
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
  }
}

uint32_t I386Cpu::PortIn(uc_struct*, uint32_t port, int size, void* self) {
  I386Cpu& cpu = Self(self);
  try {
    return cpu.machine_.IoRead(uint16_t(port), size);
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
    return 0;
  }
}

void I386Cpu::PortOut(uc_struct*, uint32_t port, int size, uint32_t value, void* self) {
  I386Cpu& cpu = Self(self);
  try {
    cpu.machine_.IoWrite(uint16_t(port), size, value);
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
  }
}

void I386Cpu::Interrupt(uc_struct* uc, uint32_t vector, void* self) {
  I386Cpu& cpu = Self(self);
  // Any other vector, or a trap with no handler set, ends the run.
  if (vector != kTrapVector || !cpu.trap_) {
    cpu.Stop(fmt::format("processor exception {}", vector));
    return;
  }
  try {
    uint32_t eax = 0;
    uc_reg_read(uc, UC_X86_REG_EAX, &eax);
    eax = cpu.trap_(eax);
    uc_reg_write(uc, UC_X86_REG_EAX, &eax);
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
  }
}

void I386Cpu::Instruction(uc_struct* uc, uint64_t address, uint32_t size, void* self) {
  I386Cpu& cpu = Self(self);
  // The hook runs before the instruction does, so with a budget of 100 the 101st watched
  // instruction stops the call. Code outside the watched range isn't counted.
  if (++cpu.instructions_ - cpu.callStart_ > cpu.budget_) {
    cpu.Stop(fmt::format("the call ran {} instructions without returning", cpu.budget_));
    return;
  }
  const uint8_t* op = cpu.watchBytes_ + (address - cpu.watchBegin_);
  Machine& m = cpu.machine_;
  try {
    switch (op[0]) {
      case kOpPushf: {
        // The save the host seam records; the flag itself falls at cli.
        const bool enabled = m.InterruptsEnabled();
        m.SaveFlagsAndDisableInterrupts();
        m.SetInterruptsEnabled(enabled);
        break;
      }
      case kOpPopf: {
        // The popf hasn't executed yet, so ESP still points at the flags word it will pop.
        uint32_t esp = 0;
        uc_reg_read(uc, UC_X86_REG_ESP, &esp);
        const uint32_t flags = cpu.Read32(esp);
        m.RestoreInterruptFlag(kEflagsReserved | (flags & kEflagsInterrupt));
        m.SetInterruptsEnabled((flags & kEflagsInterrupt) != 0);
        break;
      }
      case kOpCli: m.SetInterruptsEnabled(false); break;
      case kOpSti: m.SetInterruptsEnabled(true); break;
      case kOpTwoByte:
        // The middle three bits of the third byte select the operation: 0x0D gives 1, which is
        // sidt. The result is unused because the engine stores the base from its own register, set
        // by SetIdtBase.
        if (size >= 3 && op[1] == kOpGroup7 && ((op[2] >> 3) & 7) == 1) m.IdtBase();
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    cpu.Stop(e.what());
  }
}

bool I386Cpu::BadAccess(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  const char* what = "bad access";
  switch (type) {
    case UC_MEM_WRITE_PROT: what = "write to read-only memory"; break;
    case UC_MEM_FETCH_PROT: what = "instruction fetch from memory that is not code"; break;
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped memory"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write of unmapped memory"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from unmapped memory"; break;
    default: break;
  }
  Self(self).Stop(fmt::format("{} of {} bytes at {:#010x}", what, size, address));
  // False tells the engine the access wasn't resolved, so emulation ends and Call reports the
  // reason above.
  return false;
}

}  // namespace sim
