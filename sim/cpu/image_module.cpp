/*
 * Runs a PE32 firmware image inside the simulated machine on an emulated i386 processor. The
 * constructor does the whole set-up in a fixed order: parse the headers, check the wanted ranges
 * against existing regions, add the RAM, load and relocate the image, then create the processor,
 * map the memory and build the bridge that supplies the PEI services. After that, EntryPoint lets
 * the image install its Graphics PPI, and FindGraphicsPpi stores that interface's emulated address
 * in graphicsPpi_. The service calls read their function addresses through it, so they need a
 * FindGraphicsPpi that returned true.
 */
#include "sim/cpu/image_module.h"

#include <fmt/format.h>

#include "sim/pei_names.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kScnCode = 0x00000020;

// Rounds up to a whole page: 0x1234 gives 0x2000, while 0x2000 stays as it is.
uint32_t PageUp(uint64_t v) { return uint32_t((v + kPage - 1) & ~uint64_t(kPage - 1)); }

// Offsets of the four services in the 32-bit Graphics PPI.
constexpr uint32_t kInitializeGraphics = 0;
constexpr uint32_t kGetSaveStateLocator = 4;
constexpr uint32_t kGetGttMemoryRange = 8;
constexpr uint32_t kGetFramebufferPageRanges = 12;

}  // namespace

ImageModule::ImageModule(Machine& machine, const std::vector<uint8_t>& file,
                         const ImageLayout& layout)
    : machine_(machine), layout_(layout), image_(ParsePe32(file)) {
  if (layout_.image == image_.imageBase) {
    throw ImageError("the load address must differ from the image's link base, so that its "
                     "relocations are exercised");
  }
  const uint32_t imageSize = PageUp(image_.sizeOfImage);
  struct Want {
    const char* name;
    uint32_t base, size;
  };
  const Want wants[] = {{"pei-bridge", layout_.bridge, layout_.bridgeSize},
                        {"pei-stack", layout_.stack, layout_.stackSize},
                        {"image", layout_.image, imageSize},
                        {"pei-pool", layout_.pool, layout_.poolSize}};
  for (const Want& w : wants) {
    for (const auto& r : machine_.Memory().Regions()) {
      // A device region that does not decode yet (its BAR not restored) may
      // lie anywhere; it moves when the module restores it.
      if (r->device != nullptr && !r->decoding) continue;
      // The ranges are half-open, so regions that merely touch do not collide. The sum is taken in
      // 64 bits because a base near 4 GB plus its size would wrap in 32.
      if (w.base < r->base + r->size && r->base < uint64_t(w.base) + w.size) {
        throw ImageError(fmt::format("the image loader's {} memory at {:#010x} overlaps the "
                                     "machine's {} region at {:#010x}",
                                     w.name, w.base, r->name, r->base));
      }
    }
  }
  // Added only once each wanted range has passed the check, so a collision throws before the
  // machine gains a region.
  for (const Want& w : wants) machine_.AddRam(w.name, w.base, w.size);
  Region& imageRegion = *machine_.Memory().Named("image");
  relocations_ = LoadPe32(file, image_, layout_.image, imageRegion.bytes);

  cpu_ = std::make_unique<I386Cpu>(machine_);
  // The image runs in place: its memory is code and constants, never written.
  for (const auto& r : machine_.Memory().Regions()) {
    if (r->device != nullptr || r->bytes == nullptr) continue;
    const bool isImage = r.get() == &imageRegion;
    const bool isBridge = r->name == "pei-bridge";
    cpu_->MapRam(*r, !isImage, isImage || isBridge);
  }
  cpu_->MapDeviceSpace();
  for (const PeSection& s : image_.sections) {
    if ((s.characteristics & kScnCode) != 0 && s.virtualSize != 0) {
      cpu_->WatchCode(layout_.image + s.virtualAddress, layout_.image + s.virtualAddress + s.virtualSize);
    }
  }
  bridge_ = std::make_unique<PeiBridge>(machine_, *cpu_, *machine_.Memory().Named("pei-bridge"));
  cpu_->SetIdtBase(bridge_->IdtBase());
  // With the default layout the frame starts at 0x001FFFF0, 16 bytes below the end of the stack.
  cpu_->SetCallFrame(layout_.stack + layout_.stackSize - 16, bridge_->ReturnAddress());
  Region& pool = *machine_.Memory().Named("pei-pool");
  machine_.Pei().UsePoolMemory(pool.bytes, pool.size);
}

ImageModule::~ImageModule() = default;

EFI_STATUS ImageModule::EntryPoint() {
  return cpu_->Call(layout_.image + image_.entryPoint, {0, bridge_->ServicesPointer()});
}

bool ImageModule::FindGraphicsPpi() {
  VOID* ppi = nullptr;
  if (EfiError(machine_.Pei().Locate(kGraphicsPpiGuid, 0, nullptr, &ppi)) || ppi == nullptr) {
    return false;
  }
  // The PPI database holds host pointers, but the emulated processor needs the address the image
  // itself would use.
  graphicsPpi_ = bridge_->ToEmulated(ppi);
  return graphicsPpi_ != 0;
}

EFI_STATUS ImageModule::InitializeGraphics() {
  return cpu_->Call(cpu_->Read32(graphicsPpi_ + kInitializeGraphics), {bridge_->ServicesPointer()});
}

// The out cell starts at zero, so a function that leaves it alone yields a null pointer. *out is
// written whatever the status, and each call uses up four more bytes of the bridge's area.
EFI_STATUS ImageModule::CallWithOut(uint32_t function, VOID** out) {
  const uint32_t cell = bridge_->Cell();
  const EFI_STATUS status = cpu_->Call(function, {bridge_->ServicesPointer(), cell});
  *out = bridge_->ToHost(cpu_->Read32(cell));
  return status;
}

EFI_STATUS ImageModule::GetSaveStateLocator(VOID** out) {
  return CallWithOut(cpu_->Read32(graphicsPpi_ + kGetSaveStateLocator), out);
}

EFI_STATUS ImageModule::GetGttMemoryRange(VOID** out) {
  return CallWithOut(cpu_->Read32(graphicsPpi_ + kGetGttMemoryRange), out);
}

EFI_STATUS ImageModule::GetFramebufferPageRanges(VOID** out) {
  return CallWithOut(cpu_->Read32(graphicsPpi_ + kGetFramebufferPageRanges), out);
}

}  // namespace sim
