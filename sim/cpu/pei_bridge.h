// The machine's PEI core as a 32-bit image sees it: the services table, the
// PPI descriptors and the PPIs laid out at 32 bits in emulated memory, every
// function pointer leading to a trap stub. A trap reads the call's
// arguments from the emulated stack (IA32 EFIAPI is cdecl), converts them
// by the parameter types of the host's own function pointer (addresses to
// host pointers and back, 32-bit UINTN cells to native ones, PPI
// descriptor lists to native lists), calls the machine's PEI core through
// that pointer and returns its result in EAX. So a service slot the module
// starts to use is bridged without a line here.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "module/include/pi_pei.h"
#include "sim/cpu/i386_cpu.h"

namespace sim {

class Machine;
struct Region;

class PeiBridge {
 public:
  // Lays the tables out in `area`, a RAM region of the machine that the
  // processor maps as writable code.
  PeiBridge(Machine& machine, I386Cpu& cpu, Region& area);

  uint32_t ServicesPointer() const { return anchor_; }  // EFI_PEI_SERVICES**
  uint32_t IdtBase() const { return idt_; }             // services pointer right below
  uint32_t ReturnAddress() const { return returnStub_; }
  // A fresh 32-bit cell (zero) for an out argument of a call into the image.
  uint32_t Cell();

  // Addresses of the image's world and host pointers, both ways.
  void* ToHost(uint32_t address) const;
  uint32_t ToEmulated(const void* host);

  // Calls of each trap, by name (a service slot or a PPI function).
  const std::vector<std::string>& TrapNames() const { return names_; }

 private:
  struct Cursor {
    I386Cpu& cpu;
    uint32_t slot = 0;
    uint32_t Next() { return cpu.StackSlot(slot++); }
  };
  template <typename T>
  class Arg;
  template <typename T>
  friend class Arg;

  uint32_t Allocate(uint32_t size, uint32_t align = 4);
  void Put32(uint32_t address, uint32_t value);
  uint32_t AddTrap(std::string name, std::function<uint32_t()> handler);
  template <typename R, typename... A>
  uint32_t Bridge(std::string name, R (*function)(A...));
  uint32_t Unsupported(const char* slot);
  const EFI_PEI_PPI_DESCRIPTOR* ImportDescriptors(uint32_t address);
  uint32_t Mirror(const void* host);
  uint32_t HandleTrap(uint32_t id);

  Machine& machine_;
  I386Cpu& cpu_;
  Region& area_;
  uint32_t next_ = 0;  // bump allocation inside the area
  uint32_t stubs_ = 0;
  uint32_t returnStub_ = 0;
  uint32_t anchor_ = 0;
  uint32_t table_ = 0;
  uint32_t idt_ = 0;
  std::vector<std::function<uint32_t()>> traps_;
  std::vector<std::string> names_;
  // Host objects the image sees at an emulated address: the machine's PPIs
  // and descriptors as 32-bit copies, and the native copies of descriptor
  // lists the image installed.
  std::map<const void*, uint32_t> toEmulated_;
  std::map<uint32_t, const void*> toHost_;
  std::deque<std::vector<EFI_PEI_PPI_DESCRIPTOR>> imported_;
};

}  // namespace sim
