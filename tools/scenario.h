// A scenario: the platform a boot runs on (the machine's configuration),
// the save state it finds, and whatever other sections plug into the
// machine. Read from a TOML file, or the built-in default (a notebook).
//
// Growth: the loader itself reads [machine] and [save_state]; every other
// top-level section is handed, as its raw TOML node, to the parser that
// the table in scenario_sections.cpp registers for its name. A parser
// fills the scenario: `saveState.vbtImage` (the [vbt] section turns its
// description into the image that becomes the type-1 record), or
// `machineSetup` steps that plug sinks and EDIDs into the machine before
// the module loads. A section nobody registered is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/builders/save_state_builder.h"
#include "sim/machine.h"
#include "tools/toml_fields.h"

namespace tools {

struct Scenario {
  std::string name;
  std::string description;
  std::filesystem::path directory;  // relative file names in the scenario resolve here
  sim::MachineConfig machine;
  uint32_t saveStateAddress = 0x10000000u;
  SaveStateDescription saveState;
  // Run in order on the new machine, before the module is loaded.
  std::vector<std::function<void(sim::Machine&)>> machineSetup;
};

struct ScenarioSection {
  const char* name;  // the top-level key, e.g. "vbt"
  // Reads the section (its path is its name) into the scenario; throws
  // ScenarioError naming the field.
  void (*parse)(const toml::node& section, Scenario& scenario);
};

// The sections other parts of the program read (scenario_sections.cpp).
std::span<const ScenarioSection> ScenarioSections();

// Errors (syntax, a field, an unreadable file) come as ScenarioError, the
// message prefixed with the source name.
Scenario ParseScenario(std::string_view text, const std::string& sourceName,
                       const std::filesystem::path& directory = {});
Scenario LoadScenarioFile(const std::filesystem::path& path);
// The built-in default: examples/notebook.toml, compiled into the program.
std::string_view DefaultScenarioText();
Scenario DefaultScenario();

}  // namespace tools
