// firstlight run [SCENARIO]: boot the module on the scenario's machine (the
// built-in notebook when none is given) and report what happened.
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "boot.h"
#include "builders/vbt_builder.h"
#include "commands.h"
#include "scenario.h"

namespace tools {

void AddRunCommand(CLI::App& app, Action& action) {
  struct Options {
    std::string scenario;
    std::string saveState;
    std::string vbt;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* run = app.add_subcommand(
      "run", "boot the module on a scenario's machine (default: the built-in notebook)");
  run->add_option("SCENARIO", options->scenario, "scenario file (TOML)");
  run->add_option("--save-state", options->saveState,
                  "boot this save-state blob instead of the scenario's (e.g. one dumped from a "
                  "platform); the scenario still gives the machine");
  run->add_option("--vbt", options->vbt,
                  "boot this VBT image (e.g. one extracted from a platform) in place of the "
                  "scenario's [vbt] section");
  run->add_flag("--json", options->json, "print the report as JSON");
  run->callback([&action, options] {
    action = [options] {
      Scenario scenario =
          options->scenario.empty() ? DefaultScenario() : LoadScenarioFile(options->scenario);
      if (!options->vbt.empty() && !options->saveState.empty()) {
        throw std::runtime_error(
            "give --save-state or --vbt, not both: a save-state blob carries its own VBT");
      }
      std::vector<std::string> vbtProblems;
      if (!options->vbt.empty()) {
        scenario.saveState.vbtImage = ReadBinaryFile(options->vbt);
        vbtProblems = WalkVbt(*scenario.saveState.vbtImage).problems;
      }
      std::optional<std::vector<uint8_t>> blob;
      if (!options->saveState.empty()) blob = ReadBinaryFile(options->saveState);
      BootReport report = BootScenario(scenario, blob ? &*blob : nullptr);
      // The module boots whatever table it is given; its damage is still
      // worth a word and a failing exit status.
      for (const std::string& p : vbtProblems) report.problems.push_back("vbt: " + p);
      if (options->json) {
        std::printf("%s\n", ToJson(report).dump(2).c_str());
      } else {
        std::fputs(FormatText(report).c_str(), stdout);
      }
      return report.Succeeded() ? 0 : 1;
    };
  });
}

}  // namespace tools
