/*
 * Turns the result of a display's checks into words and pixels. A composer has JoinScanout tie its
 * pipe to a scanout, may add the cause LastTrainingCause finds in the sink's history, and ends
 * with FinishPicture. An empty reason string means lit all the way through, so p.reason must be
 * final before FinishPicture reads it.
 */
#include "sim/output/picture_parts.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"
#include "sim/output/scanout_image.h"

namespace sim {

std::string FailedSession(const TrainingSession& s) {
  // Every outcome other than EqualisationFailed is worded as clock recovery, so callers must rule
  // out trained and running sessions first, as LastTrainingCause does.
  const char* phase = s.outcome == TrainingSession::Outcome::EqualisationFailed
                          ? "channel equalisation failed"
                          : "clock recovery failed";
  std::string text = fmt::format("link not trained at {} kHz, ", LinkRateKhz(s.rateCode));
  text += s.failedLane ? fmt::format("lane {} {}", *s.failedLane, phase) : std::string(phase);
  if (s.lanes == 0) text += " (LANE_COUNT_SET 0)";
  // A port that sent nothing is reported ahead of a missing drive level, so only one of the two
  // notes appears.
  if (s.received == LinkPattern::None) {
    text += fmt::format(" (port {} sent nothing)", s.port);
  } else if (!s.transmitted) {
    text += fmt::format(" (port {} drove no level: {})", s.port, s.sourceProblem);
  }
  return text;
}

std::string LastTrainingCause(const DpSink& sink, const std::string& reason) {
  if (sink.Training().Sessions().empty()) return {};
  const TrainingSession& last = sink.Training().Sessions().back();
  if (last.outcome == TrainingSession::Outcome::Trained || last.outcome == TrainingSession::Outcome::InProgress) {
    return {};
  }
  const std::string failed = FailedSession(last);
  // The search works because a reason built with FailedSession holds exactly this text; wording
  // the failure differently elsewhere would report it twice.
  return reason.find(failed) != std::string::npos ? std::string() : "the last link training failed: " + failed;
}

std::string JoinScanout(Machine& machine, std::optional<uint32_t> pipe, std::optional<uint32_t> transcoder,
                        uint32_t width, uint32_t height, OutputPicture& p) {
  if (!pipe || !transcoder) return "no pipe feeds the display";
  const Scanout s = DeriveScanout(machine, *pipe);
  // Stored before the checks below, so a dark picture still carries the scanout that was derived.
  p.scanout = s;
  if (!s.lit) return s.reason;
  if (s.transcoder != transcoder) {
    return fmt::format("pipe {} is scanned out by transcoder {}, not by transcoder {} that drives the display",
                       pipemap::kPipeName[*pipe], s.transcoder ? pipemap::kTranscoderName[*s.transcoder] : "none",
                       pipemap::kTranscoderName[*transcoder]);
  }
  if (s.activeWidth != width || s.activeHeight != height) {
    return fmt::format("pipe {} scans out {}x{}, the display receives {}x{}", pipemap::kPipeName[*pipe],
                       s.activeWidth, s.activeHeight, width, height);
  }
  return {};
}

void FinishPicture(Machine& machine, OutputPicture& p, Compose what, uint32_t brightnessPerMille,
                   bool litAtActiveSize) {
  p.lit = p.reason.empty();
  // The rendered image has the scanout's active size, so a caller passing false must leave the
  // reason empty only when that equals the native size.
  if (p.lit && litAtActiveSize) {
    p.width = p.scanout->activeWidth;
    p.height = p.scanout->activeHeight;
  } else {
    p.width = p.native ? p.native->hActive : kDarkWidth;
    p.height = p.native ? p.native->vActive : kDarkHeight;
  }
  if (what != Compose::Picture) return;
  if (p.lit) {
    p.rgba = RenderScanout(machine, *p.scanout, brightnessPerMille);
    return;
  }
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 0xFF;
}

}  // namespace sim
