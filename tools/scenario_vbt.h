// The scenario's [vbt] section: a description of the platform's video BIOS
// table, built into the image of the save state's type-1 record.
#pragma once

#include <toml++/toml.h>

#include "tools/builders/vbt_builder.h"
#include "tools/scenario.h"

namespace tools {

// Errors are ScenarioError naming the field ("vbt.panel[0].pwm_hz: ...").
VbtDescription ParseVbt(const toml::table& table);
void ParseVbtSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
