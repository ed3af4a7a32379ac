#include "tools/device_report.h"

#include <fmt/format.h>

#include <cstring>

#include "tools/printable.h"

namespace tools {

namespace {

// Lists are walked with a bound, and every node must lie in pool memory.
constexpr int kMaxListNodes = 64;

class PoolView {
 public:
  explicit PoolView(sim::Machine& machine) : blocks_(machine.Pei().PoolBlocks()) {}
  bool Holds(const void* p, size_t size) const {
    const auto* b = static_cast<const uint8_t*>(p);
    for (const auto& block : blocks_) {
      const auto* start = static_cast<const uint8_t*>(block.address);
      if (b >= start && b + size <= start + block.size) return true;
    }
    return false;
  }

 private:
  const std::vector<sim::PeiCore::PoolBlock>& blocks_;
};

std::string YesNo(uint8_t v) { return v ? "yes" : "no"; }

void DescribeConfiguration(const PoolView& pool, const DisplayDevice& d, DeviceInfo& info) {
  if (d.OutputConfig == nullptr) {
    info.configuration = "no configuration";
    return;
  }
  if (!pool.Holds(d.OutputConfig, d.OutputConfigSize)) {
    info.configuration = "configuration outside pool memory";
    return;
  }
  nlohmann::json& j = info.configurationJson;
  if (d.DeviceClass == DEVICE_CLASS_ANALOG && d.OutputConfigSize >= sizeof(AnalogConfig)) {
    const auto* c = static_cast<const AnalogConfig*>(d.OutputConfig);
    info.configuration = fmt::format("DDC pins {:#04x}, hot-plug detection {}, FDI RX polarity {}",
                                     c->DdcPinPair, YesNo(c->HotPlugDetection),
                                     c->FdiRxPolarityInverted ? "inverted" : "normal");
    j = {{"kind", "analog"},
         {"ddc_pin_pair", c->DdcPinPair},
         {"hot_plug_detection", c->HotPlugDetection},
         {"fdi_rx_polarity_inverted", c->FdiRxPolarityInverted}};
  } else if (d.DeviceClass == DEVICE_CLASS_EXTERNAL &&
             d.OutputConfigSize >= sizeof(ExternalConfig)) {
    const auto* c = static_cast<const ExternalConfig*>(d.OutputConfig);
    info.configuration = fmt::format(
        "DDC pins {:#04x}, DP spread {}/{} (dongle), hot-plug interrupt {}, {} redriver "
        "(on-board {} {:#04x}, on-dock {} {:#04x}), dual-mode HDMI {}",
        c->DdcPinPair, YesNo(c->DpSpreadAllowed), YesNo(c->DpSpreadAllowedDongle),
        YesNo(c->HotPlugInterruptEnable), c->DockRouting ? "on-dock" : "on-board",
        YesNo(c->OnBoardRedriverPresent), c->OnBoardRedriverSetting,
        YesNo(c->OnDockRedriverPresent), c->OnDockRedriverSetting, YesNo(c->DualModeHdmi));
    j = {{"kind", "external"},
         {"ddc_pin_pair", c->DdcPinPair},
         {"dp_spread_allowed", c->DpSpreadAllowed},
         {"dp_spread_allowed_dongle", c->DpSpreadAllowedDongle},
         {"hot_plug_interrupt_enable", c->HotPlugInterruptEnable},
         {"dock_routing", c->DockRouting},
         {"on_board_redriver_present", c->OnBoardRedriverPresent},
         {"on_board_redriver_setting", c->OnBoardRedriverSetting},
         {"on_dock_redriver_present", c->OnDockRedriverPresent},
         {"on_dock_redriver_setting", c->OnDockRedriverSetting},
         {"dual_mode_hdmi", c->DualModeHdmi}};
  } else if (d.DeviceClass == DEVICE_CLASS_INTERNAL_PANEL &&
             d.OutputConfigSize >= sizeof(PanelConfig)) {
    const auto* c = static_cast<const PanelConfig*>(d.OutputConfig);
    info.configuration = fmt::format(
        "{} bpp, {} lanes max, backlight type {} polarity {} at {} Hz, initial level {}, "
        "clock spread {}, panel EDID {}, wait for hot-plug {}, delays (100 us) power-up {} "
        "to backlight {} backlight-off to down {} power-down {}, power cycle {} x 100 ms",
        c->ColourDepth, c->MaxLaneCount, c->BacklightControlType,
        c->BacklightPolarity ? "inverted" : "normal", c->PwmFrequencyHz,
        c->InitialBacklightLevel, YesNo(c->ClockSpreadAllowed),
        c->PanelEdidAvailable ? "read" : "synthesised", YesNo(c->WaitHotPlugAtPowerUp),
        c->PowerUpDelay, c->PowerOnToBacklightDelay, c->BacklightOffToPowerDownDelay,
        c->PowerDownDelay, c->PowerCycleDelay);
    j = {{"kind", "panel"},
         {"colour_depth", c->ColourDepth},
         {"max_lane_count", c->MaxLaneCount},
         {"backlight_control_type", c->BacklightControlType},
         {"backlight_polarity", c->BacklightPolarity},
         {"pwm_frequency_hz", c->PwmFrequencyHz},
         {"initial_backlight_level", c->InitialBacklightLevel},
         {"clock_spread_allowed", c->ClockSpreadAllowed},
         {"panel_edid_available", c->PanelEdidAvailable},
         {"wait_hot_plug_at_power_up", c->WaitHotPlugAtPowerUp},
         {"power_up_delay", c->PowerUpDelay},
         {"power_on_to_backlight_delay", c->PowerOnToBacklightDelay},
         {"backlight_off_to_power_down_delay", c->BacklightOffToPowerDownDelay},
         {"power_down_delay", c->PowerDownDelay},
         {"power_cycle_delay", c->PowerCycleDelay}};
  } else {
    info.configuration = fmt::format("configuration of {} bytes", d.OutputConfigSize);
  }
}

DeviceInfo Describe(const PoolView& pool, const DisplayDevice& d) {
  DeviceInfo info;
  info.deviceClass = d.DeviceClass;
  info.outputType = d.OutputType;
  info.portIndex = d.PortIndex;
  info.connectorIndex = d.ExternalConnectorIndex;
  info.connected = d.Connected != 0;
  info.edidValid = d.EdidValid == 1;
  info.edidSize = d.EdidSize;
  DescribeConfiguration(pool, d, info);
  return info;
}

// The records on a list, in order; stops at a link that leaves the pool.
template <typename Record>
std::vector<const Record*> WalkList(const PoolView& pool, const ListEntry& head,
                                    size_t linkOffset, const char* what,
                                    std::vector<std::string>& problems) {
  std::vector<const Record*> out;
  if (head.Forward == nullptr) return out;  // never built
  const ListEntry* node = head.Forward;
  for (int n = 0; n < kMaxListNodes && node != &head; ++n) {
    const auto* record =
        reinterpret_cast<const Record*>(reinterpret_cast<const uint8_t*>(node) - linkOffset);
    if (!pool.Holds(record, sizeof(Record))) {
      problems.push_back(fmt::format("{} list: a link leads outside pool memory", what));
      break;
    }
    out.push_back(record);
    node = node->Forward;
  }
  return out;
}

std::string Utf16ToUtf8(const CHAR16* s, const PoolView& pool) {
  std::string out;
  for (size_t i = 0; i < 64 && pool.Holds(s + i, 2) && s[i] != 0; ++i) {
    const char16_t c = s[i];
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

std::vector<uint8_t> CopyDevicePath(const PoolView& pool, const uint8_t* path) {
  std::vector<uint8_t> out;
  size_t offset = 0;
  for (int n = 0; n < 32; ++n) {
    if (!pool.Holds(path + offset, 4)) break;
    const uint8_t* node = path + offset;
    const uint16_t length = uint16_t(node[2] | node[3] << 8);
    if (length < 4 || !pool.Holds(node, length)) break;
    out.insert(out.end(), node, node + length);
    offset += length;
    if (node[0] == 0x7F && node[1] == 0xFF) break;
  }
  return out;
}

}  // namespace

const DriverContext* FindDriverContext(sim::Machine& machine, size_t allocationsBefore) {
  const auto& blocks = machine.Pei().PoolBlocks();
  if (blocks.size() <= allocationsBefore) return nullptr;
  const auto& block = blocks[allocationsBefore];
  if (block.size != DRIVER_CONTEXT_ALLOCATION) return nullptr;
  return static_cast<const DriverContext*>(block.address);
}

std::string OutputTypeName(uint32_t t) {
  switch (t) {
    case OUTPUT_TYPE_CRT: return "CRT";
    case OUTPUT_TYPE_LVDS: return "LVDS";
    case OUTPUT_TYPE_EDP: return "eDP";
    case OUTPUT_TYPE_HDMI: return "HDMI";
    case OUTPUT_TYPE_DP: return "DP";
    case OUTPUT_TYPE_DVI: return "DVI";
    default: return fmt::format("type {}", t);
  }
}

std::string DeviceClassName(uint32_t c) {
  switch (c) {
    case DEVICE_CLASS_ANALOG: return "analog output";
    case DEVICE_CLASS_EXTERNAL: return "external connector";
    case DEVICE_CLASS_INTERNAL_PANEL: return "internal panel";
    default: return fmt::format("class {}", c);
  }
}

std::string PortName(uint32_t p) {
  if (p <= PORT_E) return fmt::format("DDI {}", char('A' + p));
  if (p == PORT_LVDS) return "LVDS";
  return fmt::format("port {}", p);
}

std::string DevicePathText(const std::vector<uint8_t>& path) {
  std::string out;
  size_t offset = 0;
  while (offset + 4 <= path.size()) {
    const uint8_t* n = path.data() + offset;
    const uint16_t length = uint16_t(n[2] | n[3] << 8);
    if (length < 4 || offset + length > path.size()) break;
    auto word = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, n + at, 4);
      return v;
    };
    if (n[0] == 0x7F && n[1] == 0xFF) break;
    if (!out.empty()) out += "/";
    if (n[0] == 0x02 && n[1] == 0x01 && length == 12) {
      const uint32_t hid = word(4);
      if ((hid & 0xFFFF) == 0x41D0) {
        out += fmt::format("Acpi(PNP{:04X},{:#x})", hid >> 16, word(8));
      } else {
        out += fmt::format("Acpi({:#010x},{:#x})", hid, word(8));
      }
    } else if (n[0] == 0x02 && n[1] == 0x03 && length >= 8) {
      out += "AcpiAdr(";
      for (size_t at = 4; at + 4 <= length; at += 4) {
        out += fmt::format("{}{:#010x}", at == 4 ? "" : ",", word(at));
      }
      out += ")";
    } else {
      out += fmt::format("Path({},{},{} bytes)", n[0], n[1], length);
    }
    offset += length;
  }
  return out;
}

DeviceReport ReadDeviceReport(sim::Machine& machine, const DriverContext& context) {
  DeviceReport report;
  const PoolView pool(machine);
  const size_t deviceLink = offsetof(DisplayDevice, Link);
  for (const DisplayDevice* d : WalkList<DisplayDevice>(pool, context.DisplayDeviceList,
                                                        deviceLink, "display device",
                                                        report.problems)) {
    report.devices.push_back(Describe(pool, *d));
  }
  const auto detected = WalkList<DisplayDevice>(pool, context.DetectedDeviceList, deviceLink,
                                                "detected device", report.problems);
  for (const DisplayDevice* d : detected) report.detected.push_back(Describe(pool, *d));

  for (const OutputCombination* c : WalkList<OutputCombination>(
           pool, context.OutputCombinationList, offsetof(OutputCombination, Link),
           "output combination", report.problems)) {
    CombinationInfo info;
    info.dual = c->Dual == 1;
    for (const DisplayDevice* member : {c->First, c->Second}) {
      if (member == nullptr) continue;
      int index = -1;
      for (size_t i = 0; i < detected.size(); ++i) {
        if (detected[i] == member) index = int(i);
      }
      info.devices.push_back(index);
    }
    if (c->DevicePath != nullptr) {
      info.devicePath = CopyDevicePath(pool, static_cast<const uint8_t*>(c->DevicePath));
      info.devicePathText = DevicePathText(info.devicePath);
    }
    for (int e = 0; e < 8 && c->NameTable != nullptr; ++e) {
      const ControllerNameEntry* entry = c->NameTable + e;
      if (!pool.Holds(entry, sizeof *entry) || entry->Language == nullptr) break;
      if (pool.Holds(entry->Language, 6) && std::memcmp(entry->Language, "en-US", 6) == 0 &&
          entry->Name != nullptr) {
        info.name = Utf16ToUtf8(entry->Name, pool);
      }
    }
    info.edidSize = c->EdidSize;
    info.modeCount = c->ModeCount;
    // The mode array, bounded by its count and by the pool.
    for (uint32_t m = 0; c->ModeArray != nullptr && m < c->ModeCount && m < 256; ++m) {
      const ModeArrayEntry* e = c->ModeArray + m;
      if (!pool.Holds(e, sizeof *e)) break;
      info.modes.push_back({e->Width, e->Height, e->BitsPerPixel});
    }
    if (const GraphicsOutputModeRecord* mode = c->GraphicsOutput.Mode;
        mode != nullptr && pool.Holds(mode, sizeof *mode)) {
      AppliedMode applied;
      applied.maxMode = mode->MaxMode;
      applied.mode = mode->Mode;
      applied.frameBufferBase = mode->FrameBufferBase;
      applied.frameBufferSize = mode->FrameBufferSize;
      if (mode->Info != nullptr && pool.Holds(mode->Info, sizeof *mode->Info)) {
        applied.width = mode->Info->HorizontalResolution;
        applied.height = mode->Info->VerticalResolution;
        applied.pixelFormat = mode->Info->PixelFormat;
        applied.pixelsPerScanLine = mode->Info->PixelsPerScanLine;
      }
      info.applied = applied;
    }
    report.combinations.push_back(std::move(info));
  }
  return report;
}

static std::string DeviceLine(const DeviceInfo& d) {
  return fmt::format("{}, {}, {}, connector {}{}{}; {}", DeviceClassName(d.deviceClass),
                     OutputTypeName(d.outputType), PortName(d.portIndex), d.connectorIndex,
                     d.connected ? ", connected" : "",
                     d.edidValid ? fmt::format(", EDID {} bytes", d.edidSize) : "",
                     d.configuration);
}

std::string FormatDeviceReport(const DeviceReport& r) {
  std::string out;
  out += fmt::format("display devices from the VBT: {}\n", r.devices.size());
  for (size_t i = 0; i < r.devices.size(); ++i) {
    out += fmt::format("  [{}] {}\n", i, DeviceLine(r.devices[i]));
  }
  out += fmt::format("detected devices: {}\n", r.detected.size());
  for (size_t i = 0; i < r.detected.size(); ++i) {
    out += fmt::format("  [{}] {}\n", i, DeviceLine(r.detected[i]));
  }
  out += fmt::format("output combinations: {}\n", r.combinations.size());
  for (size_t i = 0; i < r.combinations.size(); ++i) {
    const CombinationInfo& c = r.combinations[i];
    std::string members;
    for (int d : c.devices) members += fmt::format("{}{}", members.empty() ? "" : " + ", d);
    std::string hex;
    for (uint8_t b : c.devicePath) hex += fmt::format("{:02X} ", b);
    if (!hex.empty()) hex.pop_back();
    out += fmt::format("  [{}] \"{}\" ({}, detected {}), {} modes\n", i, EscapeText(c.name),
                       c.dual ? "two displays" : "one display", members, c.modeCount);
    out += fmt::format("      device path {}\n      {}\n", c.devicePathText, hex);
  }
  for (const std::string& p : r.problems) out += "  problem: " + p + "\n";
  return out;
}

static nlohmann::json DeviceJson(const DeviceInfo& d) {
  return {{"device_class", d.deviceClass},      {"output_type", d.outputType},
          {"output_type_name", OutputTypeName(d.outputType)},
          {"port_index", d.portIndex},          {"external_connector_index", d.connectorIndex},
          {"connected", d.connected},           {"edid_valid", d.edidValid},
          {"edid_size", d.edidSize},            {"configuration", d.configurationJson}};
}

static nlohmann::json ModesJson(const CombinationInfo& c) {
  nlohmann::json modes = nlohmann::json::array();
  for (const ModeInfo& m : c.modes) {
    modes.push_back({{"width", m.width}, {"height", m.height}, {"bits_per_pixel", m.bitsPerPixel}});
  }
  return modes;
}

static nlohmann::json AppliedJson(const CombinationInfo& c) {
  if (!c.applied) return nullptr;
  const AppliedMode& a = *c.applied;
  auto opt = [](const std::optional<uint32_t>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
  return {{"max_mode", a.maxMode},
          {"mode", a.mode},
          {"width", opt(a.width)},
          {"height", opt(a.height)},
          {"pixel_format", opt(a.pixelFormat)},
          {"pixels_per_scan_line", opt(a.pixelsPerScanLine)},
          {"frame_buffer_base", a.frameBufferBase},
          {"frame_buffer_size", a.frameBufferSize}};
}

nlohmann::json DeviceReportJson(const DeviceReport& r) {
  nlohmann::json j;
  j["display_devices"] = nlohmann::json::array();
  for (const DeviceInfo& d : r.devices) j["display_devices"].push_back(DeviceJson(d));
  j["detected_devices"] = nlohmann::json::array();
  for (const DeviceInfo& d : r.detected) j["detected_devices"].push_back(DeviceJson(d));
  j["output_combinations"] = nlohmann::json::array();
  for (const CombinationInfo& c : r.combinations) {
    std::string hex;
    for (uint8_t b : c.devicePath) hex += fmt::format("{:02X}", b);
    j["output_combinations"].push_back({{"dual", c.dual},
                                        {"devices", c.devices},
                                        {"name", c.name},
                                        {"device_path", c.devicePathText},
                                        {"device_path_hex", hex},
                                        {"edid_size", c.edidSize},
                                        {"mode_count", c.modeCount},
                                        {"modes", ModesJson(c)},
                                        {"applied_mode", AppliedJson(c)}});
  }
  j["problems"] = r.problems;
  return j;
}

}  // namespace tools
