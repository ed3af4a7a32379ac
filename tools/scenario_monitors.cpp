/*
 * Reads the DisplayPort and HDMI monitor sections into lists of plugs and later connects those to
 * the simulated machine. Parsing checks each entry by itself and against earlier entries of the
 * same section. Clashes with what other sections put on the machine can only show when the queued
 * steps run, so the attach functions do their own checks and turn the simulator's
 * std::invalid_argument into ScenarioError. EDID files are handled in the parsing phase, relative
 * to the scenario's directory.
 */
#include "tools/scenario_monitors.h"

#include <fmt/format.h>

#include <stdexcept>

#include "tools/scenario.h"
#include "tools/scenario_panel.h"
#include "tools/scenario_plugs.h"
#include "tools/toml_fields.h"

namespace tools {

namespace {

// "B" to "D" as the port index 1 to 3.
uint32_t ExternalPort(const toml::table& t, const std::string& path) {
  const std::string field = FieldPath(path, "port");
  const toml::node* node = t.get("port");
  if (node == nullptr) throw ScenarioError(field, "missing (the external connector, B to D)");
  const auto* s = node->as_string();
  // The length is tested before the first character is read, so an empty string is refused without
  // being indexed. Lower case is refused too.
  if (s == nullptr || s->get().size() != 1 || s->get()[0] < 'B' || s->get()[0] > 'D') {
    throw ScenarioError(field, "expected an external connector, \"B\" to \"D\"");
  }
  // Counted from A, so "C" gives 2; index 0 cannot come out of here.
  return uint32_t(s->get()[0] - 'A');
}

// The caller owns the list and starts a new one for each section, so a DisplayPort and an HDMI
// entry on the same port both pass this check.
void CheckPortOnce(std::vector<uint32_t>& taken, uint32_t port, const std::string& path) {
  for (uint32_t p : taken) {
    if (p == port) {
      throw ScenarioError(FieldPath(path, "port"), fmt::format("port {} already has a monitor", char('A' + port)));
    }
  }
  taken.push_back(port);
}

// A missing kind means a plain monitor; the names must match exactly.
sim::DpMonitorKind DpKind(const toml::table& t, const std::string& path) {
  const std::string kind = OptionalString(t, "kind", path).value_or("monitor");
  if (kind == "monitor") return sim::DpMonitorKind::Monitor;
  if (kind == "dp_to_vga") return sim::DpMonitorKind::DpToVga;
  if (kind == "dp_to_dvi") return sim::DpMonitorKind::DpToDvi;
  if (kind == "dp_to_hdmi") return sim::DpMonitorKind::DpToHdmi;
  throw ScenarioError(FieldPath(path, "kind"),
                      fmt::format("\"{}\": expected monitor, dp_to_vga, dp_to_dvi or dp_to_hdmi", kind));
}

// Returns the DPCD link rate code, which counts in units of 27000 kHz: 162000 / 27000 = 6, 270000
// / 27000 = 10 (0x0A) and 540000 / 27000 = 20 (0x14). Without the key the rate is 270000.
uint8_t MaxLinkRate(const toml::table& t, const std::string& path) {
  const uint64_t khz = Unsigned(t, "max_link_rate", path, 0xFFFFFFFFu, 270000);
  switch (khz) {
    case 162000: return 0x06;
    case 270000: return 0x0A;
    case 540000: return 0x14;
    default:
      throw ScenarioError(FieldPath(path, "max_link_rate"),
                          fmt::format("{} kHz: expected 162000, 270000 or 540000", khz));
  }
}

sim::DualModeAdaptorType Adaptor(const toml::table& t, const std::string& path) {
  const std::string adaptor = OptionalString(t, "dual_mode_adaptor", path).value_or("none");
  if (adaptor == "none") return sim::DualModeAdaptorType::None;
  if (adaptor == "type1") return sim::DualModeAdaptorType::Type1;
  if (adaptor == "type2") return sim::DualModeAdaptorType::Type2;
  if (adaptor == "type2_dvi") return sim::DualModeAdaptorType::Type2Dvi;
  throw ScenarioError(FieldPath(path, "dual_mode_adaptor"),
                      fmt::format("\"{}\": expected none, type1, type2 or type2_dvi", adaptor));
}

}  // namespace

std::vector<DpMonitorPlug> ParseDpMonitors(const toml::node& section, const std::filesystem::path& directory) {
  std::vector<DpMonitorPlug> plugs;
  std::vector<uint32_t> taken;
  // The path belongs to the single entry and prefixes its field names, so an error points at the
  // entry that caused it.
  for (const auto& [t, path] : SectionTables(section, "dp_monitor")) {
    RejectUnknownKeys(*t, path, {"port", "kind", "edid", "revision", "max_link_rate", "lanes", "enhanced_framing",
                                 "downspread", "hot_plug", "dpcd", "training", "fault"});
    DpMonitorPlug plug;
    plug.port = ExternalPort(*t, path);
    CheckPortOnce(taken, plug.port, path);
    sim::DpMonitorConfig& c = plug.config;
    c.kind = DpKind(*t, path);
    c.edid = ParseEdidFile(*t, path, directory);
    // The upper bound of 0x14 makes the narrowing cast lossless; the lower bound needs the
    // separate test on the next line. The default is 0x12.
    c.revision = uint8_t(Unsigned(*t, "revision", path, 0x14, 0x12));
    if (c.revision < 0x10) throw ScenarioError(FieldPath(path, "revision"), "expected 0x10 to 0x14");
    c.maxLinkRate = MaxLinkRate(*t, path);
    c.maxLanes = uint8_t(Unsigned(*t, "lanes", path, 4, 4));
    // The bound of 4 still lets 0 and 3 through, and neither is a DisplayPort lane count.
    if (c.maxLanes != 1 && c.maxLanes != 2 && c.maxLanes != 4) {
      throw ScenarioError(FieldPath(path, "lanes"), "expected 1, 2 or 4");
    }
    c.enhancedFraming = Boolean(*t, "enhanced_framing", path, true);
    c.downspread = Boolean(*t, "downspread", path, true);
    c.hotPlug = Boolean(*t, "hot_plug", path, true);
    plug.dpcd = ParseDpcdTable(*t, path);
    plug.faults = ParseAuxFaults(*t, path);
    // Without the table the profile stays unset, and AttachDpMonitors then leaves the sink's
    // training as it is.
    if (const toml::table* training = OptionalTable(*t, "training", path)) {
      plug.training = ParseTrainingProfile(*training, FieldPath(path, "training"));
    }
    plugs.push_back(std::move(plug));
  }
  return plugs;
}

std::vector<HdmiMonitorPlug> ParseHdmiMonitors(const toml::node& section, const std::filesystem::path& directory) {
  std::vector<HdmiMonitorPlug> plugs;
  std::vector<uint32_t> taken;
  for (const auto& [t, path] : SectionTables(section, "hdmi_monitor")) {
    RejectUnknownKeys(*t, path, {"port", "pin_pair", "edid", "kind", "dual_mode_adaptor", "hot_plug"});
    HdmiMonitorPlug plug;
    plug.port = ExternalPort(*t, path);
    CheckPortOnce(taken, plug.port, path);
    sim::HdmiMonitorConfig& c = plug.config;
    const std::optional<uint64_t> pins = OptionalUnsigned(*t, "pin_pair", path, 7);
    // A missing key and an explicit 0 share one error, so the dereference below is always of a
    // present value from 1 to 7.
    if (!pins || *pins == 0) {
      throw ScenarioError(FieldPath(path, "pin_pair"), "missing (the connector's DDC pins, 1 to 7)");
    }
    c.pinPair = uint32_t(*pins);
    // The list holds only completed earlier entries, so an entry is never compared with itself. If
    // ports B and C both give pin pair 5, the second is refused and the message names port B.
    for (const HdmiMonitorPlug& other : plugs) {
      if (other.config.pinPair == c.pinPair) {
        throw ScenarioError(FieldPath(path, "pin_pair"),
                            fmt::format("pin pair {} is port {}'s already", c.pinPair, char('A' + other.port)));
      }
    }
    const std::optional<std::vector<uint8_t>> edid = ParseEdidFile(*t, path, directory);
    // Required here, unlike for a DisplayPort monitor, whose EDID may be left out.
    if (!edid) throw ScenarioError(FieldPath(path, "edid"), "missing (the monitor's EDID, a file)");
    c.edid = *edid;
    const std::string kind = OptionalString(*t, "kind", path).value_or("");
    if (kind.empty()) {
      // Needs c.edid to be filled already, so the EDID has to be read before the kind is settled.
      // An empty kind string is treated like a missing one; an explicit kind overrides what the
      // EDID says.
      c.kind = sim::TmdsKindFromEdid(c.edid);
    } else if (kind == "hdmi" || kind == "dvi") {
      c.kind = kind == "hdmi" ? sim::TmdsMonitorKind::Hdmi : sim::TmdsMonitorKind::Dvi;
    } else {
      throw ScenarioError(FieldPath(path, "kind"), fmt::format("\"{}\": expected hdmi or dvi", kind));
    }
    c.adaptor = Adaptor(*t, path);
    c.hotPlug = Boolean(*t, "hot_plug", path, true);
    plugs.push_back(std::move(plug));
  }
  return plugs;
}

void AttachDpMonitors(const std::vector<DpMonitorPlug>& plugs, sim::Machine& machine) {
  for (const DpMonitorPlug& plug : plugs) {
    sim::DpMonitor* monitor = nullptr;
    try {
      // Plugging comes first because it yields the monitor whose sink takes the DPCD values,
      // faults and training profile below.
      monitor = &machine.Display().Monitors().PlugDp(plug.port, plug.config);
    } catch (const std::invalid_argument& e) {
      // A plug does not remember which entry it came from, so the error names the section and
      // field without an index.
      throw ScenarioError("dp_monitor.port", e.what());
    }
    sim::DpSink& sink = monitor->Sink();
    for (const auto& [address, value] : plug.dpcd) sink.SetDpcd(address, value);
    for (const sim::AuxFault& f : plug.faults) sink.AddFault(f);
    if (plug.training) sink.Training().SetProfile(*plug.training);
  }
}

void AttachHdmiMonitors(const std::vector<HdmiMonitorPlug>& plugs, sim::Machine& machine) {
  for (const HdmiMonitorPlug& plug : plugs) {
    // Looks at the bus as earlier set-up steps left it, which makes the order of the steps matter:
    // devices put on the pair by a later step are not seen here. The pin pair itself was
    // range-checked by ParseHdmiMonitors.
    if (!machine.Display().Gmbus().Bus(plug.config.pinPair).Empty()) {
      throw ScenarioError("hdmi_monitor.pin_pair",
                          fmt::format("pin pair {} already has devices (a [[ddc]])", plug.config.pinPair));
    }
    try {
      machine.Display().Monitors().PlugHdmi(plug.port, plug.config);
    } catch (const std::invalid_argument& e) {
      throw ScenarioError("hdmi_monitor.port", e.what());
    }
  }
}

void ParseDpMonitorSection(const toml::node& section, Scenario& scenario) {
  auto plugs = ParseDpMonitors(section, scenario.directory);
  // The step keeps its own copy of the plugs, EDIDs included, so it does not depend on the TOML
  // nodes or the files any more.
  scenario.machineSetup.push_back([plugs](sim::Machine& m) { AttachDpMonitors(plugs, m); });
}

void ParseHdmiMonitorSection(const toml::node& section, Scenario& scenario) {
  auto plugs = ParseHdmiMonitors(section, scenario.directory);
  scenario.machineSetup.push_back([plugs](sim::Machine& m) { AttachHdmiMonitors(plugs, m); });
}

}  // namespace tools
