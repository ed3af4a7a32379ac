// The scenario's [pll] section: how the machine's display PLLs behave.
//
//   [pll]
//   lock_time_us = 20            time from a PLL's enable to its lock bit
//   never_lock = ["WRPLL 1"]     PLLs that never lock: "LCPLL", "SPLL",
//                                "WRPLL 1", "WRPLL 2"
#pragma once

#include <optional>
#include <vector>

#include <toml++/toml.h>

#include "sim/display/plls.h"
#include "sim/machine.h"

namespace tools {

struct Scenario;

struct PllBehaviour {
  std::optional<uint64_t> lockTimeUs;
  std::vector<sim::Pll> neverLock;
};

// Errors are ScenarioError naming the field ("pll.never_lock[1]: ...").
PllBehaviour ParsePllBehaviour(const toml::node& section);
void ApplyPllBehaviour(const PllBehaviour& behaviour, sim::Machine& machine);
// The section parser for the scenario loader: adds a machine set-up step.
void ParsePllSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
