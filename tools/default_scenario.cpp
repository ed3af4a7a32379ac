// The built-in default scenario: the text of examples/notebook.toml,
// compiled in, so that the example file is its one source.
#include "tools/scenario.h"

#ifndef FIRSTLIGHT_SOURCE_DIR
#error "FIRSTLIGHT_SOURCE_DIR names the source tree"
#endif

__asm__(
    ".section .rodata\n"
    ".global firstlight_default_scenario\n"
    "firstlight_default_scenario:\n"
    ".incbin \"" FIRSTLIGHT_SOURCE_DIR "/examples/notebook.toml\"\n"
    ".global firstlight_default_scenario_end\n"
    "firstlight_default_scenario_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char firstlight_default_scenario[];
extern "C" const char firstlight_default_scenario_end[];

namespace tools {

std::string_view DefaultScenarioText() {
  return std::string_view(firstlight_default_scenario,
                          size_t(firstlight_default_scenario_end - firstlight_default_scenario));
}

Scenario DefaultScenario() {
  return ParseScenario(DefaultScenarioText(), "built-in notebook scenario",
                       std::filesystem::path(FIRSTLIGHT_SOURCE_DIR) / "examples");
}

}  // namespace tools
