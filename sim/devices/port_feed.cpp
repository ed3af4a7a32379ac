/*
 * Works out what a DDI port receives by walking the display hardware from the connector back to
 * the clock. FeedOfPort stops at the first condition that fails and puts the explanation in the
 * view, so its checks run from hot-plug line to clock source and the reason names the earliest
 * obstacle. For a port that passes, TranscoderTimingAt reads the frame at a clock the caller
 * supplies, NoteTiming copies it into the view, and JudgeTiming gives the EDID's verdict.
 */
#include "sim/devices/port_feed.h"

#include <fmt/format.h>

#include <vector>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint32_t kExternalTranscoders = 3;  // A to C: the eDP transcoder drives port A only
constexpr uint32_t kBpcShift = 20, kBpcMask = 7;
constexpr uint32_t kWidthShift = 1, kWidthMask = 7;

char PortName(uint32_t port) { return char('A' + port); }

// The codes are not in order of depth: 0 is 8 bits per colour and 2 is 6. The result is three
// times the depth, or 0 for a reserved code.
uint32_t BitsPerPixelOfBpc(uint32_t field) {
  switch (field) {
    case 0: return 24;
    case 1: return 30;
    case 2: return 18;
    case 3: return 36;
    default: return 0;
  }
}

}  // namespace

const char* DdiModeName(uint32_t mode) {
  switch (mode) {
    case 0: return "HDMI";
    case 1: return "DVI";
    case 2: return "DP";
    case 3: return "DP MST";
    case 4: return "FDI";
    default: return "a reserved";
  }
}

std::string ExternalSinkView::Describe() const {
  if (!driven) return reason;
  const std::string frame = fmt::format("{}x{}{} at {:.2f} Hz", width, height, interlaced ? "i" : "",
                                        refreshHz);
  // A nonzero link rate selects the DP wording; otherwise the line reads like "HDMI 148500 kHz,
  // 1920x1080 at 60.00 Hz", with the infoframe appended if there is one.
  if (linkRateKhz != 0) {
    return fmt::format("DP {} kHz x{}, {} bpp, {} ({:.0f} kHz)", linkRateKhz, lanes, bitsPerPixel,
                       frame, pixelClockKhz);
  }
  return fmt::format("{} {:.0f} kHz, {}{}", tmdsMode, pixelClockKhz, frame,
                     infoframe.empty() ? "" : ", " + infoframe);
}

std::optional<PortFeed> FeedOfPort(Machine& machine, uint32_t port, ExternalSinkView& view) {
  DisplayEngine& display = machine.Display();
  view.port = port;
  if (!display.Ports().HotPlug(port)) {
    view.reason = fmt::format("port {} hot-plug line low: the {} does not signal", PortName(port), view.sink);
    return std::nullopt;
  }
  if (!display.Ports().BufferEnabled(port)) {
    view.reason = fmt::format("port {} DDI buffer off", PortName(port));
    return std::nullopt;
  }
  // All three transcoders are examined rather than stopping at the first match, so that two
  // driving the same port are reported as a conflict.
  std::vector<uint32_t> feeding;
  for (uint32_t t = 0; t < kExternalTranscoders; ++t) {
    const DdiFunction ddi = display.Transcoders().Ddi(t);
    if (ddi.enabled && ddi.port == port) feeding.push_back(t);
  }
  if (feeding.empty()) {
    view.reason = fmt::format("no transcoder's DDI function drives port {}", PortName(port));
    return std::nullopt;
  }
  if (feeding.size() > 1) {
    view.reason = fmt::format("transcoders {} and {} both drive port {}",
                              pipemap::kTranscoderName[feeding[0]], pipemap::kTranscoderName[feeding[1]],
                              PortName(port));
    return std::nullopt;
  }
  const uint32_t t = feeding[0];
  const char* tn = pipemap::kTranscoderName[t];
  // Filled in before the remaining checks, so a view that fails on enable or clock still tells
  // which transcoder and pipe were involved.
  view.transcoder = t;
  view.pipe = display.Transcoders().InputPipe(t);
  if (!display.Transcoders().Enabled(t)) {
    view.reason = fmt::format("transcoder {} drives port {} but is not enabled", tn, PortName(port));
    return std::nullopt;
  }
  const ClockPath path = display.Clocks().TranscoderPath(t);
  if (!path.running) {
    view.reason = fmt::format("transcoder {} has no clock ({})", tn, path.reason);
    return std::nullopt;
  }
  // A running clock is not enough: it must come from the same port that the DDI function selects.
  if (path.port != port) {
    view.reason = fmt::format("transcoder {} drives port {} but takes its clock from port {}", tn,
                              PortName(port), PortName(path.port.value_or(0)));
    return std::nullopt;
  }
  const uint32_t v = machine.Gfx().Mmio().Peek(pipemap::kDdiFunction[t]);
  PortFeed feed;
  feed.transcoder = t;
  feed.mode = (v >> pipemap::kDdiModeShift) & 7;
  feed.bitsPerPixel = BitsPerPixelOfBpc((v >> kBpcShift) & kBpcMask);
  // The field stores the lane count less one, so 3 means four lanes.
  feed.lanes = ((v >> kWidthShift) & kWidthMask) + 1;
  feed.portClockKhz = double(path.portClockKhz);
  feed.portClock = PortClockName(path.select);
  view.bitsPerPixel = feed.bitsPerPixel;
  return feed;
}

ReceivedTiming TranscoderTimingAt(Machine& machine, uint32_t transcoder, double pixelClockKhz) {
  const TranscoderTiming t = machine.Display().Transcoders().Timing(transcoder);
  ReceivedTiming r;
  r.hActive = t.hActive;
  r.vActive = t.vActive;
  r.hTotal = t.hTotal;
  r.vTotal = t.vTotal;
  r.interlaced = t.interlace == 1;
  r.pixelClockKhz = pixelClockKhz;
  return r;
}

// Copies only; it passes no judgement, so the view can show a timing that JudgeTiming then
// refuses.
void NoteTiming(ExternalSinkView& view, const ReceivedTiming& timing) {
  view.width = timing.hActive;
  view.height = timing.vActive;
  view.hTotal = timing.hTotal;
  view.vTotal = timing.vTotal;
  view.interlaced = timing.interlaced;
  view.pixelClockKhz = timing.pixelClockKhz;
  view.refreshHz = timing.RefreshHz();
}

// A refusal sets only the reason and leaves driven as the caller had it, so the view must come in
// with driven false. Acceptance does not clear an older reason, which Describe ignores once driven
// is set.
void JudgeTiming(ExternalSinkView& view, const std::vector<uint8_t>& edid, const ReceivedTiming& timing) {
  const std::string refused = MonitorTakesTiming(edid, timing);
  if (!refused.empty()) {
    view.reason = "the monitor does not take the timing: " + refused;
    return;
  }
  view.driven = true;
}

}  // namespace sim
