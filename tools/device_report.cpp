/*
 * Turns the records that a run left in pool memory into a DeviceReport, and that report into text
 * or JSON. FindDriverContext gives the view the rest starts from; ReadDeviceReport walks the
 * context's linked lists through List, copies fields into plain structs and collects list problems
 * as strings. Pointers met on the way are looked up through ModuleMemory or Record::At, and a
 * failed lookup shortens or empties its part of the report instead of ending it.
 * FormatDeviceReport and DeviceReportJson work on the finished report and need no module memory.
 * ModeSetInstance walks the combination list too, but hands back an address.
 */
#include "tools/device_report.h"

#include <fmt/format.h>

#include <cstring>

#include "tools/printable.h"

namespace tools {

namespace {

using records::AnalogConfigRecord;
using records::ControllerNameEntryRecord;
using records::DisplayDeviceRecord;
using records::DriverContextRecord;
using records::ExternalConfigRecord;
using records::ModuleMemory;
using records::OutputCombinationRecord;
using records::GraphicsOutputInstanceRecord;
using records::GraphicsOutputModeInfoRecord;
using records::GraphicsOutputModeRecord;
using records::ModeArrayEntryRecord;
using records::PanelConfigRecord;
using records::Record;

// Codes of the display device record.
constexpr uint32_t kClassAnalog = 1;
// A class code picks both the record layout in DescribeConfiguration and the name in
// DeviceClassName. A new class needs a branch in each; until then it gets the numeric fallbacks.
constexpr uint32_t kClassExternal = 3;
constexpr uint32_t kClassInternalPanel = 4;

std::string YesNo(uint64_t v) { return v ? "yes" : "no"; }

// The configuration record a display device points at, when the size the
// device gives holds one of kind R and all of it lies in pool memory.
template <typename R>
std::optional<Record<R>> ConfigurationOf(const Record<DisplayDeviceRecord>& d) {
  // The record size depends on the layout behind d.Memory(), so it is asked for at run time. A
  // recorded size below it gives no value even if the bytes are readable, because the last fields
  // would then be read from whatever follows the configuration.
  if (d[DisplayDeviceRecord::OutputConfigSize] < Record<R>::Size(d.Memory())) return std::nullopt;
  return Record<R>::At(d.Memory(), d[DisplayDeviceRecord::OutputConfig]);
}

// Fills the text summary and, for a recognised record, the JSON object with the same fields. The
// early exits and the final fallback set the text alone, so configurationJson stays null there and
// DeviceJson passes that null on.
void DescribeConfiguration(const Record<DisplayDeviceRecord>& d, DeviceInfo& info) {
  const ModuleMemory& memory = d.Memory();
  const uint64_t address = d[DisplayDeviceRecord::OutputConfig];
  const uint64_t size = d[DisplayDeviceRecord::OutputConfigSize];
  // Tested before the pool lookup, so that a device without a configuration is told apart from one
  // whose pointer leads outside the pool.
  if (address == 0) {
    info.configuration = "no configuration";
    return;
  }
  if (memory.Bytes(address, size) == nullptr) {
    info.configuration = "configuration outside pool memory";
    return;
  }
  nlohmann::json& j = info.configurationJson;
  const uint64_t deviceClass = d[DisplayDeviceRecord::DeviceClass];
  // Each branch compares the class before it reads the record, and the conditional yields an empty
  // optional on a mismatch. A matching class whose recorded size is too small is empty as well and
  // falls through to the last branch.
  if (const auto c = deviceClass == kClassAnalog ? ConfigurationOf<AnalogConfigRecord>(d)
                                                 : std::nullopt) {
    using F = AnalogConfigRecord;
    const Record<F>& v = *c;
    // The width in {:#04x} counts the 0x prefix, so a pin pair of 5 is shown as 0x05.
    info.configuration = fmt::format("DDC pins {:#04x}, hot-plug detection {}, FDI RX polarity {}",
                                     v[F::DdcPinPair], YesNo(v[F::HotPlugDetection]),
                                     v[F::FdiRxPolarityInverted] ? "inverted" : "normal");
    // nlohmann::json makes an object of a list whose elements are all pairs headed by a string.
    // The values are the fields as read, without the yes/no or inverted/normal wording of the
    // text.
    j = {{"kind", "analog"},
         {"ddc_pin_pair", v[F::DdcPinPair]},
         {"hot_plug_detection", v[F::HotPlugDetection]},
         {"fdi_rx_polarity_inverted", v[F::FdiRxPolarityInverted]}};
  } else if (const auto c = deviceClass == kClassExternal
                                ? ConfigurationOf<ExternalConfigRecord>(d)
                                : std::nullopt) {
    using F = ExternalConfigRecord;
    const Record<F>& v = *c;
    // Both redrivers are printed whatever DockRouting holds; that field picks just the word in
    // front of "redriver".
    info.configuration = fmt::format(
        "DDC pins {:#04x}, DP spread {}/{} (dongle), hot-plug interrupt {}, {} redriver "
        "(on-board {} {:#04x}, on-dock {} {:#04x}), dual-mode HDMI {}",
        v[F::DdcPinPair], YesNo(v[F::DpSpreadAllowed]),
        YesNo(v[F::DpSpreadAllowedDongle]), YesNo(v[F::HotPlugInterruptEnable]),
        v[F::DockRouting] ? "on-dock" : "on-board", YesNo(v[F::OnBoardRedriverPresent]),
        v[F::OnBoardRedriverSetting], YesNo(v[F::OnDockRedriverPresent]),
        v[F::OnDockRedriverSetting], YesNo(v[F::DualModeHdmi]));
    j = {{"kind", "external"},
         {"ddc_pin_pair", v[F::DdcPinPair]},
         {"dp_spread_allowed", v[F::DpSpreadAllowed]},
         {"dp_spread_allowed_dongle", v[F::DpSpreadAllowedDongle]},
         {"hot_plug_interrupt_enable", v[F::HotPlugInterruptEnable]},
         {"dock_routing", v[F::DockRouting]},
         {"on_board_redriver_present", v[F::OnBoardRedriverPresent]},
         {"on_board_redriver_setting", v[F::OnBoardRedriverSetting]},
         {"on_dock_redriver_present", v[F::OnDockRedriverPresent]},
         {"on_dock_redriver_setting", v[F::OnDockRedriverSetting]},
         {"dual_mode_hdmi", v[F::DualModeHdmi]}};
  } else if (const auto c = deviceClass == kClassInternalPanel
                                ? ConfigurationOf<PanelConfigRecord>(d)
                                : std::nullopt) {
    using F = PanelConfigRecord;
    const Record<F>& v = *c;
    // The delays are printed unscaled, with the unit in the wording: a power-up value of 2000 in
    // steps of 100 us is 200 ms, while a power cycle value of 5 in steps of 100 ms is 500 ms.
    info.configuration = fmt::format(
        "{} bpp, {} lanes max, backlight type {} polarity {} at {} Hz, initial level {}, "
        "clock spread {}, panel EDID {}, wait for hot-plug {}, delays (100 us) power-up {} "
        "to backlight {} backlight-off to down {} power-down {}, power cycle {} x 100 ms",
        v[F::ColourDepth], v[F::MaxLaneCount], v[F::BacklightControlType],
        v[F::BacklightPolarity] ? "inverted" : "normal", v[F::PwmFrequencyHz],
        v[F::InitialBacklightLevel], YesNo(v[F::ClockSpreadAllowed]),
        v[F::PanelEdidAvailable] ? "read" : "synthesised", YesNo(v[F::WaitHotPlugAtPowerUp]),
        v[F::PowerUpDelay], v[F::PowerOnToBacklightDelay],
        v[F::BacklightOffToPowerDownDelay], v[F::PowerDownDelay], v[F::PowerCycleDelay]);
    j = {{"kind", "panel"},
         {"colour_depth", v[F::ColourDepth]},
         {"max_lane_count", v[F::MaxLaneCount]},
         {"backlight_control_type", v[F::BacklightControlType]},
         {"backlight_polarity", v[F::BacklightPolarity]},
         {"pwm_frequency_hz", v[F::PwmFrequencyHz]},
         {"initial_backlight_level", v[F::InitialBacklightLevel]},
         {"clock_spread_allowed", v[F::ClockSpreadAllowed]},
         {"panel_edid_available", v[F::PanelEdidAvailable]},
         {"wait_hot_plug_at_power_up", v[F::WaitHotPlugAtPowerUp]},
         {"power_up_delay", v[F::PowerUpDelay]},
         {"power_on_to_backlight_delay", v[F::PowerOnToBacklightDelay]},
         {"backlight_off_to_power_down_delay", v[F::BacklightOffToPowerDownDelay]},
         {"power_down_delay", v[F::PowerDownDelay]},
         {"power_cycle_delay", v[F::PowerCycleDelay]}};
  } else {
    // Reached for a class without a branch above, and for a known class whose recorded size cannot
    // hold its record. The size is printed because it tells these cases apart for a reader who
    // knows the layout.
    info.configuration = fmt::format("configuration of {} bytes", size);
  }
}

DeviceInfo Describe(const Record<DisplayDeviceRecord>& d) {
  using F = DisplayDeviceRecord;
  DeviceInfo info;
  info.deviceClass = uint32_t(d[F::DeviceClass]);
  info.outputType = uint32_t(d[F::OutputType]);
  info.portIndex = uint32_t(d[F::PortIndex]);
  info.connectorIndex = uint32_t(d[F::ExternalConnectorIndex]);
  info.connected = d[F::Connected] != 0;
  // This test wants exactly 1, whereas the one above accepts any nonzero value: a field of 2 would
  // count as connected but not as a valid EDID.
  info.edidValid = d[F::EdidValid] == 1;
  info.edidSize = uint32_t(d[F::EdidSize]);
  DescribeConfiguration(d, info);
  return info;
}

// Walks the list that starts at the context field `head`, going from record to record by the field
// `link`. A problem becomes one line that starts with `what`, and the records WalkList returned
// are handed on all the same, so the caller needs no error path.
template <typename R>
std::vector<Record<R>> List(const Record<DriverContextRecord>& context,
                            DriverContextRecord::Field head, typename R::Field link,
                            const char* what, std::vector<std::string>& problems) {
  std::optional<std::string> problem;
  auto records = records::WalkList<R>(context.Memory(), context.AddressOf(head), link, problem);
  if (problem) problems.push_back(fmt::format("{} list: {}", what, *problem));
  return records;
}

// Reads at most 64 units, two bytes apart, and stops at a zero unit or at the first unreadable
// one, so a missing terminator cannot make it run on. Units from 0x80 up become '?', which keeps
// the result ASCII and so valid UTF-8; a surrogate pair gives two question marks.
std::string Utf16ToUtf8(const ModuleMemory& memory, uint64_t s) {
  std::string out;
  for (uint64_t i = 0; i < 64; ++i) {
    const std::optional<uint64_t> c = memory.Unsigned(s + 2 * i, 2);
    if (!c || *c == 0) break;
    out += *c < 0x80 ? char(*c) : '?';
  }
  return out;
}

// Copies a UEFI device path node by node. A node starts with a type, a subtype and a 16-bit
// little-endian length that includes these four bytes, so 7F FF 04 00 is a complete end node. The
// header must be readable before its length is used, and the whole node before it is copied.
std::vector<uint8_t> CopyDevicePath(const ModuleMemory& memory, uint64_t path) {
  std::vector<uint8_t> out;
  uint64_t offset = 0;
  // The limit of 32 nodes ends the loop on data that has no end node. What was copied up to that
  // point, or up to a break below, is kept.
  for (int n = 0; n < 32; ++n) {
    const uint8_t* node = memory.Bytes(path + offset, 4);
    if (node == nullptr) break;
    const uint16_t length = uint16_t(node[2] | node[3] << 8);
    // A length under 4 would not even cover the header, and a length of 0 would leave the offset
    // where it is.
    if (length < 4 || memory.Bytes(path + offset, length) == nullptr) break;
    out.insert(out.end(), node, node + length);
    offset += length;
    // Tested after the copy, so that the end node is part of the result.
    if (node[0] == 0x7F && node[1] == 0xFF) break;
  }
  return out;
}

// The "en-US" name of a controller-name table; a null language ends it.
std::string EnglishName(const ModuleMemory& memory, uint64_t table) {
  using F = ControllerNameEntryRecord;
  std::string name;
  const uint32_t entrySize = Record<F>::Size(memory);
  // At most eight entries are looked at, which bounds the walk when no null language follows.
  for (uint64_t e = 0; e < 8 && table != 0; ++e) {
    const auto entry = Record<F>::At(memory, table + e * entrySize);
    if (!entry || (*entry)[F::Language] == 0) break;
    const uint8_t* language = memory.Bytes((*entry)[F::Language], 6);
    // Six bytes take in the terminating zero, so a longer tag that merely starts with en-US does
    // not match. The loop goes on after a hit, so a later matching entry that has a name replaces
    // an earlier one.
    if (language != nullptr && std::memcmp(language, "en-US", 6) == 0 && (*entry)[F::Name] != 0) {
      name = Utf16ToUtf8(memory, (*entry)[F::Name]);
    }
  }
  return name;
}

}  // namespace

// Used as an index, the number of earlier allocations picks the first block added after them: with
// 3 before the call, the context is blocks[3]. This relies on Blocks() keeping the order of
// allocation. The size must match exactly, or no view is returned.
std::optional<DriverContextView> FindDriverContext(const ModuleMemory& memory,
                                                   size_t allocationsBefore) {
  const auto& blocks = memory.Blocks();
  if (blocks.size() <= allocationsBefore) return std::nullopt;
  const ModuleMemory::Block& block = blocks[allocationsBefore];
  if (block.size != memory.ContextAllocation()) return std::nullopt;
  return DriverContextView::At(memory, block.address);
}

std::string OutputTypeName(uint32_t t) {
  switch (t) {
    case 1: return "CRT";
    case 2: return "LVDS";
    case 3: return "eDP";
    case 4: return "HDMI";
    case 5: return "DP";
    case 6: return "DVI";
    // An unlisted code keeps its number, so 7 gives "type 7" and stays recognisable in the report.
    default: return fmt::format("type {}", t);
  }
}

std::string DeviceClassName(uint32_t c) {
  switch (c) {
    case kClassAnalog: return "analog output";
    case kClassExternal: return "external connector";
    case kClassInternalPanel: return "internal panel";
    default: return fmt::format("class {}", c);
  }
}

// Port indexes 0 to 4 are the DDI ports A to E, 5 the LVDS port.
std::string PortName(uint32_t p) {
  if (p <= 4) return fmt::format("DDI {}", char('A' + p));
  if (p == 5) return "LVDS";
  return fmt::format("port {}", p);
}

// Works on the copied bytes, so it can be used without module memory. Nodes are joined with "/".
// The walk ends at an end node, at a node whose length is under 4 or reaches past the vector, or
// when fewer than 4 bytes remain; the text built so far is returned, and the end node adds nothing
// to it.
std::string DevicePathText(const std::vector<uint8_t>& path) {
  std::string out;
  size_t offset = 0;
  while (offset + 4 <= path.size()) {
    const uint8_t* n = path.data() + offset;
    const uint16_t length = uint16_t(n[2] | n[3] << 8);
    if (length < 4 || offset + length > path.size()) break;
    // Reads 32 bits at a byte offset within the node; memcpy is used because the offset need not
    // be aligned. The caller must keep at + 4 within the node's length, which the branches below
    // make sure of by testing `length` first.
    auto word = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, n + at, 4);
      return v;
    };
    if (n[0] == 0x7F && n[1] == 0xFF) break;
    if (!out.empty()) out += "/";
    // An ACPI node of 12 bytes has the hardware id at offset 4 and the unique id at offset 8.
    if (n[0] == 0x02 && n[1] == 0x01 && length == 12) {
      const uint32_t hid = word(4);
      // A low half of 0x41D0 is the packed form of the letters PNP, and the high half is the
      // product number: 0x0A0341D0 with unique id 0 becomes Acpi(PNP0A03,0x0).
      if ((hid & 0xFFFF) == 0x41D0) {
        out += fmt::format("Acpi(PNP{:04X},{:#x})", hid >> 16, word(8));
      } else {
        out += fmt::format("Acpi({:#010x},{:#x})", hid, word(8));
      }
    } else if (n[0] == 0x02 && n[1] == 0x03 && length >= 8) {
      out += "AcpiAdr(";
      // The node's length gives the number of addresses: 12 bytes hold two, at offsets 4 and 8. A
      // tail of fewer than four bytes is left out.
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

// The mode array (bounded by its count and by the pool blocks) and the
// graphics output's Mode record with its Info, when they lie in pool memory.
static void ReadModes(const ModuleMemory& memory, const Record<OutputCombinationRecord>& c,
                      CombinationInfo& info) {
  using A = ModeArrayEntryRecord;
  const uint64_t array = c[OutputCombinationRecord::ModeArray];
  // info.modeCount must be set before the call, as it bounds this loop. The cap of 256 limits the
  // work for a very large count, and the first unreadable entry ends the loop, so `modes` can be
  // shorter than modeCount says.
  for (uint32_t m = 0; array != 0 && m < info.modeCount && m < 256; ++m) {
    const auto e = Record<A>::At(memory, array + uint64_t(m) * Record<A>::Size(memory));
    if (!e) break;
    info.modes.push_back({uint32_t((*e)[A::Width]), uint32_t((*e)[A::Height]),
                          uint32_t((*e)[A::BitsPerPixel])});
  }
  using M = GraphicsOutputModeRecord;
  using I = GraphicsOutputModeInfoRecord;
  // The instance is embedded in the combination record, so this view needs no pointer check. Its
  // Mode field is a pointer and gets one.
  const auto output = c.Nested<GraphicsOutputInstanceRecord>(OutputCombinationRecord::GraphicsOutput);
  const uint64_t modeAddress = output[GraphicsOutputInstanceRecord::Mode];
  const auto mode = modeAddress != 0 ? Record<M>::At(memory, modeAddress) : std::nullopt;
  // Without a readable Mode record `applied` stays empty. An unreadable Info record further down
  // costs no more than the four optional fields.
  if (!mode) return;
  AppliedMode applied;
  applied.maxMode = uint32_t((*mode)[M::MaxMode]);
  applied.mode = uint32_t((*mode)[M::Mode]);
  applied.frameBufferBase = (*mode)[M::FrameBufferBase];
  applied.frameBufferSize = (*mode)[M::FrameBufferSize];
  if (const auto i = (*mode)[M::Info] != 0 ? Record<I>::At(memory, (*mode)[M::Info]) : std::nullopt) {
    applied.width = uint32_t((*i)[I::HorizontalResolution]);
    applied.height = uint32_t((*i)[I::VerticalResolution]);
    applied.pixelFormat = uint32_t((*i)[I::PixelFormat]);
    applied.pixelsPerScanLine = uint32_t((*i)[I::PixelsPerScanLine]);
  }
  info.applied = applied;
}

std::optional<uint64_t> ModeSetInstance(const DriverContextView& context) {
  using G = OutputCombinationRecord;
  using I = records::GraphicsOutputInstanceRecord;
  using M = records::GraphicsOutputModeRecord;
  // Filled by List and then dropped; ReadDeviceReport walks the same list and keeps its problems.
  std::vector<std::string> problems;
  const ModuleMemory& memory = context.Memory();
  for (const auto& c : List<G>(context, DriverContextRecord::OutputCombinationList, G::Link,
                               "output combination", problems)) {
    const auto instance = c.Nested<I>(G::GraphicsOutput);
    const auto mode = Record<M>::At(memory, instance[I::Mode]);
    // A combination that fails a test is passed over, and the search goes on with the next. The
    // Info record below is looked up just to see that it can be read; its fields are not used.
    if (!mode || instance[I::Blt] == 0) continue;
    if (!Record<records::GraphicsOutputModeInfoRecord>::At(memory, (*mode)[M::Info])) continue;
    return instance.Address();
  }
  return std::nullopt;
}

DeviceReport ReadDeviceReport(const DriverContextView& context) {
  using C = DriverContextRecord;
  DeviceReport report;
  const ModuleMemory& memory = context.Memory();
  for (const auto& d : List<DisplayDeviceRecord>(context, C::DisplayDeviceList,
                                                 DisplayDeviceRecord::Link, "display device",
                                                 report.problems)) {
    report.devices.push_back(Describe(d));
  }
  // The records are kept, not just their descriptions, because combinations refer to detected
  // devices by address. report.detected is filled from them in the same order, so an index into
  // one fits the other.
  const auto detected = List<DisplayDeviceRecord>(context, C::DetectedDeviceList,
                                                  DisplayDeviceRecord::Link, "detected device",
                                                  report.problems);
  for (const auto& d : detected) report.detected.push_back(Describe(d));

  using G = OutputCombinationRecord;
  for (const auto& c : List<G>(context, C::OutputCombinationList, G::Link, "output combination",
                               report.problems)) {
    CombinationInfo info;
    info.dual = c[G::Dual] == 1;
    // Both fields hold record addresses, with zero for an empty slot. If First is the address of
    // detected[1] and Second is zero, `devices` becomes {1}. An address that matches no detected
    // record is kept as -1, so it still shows in the report.
    for (const uint64_t member : {c[G::First], c[G::Second]}) {
      if (member == 0) continue;
      int index = -1;
      for (size_t i = 0; i < detected.size(); ++i) {
        if (detected[i].Address() == member) index = int(i);
      }
      info.devices.push_back(index);
    }
    // The text is made from the copy, so it describes the same bytes that the reports print as
    // hex.
    if (c[G::DevicePath] != 0) {
      info.devicePath = CopyDevicePath(memory, c[G::DevicePath]);
      info.devicePathText = DevicePathText(info.devicePath);
    }
    info.name = EnglishName(memory, c[G::NameTable]);
    info.edidSize = uint32_t(c[G::EdidSize]);
    info.modeCount = uint32_t(c[G::ModeCount]);
    ReadModes(memory, c, info);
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

// The numbers in brackets are positions in the vectors. A combination names its members by
// positions in the detected list, so that list must be printed in its stored order for the numbers
// to agree.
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
    // The loop leaves a space after the last byte. The test matters because pop_back on an empty
    // string is undefined.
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
  // An empty optional becomes JSON null, which keeps an unread Info record apart from a width of
  // zero.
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
  // The empty array is stored first, so that a report without devices has [] under this key; with
  // the loop alone the key would be missing.
  j["display_devices"] = nlohmann::json::array();
  for (const DeviceInfo& d : r.devices) j["display_devices"].push_back(DeviceJson(d));
  j["detected_devices"] = nlohmann::json::array();
  for (const DeviceInfo& d : r.detected) j["detected_devices"].push_back(DeviceJson(d));
  j["output_combinations"] = nlohmann::json::array();
  for (const CombinationInfo& c : r.combinations) {
    std::string hex;
    // The bytes follow each other without the spaces of the text report: 02 01 becomes 0201.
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
