/*
 * Decides whether the eDP panel shows a picture by walking the hardware from the power well to the
 * backlight and stopping at the first condition not met. Check returns that condition as text and
 * fills in the link, scanout and brightness as it passes them, so a dark panel still reports how
 * far the chain got. For a dark panel, Cause then looks back at link training and AUX traffic for
 * an earlier failure that explains the reason.
 */
#include "sim/output/panel_picture.h"

#include <fmt/format.h>

#include <cmath>

#include "sim/display/panel_registers.h"
#include "sim/display/pipe_registers.h"
#include "sim/machine.h"
#include "sim/output/picture_parts.h"

namespace sim {

namespace {

char Letter(uint32_t port) { return char('A' + port); }

// Why a panel whose supply is on is not powered on yet.
const char* NotPoweredOn(PanelPowerSequencer::State state) {
  switch (state) {
    // Reachable because Check tests the supply and the sequencer's state separately, and the
    // supply can be on while the sequencer is off.
    case PanelPowerSequencer::State::Off:
      return "panel supply forced on, but the sequencer has not powered the panel on";
    case PanelPowerSequencer::State::PoweringUp: return "panel still powering up";
    case PanelPowerSequencer::State::On: return "panel on";
    case PanelPowerSequencer::State::PoweringDown: return "panel powering down";
    case PanelPowerSequencer::State::PowerCycle: return "panel in its power-cycle delay";
  }
  return "?";
}

// What went wrong earlier on the panel's way, for a panel that is dark.
std::string Cause(Machine& machine, uint32_t port, const DpSink* sink, const std::string& reason) {
  if (sink != nullptr && !sink->Training().Sessions().empty()) {
    const TrainingSession& last = sink->Training().Sessions().back();
    if (last.outcome != TrainingSession::Outcome::Trained &&
        last.outcome != TrainingSession::Outcome::InProgress) {
      const std::string failed = FailedSession(last);
      // When Check already gave this failure as the reason, repeating it as the cause would add
      // nothing.
      return failed == reason ? std::string() : "the last link training failed: " + failed;
    }
    // A last session that trained or is still open explains nothing, and since the panel took part
    // in training the AUX counts are not consulted.
    return {};
  }
  const uint64_t sent = machine.Display().Aux().Messages(port);
  if (sent != 0 && machine.Display().Aux().Replies(port) == 0) {
    return fmt::format("the panel answered none of the {} AUX requests sent to it", sent);
  }
  return {};
}

// The transcoder whose DDI function drives the port: the eDP transcoder
// first (port A's own), then A to C.
std::optional<uint32_t> DrivingTranscoder(Transcoders& transcoders, uint32_t port) {
  // The order matters when several enabled functions name the same port: the first one found is
  // taken as the driver.
  for (uint32_t t : {pipemap::kEdpTranscoder, 0u, 1u, 2u}) {
    const DdiFunction ddi = transcoders.Ddi(t);
    if (ddi.enabled && ddi.port == port) return t;
  }
  return std::nullopt;
}

// "" when the panel accepts the scanout's timing, else why not.
std::string CheckNative(const Scanout& s, const std::optional<NativeTiming>& native) {
  if (!native) return "the panel's EDID gives no native timing";
  // Needs s.transcoder to hold a value; Check makes sure of it by comparing it with the driving
  // transcoder before calling here.
  const char* tn = pipemap::kTranscoderName[*s.transcoder];
  if (s.activeWidth != native->hActive || s.activeHeight != native->vActive) {
    return fmt::format("transcoder {} active area {}x{} is not the panel's native {}x{}", tn,
                       s.activeWidth, s.activeHeight, native->hActive, native->vActive);
  }
  if (s.interlaced) return fmt::format("transcoder {} is interlaced; the panel is progressive", tn);
  const double off = std::fabs(s.pixelClockKhz - native->pixelClockKhz);
  // Both sides are scaled by 1000 to compare per mille. At a native 148500 kHz the limit is 1485
  // kHz: 149900 passes, being 1400 off, and 150000 fails, being 1500 off.
  if (off * 1000 > double(native->pixelClockKhz) * kPixelClockTolerancePerMille) {
    return fmt::format("pixel clock {:.0f} kHz is {:.1f}% off the panel's native {} kHz (it accepts {}.{}%)",
                       s.pixelClockKhz, off * 100 / native->pixelClockKhz, native->pixelClockKhz,
                       kPixelClockTolerancePerMille / 10, kPixelClockTolerancePerMille % 10);
  }
  return {};
}

// The chain; "" when the panel shows its picture.
std::string Check(Machine& machine, uint32_t port, const DpSink* sink, OutputPicture& p) {
  DisplayEngine& engine = machine.Display();
  EngineInitModels& well = engine.EngineInit();
  // The order of the tests is the order of the reasons: each later stage depends on earlier ones,
  // so reporting a later one first would hide the real obstacle.
  if (!well.PowerWellPowered()) {
    return well.PowerWellRequested() ? "display power well requested but not powered"
                                     : "display power well off";
  }
  PanelPowerSequencer& sequencer = engine.PanelPower();
  if (!sequencer.SupplyOn()) return "panel supply off";
  if (sequencer.CurrentState() != PanelPowerSequencer::State::On) {
    return NotPoweredOn(sequencer.CurrentState());
  }

  const ClockPath clock = engine.Clocks().PortPath(port);
  if (!clock.running) return clock.reason;
  DdiPorts& ports = engine.Ports();
  if (!ports.BufferEnabled(port)) return fmt::format("port {} buffer off", Letter(port));
  const LinkPattern pattern = ports.Pattern(port);
  // A trained link is not enough: the port must have left the training patterns and be sending
  // normal pixel data.
  if (pattern != LinkPattern::Normal) {
    return fmt::format("port {} sends {}", Letter(port),
                       pattern == LinkPattern::None ? "nothing (transport off)" : LinkPatternName(pattern));
  }

  if (sink == nullptr || sink->Training().Sessions().empty()) return "link never trained";
  // Only the latest session counts, so an earlier success does not cover a later failed
  // retraining.
  const TrainingSession& session = sink->Training().Sessions().back();
  if (session.outcome == TrainingSession::Outcome::InProgress) return "link training in progress";
  if (session.outcome != TrainingSession::Outcome::Trained) return FailedSession(session);
  const uint32_t rate = LinkRateKhz(session.rateCode);
  // The session records what was agreed at training time; the port's clock and lanes are compared
  // as they stand now, which catches a port reprogrammed afterwards.
  if (rate != clock.portClockKhz) {
    return fmt::format("link trained at {} kHz but port {} is clocked at {} kHz", rate, Letter(port),
                       clock.portClockKhz);
  }
  const SourceSignal signal = ports.Signal(port);
  if (session.lanes != signal.lanes) {
    return fmt::format("link trained on {} lanes but port {} drives {}", session.lanes, Letter(port),
                       signal.lanes);
  }
  // The outcome belongs to the past, so each lane is asked whether it is still equalised.
  for (uint32_t lane = 0; lane < session.lanes && lane < 4; ++lane) {
    if (!sink->Training().Equalised(lane)) {
      return fmt::format("link trained at {} kHz lost lane {}", rate, lane);
    }
  }
  // Stored once the link checks have passed, so a panel dark for a later reason still reports its
  // link.
  p.linkRateKhz = rate;
  p.lanes = session.lanes;

  Transcoders& transcoders = engine.Transcoders();
  const std::optional<uint32_t> t = DrivingTranscoder(transcoders, port);
  if (!t) return fmt::format("no transcoder drives port {}", Letter(port));
  const char* tn = pipemap::kTranscoderName[*t];
  if (transcoders.Ddi(*t).mode != pipemap::kDdiModeDp) {
    return fmt::format("transcoder {} drives port {} in mode {}, not DisplayPort", tn, Letter(port),
                       transcoders.Ddi(*t).mode);
  }
  const std::optional<uint32_t> pipe = transcoders.InputPipe(*t);
  if (!pipe) return fmt::format("transcoder {} takes no pipe", tn);
  Scanout s = DeriveScanout(machine, *pipe);
  // Kept before the lit test, so the picture carries the scanout even when the pipe is what fails.
  p.scanout = s;
  if (!s.lit) return s.reason;
  // The pipe may feed a transcoder other than the one driving this port, in which case its timing
  // says nothing about what the panel receives.
  if (s.transcoder != t) {
    return fmt::format("pipe {} is scanned out by transcoder {}, not by transcoder {} that drives port {}",
                       pipemap::kPipeName[*pipe], pipemap::kTranscoderName[*s.transcoder], tn, Letter(port));
  }
  if (std::string native = CheckNative(s, p.native); !native.empty()) return native;

  const uint32_t requested = machine.Gfx().Mmio().Peek(panel_reg::kControl) & panel_reg::kControlBacklight;
  // The sequencer's output is what counts; the control bit only tells a backlight that was
  // requested and is being held back from one never asked for.
  if (!sequencer.BacklightEnabled()) {
    return requested != 0 ? "backlight enabled, not yet past the power-on-to-backlight delay"
                          : "backlight off";
  }
  const PwmState pwm = engine.BacklightPwm().Pch();
  if (!pwm.enabled) return "backlight PWM off";
  p.brightnessPerMille = engine.BacklightPwm().BrightnessPerMille();
  // An enabled PWM with no brightness still leaves the panel dark, so it counts as a failed
  // condition.
  if (p.brightnessPerMille == 0) return fmt::format("backlight PWM duty 0 (period {}, duty {})", pwm.period, pwm.duty);
  return {};
}

}  // namespace

OutputPicture ComposePanel(Machine& machine, Compose what) {
  EdpPanel& panel = machine.Display().Panel();
  const uint32_t port = panel.Port();
  const DpSink* sink = machine.Display().Aux().Sink(port);
  OutputPicture p;
  p.port = port;
  p.display = "eDP panel";
  // Must come before Check, which compares the scanout with p.native. Without a sink it stays
  // empty, and Check gives up at the link stage at the latest.
  if (sink != nullptr) p.native = PreferredTiming(sink->Edid());
  p.reason = Check(machine, port, sink, p);
  if (!p.reason.empty()) p.cause = Cause(machine, port, sink, p.reason);
  // Unlike the monitors, which pass a fixed 1000, the panel passes its measured backlight level,
  // still 0 if Check stopped before reading it.
  FinishPicture(machine, p, what, p.brightnessPerMille, false);
  return p;
}

}  // namespace sim
