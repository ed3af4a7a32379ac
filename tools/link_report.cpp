/*
 * Copies each sink's recorded training sessions into flat reports, then renders those reports as
 * indented text or as a JSON array. ReadLinkTrainings is the one step that touches the machine;
 * the two formatters work from its vector alone, so both outputs can come from a single read.
 * Reports run by AUX channel first, then in the order the sink lists its sessions, and one channel
 * can yield several.
 */
#include "tools/link_report.h"

#include <fmt/format.h>

#include "sim/machine.h"

namespace tools {

namespace {
std::string Level(const sim::DriveLevel& l) {
  return fmt::format("swing {} pre-emphasis {}", l.swing, l.preEmphasis);
}
}  // namespace

std::vector<LinkTrainingReport> ReadLinkTrainings(sim::Machine& machine) {
  std::vector<LinkTrainingReport> out;
  // Channels 0 to 3 are asked in turn. One without a sink is skipped, and a sink that has no
  // sessions adds nothing either.
  for (uint32_t channel = 0; channel < 4; ++channel) {
    const sim::DpSink* sink = machine.Display().Aux().Sink(channel);
    if (sink == nullptr) continue;
    for (const sim::TrainingSession& s : sink->Training().Sessions()) {
      LinkTrainingReport r;
      // A session that names no port takes its letter from the channel, so channel 2 is reported
      // as "C".
      r.port = s.port.empty() ? std::string(1, char('A' + channel)) : s.port;
      r.rateCode = s.rateCode;
      r.rateKhz = sim::LinkRateKhz(s.rateCode);
      r.lanes = s.lanes;
      r.enhancedFraming = s.enhancedFraming;
      // The lane count is copied as the session has it, but levels are read for at most four
      // lanes. With 2 lanes, laneSet[0] and laneSet[1] are kept and the remaining entries are left
      // out, so the length of laneLevels tells the formatters how many lanes to list.
      for (uint32_t n = 0; n < s.lanes && n < 4; ++n) r.laneLevels.push_back(s.laneSet[n]);
      r.transmitted = s.transmitted;
      r.clockRecoveryIterations = s.clockRecoveryIterations;
      r.equalisationIterations = s.equalisationIterations;
      r.equalisationPattern = s.equalisationPattern;
      // A session still in progress has no result to name, so it gets its own wording here; every
      // other outcome goes through OutcomeName.
      r.outcome = s.outcome == sim::TrainingSession::Outcome::InProgress
                      ? "unfinished (training pattern still set)"
                      : sim::OutcomeName(s.outcome);
      r.startNs = s.startNs;
      r.endNs = s.endNs;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::string FormatLinkTrainings(const std::vector<LinkTrainingReport>& links) {
  if (links.empty()) return std::string();
  std::string out = "DP links trained (as the sinks saw them):\n";
  for (const LinkTrainingReport& l : links) {
    // A rate of 0 marks a code without a known link rate, so the raw code is printed instead. The
    // width of 4 in the format counts the "0x", so code 5 comes out as 0x05.
    const std::string rate = l.rateKhz != 0 ? fmt::format("{} kHz", l.rateKhz)
                                            : fmt::format("link rate code {:#04x}", l.rateCode);
    out += fmt::format("  port {}: {} x {} lane{}{}: {}\n", l.port, rate, l.lanes,
                       l.lanes == 1 ? "" : "s", l.enhancedFraming ? ", enhanced framing" : "",
                       l.outcome);
    out += fmt::format("    clock recovery {} iteration{}, equalisation {}", l.clockRecoveryIterations,
                       l.clockRecoveryIterations == 1 ? "" : "s", l.equalisationIterations);
    // Pattern 0 means there is no equalisation pattern to report, and the parenthesis is dropped.
    if (l.equalisationPattern != 0) out += fmt::format(" (training pattern {})", l.equalisationPattern);
    // The difference is taken in whole nanoseconds before the conversion to double, so 1500000 ns
    // prints as 1.500 ms.
    out += fmt::format("; {:.3f} ms\n", double(l.endNs - l.startNs) / 1e6);
    for (size_t n = 0; n < l.laneLevels.size(); ++n) {
      out += fmt::format("    lane {}: {}\n", n, Level(l.laneLevels[n]));
    }
    // The level the port drove is separate from the per-lane levels above: it is one value for all
    // lanes, and it may be absent.
    out += l.transmitted ? fmt::format("    port drove {} on every lane\n", Level(*l.transmitted))
                         : std::string("    port drove no usable level\n");
  }
  return out;
}

// Unlike the text form, this keeps the raw values: the rate code stands beside the kHz value even
// when that is 0, and times are start and end rather than a duration. An absent transmitted level
// becomes null, so every entry has the same keys. No links give an empty array.
nlohmann::json LinkTrainingsJson(const std::vector<LinkTrainingReport>& links) {
  nlohmann::json out = nlohmann::json::array();
  for (const LinkTrainingReport& l : links) {
    nlohmann::json lanes = nlohmann::json::array();
    for (const sim::DriveLevel& d : l.laneLevels) {
      lanes.push_back({{"swing", d.swing}, {"pre_emphasis", d.preEmphasis}});
    }
    out.push_back({
        {"port", l.port},
        {"link_rate_code", l.rateCode},
        {"link_rate_khz", l.rateKhz},
        {"lanes", l.lanes},
        {"enhanced_framing", l.enhancedFraming},
        {"lane_drive", lanes},
        {"transmitted", l.transmitted ? nlohmann::json{{"swing", l.transmitted->swing},
                                                       {"pre_emphasis", l.transmitted->preEmphasis}}
                                      : nlohmann::json()},
        {"clock_recovery_iterations", l.clockRecoveryIterations},
        {"equalisation_iterations", l.equalisationIterations},
        {"equalisation_pattern", l.equalisationPattern},
        {"outcome", l.outcome},
        {"start_ns", l.startNs},
        {"end_ns", l.endNs},
    });
  }
  return out;
}

}  // namespace tools
