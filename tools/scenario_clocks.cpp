/*
 * Reads the PLL section into a struct of overrides and queues a step that later applies them to
 * the machine's PLL models. Names are resolved to PLL identifiers during parsing, so an unknown or
 * repeated one fails before the step is queued.
 */
#include "tools/scenario_clocks.h"

#include <algorithm>

#include <fmt/format.h>

#include "tools/scenario.h"
#include "tools/toml_fields.h"

namespace tools {

namespace {
// Bounds the value before it is multiplied by 1000 for the nanosecond setter.
constexpr uint64_t kMaxLockTimeUs = 1000000;  // a second
}  // namespace

PllBehaviour ParsePllBehaviour(const toml::node& section) {
  const std::string path = "pll";
  const toml::table* t = section.as_table();
  if (t == nullptr) throw ScenarioError(path, fmt::format("expected a table, found {}", TypeName(section)));
  RejectUnknownKeys(*t, path, {"lock_time_us", "never_lock"});
  PllBehaviour b;
  b.lockTimeUs = OptionalUnsigned(*t, "lock_time_us", path, kMaxLockTimeUs);
  if (const toml::array* never = OptionalArray(*t, "never_lock", path)) {
    for (size_t i = 0; i < never->size(); ++i) {
      const std::string at = fmt::format("{}.never_lock[{}]", path, i);
      const auto* name = (*never)[i].as_string();
      // An element that is not a string and a string that names no PLL both end up empty here; the
      // message below tells them apart by showing either the quoted text or the TOML type.
      const std::optional<sim::Pll> pll = name ? sim::PllByName(name->get()) : std::nullopt;
      if (!pll) {
        throw ScenarioError(at, fmt::format("{} is not a PLL: expected \"LCPLL\", \"SPLL\", \"WRPLL 1\" "
                                            "or \"WRPLL 2\"",
                                            name ? "\"" + name->get() + "\"" : std::string(TypeName((*never)[i]))));
      }
      // Compares resolved PLLs, not their spelling.
      if (std::find(b.neverLock.begin(), b.neverLock.end(), *pll) != b.neverLock.end()) {
        throw ScenarioError(at, fmt::format("{} is already listed", sim::PllName(*pll)));
      }
      b.neverLock.push_back(*pll);
    }
  }
  return b;
}

void ApplyPllBehaviour(const PllBehaviour& behaviour, sim::Machine& machine) {
  sim::PllModels& plls = machine.Display().Plls();
  if (behaviour.lockTimeUs) plls.SetLockTimeNs(*behaviour.lockTimeUs * 1000);
  // Only switches the flag on: PLLs that are not listed keep whatever the model starts with.
  for (sim::Pll pll : behaviour.neverLock) plls.SetNeverLock(pll, true);
}

void ParsePllSection(const toml::node& section, Scenario& scenario) {
  const PllBehaviour behaviour = ParsePllBehaviour(section);
  scenario.machineSetup.push_back([behaviour](sim::Machine& m) { ApplyPllBehaviour(behaviour, m); });
}

}  // namespace tools
