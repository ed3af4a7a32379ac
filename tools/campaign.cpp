/*
 * Measures how a boot copes with injected faults, running one child process per boot. RunCampaign
 * first records a boot without a fault, which yields the baseline observation and the list of
 * fault sites, then boots once per site with that fault armed. BootOnce runs in the child and
 * hands its result back as JSON text; Conclude, in the parent, turns that text, the exit status
 * and the error output into a verdict. The report is then rendered as text or JSON.
 */
#include "tools/campaign.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/isolated_run.h"

namespace tools {

namespace {

// Exit status of a child whose boot went past the virtual-time bound.
constexpr int kHangExit = 3;
// Limits how much of a child's output is copied into the details of a verdict.
constexpr size_t kErrorLinesShown = 12;

// One boot of the target in this process (a child of the campaign): with
// the fault armed, or recording every site when `record`. Returns the
// observation, and the sites when recording, as JSON.
std::string BootOnce(const CampaignTarget& target, const Fault& fault, bool record,
                     uint64_t limitNs) {
  sim::Machine machine(target.config);
  if (target.prepare) target.prepare(machine);
  // Taken after prepare and before the boot, so Observe gets the save state as the boot found it.
  const std::vector<uint8_t> before = machine.SaveStateBytes();
  WatchMachine(machine);
  SideChannelRecording sideChannels;
  if (record) {
    machine.Log().RecordWindow(sim::AddressWindow{sim::RegionId::GfxMmio, 0, 0xFFFFFFFFu});
    machine.Log().RecordWindow(sim::AddressWindow{sim::RegionId::Chipset, 0, 0xFFFFFFFFu});
    RecordSideChannels(machine, sideChannels);
  }
  // Armed only after prepare has run, so the setup of the machine is not exposed to the fault.
  const std::shared_ptr<bool> reached = ArmFault(machine, fault);
  // Past the bound, the child reports a nearly blank observation with the hang flag and the time
  // reached. It uses the same JSON key as a finished boot, so Conclude parses both alike.
  machine.Clock().SetLimit(limitNs, [](uint64_t now) {
    Observation hang;
    hang.hang = true;
    hang.virtualTimeNs = now;
    FinishIsolated(nlohmann::json{{"observation", ObservationJson(hang)}}.dump(), kHangExit);
  });
  const BootReport report = target.boot(machine);
  // Lifted once the boot is back, so virtual time spent in the steps below cannot count as a hang.
  machine.Clock().SetLimit(UINT64_MAX, {});

  Observation o = Observe(machine, report, before);
  o.faultReached = FaultReached(machine, fault, reached);
  nlohmann::json out = {{"observation", ObservationJson(o)}};
  if (record) {
    WaitFinder waits;
    // Fed in logged order; the finder's waits then join pool blocks, side channels and service
    // spans as the sources of fault sites.
    for (const sim::Access& a : machine.Log().Records()) waits.Feed(a);
    std::vector<ServiceSpan> spans;
    for (const ServiceResult& s : report.services) {
      spans.push_back({s.name, s.startNs, s.endNs, s.firstAllocation, s.allocations});
    }
    out["sites"] = nlohmann::json::array();
    for (const FaultSite& site :
         CampaignSites(machine.Pei().PoolBlocks(), waits.Finish(), sideChannels, spans)) {
      out["sites"].push_back(FaultSiteJson(site));
    }
  }
  return out.dump();
}

std::string SignalName(int signal) {
  // strsignal may return null, which is printed as "?".
  const char* name = ::strsignal(signal);
  return fmt::format("signal {} ({})", signal, name ? name : "?");
}

// The lines of a child's output that say what went wrong.
std::vector<std::string> ErrorLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  std::string line;
  while (std::getline(in, line) && lines.size() < kErrorLinesShown) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Prefers the text after "SUMMARY: ", whose prefix is nine characters long. Without such a line it
// returns the first one mentioning a sanitizer or a runtime error. Conclude reads an empty result
// as no report.
std::string SanitizerSummary(const std::string& errors) {
  std::istringstream in(errors);
  std::string line, first;
  while (std::getline(in, line)) {
    if (line.rfind("SUMMARY: ", 0) == 0) return line.substr(9);
    if (first.empty() && (line.find("Sanitizer") != std::string::npos ||
                          line.find("runtime error:") != std::string::npos)) {
      first = line;
    }
  }
  return first;
}

// The verdict of a child's run; the observation when it made one.
CampaignRun Conclude(const IsolatedResult& r, const FaultSite& site, const Observation* baseline,
                     std::optional<Observation>* observed, unsigned wallSeconds) {
  CampaignRun run;
  run.site = site;
  Verdict& v = run.verdict;
  const std::string sanitizer = SanitizerSummary(r.errors);
  std::optional<Observation> o;
  // Only these two statuses go with an observation on the output; for others the text is not
  // parsed.
  if (r.exited && (r.exitCode == 0 || r.exitCode == kHangExit)) {
    try {
      o = ObservationFromJson(nlohmann::json::parse(r.output).at("observation"));
    } catch (const std::exception&) {
      // Unreadable output leaves no observation, so even a child with exit status 0 ends up in the
      // crash branch below.
      o.reset();
    }
  }
  // The order of these tests decides the verdict: a timeout outranks a sanitizer report, and a
  // report outranks the observation, so a child that printed one fails even if its boot finished
  // with status 0.
  if (r.wallClockExpired) {
    v.failed = true;
    v.outcome = fmt::format("hang: no end after {} s of wall-clock time", wallSeconds);
  } else if (!sanitizer.empty()) {
    v.failed = true;
    v.outcome = "sanitizer report: " + sanitizer;
    v.details = ErrorLines(r.errors);
  } else if (o) {
    // Judge's result replaces the whole verdict, so the output lines have to be appended
    // afterwards. They add details without changing the outcome.
    v = Judge(*o, baseline);
    run.virtualTimeNs = o->virtualTimeNs;
    if (!r.errors.empty()) {
      for (const std::string& line : ErrorLines(r.errors)) v.details.push_back("output: " + line);
    }
  } else {
    v.failed = true;
    v.outcome = "crash: " + (r.exited ? fmt::format("exit status {}", r.exitCode)
                                      : SignalName(r.signal));
    v.details = ErrorLines(r.errors);
  }
  // Handed over whatever the verdict, so a recording boot that failed can still serve as the
  // baseline if its observation was readable.
  if (observed != nullptr) *observed = o;
  return run;
}

nlohmann::json RunJson(const CampaignRun& run) {
  nlohmann::json j = FaultSiteJson(run.site);
  // Renames two keys of the site's JSON, "kind" to "fault" and "where" to "site"; the old ones are
  // erased so that the values do not appear twice.
  j["fault"] = j["kind"];
  j.erase("kind");
  j["site"] = j["where"];
  j.erase("where");
  j["outcome"] = run.verdict.outcome;
  j["failed"] = run.verdict.failed;
  j["details"] = run.verdict.details;
  j["virtual_time_ns"] = run.virtualTimeNs;
  return j;
}

// Nanoseconds to milliseconds with three decimals: 1500000 gives "1.500".
std::string Ms(uint64_t ns) { return fmt::format("{:.3f}", double(ns) / 1e6); }

}  // namespace

// Counts the recording boot along with the fault runs, so the result can be one more than the
// failed runs.
size_t CampaignReport::Failures() const {
  size_t n = recording.verdict.failed ? 1 : 0;
  for (const CampaignRun& r : runs) n += r.verdict.failed ? 1 : 0;
  return n;
}

CampaignTarget ScenarioTarget(const Scenario& scenario) {
  CampaignTarget t;
  t.name = scenario.name;
  t.config = scenario.machine;
  // Built once and captured by value together with the scenario, so the target stays usable after
  // the caller's scenario is gone and its boots start from the same blob.
  const std::vector<uint8_t> blob = BuildSaveState(scenario.saveState);
  t.prepare = [scenario, blob](sim::Machine& machine) {
    for (const auto& step : scenario.machineSetup) step(machine);
    machine.PlaceSaveState(scenario.saveStateAddress, blob);
  };
  t.boot = [](sim::Machine& machine) { return Boot(machine); };
  return t;
}

CampaignReport RunCampaign(const CampaignTarget& target, const CampaignOptions& options) {
  CampaignReport report;
  report.name = target.name;

  // The recording boot.
  const Fault none;
  const IsolatedResult recorded = RunIsolated(
      {[&] { return BootOnce(target, none, true, options.recordingLimitNs); }}, 1,
      options.wallSeconds)[0];
  std::optional<Observation> baseline;
  report.recording = Conclude(recorded, FaultSite{}, nullptr, &baseline, options.wallSeconds);
  report.recording.site.where = "the boot as it stands";
  // Without a completed boot there is nothing to compare with and no sensible bound, so no faults
  // are run. A failed verdict alone does not stop the campaign.
  if (!baseline || baseline->hang) return report;

  std::vector<FaultSite> sites;
  for (const auto& j : nlohmann::json::parse(recorded.output).value("sites", nlohmann::json::array())) {
    sites.push_back(FaultSiteFromJson(j));
  }
  // An explicit limit wins; otherwise faulted boots get the baseline's virtual time plus a fixed
  // slack for retries and timeouts.
  report.timeLimitNs = options.timeLimitNs.value_or(baseline->virtualTimeNs + kCampaignSlackNs);

  std::vector<std::function<std::string()>> work;
  for (const FaultSite& site : sites) {
    // Fault and limit are copied into the closure; target is only referenced, which works because
    // RunIsolated returns the results before this function ends.
    work.push_back([&target, fault = site.fault, limit = report.timeLimitNs] {
      return BootOnce(target, fault, false, limit);
    });
  }
  const std::vector<IsolatedResult> results = RunIsolated(work, options.jobs, options.wallSeconds);
  for (size_t i = 0; i < sites.size(); ++i) {
    // Results are matched to sites by index, so work must be filled in the same order as sites.
    report.runs.push_back(Conclude(results[i], sites[i], &*baseline, nullptr, options.wallSeconds));
  }
  return report;
}

std::string FormatCampaignText(const CampaignReport& r) {
  std::map<FaultKind, size_t> kinds;
  for (const CampaignRun& run : r.runs) ++kinds[run.site.fault.kind];
  const auto count = [&](FaultKind k) { return kinds.count(k) ? kinds.at(k) : 0; };
  std::string out = fmt::format("campaign: {}\n", r.name);
  out += fmt::format("recording boot: {}, {} ms of virtual time{}\n", r.recording.verdict.outcome,
                     Ms(r.recording.virtualTimeNs), r.recording.verdict.failed ? " (FAILED)" : "");
  for (const std::string& d : r.recording.verdict.details) out += "    " + d + "\n";
  // Zero stands for a campaign that ended after its recording boot, so the table is left out.
  if (r.timeLimitNs == 0) {
    out += "no faults run: the recording boot did not complete\n";
    return out;
  }
  // Three faults are tried per AUX message, so counting one kind, AuxNack, gives the number of
  // messages.
  out += fmt::format(
      "sites: {} allocations, {} waits, {} AUX messages ({} faults each), {} I2C STARTs\n",
      count(FaultKind::AllocationFails), count(FaultKind::RegisterStuck),
      count(FaultKind::AuxNack), 3, count(FaultKind::I2cNak));
  out += fmt::format("bound: {} ms of virtual time per boot\n\n", Ms(r.timeLimitNs));

  // The starting widths are the lengths of the headings "fault", "site" and "outcome", which keeps
  // the columns aligned even when the entries are shorter.
  size_t faultWidth = 5, siteWidth = 4, outcomeWidth = 7;
  for (const CampaignRun& run : r.runs) {
    faultWidth = std::max(faultWidth, std::strlen(FaultKindName(run.site.fault.kind)));
    siteWidth = std::max(siteWidth, run.site.where.size());
    outcomeWidth = std::max(outcomeWidth, run.verdict.outcome.size());
  }
  out += fmt::format("{:<{}}  {:<{}}  {:<{}}  {:>12}\n", "fault", faultWidth, "site", siteWidth,
                     "outcome", outcomeWidth, "time (ms)");
  for (const CampaignRun& run : r.runs) {
    out += fmt::format("{:<{}}  {:<{}}  {:<{}}  {:>12}\n", FaultKindName(run.site.fault.kind),
                       faultWidth, run.site.where, siteWidth, run.verdict.outcome, outcomeWidth,
                       Ms(run.virtualTimeNs));
    for (const std::string& d : run.verdict.details) out += "    " + d + "\n";
  }
  // Failures() includes the recording boot, so it is taken out of both numbers. With 10 runs, 2 of
  // them failed, and a failed recording, Failures() is 3: passed is 10 + 1 - 3 = 8 and failed is 3
  // - 1 = 2.
  out += fmt::format("\n{} faults: {} passed, {} failed\n", r.runs.size(),
                     r.runs.size() + (r.recording.verdict.failed ? 1 : 0) - r.Failures(),
                     r.Failures() - (r.recording.verdict.failed ? 1 : 0));
  return out;
}

nlohmann::json CampaignJson(const CampaignReport& r) {
  nlohmann::json j;
  j["name"] = r.name;
  j["time_limit_ns"] = r.timeLimitNs;
  j["recording"] = RunJson(r.recording);
  j["runs"] = nlohmann::json::array();
  for (const CampaignRun& run : r.runs) j["runs"].push_back(RunJson(run));
  // Unlike the closing line of the text report, this total includes a failed recording boot.
  j["failures"] = r.Failures();
  return j;
}

}  // namespace tools
