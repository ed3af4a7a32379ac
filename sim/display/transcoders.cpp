/*
 * Keeps each transcoder's enable state behind hooks on its configuration and DDI function
 * registers, and decodes the other registers on demand. A configuration write moves the state
 * between enabled and stopping, and a disable schedules a stop event one frame time later. That
 * frame time comes from Timing and PixelClockOf, which in turn depend on the clock path from
 * ClockSelects. Running joins the enable state, the stop deadline and the clock path into the
 * state bit that register reads see.
 */
#include "sim/display/transcoders.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

using pipemap::kTranscoderName;

std::string TranscoderTrack(uint32_t t) { return fmt::format("transcoder/{}", kTranscoderName[t]); }
std::string PipeTrack(uint32_t pipe) { return fmt::format("pipe/{}", pipemap::kPipeName[pipe]); }

// (end - 1) << 16 | (start - 1), as positions from 0 with an exclusive end.
void Span(uint32_t word, uint32_t& start, uint32_t& end) {
  // Both fields are stored minus one: 0x0897077F gives start 1920 and end 2200. A register of 0
  // gives 1 and 1, an empty span that FrameTimeNs answers with its fallback.
  start = (word & 0xFFFF) + 1;
  end = (word >> 16) + 1;
}

}  // namespace

Transcoders::Transcoders(Machine& machine, ClockSelects& clocks) : machine_(machine), clocks_(clocks) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  const auto plain = RegisterHook{nullptr, [](uint32_t, uint32_t value, uint32_t& stored) { stored = value; }};
  for (uint32_t t = 0; t < pipemap::kTranscoders; ++t) {
    mmio.Hook(pipemap::kConfiguration[t],
              RegisterHook{[this, t](uint32_t, uint32_t stored) {
                             // The state bit is worked out on each read, so it follows the clock
                             // and the stop deadline without any write to the register.
                             stored &= ~pipemap::kTranscoderState;
                             return Running(t) ? stored | pipemap::kTranscoderState : stored;
                           },
                           [this, t](uint32_t, uint32_t value, uint32_t& stored) {
                             OnConfigurationWrite(t, value, stored);
                           }});
    for (uint32_t offset : {pipemap::kHTotal, pipemap::kHBlank, pipemap::kHSync, pipemap::kVTotal,
                            pipemap::kVBlank, pipemap::kVSync, pipemap::kVSyncShift, pipemap::kDataM,
                            pipemap::kDataN, pipemap::kLinkM, pipemap::kLinkN}) {
      mmio.Hook(Reg(t, offset), plain);
    }
    mmio.Hook(pipemap::kDdiFunction[t],
              RegisterHook{nullptr, [this, t](uint32_t, uint32_t value, uint32_t& stored) {
                             OnDdiFunctionWrite(t, value, stored);
                           }});
    mmio.Hook(pipemap::kMsaMisc[t], plain);
  }
}

// Does no range check; the public methods test the index before they call it.
uint32_t Transcoders::Reg(uint32_t transcoder, uint32_t offset) const {
  return pipemap::kTimingBase[transcoder] + offset;
}

bool Transcoders::Enabled(uint32_t transcoder) const {
  return transcoder < pipemap::kTranscoders && states_[transcoder].enabled;
}

bool Transcoders::Running(uint32_t transcoder) {
  if (transcoder >= pipemap::kTranscoders) return false;
  const State& s = states_[transcoder];
  // After a disable only the deadline counts, not the clock path. A transcoder that was never
  // enabled has a deadline of 0 and so never runs.
  if (!s.enabled) return machine_.Clock().Now() < s.stopAtNs;
  // The path is looked up on every call, so an enabled transcoder whose clock goes away stops
  // reading as running at once.
  return clocks_.TranscoderPath(transcoder).running;
}

TranscoderTiming Transcoders::Timing(uint32_t transcoder) const {
  TranscoderTiming t;
  // An index out of range returns all zeros, which FrameTimeNs also turns into the fallback.
  if (transcoder >= pipemap::kTranscoders) return t;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  Span(mmio.Peek(Reg(transcoder, pipemap::kHTotal)), t.hActive, t.hTotal);
  Span(mmio.Peek(Reg(transcoder, pipemap::kHBlank)), t.hBlankStart, t.hBlankEnd);
  Span(mmio.Peek(Reg(transcoder, pipemap::kHSync)), t.hSyncStart, t.hSyncEnd);
  Span(mmio.Peek(Reg(transcoder, pipemap::kVTotal)), t.vActive, t.vTotal);
  Span(mmio.Peek(Reg(transcoder, pipemap::kVBlank)), t.vBlankStart, t.vBlankEnd);
  Span(mmio.Peek(Reg(transcoder, pipemap::kVSync)), t.vSyncStart, t.vSyncEnd);
  t.interlace = (mmio.Peek(pipemap::kConfiguration[transcoder]) >> pipemap::kInterlaceShift) & 3;
  return t;
}

DdiFunction Transcoders::Ddi(uint32_t transcoder) const {
  DdiFunction d;
  if (transcoder >= pipemap::kTranscoders) return d;
  const uint32_t v = machine_.Gfx().Mmio().Peek(pipemap::kDdiFunction[transcoder]);
  d.enabled = (v & pipemap::kDdiEnable) != 0;
  // The port field is ignored for the eDP transcoder, which is tied to port A.
  d.port = transcoder == pipemap::kEdpTranscoder ? 0 : (v >> pipemap::kDdiPortShift) & 7;
  d.mode = (v >> pipemap::kDdiModeShift) & 7;
  d.edpInput = (v >> pipemap::kEdpInputShift) & 7;
  return d;
}

std::optional<uint32_t> Transcoders::InputPipe(uint32_t transcoder) const {
  if (transcoder < pipemap::kPipes) return transcoder;
  if (transcoder != pipemap::kEdpTranscoder) return std::nullopt;
  switch (Ddi(transcoder).edpInput) {
    // Two input selects, 0 and 4, both name pipe A.
    case 0:
    case 4: return 0;
    case 5: return 1;
    case 6: return 2;
    default: return std::nullopt;
  }
}

// On failure khz stays 0 or below and reason says why, so callers can test khz alone.
PixelClock Transcoders::PixelClockOf(uint32_t transcoder) {
  PixelClock clock;
  if (transcoder >= pipemap::kTranscoders) {
    clock.reason = "no such transcoder";
    return clock;
  }
  const ClockPath path = clocks_.TranscoderPath(transcoder);
  if (!path.running) {
    clock.reason = path.reason;
    return clock;
  }
  const DdiFunction ddi = Ddi(transcoder);
  switch (ddi.mode) {
    case pipemap::kDdiModeHdmi:
    case pipemap::kDdiModeDvi: clock.khz = double(path.portClockKhz); break;
    case pipemap::kDdiModeDp:
    case pipemap::kDdiModeFdi: {
      const RegisterFile& mmio = machine_.Gfx().Mmio();
      const uint32_t m = mmio.Peek(Reg(transcoder, pipemap::kLinkM));
      const uint32_t n = mmio.Peek(Reg(transcoder, pipemap::kLinkN));
      // A zero N would make the division below yield infinity or NaN, which the check for a clock
      // of 0 might not catch.
      if (n == 0) {
        clock.reason = fmt::format("transcoder {} link N is 0", kTranscoderName[transcoder]);
        return clock;
      }
      // The cast comes first, so the product is formed in floating point and cannot wrap at 32
      // bits. A port clock of 270000 kHz with M 22 and N 40 gives 148500 kHz.
      clock.khz = double(path.portClockKhz) * m / n;
      break;
    }
    default:
      clock.reason = fmt::format("transcoder {} DDI mode {} is none of HDMI (0), DVI (1), DP (2), FDI (4)",
                                 kTranscoderName[transcoder], ddi.mode);
      return clock;
  }
  if (clock.khz <= 0) clock.reason = fmt::format("transcoder {} pixel clock is 0", kTranscoderName[transcoder]);
  return clock;
}

uint64_t Transcoders::FrameTimeNs(uint32_t transcoder) {
  const TranscoderTiming t = Timing(transcoder);
  const PixelClock clock = PixelClockOf(transcoder);
  // Totals must exceed the active sizes; unprogrammed timings or a missing clock would otherwise
  // give a meaningless stop delay.
  if (clock.khz <= 0 || t.hTotal <= t.hActive || t.vTotal <= t.vActive) return kFallbackFrameNs;
  // Pixels per frame over kHz gives milliseconds, and 1e6 turns them into nanoseconds: 2200 x 1125
  // at 148500 kHz is 16666666 ns after truncation.
  return uint64_t(double(t.hTotal) * t.vTotal * 1e6 / clock.khz);
}

void Transcoders::OnConfigurationWrite(uint32_t t, uint32_t value, uint32_t& stored) {
  State& s = states_[t];
  const uint64_t now = machine_.Clock().Now();
  stored = value & ~pipemap::kTranscoderState;
  const bool enable = (value & pipemap::kTranscoderEnable) != 0;
  // Only a change of the enable bit acts; rewriting the register with the same enable state just
  // stores the other bits.
  if (enable && !s.enabled) {
    // Must be read before stopAtNs is reset below. Before that deadline the pipe track raised by
    // the earlier enable is still at level 1, so it is not raised again.
    const bool wasStopping = now < s.stopAtNs;
    s.enabled = true;
    s.stopAtNs = 0;
    // Makes any stop event still queued from an earlier disable out of date.
    ++s.epoch;
    // The pipe is latched at enable, so the later stop lowers that pipe's track even if the eDP
    // input select has changed meanwhile.
    s.pipe = InputPipe(t);
    const ClockPath path = clocks_.TranscoderPath(t);
    // A missing clock does not refuse the enable: the transcoder counts as enabled, and Running
    // turns true once the path runs.
    std::string label = path.running ? "enabled" : "enabled, no clock: " + path.reason;
    if (!Ddi(t).enabled) label += "; its DDI function is off";
    machine_.Log().Level(now, TranscoderTrack(t), 1, label);
    machine_.Log().AddEvent(now, "transcoder", fmt::format("transcoder {} {}", kTranscoderName[t], label));
    if (s.pipe && !wasStopping) {
      machine_.Log().Level(now, PipeTrack(*s.pipe), 1, fmt::format("transcoder {}", kTranscoderName[t]));
    }
    if (!Ddi(t).enabled) Violation(t, "enabled before its DDI function");
  } else if (!enable && s.enabled) {
    const bool running = clocks_.TranscoderPath(t).running;
    s.enabled = false;
    // Without a clock there is no frame to finish, so the stop is immediate. Otherwise the
    // deadline is fixed from the timings and clock at this moment, and later register writes do
    // not move it.
    s.stopAtNs = running ? now + FrameTimeNs(t) : now;
    machine_.Log().AddEvent(now, "transcoder",
                            fmt::format("transcoder {} disabled; stops at {} ns", kTranscoderName[t],
                                        s.stopAtNs));
    const uint32_t epoch = s.epoch;
    machine_.Clock().At(s.stopAtNs, [this, t, epoch](uint64_t at) {
      const State& now = states_[t];
      // After disable, enable and disable again, two stop events are queued; the first carries the
      // old epoch and returns here, leaving the second to log the stop.
      if (now.epoch != epoch || now.enabled) return;
      machine_.Log().Level(at, TranscoderTrack(t), 0, "stopped");
      if (now.pipe) machine_.Log().Level(at, PipeTrack(*now.pipe), 0, "stopped");
    });
  }
}

void Transcoders::OnDdiFunctionWrite(uint32_t t, uint32_t value, uint32_t& stored) {
  // Needs the old value, so it is worked out before stored is overwritten.
  const bool switchedOff = (stored & pipemap::kDdiEnable) != 0 && (value & pipemap::kDdiEnable) == 0;
  stored = value;
  // Running stays true through the frame after a disable, so software must wait for the state bit
  // to clear before switching the function off.
  if (switchedOff && Running(t)) Violation(t, "DDI function switched off while the transcoder still runs");
}

void Transcoders::Violation(uint32_t t, const std::string& what) {
  const uint64_t now = machine_.Clock().Now();
  const std::string text = fmt::format("transcoder {}: {}", kTranscoderName[t], what);
  violations_.push_back(text);
  // The track already names the transcoder, so the instant carries only the bare text, while the
  // list and the event carry the prefixed one.
  machine_.Log().Instant(now, TranscoderTrack(t), what);
  machine_.Log().AddEvent(now, "transcoder", "rule violation: " + text);
}

}  // namespace sim
