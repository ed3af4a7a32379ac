// The scenario's sections for the analog output: the monitor on the
// analog connector, the FDI link and the PCH transcoder.
//
//   [analog_monitor]          a monitor on the analog (VGA) connector
//   load = true               false: it presents no load, the DAC finds none
//   edid = "crt.bin"          its EDID on the CRT's DDC pins, a file relative
//                             to the scenario (at most 256 blocks)
//   pin_pair = 2              the GMBUS pin pair of those pins, 1 to 7
//                             (required with edid)
//   detect_us = 1000          how long the DAC's force detect takes
//   detect_never = false      true: a force detect never finishes
//
//   [fdi]                     the FDI link from port E to the PCH
//   lock_entries = [0]        translation entries (0 to 8) the link locks at
//   never_locks = false       true: it locks at none
//   lock_us = 250             from the receiver's enable to the lock
//   lanes_inverted = false    the board's lanes are inverted: the link locks
//                             only with the receiver's polarity inverted
//
//   [pch_transcoder]          the PCH transcoder of the analog output
//   never_stops = false       true: after a disable it runs on for good
//
// Whether the analog output is fused off is a platform fact of [machine]
// (analog_fused_off).
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "sim/machine.h"

namespace tools {

struct Scenario;

struct AnalogMonitorPlug {
  bool load = true;
  std::optional<std::vector<uint8_t>> edid;
  uint32_t pinPair = 0;
  std::optional<uint64_t> detectUs;
  bool detectNever = false;
};

struct FdiBehaviour {
  std::optional<std::vector<uint32_t>> lockEntries;
  bool neverLocks = false;
  std::optional<uint64_t> lockUs;
  bool lanesInverted = false;
};

struct PchTranscoderBehaviour {
  bool neverStops = false;
};

// Errors are ScenarioError naming the field ("fdi.lock_entries[1]: ...").
AnalogMonitorPlug ParseAnalogMonitor(const toml::node& section,
                                     const std::filesystem::path& directory);
FdiBehaviour ParseFdiBehaviour(const toml::node& section);
PchTranscoderBehaviour ParsePchTranscoderBehaviour(const toml::node& section);

void AttachAnalogMonitor(const AnalogMonitorPlug& plug, sim::Machine& machine);
void ApplyFdiBehaviour(const FdiBehaviour& behaviour, sim::Machine& machine);
void ApplyPchTranscoderBehaviour(const PchTranscoderBehaviour& behaviour, sim::Machine& machine);

// Section parsers for the scenario loader: each adds a machine set-up step.
void ParseAnalogMonitorSection(const toml::node& section, Scenario& scenario);
void ParseFdiSection(const toml::node& section, Scenario& scenario);
void ParsePchTranscoderSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
