/*
 * Reads the scenario's DP sinks, DDC devices and GMBUS faults into plain plug structs, then
 * applies those structs to the simulated machine. Parsing and attaching are kept apart: the Parse
 * functions need only the TOML tree and the scenario's directory, while the Attach functions need
 * a Machine and can discover conflicts with what is already plugged in. The two halves are joined
 * either by ParsePlugs and AttachPlugs, which handle all three kinds together, or by the section
 * parsers at the end, which queue one attach step for each section. Some field parsers are also
 * exported for other sections that describe a sink.
 */
#include "tools/scenario_plugs.h"

#include <fmt/format.h>

#include "tools/file_io.h"
#include "tools/numbers.h"
#include "tools/scenario.h"
#include "tools/scenario_panel.h"
#include "tools/toml_fields.h"

namespace tools {

namespace {

// The tables of an array-of-tables section, each with its path.
std::vector<std::pair<const toml::table*, std::string>> Tables(const toml::node& node,
                                                               const std::string& path) {
  std::vector<std::pair<const toml::table*, std::string>> out;
  // A single table keeps the bare path, so its errors read "dp_sink.port", while array elements
  // get an index, as in "dp_sink[0].port". The pointers returned borrow from the TOML tree and are
  // valid only while it lives.
  if (const toml::table* t = node.as_table()) {
    out.emplace_back(t, path);
    return out;
  }
  const toml::array* array = node.as_array();
  if (array == nullptr) {
    throw ScenarioError(path, fmt::format("expected a table or an array of tables ([[{}]]), found {}",
                                          path, TypeName(node)));
  }
  for (size_t i = 0; i < array->size(); ++i) {
    const std::string at = fmt::format("{}[{}]", path, i);
    const toml::table* t = (*array)[i].as_table();
    if (t == nullptr) throw ScenarioError(at, fmt::format("expected a table, found {}", TypeName((*array)[i])));
    out.emplace_back(t, at);
  }
  return out;
}

// A missing key gives nullopt, which callers treat as no EDID, whereas a file that is named but
// cannot be read is an error.
std::optional<std::vector<uint8_t>> EdidFile(const toml::table& t, const std::string& path,
                                             const std::filesystem::path& directory) {
  const std::optional<std::string> file = OptionalString(t, "edid", path);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  try {
    // The path operator joins a relative name to the scenario's directory, but an absolute name
    // replaces the directory entirely.
    bytes = ReadBinaryFile(directory / *file, kEdidFile);
  } catch (const std::exception& e) {
    // Read failures are rethrown as ScenarioError so that the message names the scenario field and
    // not just the file.
    throw ScenarioError(FieldPath(path, "edid"), e.what());
  }
  // With this test, an EDID that is present holds at least one byte.
  if (bytes.empty()) throw ScenarioError(FieldPath(path, "edid"), fmt::format("{} is empty", *file));
  return bytes;
}

// Accepts the port as a letter or a number and returns the AUX channel index, so "C" and 2 both
// give 2.
uint32_t Port(const toml::table& t, const std::string& path) {
  const std::string field = FieldPath(path, "port");
  const toml::node* node = t.get("port");
  if (node == nullptr) throw ScenarioError(field, "missing (the port the sink is plugged into, A to D)");
  if (const auto* s = node->as_string()) {
    const std::string& v = s->get();
    if (v.size() == 1 && v[0] >= 'A' && v[0] <= 'D') return uint32_t(v[0] - 'A');
    throw ScenarioError(field, fmt::format("\"{}\" is not a port with an AUX channel: expected A to D", v));
  }
  // Values that are not strings go through the numeric check with an upper limit of 3. The default
  // of 0 is not reached, since a missing key has thrown above.
  return uint32_t(Unsigned(t, "port", path, 3, 0));
}

// DPCD addresses are 20 bits wide, hence the limit of 0xFFFFF.
uint32_t DpcdAddress(std::string_view key, const std::string& path) {
  const std::optional<uint64_t> value = ParseNumber(key, 0xFFFFF);
  if (!value) {
    throw ScenarioError(FieldPath(path, key),
                        "expected a DPCD address as the key, 0x0 to 0xfffff (hex with 0x, or decimal "
                        "without a leading 0; digits only)");
  }
  return uint32_t(*value);
}

// The range is tested on the 64-bit TOML integer before narrowing, so 0x100 is refused instead of
// becoming 0. The message shows the number if there is one and the type's name otherwise.
uint8_t Byte(const toml::node& node, const std::string& path) {
  const auto* v = node.as_integer();
  if (v == nullptr || v->get() < 0 || v->get() > 0xFF) {
    throw ScenarioError(path, fmt::format("expected a byte, 0 to 0xff, found {}",
                                          v ? std::to_string(v->get()) : std::string(TypeName(node))));
  }
  return uint8_t(v->get());
}

// Flattens the table into one address and byte pair for each byte, so the attach code need not
// know about arrays: "0x000" = [0x12, 0x0A] becomes (0, 0x12) and (1, 0x0A).
std::vector<std::pair<uint32_t, uint8_t>> Dpcd(const toml::table& sink, const std::string& sinkPath) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  const std::string path = FieldPath(sinkPath, "dpcd");
  const toml::table* t = OptionalTable(sink, "dpcd", sinkPath);
  if (t == nullptr) return out;
  for (const auto& [key, node] : *t) {
    const uint32_t address = DpcdAddress(key.str(), path);
    const std::string at = FieldPath(path, key.str());
    if (const toml::array* array = node.as_array()) {
      // The sum is the address just past the last byte, so reaching 0x100000 exactly is allowed:
      // two bytes at 0xFFFFE end on 0xFFFFF, while three are refused.
      if (address + array->size() > 0x100000) throw ScenarioError(at, "runs past the DPCD space (0xfffff)");
      for (size_t i = 0; i < array->size(); ++i) {
        out.emplace_back(uint32_t(address + i), Byte((*array)[i], fmt::format("{}[{}]", at, i)));
      }
    } else {
      out.emplace_back(address, Byte(node, at));
    }
  }
  return out;
}

// Reads one fault table. Only kind is required; the other keys default to one request, of any
// type, with none let through first.
sim::AuxFault Fault(const toml::table& t, const std::string& path) {
  RejectUnknownKeys(t, path, {"kind", "count", "on", "after", "for_us"});
  sim::AuxFault f;
  const std::optional<std::string> kind = OptionalString(t, "kind", path);
  if (!kind) {
    throw ScenarioError(FieldPath(path, "kind"), "missing (defer, nack, no_reply, receive_error or short)");
  }
  if (*kind == "defer") {
    f.kind = sim::AuxFaultKind::Defer;
  } else if (*kind == "nack") {
    f.kind = sim::AuxFaultKind::Nack;
  } else if (*kind == "no_reply") {
    f.kind = sim::AuxFaultKind::NoReply;
  } else if (*kind == "receive_error") {
    f.kind = sim::AuxFaultKind::ReceiveError;
  } else if (*kind == "short") {
    f.kind = sim::AuxFaultKind::ShortReply;
  } else {
    throw ScenarioError(FieldPath(path, "kind"),
                        fmt::format("\"{}\" is not a fault: expected defer, nack, no_reply, receive_error or short", *kind));
  }
  f.count = uint32_t(Unsigned(t, "count", path, 0xFFFFFFFFu, 1));
  // A stretch of virtual time instead of a count, up to 10 s.
  if (const std::optional<uint64_t> us = OptionalUnsigned(t, "for_us", path, 10'000'000)) {
    const std::string field = FieldPath(path, "for_us");
    // Without this, for_us = 0 would be stored as a duration of zero, which is no stretch of time
    // at all.
    if (*us == 0) throw ScenarioError(field, "0 lasts no time: give 1 or more, or count instead");
    // Looks for the key itself because f.count already holds 1 by default and cannot show whether
    // the scenario gave it.
    if (t.get("count") != nullptr) {
      throw ScenarioError(field, "answers every request for that time: give count or for_us, not both");
    }
    // Kept in nanoseconds of virtual time: for_us = 1600 becomes 1600000.
    f.forNs = *us * 1000;
  }
  f.after = uint32_t(Unsigned(t, "after", path, 0xFFFFFFFFu, 0));
  const std::string on = OptionalString(t, "on", path).value_or("any");
  if (on == "any") {
    f.scope = sim::AuxFaultScope::Any;
  } else if (on == "native") {
    f.scope = sim::AuxFaultScope::Native;
  } else if (on == "i2c") {
    f.scope = sim::AuxFaultScope::I2c;
  } else {
    throw ScenarioError(FieldPath(path, "on"), fmt::format("\"{}\": expected any, native or i2c", on));
  }
  return f;
}

}  // namespace

// Returns the sinks in scenario order, with no two on the same channel. The first bad entry
// throws, so a partial list never reaches the caller.
std::vector<DpSinkPlug> ParseDpSinks(const toml::node& section,
                                     const std::filesystem::path& directory) {
  std::vector<DpSinkPlug> sinks;
  for (const auto& [t, path] : Tables(section, "dp_sink")) {
    RejectUnknownKeys(*t, path, {"port", "edid", "listening", "dpcd", "fault", "training"});
    DpSinkPlug plug;
    plug.channel = Port(*t, path);
    // Compares channel indices and not the text, so port = "B" in one entry and port = 1 in
    // another are found to clash.
    for (const DpSinkPlug& other : sinks) {
      if (other.channel == plug.channel) {
        throw ScenarioError(FieldPath(path, "port"),
                            fmt::format("port {} already has a sink", char('A' + plug.channel)));
      }
    }
    plug.edid = EdidFile(*t, path, directory);
    plug.listening = Boolean(*t, "listening", path, true);
    plug.dpcd = Dpcd(*t, path);
    if (const toml::table* training = OptionalTable(*t, "training", path)) {
      plug.training = ParseTrainingProfile(*training, FieldPath(path, "training"));
    }
    // The faults keep their order in the scenario, which matters because they are answered in that
    // order.
    if (const toml::node* faults = t->get("fault")) {
      for (const auto& [f, fpath] : Tables(*faults, FieldPath(path, "fault"))) plug.faults.push_back(Fault(*f, fpath));
    }
    sinks.push_back(std::move(plug));
  }
  return sinks;
}

// Each entry ends up with a pin pair from 1 to 7 that no other entry uses, and with at least one
// device on it.
std::vector<DdcPlug> ParseDdc(const toml::node& section, const std::filesystem::path& directory) {
  std::vector<DdcPlug> plugs;
  for (const auto& [t, path] : Tables(section, "ddc")) {
    RejectUnknownKeys(*t, path, {"pin_pair", "edid", "dual_mode_adaptor"});
    DdcPlug plug;
    const std::optional<uint64_t> pin = OptionalUnsigned(*t, "pin_pair", path, 7);
    if (!pin) throw ScenarioError(FieldPath(path, "pin_pair"), "missing (the GMBUS pin pair, 1 to 7)");
    // The upper limit was applied by OptionalUnsigned; zero needs its own test because it is a
    // valid unsigned number but selects no pins.
    if (*pin == 0) throw ScenarioError(FieldPath(path, "pin_pair"), "0 selects no pins: expected 1 to 7");
    plug.pinPair = uint32_t(*pin);
    for (const DdcPlug& other : plugs) {
      if (other.pinPair == plug.pinPair) {
        throw ScenarioError(FieldPath(path, "pin_pair"),
                            fmt::format("pin pair {} is already described", plug.pinPair));
      }
    }
    plug.edid = EdidFile(*t, path, directory);
    plug.dualModeAdaptor = Boolean(*t, "dual_mode_adaptor", path, false);
    // An entry without a device would have no effect when attached, so it is reported as a mistake
    // in the scenario.
    if (!plug.edid && !plug.dualModeAdaptor) {
      throw ScenarioError(path, "puts nothing on the pin pair: give edid or dual_mode_adaptor");
    }
    plugs.push_back(std::move(plug));
  }
  return plugs;
}

GmbusFaults ParseGmbusFaults(const toml::node& section) {
  const toml::table* t = section.as_table();
  if (t == nullptr) throw ScenarioError("gmbus", fmt::format("expected a table, found {}", TypeName(section)));
  RejectUnknownKeys(*t, "gmbus", {"semaphore_held", "nak_after_bytes"});
  GmbusFaults f;
  f.semaphoreHeld = Boolean(*t, "semaphore_held", "gmbus", false);
  // The optional keeps a missing key apart from 0, which is a valid count and is passed on as
  // such.
  if (auto n = OptionalUnsigned(*t, "nak_after_bytes", "gmbus", 0xFFFF)) f.nakAfterBytes = uint32_t(*n);
  return f;
}

// Looks only at its three sections and ignores whatever else the root holds. GMBUS faults stay at
// their defaults when the section is missing.
SideChannelPlugs ParsePlugs(const toml::table& root, const std::filesystem::path& directory) {
  SideChannelPlugs plugs;
  if (const toml::node* n = root.get("dp_sink")) plugs.sinks = ParseDpSinks(*n, directory);
  if (const toml::node* n = root.get("ddc")) plugs.ddc = ParseDdc(*n, directory);
  if (const toml::node* n = root.get("gmbus")) plugs.gmbus = ParseGmbusFaults(*n);
  return plugs;
}

void AttachSinks(const std::vector<DpSinkPlug>& sinks, sim::Machine& machine) {
  for (const DpSinkPlug& plug : sinks) {
    // ParseDpSinks has already ruled out two sinks of its own on one port, so an occupied port
    // here was taken by another section. Sinks attached earlier in the loop stay plugged when this
    // throws.
    if (machine.Display().Aux().Sink(plug.channel) != nullptr) {
      throw ScenarioError("dp_sink.port", fmt::format("port {} already has a sink (a [[dp_monitor]] or the "
                                                      "[edp_panel])", char('A' + plug.channel)));
    }
    sim::DpSink& sink = machine.Display().Aux().Plug(plug.channel);
    for (const auto& [address, value] : plug.dpcd) sink.SetDpcd(address, value);
    if (plug.edid) sink.SetEdid(*plug.edid);
    // Applied for every sink, since listening has a definite value, while an EDID or training
    // profile is set only when the scenario gave one.
    sink.SetResponsive(plug.listening);
    for (const sim::AuxFault& f : plug.faults) sink.AddFault(f);
    if (plug.training) sink.Training().SetProfile(*plug.training);
  }
}

void AttachDdc(const std::vector<DdcPlug>& ddc, sim::Machine& machine) {
  for (const DdcPlug& plug : ddc) {
    // Both devices of an entry go on the same bus; they can share it because they answer at
    // different addresses.
    sim::I2cBus& bus = machine.Display().Gmbus().Bus(plug.pinPair);
    if (plug.edid) bus.AttachEdid(*plug.edid);
    if (plug.dualModeAdaptor) bus.Attach(sim::kDualModeAdaptorAddress, sim::MakeDualModeAdaptor());
  }
}

// Both settings are always written, so default faults hand over false and an empty optional.
void AttachGmbusFaults(const GmbusFaults& faults, sim::Machine& machine) {
  machine.Display().Gmbus().HoldSemaphoreElsewhere(faults.semaphoreHeld);
  machine.Display().Gmbus().NakAfterBytes(faults.nakAfterBytes);
}

// Sinks go first because they are the step that checks for an occupied port: if that throws, no
// DDC device or GMBUS fault has been applied yet.
void AttachPlugs(const SideChannelPlugs& plugs, sim::Machine& machine) {
  AttachSinks(plugs.sinks, machine);
  AttachDdc(plugs.ddc, machine);
  AttachGmbusFaults(plugs.gmbus, machine);
}

// Makes the file-local Tables available to other section parsers, so that they accept the same
// table forms and report paths in the same style.
std::vector<std::pair<const toml::table*, std::string>> SectionTables(const toml::node& section,
                                                                      const std::string& path) {
  return Tables(section, path);
}

// Shared so that the eDP panel's EDID follows the same rules for relative paths, read errors and
// empty files as a DP sink's.
std::optional<std::vector<uint8_t>> ParseEdidFile(const toml::table& table, const std::string& path,
                                                  const std::filesystem::path& directory) {
  return EdidFile(table, path, directory);
}

// The second argument is the path of the sink's table, not of its dpcd table; Dpcd appends that
// key itself.
std::vector<std::pair<uint32_t, uint8_t>> ParseDpcdTable(const toml::table& table,
                                                         const std::string& path) {
  return Dpcd(table, path);
}

// A missing fault key gives an empty list, and a single fault table counts as a list of one.
std::vector<sim::AuxFault> ParseAuxFaults(const toml::table& table, const std::string& path) {
  std::vector<sim::AuxFault> faults;
  if (const toml::node* node = table.get("fault")) {
    for (const auto& [f, fpath] : Tables(*node, FieldPath(path, "fault"))) faults.push_back(Fault(*f, fpath));
  }
  return faults;
}

// The EDID files are read here, while the scenario is parsed, so the queued step needs no file
// access. Its check for an occupied port has to wait until the step runs.
void ParseDpSinkSection(const toml::node& section, Scenario& scenario) {
  auto sinks = ParseDpSinks(section, scenario.directory);
  scenario.machineSetup.push_back([sinks](sim::Machine& m) { AttachSinks(sinks, m); });
}

// The step captures a copy of the plugs, because the local list is destroyed when this function
// returns.
void ParseDdcSection(const toml::node& section, Scenario& scenario) {
  auto ddc = ParseDdc(section, scenario.directory);
  scenario.machineSetup.push_back([ddc](sim::Machine& m) { AttachDdc(ddc, m); });
}

void ParseGmbusSection(const toml::node& section, Scenario& scenario) {
  const GmbusFaults faults = ParseGmbusFaults(section);
  scenario.machineSetup.push_back([faults](sim::Machine& m) { AttachGmbusFaults(faults, m); });
}

}  // namespace tools
