// The firmware image run as a PEI core runs it: loaded at an address other
// than its link base and relocated, entered with the machine's PEI services
// (32-bit tables whose entries trap into the machine's PEI core), and its
// Graphics PPI called through the descriptor it installed. Memory the
// image is given (its pool, its stack) is RAM of the machine, so whatever
// inspects the machine after the boot sees what the image left there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/include/uefi_types.h"
#include "sim/cpu/i386_cpu.h"
#include "sim/cpu/pe_image.h"
#include "sim/cpu/pei_bridge.h"

namespace sim {

class Machine;

// Where the loader puts things in the machine's physical address space:
// low memory below 1 MB stays unmapped, so an address the relocations
// missed (the image is linked at 0) reads as unmapped and shows in the log.
struct ImageLayout {
  uint32_t bridge = 0x00100000;  // PEI tables, PPIs, trap stubs, descriptor table
  uint32_t bridgeSize = 0x10000;
  uint32_t stack = 0x00180000;
  uint32_t stackSize = 0x80000;
  uint32_t image = 0x00400000;   // the load address
  uint32_t pool = 0x01000000;
  uint32_t poolSize = 0x01000000;
};

class ImageModule {
 public:
  // Loads the image into the machine; throws ImageError on a file it cannot
  // load, or when the layout collides with the machine's memory.
  ImageModule(Machine& machine, const std::vector<uint8_t>& file, const ImageLayout& layout = {});
  ~ImageModule();

  // _ModuleEntryPoint(file handle 0, PEI services).
  EFI_STATUS EntryPoint();
  // The Graphics PPI the entry point installed, looked up in the machine's
  // PPI database; false when there is none.
  bool FindGraphicsPpi();
  // The four services; out pointers come back as host pointers into the
  // machine's memory (null when the image handed out 0 or no memory).
  EFI_STATUS InitializeGraphics();
  EFI_STATUS GetSaveStateLocator(VOID** out);
  EFI_STATUS GetGttMemoryRange(VOID** out);
  EFI_STATUS GetFramebufferPageRanges(VOID** out);

  const PeImage& Image() const { return image_; }
  uint32_t LoadAddress() const { return layout_.image; }
  uint32_t RelocationsApplied() const { return relocations_; }
  uint64_t Instructions() const { return cpu_->Instructions(); }
  std::chrono::nanoseconds HostTime() const { return cpu_->HostTime(); }
  I386Cpu& Cpu() { return *cpu_; }
  PeiBridge& Bridge() { return *bridge_; }

 private:
  EFI_STATUS CallWithOut(uint32_t function, VOID** out);

  Machine& machine_;
  ImageLayout layout_;
  PeImage image_;
  uint32_t relocations_ = 0;
  std::unique_ptr<I386Cpu> cpu_;
  std::unique_ptr<PeiBridge> bridge_;
  uint32_t graphicsPpi_ = 0;  // emulated address of the installed interface
};

}  // namespace sim
