// An emulated i386 processor (the Unicorn engine) attached to a machine:
// IN and OUT go to the machine's port bus; RAM regions of the machine are
// the processor's plain memory; every other physical address (the register
// window, the aperture, the chipset block, nothing at all) goes through the
// machine's physical map access by access, so device memory keeps its
// costs and its log. pushf, popf, cli and sti drive the machine's interrupt
// flag with the same records the host seam leaves, and sidt reads the
// descriptor table base the loader gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct uc_struct;

namespace sim {

class Machine;
struct Region;

// The emulated processor stopped on something other than a return: a
// fault, an exception, a write to read-only memory, a runaway loop.
struct CpuFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class I386Cpu {
 public:
  // Software interrupt that enters the trap handler; EAX holds the trap
  // number and receives the handler's result.
  static constexpr uint8_t kTrapVector = 0x21;
  // A call that runs longer than this is taken as a runaway.
  static constexpr uint64_t kDefaultInstructionBudget = 2'000'000'000ull;

  explicit I386Cpu(Machine& machine);
  ~I386Cpu();
  I386Cpu(const I386Cpu&) = delete;
  I386Cpu& operator=(const I386Cpu&) = delete;

  // Maps a RAM region of the machine as plain memory (the whole pages
  // inside it; the partial pages at its ends go through the physical map
  // like the rest). Call before MapDeviceSpace.
  void MapRam(const Region& region, bool writable, bool executable);
  // Every address not mapped as RAM goes to the machine's physical map.
  void MapDeviceSpace();

  void SetIdtBase(uint32_t base);
  // The code whose pushf, popf, cli, sti and sidt the machine sees, and
  // whose instructions are counted.
  void WatchCode(uint32_t begin, uint32_t end);
  using TrapHandler = std::function<uint32_t(uint32_t trap)>;
  void SetTrapHandler(TrapHandler handler) { trap_ = std::move(handler); }
  // Where calls start their stack, and the address they return to (which
  // ends the run; it must be mapped).
  void SetCallFrame(uint32_t stackTop, uint32_t returnAddress);
  void SetInstructionBudget(uint64_t instructions) { budget_ = instructions; }

  // Calls a cdecl function with 32-bit arguments and returns EAX.
  uint32_t Call(uint32_t function, std::initializer_list<uint32_t> args);

  // During a trap: the Nth 32-bit stack slot above the return address.
  uint32_t StackSlot(uint32_t index);
  uint32_t Read32(uint32_t address);
  void Write32(uint32_t address, uint32_t value);

  uint64_t Instructions() const { return instructions_; }
  std::chrono::nanoseconds HostTime() const { return hostTime_; }

 private:
  struct DeviceWindow {
    I386Cpu* cpu;
    uint64_t base;
  };
  static uint64_t DeviceRead(uc_struct* uc, uint64_t offset, unsigned size, void* window);
  static void DeviceWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value,
                          void* window);
  static uint32_t PortIn(uc_struct* uc, uint32_t port, int size, void* self);
  static void PortOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
  static void Interrupt(uc_struct* uc, uint32_t vector, void* self);
  static void Instruction(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static bool BadAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value,
                        void* self);
  void Stop(std::string why);
  uint32_t Eip();

  Machine& machine_;
  uc_struct* uc_ = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> ram_;  // mapped page ranges
  std::vector<std::unique_ptr<DeviceWindow>> windows_;
  TrapHandler trap_;
  uint32_t watchBegin_ = 0, watchEnd_ = 0;
  const uint8_t* watchBytes_ = nullptr;  // host bytes of the watched code
  uint32_t stackTop_ = 0, returnAddress_ = 0;
  uint64_t budget_ = kDefaultInstructionBudget;
  uint64_t instructions_ = 0;
  uint64_t callStart_ = 0;
  std::chrono::nanoseconds hostTime_{0};
  std::optional<std::string> fault_;
};

}  // namespace sim
