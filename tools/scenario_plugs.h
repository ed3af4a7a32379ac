// The scenario's plug-in sections: what sits on the side channels of the
// machine before the module loads.
//
//   [[dp_sink]]               a DP sink on the AUX channel of a port
//   port = "B"                A to D (or 0 to 3)
//   edid = "monitor.bin"      its EDID (at most 256 blocks of 128 bytes) at
//                             I2C address 0x50 behind the E-DDC
//                             segment pointer at 0x30 (so EDIDs longer than
//                             256 bytes are served), a file relative to the
//                             scenario
//   listening = true          false: nothing answers (every request times out)
//   [dp_sink.dpcd]            DPCD bytes by address: a byte, or an array of
//   "0x000" = [0x12, 0x0A, 0x84]   bytes at consecutive addresses
//   [dp_sink.training]        how its receiver trains (tools/scenario_panel.h)
//   [[dp_sink.fault]]         answers instead of the sink's own, in order
//   kind = "defer"            defer, nack, no_reply, receive_error, or short
//                             (a read answered with half the bytes asked)
//   count = 3                 requests it answers (0: every one from then on)
//   for_us = 1600             instead of count: every request for this many
//                             microseconds from the first it answers
//   on = "i2c"                any, native or i2c requests
//   after = 0                 requests of that kind answered normally first
//
//   [[ddc]]                   I2C devices on a GMBUS pin pair
//   pin_pair = 2              1 to 7
//   edid = "crt.bin"          a monitor's EDID at address byte 0xA0, behind
//                             the E-DDC segment pointer at 0x60
//   dual_mode_adaptor = true  a DP dual-mode adaptor at address byte 0x80
//
//   [gmbus]                   faults of the GMBUS controller
//   semaphore_held = true     another agent holds the in-use semaphore
//   nak_after_bytes = 10      the slave stops acknowledging mid-read
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "sim/devices/dp_sink.h"
#include "sim/machine.h"

namespace tools {

struct Scenario;

struct DpSinkPlug {
  uint32_t channel = 0;  // 0 to 3 = ports A to D
  std::vector<std::pair<uint32_t, uint8_t>> dpcd;
  std::optional<std::vector<uint8_t>> edid;
  bool listening = true;
  std::vector<sim::AuxFault> faults;
  std::optional<sim::TrainingProfile> training;
};

struct DdcPlug {
  uint32_t pinPair = 0;
  std::optional<std::vector<uint8_t>> edid;
  bool dualModeAdaptor = false;
};

struct GmbusFaults {
  bool semaphoreHeld = false;
  std::optional<uint32_t> nakAfterBytes;
};

struct SideChannelPlugs {
  std::vector<DpSinkPlug> sinks;
  std::vector<DdcPlug> ddc;
  GmbusFaults gmbus;
};

// The sections as their top-level nodes; errors are ScenarioError naming
// the field ("dp_sink[0].port: ...").
std::vector<DpSinkPlug> ParseDpSinks(const toml::node& section,
                                     const std::filesystem::path& directory);
std::vector<DdcPlug> ParseDdc(const toml::node& section, const std::filesystem::path& directory);
GmbusFaults ParseGmbusFaults(const toml::node& section);
// All three from a scenario's root table (absent sections plug nothing).
SideChannelPlugs ParsePlugs(const toml::table& root, const std::filesystem::path& directory);

void AttachSinks(const std::vector<DpSinkPlug>& sinks, sim::Machine& machine);
void AttachDdc(const std::vector<DdcPlug>& ddc, sim::Machine& machine);
void AttachGmbusFaults(const GmbusFaults& faults, sim::Machine& machine);
void AttachPlugs(const SideChannelPlugs& plugs, sim::Machine& machine);

// The tables of an array-of-tables section ([[name]]), each with its path
// ("name[0]"); a single table ([name]) is taken as one.
std::vector<std::pair<const toml::table*, std::string>> SectionTables(const toml::node& section,
                                                                      const std::string& path);

// Fields other sections share: the "edid" file, the "dpcd" table and the
// faults of a sink's table.
std::optional<std::vector<uint8_t>> ParseEdidFile(const toml::table& table, const std::string& path,
                                                  const std::filesystem::path& directory);
std::vector<std::pair<uint32_t, uint8_t>> ParseDpcdTable(const toml::table& table,
                                                         const std::string& path);
// The "fault" tables of a sink's table, in order.
std::vector<sim::AuxFault> ParseAuxFaults(const toml::table& table, const std::string& path);

// Section parsers for the scenario loader: each adds a machine set-up step.
void ParseDpSinkSection(const toml::node& section, Scenario& scenario);
void ParseDdcSection(const toml::node& section, Scenario& scenario);
void ParseGmbusSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
