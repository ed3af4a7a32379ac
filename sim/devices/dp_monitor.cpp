/*
 * Fills in the capability registers a DisplayPort monitor or branch device presents, and later
 * judges whether the port feeds it a usable stream. The constructor writes DPCD and EDID into a
 * sink it only references and sets the hot-plug level last, so the contents are in place before
 * the line can rise. View() stores nothing in the object: it works down a chain of checks from
 * port to link to stream, returning early with a reason when one fails. The order matters, since
 * the M/N arithmetic uses a link rate and lane count that earlier steps matched against the port.
 */
#include "sim/devices/dp_monitor.h"

#include <fmt/format.h>

#include <cmath>

#include "sim/devices/dp_sink.h"
#include "sim/devices/port_feed.h"
#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

// DPCD addresses, by their standard names.
constexpr uint32_t kRevision = 0x000, kMaxLinkRate = 0x001, kMaxLaneCount = 0x002;
constexpr uint32_t kMaxDownspread = 0x003, kNorp = 0x004, kDownstreamPortPresent = 0x005;
constexpr uint32_t kDownstreamPortCount = 0x007, kDownstreamPort0 = 0x080, kSinkCount = 0x200;
constexpr uint32_t kLinkBwSet = 0x100, kLaneCountSet = 0x101;
constexpr uint8_t kEnhancedFramingCap = 0x80;
// One LINK_BW_SET step is 27000 kHz of link symbol clock.
constexpr uint32_t kLinkRateStepKhz = 27000;

// Relative, not absolute: a stream that needs 0.4125 of the link accepts a data M/N ratio from
// about 0.4104 to 0.4146.
constexpr double kMnTolerance = 0.005;

char PortName(uint32_t port) { return char('A' + port); }

// The colour depth code sits in bits 7:5, so a value of 0x20 gives code 1 and 24 bits per pixel.
// Codes outside the table give 0, which View() compares with the depth sent like any other result.
uint32_t MsaBitsPerPixel(uint32_t misc) {
  switch ((misc >> 5) & 7) {
    case 0: return 18;
    case 1: return 24;
    case 2: return 30;
    case 3: return 36;
    default: return 0;
  }
}

}  // namespace

const char* DpMonitorKindName(DpMonitorKind kind) {
  switch (kind) {
    case DpMonitorKind::Monitor: return "DP monitor";
    case DpMonitorKind::DpToVga: return "DP-to-VGA branch";
    case DpMonitorKind::DpToDvi: return "DP-to-DVI branch";
    case DpMonitorKind::DpToHdmi: return "DP-to-HDMI branch";
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new kind is left out of the switch.
  return "?";
}

// DVI and HDMI share one byte here; the constructor's port type at 0x080 is what tells them apart.
uint8_t DownstreamPortPresent(DpMonitorKind kind) {
  switch (kind) {
    case DpMonitorKind::Monitor: return 0x00;
    case DpMonitorKind::DpToVga: return 0x03;
    case DpMonitorKind::DpToDvi:
    case DpMonitorKind::DpToHdmi: return 0x05;
  }
  return 0;
}

// Monitor and VGA fall through to 0, which View() treats as "skip the limit", not as a clock of
// zero.
uint32_t BranchMaxPixelClockKhz(DpMonitorKind kind) {
  switch (kind) {
    case DpMonitorKind::DpToDvi: return 165000;   // single-link TMDS
    case DpMonitorKind::DpToHdmi: return 340000;  // TMDS up to HDMI 1.4
    default: return 0;
  }
}

// The configuration is copied, but the machine and the sink are held by reference and must outlive
// this object.
DpMonitor::DpMonitor(Machine& machine, uint32_t port, DpSink& sink, const DpMonitorConfig& config)
    : machine_(machine), port_(port), sink_(sink), config_(config) {
  sink_.SetDpcd(kRevision, config.revision);
  sink_.SetDpcd(kMaxLinkRate, config.maxLinkRate);
  // Four lanes with enhanced framing give 0x84. maxLanes is ORed in unmasked, so it has to fit
  // below the flag bits.
  sink_.SetDpcd(kMaxLaneCount, uint8_t(config.maxLanes | (config.enhancedFraming ? kEnhancedFramingCap : 0)));
  sink_.SetDpcd(kMaxDownspread, config.downspread ? 0x01 : 0x00);
  sink_.SetDpcd(kNorp, 0x01);
  sink_.SetDpcd(kDownstreamPortPresent, DownstreamPortPresent(config.kind));
  sink_.SetDpcd(kSinkCount, 0x01);
  if (config.kind != DpMonitorKind::Monitor) {
    sink_.SetDpcd(kDownstreamPortCount, 0x01);
    // Below revision 1.2 the type byte is not written, and an unset DPCD address reads 0.
    if (config.revision >= 0x12) {
      const uint8_t type = config.kind == DpMonitorKind::DpToVga   ? 1
                           : config.kind == DpMonitorKind::DpToDvi ? 2
                                                                   : 3;
      sink_.SetDpcd(kDownstreamPort0, type);
    }
  }
  if (config.edid) sink_.SetEdid(*config.edid);
  machine_.Display().Ports().SetHotPlug(port, config.hotPlug);
}

ExternalSinkView DpMonitor::View() {
  ExternalSinkView view;
  view.sink = DpMonitorKindName(config_.kind);
  const std::optional<PortFeed> feed = FeedOfPort(machine_, port_, view);
  if (!feed) return view;
  DisplayEngine& display = machine_.Display();
  const char port = PortName(port_);
  const char* tn = pipemap::kTranscoderName[feed->transcoder];
  if (feed->mode != pipemap::kDdiModeDp) {
    view.reason = fmt::format("transcoder {} drives port {} in {} mode, not DP", tn, port, DdiModeName(feed->mode));
    return view;
  }
  // A training or idle pattern keeps the port busy without carrying pixels, so only the normal
  // pattern goes on to the link checks.
  const LinkPattern pattern = display.Ports().Pattern(port_);
  if (pattern != LinkPattern::Normal) {
    view.reason = fmt::format("port {} transport sends {}", port, pattern == LinkPattern::None ? "nothing (off)"
                                                                                                : LinkPatternName(pattern));
    return view;
  }

  // The link as the sink's receiver trained it.
  const DpLinkTraining& training = sink_.Training();
  // Rate and lanes come from the registers as they stand now, not from the recorded session. Code
  // 0x0A gives 10 * 27000 = 270000 kHz; the mask on the lane byte drops the enhanced framing flag,
  // so 0x84 gives 4.
  const uint8_t rateCode = sink_.Dpcd(kLinkBwSet);
  const uint32_t lanes = sink_.Dpcd(kLaneCountSet) & 0x1F;
  const uint32_t rateKhz = rateCode * kLinkRateStepKhz;
  if (training.Sessions().empty()) {
    view.reason = "the link was never trained";
    return view;
  }
  // back() is undefined on an empty list, so the test for no sessions has to stay ahead of this
  // line.
  const TrainingSession& last = training.Sessions().back();
  if (last.outcome != TrainingSession::Outcome::Trained) {
    view.reason = fmt::format("link not trained at {} kHz x{}: {}", last.rateCode * kLinkRateStepKhz, last.lanes,
                              OutcomeName(last.outcome));
    return view;
  }
  // The lane field can hold up to 31, but a main link has four lanes; the second bound keeps the
  // index within them.
  for (uint32_t n = 0; n < lanes && n < 4; ++n) {
    if (!training.ClockRecovered(n) || !training.Equalised(n)) {
      // When both are lost, clock recovery is the one named, as equalisation depends on it.
      view.reason = fmt::format("link lane {} lost its {} since training", n,
                                training.ClockRecovered(n) ? "equalisation" : "clock recovery");
      return view;
    }
  }
  // The port clock is a double, so it is rounded to whole kHz and then has to match exactly:
  // 270000.4 passes for 270000, 270001 does not.
  if (std::llround(feed->portClockKhz) != rateKhz) {
    view.reason = fmt::format("link trained at {} kHz, port {}'s clock ({}) runs at {:.0f} kHz", rateKhz, port,
                              feed->portClock, feed->portClockKhz);
    return view;
  }
  // The port buffer and the transcoder have separate lane counts, and either can disagree with the
  // trained link, so each is compared on its own.
  const uint32_t portLanes = display.Ports().Signal(port_).lanes;
  if (portLanes != lanes) {
    view.reason = fmt::format("link trained on {} lanes, port {} drives {}", lanes, port, portLanes);
    return view;
  }
  if (feed->lanes != lanes) {
    view.reason = fmt::format("transcoder {} sends on {} lanes, the link has {}", tn, feed->lanes, lanes);
    return view;
  }
  // Filled in only once the link checks have passed; the earlier returns do not report a rate or
  // lane count from here.
  view.linkRateKhz = rateKhz;
  view.lanes = lanes;

  // The stream: pixel clock by link M/N, data M/N and MSA by the depth sent.
  const PixelClock clock = display.Transcoders().PixelClockOf(feed->transcoder);
  if (clock.khz <= 0) {
    view.reason = clock.reason;
    return view;
  }
  const ReceivedTiming timing = TranscoderTimingAt(machine_, feed->transcoder, clock.khz);
  NoteTiming(view, timing);
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t base = pipemap::kTimingBase[feed->transcoder];
  const uint32_t dataM = mmio.Peek(base + pipemap::kDataM) & pipemap::kDataMMask;
  const uint32_t dataN = mmio.Peek(base + pipemap::kDataN);
  // Share of the link the pixels take; each lane carries 8 data bits per symbol clock. 24 bits at
  // 148500 kHz over four lanes at 270000 kHz need 3564000 / 8640000 = 0.4125. The leading 8.0
  // makes the whole product a double, so it cannot overflow 32 bits.
  const double needed = double(feed->bitsPerPixel) * clock.khz / (8.0 * lanes * rateKhz);
  if (needed > 1.0) {
    view.reason = fmt::format("{:.0f} kHz at {} bits per pixel needs more than {} lanes at {} kHz carry", clock.khz,
                              feed->bitsPerPixel, lanes, rateKhz);
    return view;
  }
  // An N of 0 gives ratio 0 instead of a division by zero, and that fails the next comparison for
  // any stream with a positive need.
  const double ratio = dataN == 0 ? 0 : double(dataM) / dataN;
  if (std::fabs(ratio - needed) > needed * kMnTolerance) {
    view.reason = fmt::format("transcoder {} data M/N {:#x}/{:#x} ({:.4f}) does not carry {} bits per pixel at "
                              "{:.0f} kHz on this link ({:.4f})",
                              tn, dataM, dataN, ratio, feed->bitsPerPixel, clock.khz, needed);
    return view;
  }
  const uint32_t msaDepth = MsaBitsPerPixel(mmio.Peek(pipemap::kMsaMisc[feed->transcoder]));
  if (msaDepth != feed->bitsPerPixel) {
    view.reason = fmt::format("the MSA of transcoder {} announces {} bits per pixel, it sends {}", tn, msaDepth,
                              feed->bitsPerPixel);
    return view;
  }
  const uint32_t branchMax = BranchMaxPixelClockKhz(config_.kind);
  // Exactly the limit still passes: a DVI branch takes 165000 kHz and refuses anything above it.
  if (branchMax != 0 && clock.khz > branchMax) {
    view.reason = fmt::format("the {} carries at most {} kHz, the stream runs at {:.0f} kHz", view.sink, branchMax,
                              clock.khz);
    return view;
  }
  // A sink without an EDID is judged with an empty byte list, so JudgeTiming() has to cope with
  // one.
  JudgeTiming(view, config_.edid.value_or(std::vector<uint8_t>{}), timing);
  return view;
}

}  // namespace sim
