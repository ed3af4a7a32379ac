// The fault campaign: boot a scenario once recording what the module did
// (every pool allocation, every register it waited on, every AUX message
// and I2C START), then boot it again once per fault on a fresh machine:
// the Nth allocation refused, each awaited register stuck, each AUX
// message unanswered, NACKed or DEFERred for ever, each I2C START not
// acknowledged. Every boot runs in a child process of its own with a
// virtual-time bound, and is judged: a hang, a crash, a sanitizer report,
// an access outside mapped memory, a save-state byte the module may not
// write, or a silent wrong result fails the campaign; an error status from
// a service, or a completed boot with the panel dark and the reason named,
// passes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"
#include "tools/boot.h"
#include "tools/campaign_checks.h"
#include "tools/campaign_sites.h"
#include "tools/scenario.h"

namespace tools {

// What is booted: the machine's configuration, what is plugged in and
// placed before the module loads, and the boot itself.
struct CampaignTarget {
  std::string name;
  sim::MachineConfig config;
  std::function<void(sim::Machine&)> prepare;
  std::function<BootReport(sim::Machine&)> boot;
};

CampaignTarget ScenarioTarget(const Scenario& scenario);

struct CampaignOptions {
  // Virtual-time bound of a faulted boot; default: the recording boot's
  // time and 10 s more. The recording boot itself is bounded by
  // `recordingLimitNs`.
  std::optional<uint64_t> timeLimitNs;
  uint64_t recordingLimitNs = 60'000'000'000ull;
  unsigned jobs = 1;
  unsigned wallSeconds = 300;  // per boot, for work that stops the clock
};

inline constexpr uint64_t kCampaignSlackNs = 10'000'000'000ull;

struct CampaignRun {
  FaultSite site;  // kind None for the recording boot
  Verdict verdict;
  uint64_t virtualTimeNs = 0;
};

struct CampaignReport {
  std::string name;
  CampaignRun recording;
  uint64_t timeLimitNs = 0;
  std::vector<CampaignRun> runs;
  size_t Failures() const;
};

CampaignReport RunCampaign(const CampaignTarget& target, const CampaignOptions& options);

std::string FormatCampaignText(const CampaignReport& report);
nlohmann::json CampaignJson(const CampaignReport& report);

}  // namespace tools
