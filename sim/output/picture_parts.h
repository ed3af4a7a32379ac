// The pieces every display's composition shares: the words for a failed
// link training, the join of a driven display's answer with the scanout of
// the pipe that feeds it, and the picture itself (the scanout rendered, or
// black at the display's own size when it is dark).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/output/output_picture.h"

namespace sim {

class DpSink;
struct TrainingSession;

// The size of the picture of a dark display whose EDID gives no timing.
inline constexpr uint32_t kDarkWidth = 640, kDarkHeight = 480;

// "link not trained at 162000 kHz, lane 0 clock recovery failed"
std::string FailedSession(const TrainingSession& session);

// "the last link training failed: ..." when the sink's last session
// failed and that is not what `reason` already says; else empty.
std::string LastTrainingCause(const DpSink& sink, const std::string& reason);

// A display driven by `transcoder` through `pipe`: the pipe's scanout
// (DeriveScanout), noted in p.scanout, lit, scanned by that transcoder and
// at the active size the display receives. "" when it is, else why not.
std::string JoinScanout(Machine& machine, std::optional<uint32_t> pipe, std::optional<uint32_t> transcoder,
                        uint32_t width, uint32_t height, OutputPicture& p);

// Sets p.lit from p.reason and fills the picture: a lit display shows the
// scanout at its active size (a monitor shows the frame it takes whole, at
// the size it arrives), dimmed to brightnessPerMille; a dark one is black
// at its native size (p.native), else kDarkWidth x kDarkHeight. `litSize`
// false keeps the native size for a lit display as well (a panel).
void FinishPicture(Machine& machine, OutputPicture& p, Compose what, uint32_t brightnessPerMille,
                   bool litAtActiveSize);

}  // namespace sim
