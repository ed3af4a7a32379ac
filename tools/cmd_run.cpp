// firstlight run: boot the module on a machine and report what happened.
#include <cstdio>
#include <memory>
#include <string>

#include "boot.h"
#include "commands.h"

namespace tools {

void AddRunCommand(CLI::App& app, Action& action) {
  struct Options {
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* run = app.add_subcommand("run", "boot the module on the built-in default machine");
  run->add_flag("--json", options->json, "print the report as JSON");
  run->callback([&action, options] {
    action = [options] {
      sim::Machine machine;
      const BootReport report = Boot(machine);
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
