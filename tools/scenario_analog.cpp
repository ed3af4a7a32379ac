/*
 * Turns the analog monitor, FDI and PCH transcoder tables into plain structs, then applies those
 * structs to the simulated display engine. The work has two phases: a section function parses and
 * validates at once, then queues a step that holds its own copy of the struct, and the machine is
 * touched only when that step runs. The checks made here therefore fail while the scenario is
 * being read. A time that was not given stays empty, and the apply function then skips its setter.
 */
#include "tools/scenario_analog.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/scenario.h"
#include "tools/scenario_plugs.h"
#include "tools/toml_fields.h"

namespace tools {

namespace {

// The cap also keeps the later conversion to nanoseconds small: 1000000 us becomes 1000000000 ns.
constexpr uint64_t kMaxDetectUs = 1000000;  // a second
constexpr uint64_t kMaxLockUs = 1000000;
// A count, so valid entries are 0 to 8; the error text in ParseFdiBehaviour spells out the 8 and
// must change with it.
constexpr uint32_t kFdiEntries = 9;

// The returned reference points into the caller's node, so it must not outlive the parsed
// document.
const toml::table& Table(const toml::node& node, const std::string& path) {
  const toml::table* t = node.as_table();
  if (t == nullptr)
    throw ScenarioError(path, fmt::format("expected a table, found {}", TypeName(node)));
  return *t;
}

}  // namespace

AnalogMonitorPlug ParseAnalogMonitor(const toml::node& section,
                                     const std::filesystem::path& directory) {
  const std::string path = "analog_monitor";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"load", "edid", "pin_pair", "detect_us", "detect_never"});
  AnalogMonitorPlug plug;
  plug.load = Boolean(t, "load", path, true);
  plug.edid = ParseEdidFile(t, path, directory);
  const std::optional<uint64_t> pin = OptionalUnsigned(t, "pin_pair", path, 7);
  // OptionalUnsigned is only given the upper bound, so zero needs its own test. It must not get
  // through, because pinPair 0 in the struct stands for no pins given.
  if (pin && *pin == 0)
    throw ScenarioError(FieldPath(path, "pin_pair"), "0 selects no pins: expected 1 to 7");
  // From here edid and pin_pair are accepted only together: either one alone is an error, and with
  // neither the monitor simply has no EDID.
  if (plug.edid && !pin) {
    throw ScenarioError(
        FieldPath(path, "pin_pair"),
        "missing (the GMBUS pin pair of the CRT's DDC pins, 1 to 7, where the EDID answers)");
  }
  if (pin && !plug.edid)
    throw ScenarioError(FieldPath(path, "pin_pair"), "puts nothing on the pins: give edid too");
  plug.pinPair = uint32_t(pin.value_or(0));
  plug.detectUs = OptionalUnsigned(t, "detect_us", path, kMaxDetectUs);
  plug.detectNever = Boolean(t, "detect_never", path, false);
  // Only detect_never = true conflicts with a time; an explicit false beside detect_us is
  // accepted.
  if (plug.detectNever && plug.detectUs) {
    throw ScenarioError(FieldPath(path, "detect_us"),
                        "a detection that never finishes takes no time: give one of the two");
  }
  return plug;
}

FdiBehaviour ParseFdiBehaviour(const toml::node& section) {
  const std::string path = "fdi";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"lock_entries", "never_locks", "lock_us", "lanes_inverted"});
  FdiBehaviour b;
  // Without the key lockEntries stays empty and ApplyFdiBehaviour leaves the link's own entries
  // alone. That differs from a list with no elements, which is refused below.
  if (const toml::array* entries = OptionalArray(t, "lock_entries", path)) {
    std::vector<uint32_t> list;
    for (size_t i = 0; i < entries->size(); ++i) {
      const std::string at = fmt::format("{}.lock_entries[{}]", path, i);
      const auto* v = (*entries)[i].as_integer();
      // The range is tested on the signed 64-bit value before any cast, so 4294967296 is refused
      // instead of wrapping to entry 0.
      if (v == nullptr || v->get() < 0 || v->get() >= kFdiEntries) {
        throw ScenarioError(at, "expected a translation entry of the FDI table, 0 to 8");
      }
      // With [0, 3, 0] the error names fdi.lock_entries[2], the repeat and not the first use.
      if (std::find(list.begin(), list.end(), uint32_t(v->get())) != list.end()) {
        throw ScenarioError(at, fmt::format("entry {} is already listed", v->get()));
      }
      list.push_back(uint32_t(v->get()));
    }
    if (list.empty()) {
      throw ScenarioError(FieldPath(path, "lock_entries"),
                          "empty: for a link that never locks, say never_locks = true");
    }
    b.lockEntries = std::move(list);
  }
  b.neverLocks = Boolean(t, "never_locks", path, false);
  b.lockUs = OptionalUnsigned(t, "lock_us", path, kMaxLockUs);
  b.lanesInverted = Boolean(t, "lanes_inverted", path, false);
  return b;
}

PchTranscoderBehaviour ParsePchTranscoderBehaviour(const toml::node& section) {
  const std::string path = "pch_transcoder";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"never_stops"});
  PchTranscoderBehaviour b;
  b.neverStops = Boolean(t, "never_stops", path, false);
  return b;
}

void AttachAnalogMonitor(const AnalogMonitorPlug& plug, sim::Machine& machine) {
  sim::DisplayEngine& display = machine.Display();
  // Scenario times are in microseconds and the simulator takes nanoseconds: detect_us = 1000 is
  // passed as 1000000.
  if (plug.detectUs) display.Dac().SetDetectTimeNs(*plug.detectUs * 1000);
  display.Dac().SetDetectNever(plug.detectNever);
  display.AnalogMonitor().SetLoad(plug.load);
  // Called without an EDID too; the pin pair is then 0.
  display.AnalogMonitor().Plug(plug.edid, plug.pinPair);
}

void ApplyFdiBehaviour(const FdiBehaviour& behaviour, sim::Machine& machine) {
  sim::FdiLink& fdi = machine.Display().Fdi();
  if (behaviour.lockEntries) fdi.SetLockEntries(*behaviour.lockEntries);
  fdi.SetNeverLocks(behaviour.neverLocks);
  if (behaviour.lockUs) fdi.SetLockTimeNs(*behaviour.lockUs * 1000);
  fdi.SetLanesInverted(behaviour.lanesInverted);
}

void ApplyPchTranscoderBehaviour(const PchTranscoderBehaviour& behaviour, sim::Machine& machine) {
  machine.Display().PchTranscoder().SetNeverStops(behaviour.neverStops);
}

void ParseAnalogMonitorSection(const toml::node& section, Scenario& scenario) {
  const AnalogMonitorPlug plug = ParseAnalogMonitor(section, scenario.directory);
  // The step runs after this function has returned, so it captures the plug by value; a reference
  // would dangle.
  scenario.machineSetup.push_back([plug](sim::Machine& m) { AttachAnalogMonitor(plug, m); });
}

void ParseFdiSection(const toml::node& section, Scenario& scenario) {
  const FdiBehaviour behaviour = ParseFdiBehaviour(section);
  scenario.machineSetup.push_back(
      [behaviour](sim::Machine& m) { ApplyFdiBehaviour(behaviour, m); });
}

void ParsePchTranscoderSection(const toml::node& section, Scenario& scenario) {
  const PchTranscoderBehaviour behaviour = ParsePchTranscoderBehaviour(section);
  scenario.machineSetup.push_back(
      [behaviour](sim::Machine& m) { ApplyPchTranscoderBehaviour(behaviour, m); });
}

}  // namespace tools
