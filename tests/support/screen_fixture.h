// A machine with a lit screen to draw on: the MMIO window and the aperture
// decoding, the translation table mapping the first 64 MB of graphics
// memory onto stolen memory, a driver context, an internal panel in an
// output combination with a mode array, and the primary plane of pipe A
// scanning the surface at graphics address kSurface (as the previous boot
// phase left it). Apply() applies a mode through the module; the screen's
// content is read back from the machine's graphics memory.
#pragma once

#include <cstring>
#include <vector>

#include "module/display/graphics_output.h"
#include "module/display/mode_list.h"
#include "module/include/driver_context.h"
#include "module/include/save_state.h"
#include "module/platform/lists.h"
#include "module/platform/pci.h"
#include "sim/machine.h"
#include "tools/builders/save_state_builder.h"

namespace screen {

inline constexpr uint32_t kMmioBase = 0xE0000000u;
inline constexpr uint32_t kApertureBase = 0xC0000000u;
inline constexpr uint32_t kSurface = 0x00100000u;
inline constexpr uint32_t kPlaneSurfaceA = 0x7019C;
inline constexpr uint32_t kStolenMb = 64;  // graphics control 0x0200 on generation 2

inline sim::MachineConfig ScreenMachine() {
  sim::MachineConfig config;
  config.gfxControl = 0x0200;
  config.stolenMemoryRam = true;
  return config;
}

// A display device record of the given class, output type and port with
// its output configuration.
template <typename Config>
void Describe(DisplayDevice& d, Config& config, UINT32 deviceClass, UINT32 type, UINT32 port) {
  d.Signature = DISPLAY_DEVICE_SIGNATURE;
  d.DeviceClass = deviceClass;
  d.OutputType = type;
  d.PortIndex = port;
  d.OutputConfig = &config;
  d.OutputConfigSize = sizeof(config);
}

struct Saved {
  uint32_t stateMode = 1;
  uint16_t pipe = 0;
  uint32_t bitsPerPixel = 32;
  uint32_t width = 1024, height = 768;
  tools::TimingDescription timing{};
  uint32_t surfaceAddress = 0;  // the plane's surface in state mode 2
  uint32_t pixelFormat = 0;     // the plane pixel format code, 1 to 12
};

class Screen {
 public:
  explicit Screen(std::vector<ModeArrayEntry> modes, const Saved& saved = {})
      : machine(ScreenMachine()), modes_(std::move(modes)) {
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, kMmioBase | 4);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0_HIGH, 0);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, kApertureBase | 0xC);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR2_HIGH, 0);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
    const uint32_t stolen = machine.Config().stolenBase;
    for (uint32_t k = 0; k < kStolenMb * 256; ++k) machine.Gfx().SetGttEntry(k, (stolen + 4096 * k) | 1);
    machine.Gfx().Mmio().Poke(kPlaneSurfaceA, kSurface);

    const EFI_PEI_SERVICES** services = machine.Pei().Services();
    VOID* buffer = nullptr;
    (*services)->AllocatePool(services, sizeof(DriverContext), &buffer);
    std::memset(buffer, 0, sizeof(DriverContext));
    context = static_cast<DriverContext*>(buffer);
    context->PeiServices = services;
    VOID* stall = nullptr;
    machine.Pei().Locate(EFI_PEI_STALL_PPI_GUID, 0, nullptr, &stall);
    context->StallPpi = static_cast<const EFI_PEI_STALL_PPI*>(stall);
    context->StolenMemorySizeMb = kStolenMb;
    context->Generation = 2;
    InitializeListHead(&context->ModeList);

    header_.assign(SS_HDR_RECORDS, 0);
    header_[SS_HDR_OPTIONS] = uint8_t(saved.stateMode);
    tools::DisplayStateDescription d;
    d.width = saved.width;
    d.height = saved.height;
    d.bitsPerPixel = saved.bitsPerPixel;
    d.pipe = saved.pipe;
    d.timing = saved.timing;
    d.surfaceAddress = saved.surfaceAddress;
    d.pixelFormat = saved.pixelFormat;
    state_ = tools::DisplayStatePayload(d);
    context->SaveStateHeader = header_.data();
    context->DisplayState = state_.data();

    Describe(panel, panelConfig, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, PORT_A);
    combination.Signature = OUTPUT_COMBINATION_SIGNATURE;
    combination.First = &panel;
    combination.ModeArray = modes_.empty() ? nullptr : modes_.data();
    combination.ModeCount = uint32_t(modes_.size());
    combination.GraphicsOutput = GRAPHICS_OUTPUT_FUNCTIONS;
  }

  GraphicsOutputInstance* Go() { return &combination.GraphicsOutput; }
  EFI_STATUS Apply(uint32_t mode) { return ApplyMode(context, Go(), mode); }
  EFI_STATUS Blt(GraphicsOutputBltPixel* buffer, INT32 op, UINTN sx, UINTN sy, UINTN dx,
                 UINTN dy, UINTN w, UINTN h, UINTN delta = 0) {
    return Go()->Blt(context, Go(), buffer, op, sx, sy, dx, dy, w, h, delta);
  }

  uint32_t PixelsPerLine() const { return combination.GraphicsOutput.Mode->Info->PixelsPerScanLine; }
  uint32_t Height() const { return combination.GraphicsOutput.Mode->Info->VerticalResolution; }

  // Writes every pixel of the screen's rows (padding included) into the
  // aperture at the surface, as graphics memory written by the processor.
  template <typename F>
  void Paint(F&& pixel) {
    uint8_t* bytes = machine.Gfx().ApertureBytes() + kSurface;
    const uint32_t ppl = PixelsPerLine();
    for (uint32_t y = 0; y < Height(); ++y) {
      for (uint32_t x = 0; x < ppl; ++x) {
        const uint32_t v = pixel(x, y);
        std::memcpy(bytes + (size_t(y) * ppl + x) * 4, &v, 4);
      }
    }
    machine.Gfx().NoteApertureWrite(kSurface, uint64_t(ppl) * Height() * 4);
  }

  // The screen as the panel would read it: graphics memory at the surface,
  // row after row of PixelsPerLine() pixels.
  std::vector<uint32_t> Video() {
    const uint32_t bytes = PixelsPerLine() * Height() * 4;
    std::vector<uint8_t> raw = machine.ReadGraphicsMemory(kSurface, bytes);
    std::vector<uint32_t> out(bytes / 4);
    std::memcpy(out.data(), raw.data(), bytes);
    return out;
  }

  sim::Machine machine;
  DriverContext* context = nullptr;
  DisplayDevice panel{};
  PanelConfig panelConfig{};
  OutputCombination combination{};

 private:
  std::vector<ModeArrayEntry> modes_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> state_;
};

}  // namespace screen
