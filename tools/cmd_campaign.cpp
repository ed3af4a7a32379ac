// firstlight campaign [SCENARIO]: boot the scenario once recording every
// allocation, wait and side-channel transaction, then once per fault, and
// judge every boot (see tools/campaign.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/campaign.h"
#include "tools/commands.h"
#include "tools/scenario.h"

namespace tools {

// Registers the campaign subcommand in two stages. Parsing fills a shared Options, and the
// callback CLI11 runs for the chosen subcommand only stores a closure in action, which the caller
// runs afterwards. That closure loads the scenario, settles the number of jobs and the time limit,
// runs the campaign and prints it as JSON or text. The exit status is 0 only when the report
// counts no failures.
void AddCampaignCommand(CLI::App& app, Action& action) {
  struct Options {
    std::string scenario;
    bool json = false;
    unsigned jobs = 0;
    std::optional<double> timeLimitMs;
  };
  auto options = std::make_shared<Options>();
  CLI::App* campaign = app.add_subcommand(
      "campaign",
      "boot a scenario once per fault (every allocation refused, every awaited register stuck, "
      "every AUX message unanswered, NACKed or deferred, every I2C START refused) and judge "
      "each boot (default scenario: the built-in notebook)");
  campaign->add_option("SCENARIO", options->scenario, "scenario file (TOML)");
  campaign->add_flag("--json", options->json, "print the campaign as JSON");
  campaign->add_option("--jobs,-j", options->jobs,
                       "faulted boots run at once (default: half the cores, at most 4)");
  campaign->add_option("--time-limit-ms", options->timeLimitMs,
                       "virtual-time bound of a faulted boot in ms (default: the recording "
                       "boot's time and 10 s more)")
      ->check(CLI::PositiveNumber);
  // The caller's action is captured by reference and must outlive parsing; options is captured by
  // value, so the parsed values outlive this function.
  campaign->callback([&action, options] {
    action = [options] {
      const Scenario scenario =
          options->scenario.empty() ? DefaultScenario() : LoadScenarioFile(options->scenario);
      CampaignOptions o;
      const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
      // 0 stands for no --jobs. The default is clamped: 1 core halves to 0 and is raised to 1, 6
      // cores give 3, 16 are cut to 4. A failed sysconf returns -1, which also ends up as 1.
      o.jobs = options->jobs != 0 ? options->jobs
                                  : unsigned(std::clamp<long>(cores / 2, 1, 4));
      // The option takes fractions: 2.5 ms becomes 2500000 ns.
      if (options->timeLimitMs) o.timeLimitNs = uint64_t(*options->timeLimitMs * 1e6);
      const CampaignReport report = RunCampaign(ScenarioTarget(scenario), o);
      if (options->json) {
        std::printf("%s\n", CampaignJson(report).dump(2).c_str());
      } else {
        std::fputs(FormatCampaignText(report).c_str(), stdout);
      }
      return report.Failures() == 0 ? 0 : 1;
    };
  });
}

}  // namespace tools
