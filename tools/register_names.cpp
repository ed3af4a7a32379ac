/*
 * Turns a recorded write into a block and a register name that people can read. WriteNamer::Name
 * takes the accesses, resolves PCI configuration writes itself and passes other writes to
 * AccessRegisterName, which chooses by access kind and region. Graphics MMIO goes on to
 * MmioRegisterName, which tries the translation table, then the registry, then falls back to the
 * offset in hex. The registry is built on first use and is constant afterwards. The state that
 * changes is the last PCI address in a WriteNamer, so one namer has to see a boot's writes in the
 * order they happened.
 */
#include "tools/register_names.h"

#include <fmt/format.h>

#include <map>

#include "sim/display/analog_registers.h"
#include "sim/display/clock_registers.h"
#include "sim/display/ddi_registers.h"
#include "sim/display/engine_init_registers.h"
#include "sim/display/panel_registers.h"
#include "sim/display/pipe_registers.h"
#include "sim/display/side_channel_map.h"
#include "sim/display/sideband_registers.h"
#include "sim/display/video_dip_registers.h"
#include "sim/machine.h"

namespace tools {

namespace {

// Offset -> name, built once from the machine's register maps. A map that
// lands for a new block adds its registers here.
class Registry {
 public:
  // The order of these calls matters only where two registers share an offset: Add keeps the first
  // name it is given, so an earlier line wins over a later one.
  Registry() {
    Add(sim::reg::kDisplayStrap, "engine", "DISPLAY_STRAP");
    Add(sim::reg::kLcpllControl, "engine", "LCPLL_CTL");
    Add(sim::reg::kCdClockFrequency, "engine", "CDCLK_FREQ");
    Add(sim::reg::kPowerWellControl, "power", "POWER_WELL_CTL");
    Add(sim::reg::kGtOption, "engine", "GT_OPTION");
    Add(sim::reg::kDisplayOption, "engine", "DISPLAY_OPTION");
    Add(sim::reg::kDisplayChicken, "engine", "DISPLAY_CHICKEN");
    // kAuxControl and kAuxPortName are read with the same index, so they must stay in the same
    // port order. The data registers follow their control register in 4-byte steps and are
    // numbered from 1: d = 0 is control + 4, named with 1.
    for (size_t i = 0; i < sim::regs::kAuxControl.size(); ++i) {
      const char port = sim::regs::kAuxPortName[i];
      Add(sim::regs::kAuxControl[i], "aux", fmt::format("AUX_CTL {}", port));
      for (uint32_t d = 0; d < sim::regs::kAuxDataCount; ++d) {
        Add(sim::regs::kAuxControl[i] + 4 + 4 * d, "aux", fmt::format("AUX_DATA {} {}", port, d + 1));
      }
    }
    Add(sim::regs::kGmbus0, "gmbus", "GMBUS0");
    Add(sim::regs::kGmbus1, "gmbus", "GMBUS1");
    Add(sim::regs::kGmbus2, "gmbus", "GMBUS2");
    Add(sim::regs::kGmbus3, "gmbus", "GMBUS3");
    Add(sim::regs::kGmbus4, "gmbus", "GMBUS4");
    Add(sim::regs::kGmbus5, "gmbus", "GMBUS5");
    AddClocks();
    AddPipes();
    AddPanelAndPorts();
    AddAnalog();
  }
  // Matches exact offsets only, so an offset in the middle of a register gives null. The pointer
  // leads into the map, which does not change after construction, so it stays valid as long as the
  // registry does.
  const RegisterName* Find(uint32_t offset) const {
    auto it = names_.find(offset);
    return it == names_.end() ? nullptr : &it->second;
  }

 private:
  void AddClocks() {
    namespace c = sim::clockmap;
    Add(c::kSpllControl, "pll", "SPLL_CTL");
    Add(c::kWrpll1Control, "pll", "WRPLL_CTL 1");
    Add(c::kWrpll2Control, "pll", "WRPLL_CTL 2");
    // The letter comes from the position in the array, so index 0 has to be port A, index 1 port B
    // and so on. The transcoder loop below relies on the same order.
    for (size_t p = 0; p < c::kPortClockSelect.size(); ++p) {
      Add(c::kPortClockSelect[p], "clock", fmt::format("PORT_CLK_SEL {}", char('A' + p)));
    }
    for (size_t t = 0; t < c::kTranscoderClockSelect.size(); ++t) {
      Add(c::kTranscoderClockSelect[t], "clock", fmt::format("TRANS_CLK_SEL {}", char('A' + t)));
    }
  }
  void AddPipes() {
    namespace p = sim::pipemap;
    // The per-pipe arrays are all read with one index, so each must have an entry for every i
    // below kPipes, in the order of kPipeName.
    for (uint32_t i = 0; i < p::kPipes; ++i) {
      const char pipe = p::kPipeName[i];
      Add(p::kPlaneControl[i], "plane", fmt::format("PLANE_CTL {}", pipe));
      Add(p::kPlaneLinearOffset[i], "plane", fmt::format("PLANE_LINOFF {}", pipe));
      Add(p::kPlaneStride[i], "plane", fmt::format("PLANE_STRIDE {}", pipe));
      Add(p::kPlaneSurface[i], "plane", fmt::format("PLANE_SURF {}", pipe));
      Add(p::kPlaneTiledOffset[i], "plane", fmt::format("PLANE_TILEOFF {}", pipe));
      Add(p::kPipeSourceSize[i], "pipe", fmt::format("PIPE_SRCSZ {}", pipe));
      Add(p::kPipeMisc[i], "pipe", fmt::format("PIPE_MISC {}", pipe));
      // Palette entries are 4 bytes apart: entry 3 lies at the base + 12. Each gets a map entry of
      // its own because Find does not search ranges.
      for (uint32_t e = 0; e < p::kPaletteEntries; ++e) {
        Add(p::kLegacyPalette[i] + 4 * e, "pipe", fmt::format("PALETTE {}[{}]", pipe, e));
      }
      Add(p::kFitterPosition[i], "fitter", fmt::format("PF_WIN_POS {}", pipe));
      Add(p::kFitterSize[i], "fitter", fmt::format("PF_WIN_SZ {}", pipe));
      Add(p::kFitterControl[i], "fitter", fmt::format("PF_CTL {}", pipe));
    }
    // These are distances from a transcoder's timing base, not whole offsets. The loop below adds
    // kTimingBase[t], so one list serves each transcoder.
    static constexpr std::pair<uint32_t, const char*> kTimings[] = {
        {p::kHTotal, "HTOTAL"}, {p::kHBlank, "HBLANK"},    {p::kHSync, "HSYNC"},
        {p::kVTotal, "VTOTAL"}, {p::kVBlank, "VBLANK"},    {p::kVSync, "VSYNC"},
        {p::kVSyncShift, "VSYNCSHIFT"}, {p::kDataM, "DATA_M"}, {p::kDataN, "DATA_N"},
        {p::kLinkM, "LINK_M"},  {p::kLinkN, "LINK_N"}};
    for (uint32_t t = 0; t < p::kTranscoders; ++t) {
      const char* name = p::kTranscoderName[t];
      for (const auto& [at, what] : kTimings) {
        Add(p::kTimingBase[t] + at, "transcoder", fmt::format("{} {}", what, name));
      }
      Add(p::kConfiguration[t], "transcoder", fmt::format("TRANS_CONF {}", name));
      Add(p::kDdiFunction[t], "transcoder", fmt::format("TRANS_DDI_FUNC_CTL {}", name));
      Add(p::kMsaMisc[t], "transcoder", fmt::format("TRANS_MSA_MISC {}", name));
    }
    Add(p::kVgaControl, "plane", "VGA_CONTROL");
  }
  void AddPanelAndPorts() {
    namespace pr = sim::panel_reg;
    Add(pr::kStatus, "panel", "PANEL_POWER_STATUS");
    Add(pr::kControl, "panel", "PANEL_POWER_CONTROL");
    Add(pr::kOnDelays, "panel", "PANEL_POWER_ON_DELAYS");
    Add(pr::kOffDelays, "panel", "PANEL_POWER_OFF_DELAYS");
    Add(pr::kDivisor, "panel", "PANEL_POWER_DIVISOR");
    Add(pr::kCpuPwmControl, "backlight", "CPU_PWM_CONTROL");
    Add(pr::kCpuPwmDuty, "backlight", "CPU_PWM_DUTY");
    Add(pr::kPchPwmControl, "backlight", "PCH_PWM_CONTROL");
    Add(pr::kPchPwmPeriodDuty, "backlight", "PCH_PWM_PERIOD_DUTY");
    namespace d = sim::ddi_reg;
    for (uint32_t p = 0; p < d::kPorts; ++p) {
      const char port = d::kPortName[p];
      Add(d::BufferControl(p), "ddi", fmt::format("DDI_BUFFER_CONTROL {}", port));
      Add(d::TransportControl(p), "ddi", fmt::format("DP_TRANSPORT_CONTROL {}", port));
      // An entry is two 32-bit registers, the low half at its own offset and the high half 4 bytes
      // on, and each half is named separately.
      for (uint32_t e = 0; e < d::kTranslationEntries; ++e) {
        Add(d::TranslationEntry(p, e), "ddi", fmt::format("DDI_TRANSLATION {}[{}] low", port, e));
        Add(d::TranslationEntry(p, e) + 4, "ddi", fmt::format("DDI_TRANSLATION {}[{}] high", port, e));
      }
    }
    for (uint32_t k = 0; k < d::kPchDpBlockCount; ++k) {
      Add(d::kPchDpBlock + 4 * k, "ddi", fmt::format("PCH_DP_BLOCK[{}]", k));
    }
    Add(d::kSouthFuseStrap, "ddi", "SOUTH_FUSE_STRAP");
    Add(d::kSouthInterruptStatus, "hotplug", "SOUTH_INTERRUPT_STATUS");
    Add(d::kSouthInterruptEnable, "hotplug", "SOUTH_INTERRUPT_ENABLE");
    Add(d::kSouthHotPlugControl, "hotplug", "SOUTH_HOTPLUG_CONTROL");
    Add(d::kHotPlugControl, "hotplug", "HOTPLUG_CONTROL");
    Add(d::kInterruptStatus, "hotplug", "INTERRUPT_STATUS");
    Add(d::kPortInterruptStatus, "hotplug", "PORT_INTERRUPT_STATUS");
    namespace sb = sim::sideband_reg;
    Add(sb::kAddress, "sideband", "SIDEBAND_ADDRESS");
    Add(sb::kData, "sideband", "SIDEBAND_DATA");
    Add(sb::kControl, "sideband", "SIDEBAND_CONTROL");
    Add(sb::kPixelClockGate, "sideband", "PIXEL_CLOCK_GATE");
    Add(sb::kSouthChicken, "sideband", "SOUTH_CHICKEN");
  }
  void AddAnalog() {
    Add(sim::dacmap::kControl, "dac", "DAC_CONTROL");
    Add(sim::dacmap::kSouthInterruptIdentity, "hotplug", "SOUTH_INTERRUPT_IDENTITY");
    Add(sim::fdimap::kTransportStatus, "fdi", "FDI_TRANSPORT_STATUS");
    Add(sim::fdimap::kRxControl, "fdi", "FDI_RX_CONTROL");
    Add(sim::fdimap::kRxMisc, "fdi", "FDI_RX_MISC");
    namespace pch = sim::pchmap;
    Add(pch::kConfiguration, "pch-transcoder", "PCH_TRANS_CONF");
    // Unlike the list of the same name in AddPipes, these are complete offsets and go to Add with
    // no base added.
    static constexpr std::pair<uint32_t, const char*> kTimings[] = {
        {pch::kHTotal, "PCH_HTOTAL"}, {pch::kHBlank, "PCH_HBLANK"}, {pch::kHSync, "PCH_HSYNC"},
        {pch::kVTotal, "PCH_VTOTAL"}, {pch::kVBlank, "PCH_VBLANK"}, {pch::kVSync, "PCH_VSYNC"}};
    for (const auto& [at, name] : kTimings) Add(at, "pch-transcoder", name);
    namespace dip = sim::dipmap;
    for (uint32_t t = 0; t < dip::kTranscoders; ++t) {
      Add(dip::kControl[t], "infoframe", fmt::format("VIDEO_DIP_CONTROL {}", char('A' + t)));
      for (uint32_t w = 0; w < dip::kAviWords; ++w) {
        Add(dip::kAviData[t] + 4 * w, "infoframe", fmt::format("VIDEO_DIP_AVI {}[{}]", char('A' + t), w));
      }
    }
  }
  // emplace leaves an existing entry alone, so a second register at the same offset is dropped
  // without notice and the first name stays.
  void Add(uint32_t offset, const char* block, std::string name) {
    names_.emplace(offset, RegisterName{block, std::move(name)});
  }
  std::map<uint32_t, RegisterName> names_;
};

// The local static is constructed on the first call, and the language makes that safe when several
// threads arrive at once. Later calls return the same object.
const Registry& TheRegistry() {
  static const Registry registry;
  return registry;
}

}  // namespace

// The table is tested before the registry, so an offset inside it is named by entry even if a
// register map also lists that offset.
RegisterName MmioRegisterName(uint32_t offset, const sim::GttLayout& gtt) {
  // An entry size of zero means no table and also keeps the division below from dividing by zero.
  // Testing offset >= gtt.offset first keeps the unsigned subtraction from wrapping, and the
  // 64-bit product keeps a large table's size from overflowing.
  if (gtt.entrySize != 0 && offset >= gtt.offset &&
      offset - gtt.offset < uint64_t(gtt.maxEntries) * gtt.entrySize) {
    // With 8-byte entries, a write 20 bytes into the table gives entry 2 with remainder 4, so
    // "GTT[2] high", while 16 bytes in gives "GTT[2]". Tables with 4-byte entries have no high
    // half.
    const uint32_t entry = (offset - gtt.offset) / gtt.entrySize;
    const bool high = gtt.entrySize == 8 && (offset - gtt.offset) % 8 == 4;
    return {"gtt", fmt::format("GTT[{}]{}", entry, high ? " high" : "")};
  }
  if (const RegisterName* known = TheRegistry().Find(offset)) return *known;
  // The width of 7 includes the "0x", so 0x1234 is shown as "0x01234".
  return {"unnamed", fmt::format("{:#07x}", offset)};
}

RegisterName PciRegisterName(uint32_t device, uint32_t function, uint32_t offset) {
  // The standard configuration header, and the graphics device's own
  // registers the machine models (graphics control, stolen-memory base).
  static const std::map<uint32_t, const char*> kHeader = {
      {0x00, "VENDOR_DEVICE_ID"}, {0x04, "COMMAND_STATUS"}, {0x08, "CLASS_REVISION"},
      {0x0C, "HEADER"},           {0x10, "BAR0"},           {0x14, "BAR0 high"},
      {0x18, "BAR2"},             {0x1C, "BAR2 high"},      {0x20, "BAR4"},
      {0x2C, "SUBSYSTEM_ID"},     {0x3C, "INTERRUPT"}};
  std::string name;
  // Only exact register offsets match, so a caller with a byte address has to round it down to a
  // multiple of 4 first, as WriteNamer::Name does. The two graphics registers apply to device 2,
  // function 0 alone; on another device the same offset is shown in hex.
  if (auto it = kHeader.find(offset); it != kHeader.end()) {
    name = it->second;
  } else if (device == 2 && function == 0 && offset == 0x50) {
    name = "GRAPHICS_CONTROL";
  } else if (device == 2 && function == 0 && offset == 0x5C) {
    name = "STOLEN_BASE";
  } else {
    name = fmt::format("{:#04x}", offset);
  }
  return {"pci", fmt::format("{:02x}.{} {}", device, function, name)};
}

RegisterName AccessRegisterName(const sim::Access& a, const sim::GttLayout& gtt) {
  // Port accesses are settled by address before the region is looked at. A PCI port gets just its
  // number here, because the register behind it depends on an earlier write that this function
  // does not know of.
  switch (a.kind) {
    case sim::AccessKind::IoRead:
    case sim::AccessKind::IoWrite:
      if (a.address >= 0xCF8 && a.address <= 0xCFF) return {"pci", fmt::format("port {:#06x}", a.address)};
      if (a.address >= 0x3C0 && a.address <= 0x3DF) return {"vga", fmt::format("port {:#06x}", a.address)};
      return {"port", fmt::format("port {:#06x}", a.address)};
    default:
      break;
  }
  switch (a.region) {
    case sim::RegionId::GfxMmio: return MmioRegisterName(a.offset, gtt);
    case sim::RegionId::Chipset:
      return {"chipset", a.offset == sim::kChipsetDisplayEnable
                             ? std::string("DISPLAY_ENABLE")
                             : fmt::format("{:#05x}", a.offset)};
    // Other regions show the access's full address, where the two cases above use the offset
    // within the region.
    default:
      return {sim::RegionName(a.region), fmt::format("{:#010x}", a.address)};
  }
}

std::optional<NamedWrite> WriteNamer::Name(const sim::Access& a) {
  if (a.kind == sim::AccessKind::IoWrite) {
    // Only a full 4-byte write selects a register. A narrower write to 0xCF8 leaves the selection
    // as it was and is named below as an ordinary port write.
    if (a.address == 0xCF8 && a.width == 4) {
      pciAddress_ = a.value;
      return std::nullopt;
    }
    // A data write before any selection also yields nothing, since pciAddress_ starts at 0 with
    // its enable bit clear.
    if (a.address >= 0xCFC && a.address <= 0xCFF) {
      if ((pciAddress_ & 0x80000000u) == 0) return std::nullopt;  // configuration access off
      const uint32_t device = (pciAddress_ >> 11) & 0x1F;
      const uint32_t function = (pciAddress_ >> 8) & 0x7;
      // The data port's low two bits pick the byte in the selected register. With 0x80001050
      // selected, a write to 0xCFE gives device 2, function 0 and reg 0x52: the name is looked up
      // at 0x50, while the returned position, 0x1052, keeps the exact byte.
      const uint32_t reg = (pciAddress_ & 0xFC) + (a.address - 0xCFC);
      return NamedWrite{PciRegisterName(device, function, reg & 0xFC),
                        (device << 11) | (function << 8) | reg, false};
    }
    return NamedWrite{AccessRegisterName(a, gtt_), a.address, false};
  }
  if (a.kind != sim::AccessKind::MemWrite) return std::nullopt;
  RegisterName n = AccessRegisterName(a, gtt_);
  // Worked out before n is moved into the result, since it reads n.block. ReportCollector folds
  // runs of neighbouring writes only where this flag is set.
  const bool memory =
      n.block == "gtt" || a.region == sim::RegionId::Aperture || a.region == sim::RegionId::Ram;
  return NamedWrite{std::move(n), a.offset, memory};
}

}  // namespace tools
