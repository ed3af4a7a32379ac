/*
 * Turns the scenario's panel, port, panel-power and sideband tables into set-up steps for the
 * simulated machine. Each section parser checks its keys and values at once, so a bad field throws
 * ScenarioError while the scenario is being read, and then queues a lambda on
 * scenario.machineSetup that applies the values once a Machine exists. The lambdas hold copies,
 * because the parser's locals are gone by the time they run. ParseTrainingProfile is the
 * exception: it queues nothing and returns a profile, which the eDP panel here and the DP sink
 * parser both use.
 */
#include "tools/scenario_panel.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "sim/machine.h"
#include "tools/scenario.h"
#include "tools/scenario_plugs.h"
#include "tools/toml_fields.h"

namespace tools {

namespace {

// The returned reference points into the parsed TOML tree, so it must not outlive the node passed
// in.
const toml::table& Table(const toml::node& node, const std::string& path) {
  const toml::table* t = node.as_table();
  if (t == nullptr) throw ScenarioError(path, fmt::format("expected a table, found {}", TypeName(node)));
  return *t;
}

// Up to four per-lane levels, 0 to 3.
std::optional<std::vector<uint8_t>> LaneLevels(const toml::table& t, const std::string& key,
                                               const std::string& path) {
  const toml::array* array = OptionalArray(t, key, path);
  if (array == nullptr) return std::nullopt;
  const std::string at = FieldPath(path, key);
  // Fewer than four values are accepted here; ParseRate fills the remaining lanes with 0.
  if (array->size() > 4) throw ScenarioError(at, fmt::format("{} values for 4 lanes", array->size()));
  std::vector<uint8_t> levels;
  for (size_t i = 0; i < array->size(); ++i) {
    // TOML integers are signed 64-bit, so the range is checked before the cast to uint8_t;
    // otherwise 256 would pass as level 0.
    const auto* v = (*array)[i].as_integer();
    if (v == nullptr || v->get() < 0 || v->get() > 3) {
      throw ScenarioError(fmt::format("{}[{}]", at, i), "expected a level, 0 to 3");
    }
    levels.push_back(uint8_t(v->get()));
  }
  return levels;
}

// The fields of one rate (or of every rate) over `base`.
sim::RateTraining ParseRate(const toml::table& t, const std::string& path,
                            const sim::RateTraining& base) {
  // Starting from a copy of the base means that a key left out keeps the base's value.
  sim::RateTraining rate = base;
  if (auto swing = LaneLevels(t, "swing", path)) {
    // A list that is given replaces the base's needs for all four lanes instead of merging with
    // them: swing = [2] yields 2, 0, 0, 0 even if the base had 1 on every lane, and an empty list
    // yields four zeros.
    for (size_t n = 0; n < 4; ++n) rate.needs[n].swing = n < swing->size() ? (*swing)[n] : 0;
  }
  if (auto pre = LaneLevels(t, "pre_emphasis", path)) {
    for (size_t n = 0; n < 4; ++n) rate.needs[n].preEmphasis = n < pre->size() ? (*pre)[n] : 0;
  }
  if (auto fail = OptionalString(t, "fail", path)) {
    if (*fail == "none") {
      rate.failure = sim::TrainingFailure::None;
    } else if (*fail == "clock_recovery") {
      rate.failure = sim::TrainingFailure::ClockRecovery;
    } else if (*fail == "equalisation") {
      rate.failure = sim::TrainingFailure::Equalisation;
    } else {
      throw ScenarioError(FieldPath(path, "fail"),
                          fmt::format("\"{}\": expected none, clock_recovery or equalisation", *fail));
    }
  }
  rate.restless = Boolean(t, "restless", path, rate.restless);
  // Restlessness describes a failing phase, so one has to be chosen when none is. This also
  // applies to an inherited restless = true: a rate that should train despite a restless base
  // needs restless = false as well as fail = "none".
  if (rate.restless && rate.failure == sim::TrainingFailure::None) {
    rate.failure = sim::TrainingFailure::ClockRecovery;
  }
  return rate;
}

// The code is the rate in units of 27000 kHz, as DPCD link-rate bytes count it: 162000 / 27000 =
// 6, 270000 / 27000 = 10 (0x0A) and 540000 / 27000 = 20 (0x14). It becomes the key in
// TrainingProfile::byRate, so the field is required.
uint8_t LinkRateCode(const toml::table& t, const std::string& path) {
  const std::optional<uint64_t> khz = OptionalUnsigned(t, "link_rate", path, 0xFFFFFFFFu);
  if (!khz) throw ScenarioError(FieldPath(path, "link_rate"), "missing (162000, 270000 or 540000 kHz)");
  switch (*khz) {
    case 162000: return 0x06;
    case 270000: return 0x0A;
    case 540000: return 0x14;
    default:
      throw ScenarioError(FieldPath(path, "link_rate"),
                          fmt::format("{} kHz: expected 162000, 270000 or 540000", *khz));
  }
}

// "A" to "D" (or "E") as a port index, within [first, last].
uint32_t PortLetter(const toml::node& node, const std::string& path, char first, char last) {
  const auto* s = node.as_string();
  // The length test comes first, so an empty string is refused before its first character is
  // looked at. Lower-case letters fall outside the range and are refused too.
  if (s == nullptr || s->get().size() != 1 || s->get()[0] < first || s->get()[0] > last) {
    throw ScenarioError(path, fmt::format("expected a port, \"{}\" to \"{}\"", first, last));
  }
  return uint32_t(s->get()[0] - 'A');
}

// A missing key gives an empty list, the same as an empty array. Order and repeats are kept as
// written.
std::vector<uint32_t> PortList(const toml::table& t, const std::string& key, const std::string& path,
                               char first, char last) {
  std::vector<uint32_t> ports;
  const toml::array* array = OptionalArray(t, key, path);
  if (array == nullptr) return ports;
  for (size_t i = 0; i < array->size(); ++i) {
    ports.push_back(PortLetter((*array)[i], fmt::format("{}[{}]", FieldPath(path, key), i), first, last));
  }
  return ports;
}

// Register values keyed by offset, as the DPCD table is keyed by address.
std::vector<std::pair<uint32_t, uint32_t>> RegisterValues(const toml::table& t, const std::string& key,
                                                          const std::string& path) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const toml::table* regs = OptionalTable(t, key, path);
  if (regs == nullptr) return out;
  const std::string at = FieldPath(path, key);
  for (const auto& [name, node] : *regs) {
    const std::string field = FieldPath(at, name.str());
    // Hex with 0x, or decimal; a leading 0 would read as octal and is refused.
    const std::string text(name.str());
    // A bare "0x" is too short to count as hex; it then falls under the leading-zero rule and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t used = 0;
    unsigned long v = 0;
    try {
      // A key such as "010" skips the conversion altogether, which leaves used at 0 and makes the
      // length test below fail. The size test lets the single digit "0" through as decimal.
      if (hex || text.size() == 1 || text[0] != '0') v = std::stoul(text, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
      used = 0;
    }
    // Comparing used with the length catches trailing characters: "0x20G" converts 4 of its 5
    // characters. An empty key needs its own test, since used and the length are then both 0.
    if (text.empty() || used != text.size() || v > 0xFFFF) {
      throw ScenarioError(field, "expected a register offset as the key, 0x0 to 0xffff (hex with 0x, or decimal)");
    }
    const uint32_t offset = uint32_t(v);
    const auto* value = node.as_integer();
    if (value == nullptr || value->get() < 0 || value->get() > 0xFFFFFFFFll) {
      throw ScenarioError(field, "expected a 32-bit value");
    }
    // Keys are compared as text by TOML, so "0x10" and "16" can both be present and give two pairs
    // for the same offset.
    out.emplace_back(offset, uint32_t(value->get()));
  }
  return out;
}

}  // namespace

sim::TrainingProfile ParseTrainingProfile(const toml::table& t, const std::string& path) {
  RejectUnknownKeys(t, path, {"swing", "pre_emphasis", "fail", "restless", "lock_us", "rate"});
  sim::TrainingProfile profile;
  // The sink-wide fields must be read before the rate entries, because each entry below takes
  // anyRate as its base.
  profile.anyRate = ParseRate(t, path, profile.anyRate);
  // The profile stores nanoseconds while the scenario gives microseconds, so the default is
  // divided down and the result multiplied back: lock_us = 250 becomes 250000 ns. The limit of
  // 100000 is in microseconds, a tenth of a second.
  profile.lockNs = Unsigned(t, "lock_us", path, 100000, profile.lockNs / 1000) * 1000;
  if (const toml::array* rates = OptionalArray(t, "rate", path)) {
    for (size_t i = 0; i < rates->size(); ++i) {
      const std::string at = fmt::format("{}[{}]", FieldPath(path, "rate"), i);
      const toml::table& r = Table((*rates)[i], at);
      RejectUnknownKeys(r, at, {"link_rate", "swing", "pre_emphasis", "fail", "restless"});
      const uint8_t code = LinkRateCode(r, at);
      // Checked before the assignment below, which would silently replace the earlier entry for
      // the same rate.
      if (profile.byRate.count(code) != 0) {
        throw ScenarioError(FieldPath(at, "link_rate"), "this rate is already described");
      }
      profile.byRate[code] = ParseRate(r, at, profile.anyRate);
    }
  }
  return profile;
}

void ParseEdpPanelSection(const toml::node& section, Scenario& scenario) {
  const std::string path = "edp_panel";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"port", "edid", "hot_plug_delay_us", "dpcd", "training", "fault"});
  // Index 0 is port A, the default when the key is missing.
  uint32_t port = 0;
  if (const toml::node* p = t.get("port")) {
    port = PortLetter(*p, FieldPath(path, "port"), 'A', 'D');
    // PortLetter has already limited the value to A to D, so this refuses just B and C, with a
    // message that says why.
    if (port != 0 && port != 3) throw ScenarioError(FieldPath(path, "port"), "an eDP panel sits on port A or D");
  }
  const std::optional<std::vector<uint8_t>> edid = ParseEdidFile(t, path, scenario.directory);
  const std::optional<uint64_t> delayUs = OptionalUnsigned(t, "hot_plug_delay_us", path, 10000000);
  const auto dpcd = ParseDpcdTable(t, path);
  const std::vector<sim::AuxFault> faults = ParseAuxFaults(t, path);
  std::optional<sim::TrainingProfile> training;
  if (const toml::table* tr = OptionalTable(t, "training", path)) {
    training = ParseTrainingProfile(*tr, FieldPath(path, "training"));
  }
  scenario.machineSetup.push_back([=](sim::Machine& machine) {
    // Another section may have plugged a sink into this port, which shows only on the machine
    // itself. The test sees sinks from steps that ran earlier; AttachSinks makes the same test for
    // the opposite order.
    if (machine.Display().Aux().Sink(port) != nullptr) {
      throw ScenarioError(FieldPath(path, "port"),
                          fmt::format("port {} already has a [[dp_sink]]", char('A' + port)));
    }
    sim::EdpPanel& panel = machine.Display().Panel();
    // An optional that was not set skips its call, here and below, so the panel keeps its own
    // delay, EDID and training behaviour.
    if (delayUs) panel.SetHotPlugDelayNs(*delayUs * 1000);
    sim::DpSink& sink = panel.Plug(port);
    for (const auto& [address, value] : dpcd) sink.SetDpcd(address, value);
    if (edid) sink.SetEdid(*edid);
    if (training) sink.Training().SetProfile(*training);
    for (const sim::AuxFault& f : faults) sink.AddFault(f);
  });
}

void ParsePortsSection(const toml::node& section, Scenario& scenario) {
  const std::string path = "ports";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"present", "hot_plug"});
  const std::vector<uint32_t> present = PortList(t, "present", path, 'A', 'D');
  const std::vector<uint32_t> hotPlug = PortList(t, "hot_plug", path, 'A', 'D');
  scenario.machineSetup.push_back([present, hotPlug](sim::Machine& machine) {
    // Lines are only ever raised here. A port that is not listed keeps the state the machine gave
    // it, and the section has no way to clear one.
    for (uint32_t p : present) machine.Display().Ports().SetStrapPresent(p, true);
    for (uint32_t p : hotPlug) machine.Display().Ports().SetHotPlug(p, true);
  });
}

void ParsePanelPowerSection(const toml::node& section, Scenario& scenario) {
  const std::string path = "panel_power";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"raw_clock_mhz", "stuck"});
  const std::optional<uint64_t> raw = OptionalUnsigned(t, "raw_clock_mhz", path, 1000);
  // Zero is refused separately because a missing key is valid: it leaves the machine's own clock
  // in place.
  if (raw && *raw == 0) throw ScenarioError(FieldPath(path, "raw_clock_mhz"), "0 MHz runs no sequencer");
  const bool stuck = Boolean(t, "stuck", path, false);
  scenario.machineSetup.push_back([raw, stuck](sim::Machine& machine) {
    if (raw) machine.Display().PanelPower().SetRawClockMhz(uint32_t(*raw));
    // Written whenever the section exists, so an omitted key sets false explicitly.
    machine.Display().PanelPower().SetStuck(stuck);
  });
}

void ParseSidebandSection(const toml::node& section, Scenario& scenario) {
  const std::string path = "sideband";
  const toml::table& t = Table(section, path);
  RejectUnknownKeys(t, path, {"busy_us", "stuck", "clock", "mphy"});
  const std::optional<uint64_t> busyUs = OptionalUnsigned(t, "busy_us", path, 1000000);
  const bool stuck = Boolean(t, "stuck", path, false);
  const auto clock = RegisterValues(t, "clock", path);
  const auto mphy = RegisterValues(t, "mphy", path);
  // Register offsets were limited to 16 bits and values to 32 bits during parsing, so this step
  // only hands them over.
  scenario.machineSetup.push_back([=](sim::Machine& machine) {
    sim::Sideband& sideband = machine.Display().PchSideband();
    // Unlike the raw clock, a busy time of 0 is accepted and passed on; only a missing key keeps
    // the default. busy_us = 10 becomes 10000 ns.
    if (busyUs) sideband.SetBusyNs(*busyUs * 1000);
    sideband.SetStuck(stuck);
    for (const auto& [offset, value] : clock) sideband.SetClock(offset, value);
    for (const auto& [offset, value] : mphy) sideband.SetMphy(offset, value);
  });
}

}  // namespace tools
