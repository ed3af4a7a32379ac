/*
 * Decides whether a simulated analog monitor would show a picture, given the register state of the
 * display path that feeds it. Plug and SetLoad set up the monitor side: its EDID on the GMBUS and
 * its load on the DAC. Receive then follows the signal from the DAC back through the PCH
 * transcoder and the FDI link to the transcoder driving port E, and stops at the first stage that
 * does not fit, giving the reason. The monitor's own EDID is consulted last, through
 * EdidObjection, because it needs the timing, clock and polarities collected on the way.
 */
#include "sim/devices/analog_monitor.h"

#include <fmt/format.h>

#include <cmath>

#include "sim/display/analog_dac.h"
#include "sim/display/analog_registers.h"
#include "sim/display/clock_selects.h"
#include "sim/display/fdi_link.h"
#include "sim/display/gmbus_controller.h"
#include "sim/display/pch_transcoder.h"
#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

using pipemap::kTranscoderName;

// A detailed timing of the EDID, as far as the monitor compares it.
struct EdidTiming {
  double pixelKhz = 0;
  uint32_t hActive = 0, vActive = 0;  // vActive per field when interlaced
  bool interlaced = false;
  bool separateSync = false;  // digital separate sync: the polarities below hold
  bool hsyncHigh = false, vsyncHigh = false;
};

struct RangeLimits {
  uint32_t minVHz = 0, maxVHz = 0, minHKhz = 0, maxHKhz = 0;
  uint32_t maxPixelMhz = 0;  // 0: not given
};

// The base block's detailed timings and range limits; nothing from a
// block shorter than 128 bytes.
void ReadEdidDescriptors(const std::vector<uint8_t>& edid, std::vector<EdidTiming>& timings,
                         std::optional<RangeLimits>& limits) {
  if (edid.size() < 128) return;
  const bool revision4 = edid[0x12] == 1 && edid[0x13] >= 4;
  // Visits the four 18-byte descriptors at 0x36, 0x48, 0x5A and 0x6C. A non-zero clock marks a
  // detailed timing; otherwise the tag in byte 3 tells what the descriptor holds.
  for (size_t at = 0x36; at + 18 <= 0x7E; at += 18) {
    const uint8_t* d = &edid[at];
    const uint32_t clock = d[0] | uint32_t(d[1]) << 8;
    if (clock != 0) {
      EdidTiming t;
      // The field counts in units of 10 kHz: 14850 means 148500 kHz.
      t.pixelKhz = clock * 10.0;
      // The upper four bits come from the high half of a shared byte: 0x80 with 0x70 gives 0x780,
      // or 1920 pixels.
      t.hActive = d[2] | uint32_t(d[4] & 0xF0) << 4;
      t.vActive = d[5] | uint32_t(d[7] & 0xF0) << 4;
      t.interlaced = (d[17] & 0x80) != 0;
      t.separateSync = (d[17] & 0x18) == 0x18;
      t.vsyncHigh = (d[17] & 0x04) != 0;
      t.hsyncHigh = (d[17] & 0x02) != 0;
      timings.push_back(t);
    } else if (d[3] == 0xFD) {
      RangeLimits r{d[5], d[6], d[7], d[8], d[9] * 10u};
      if (revision4) {  // offsets of 255 for rates above 255
        // The offset for the minimum needs both bits, the one for the maximum only the upper bit.
        // A stored maximum of 45 with its bit set means 300.
        if ((d[4] & 0x03) == 0x03) r.minVHz += 255;
        if ((d[4] & 0x02) != 0) r.maxVHz += 255;
        if ((d[4] & 0x0C) == 0x0C) r.minHKhz += 255;
        if ((d[4] & 0x08) != 0) r.maxHKhz += 255;
      }
      // If the block holds several range descriptors, the last one counts.
      limits = r;
    }
  }
}

// The tolerance is relative to the larger clock, so the order of the arguments does not matter.
bool SameClock(double a, double b) {
  return std::fabs(a - b) <= AnalogMonitor::kClockTolerance * std::max(a, b);
}

std::string CheckSpan(const char* what, uint32_t start, uint32_t end, uint32_t active,
                      uint32_t total) {
  // The span may touch both ends of the blank: a start equal to the active size and an end equal
  // to the total are accepted.
  if (start < active || end > total || end < start) {
    return fmt::format("PCH transcoder {} {} to {} is not inside the blank {} to {}", what, start,
                       end, active, total);
  }
  return {};
}

std::string CheckTiming(const TranscoderTiming& t) {
  // Being strictly larger than the active size also means neither total is zero, which the refresh
  // rate division in Receive relies on.
  if (t.hTotal <= t.hActive || t.vTotal <= t.vActive) {
    return fmt::format("PCH transcoder total {}x{} is not beyond its active area {}x{}", t.hTotal,
                       t.vTotal, t.hActive, t.vActive);
  }
  // The spans are reported in this order, so only the first problem found is returned.
  for (const std::string& problem :
       {CheckSpan("horizontal blank", t.hBlankStart, t.hBlankEnd, t.hActive, t.hTotal),
        CheckSpan("horizontal sync", t.hSyncStart, t.hSyncEnd, t.hActive, t.hTotal),
        CheckSpan("vertical blank", t.vBlankStart, t.vBlankEnd, t.vActive, t.vTotal),
        CheckSpan("vertical sync", t.vSyncStart, t.vSyncEnd, t.vActive, t.vTotal)}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

const char* High(bool high) { return high ? "high" : "low"; }

}  // namespace

AnalogMonitor::AnalogMonitor(Machine& machine, AnalogDac& dac, FdiLink& fdi, PchTranscoder& pch,
                             Transcoders& transcoders, ClockSelects& clocks, GmbusController& gmbus)
    : machine_(machine),
      dac_(dac),
      fdi_(fdi),
      pch_(pch),
      transcoders_(transcoders),
      clocks_(clocks),
      gmbus_(gmbus) {}

// Without an EDID the monitor still presents its load, but nothing is attached to the bus and
// EdidObjection finds nothing to compare.
void AnalogMonitor::Plug(std::optional<std::vector<uint8_t>> edid, uint32_t pinPair) {
  plugged_ = true;
  if (edid) {
    edid_ = *edid;
    gmbus_.Bus(pinPair).AttachEdid(edid_);
  }
  dac_.SetLoad(load_);
}

// The setting is remembered while unplugged and reaches the DAC when Plug runs.
void AnalogMonitor::SetLoad(bool attached) {
  load_ = attached;
  if (plugged_) dac_.SetLoad(attached);
}

std::string AnalogMonitor::EdidObjection(const AnalogReception& r) const {
  std::vector<EdidTiming> timings;
  std::optional<RangeLimits> limits;
  ReadEdidDescriptors(edid_, timings, limits);
  // The EDID gives interlaced heights per field, so 1080 active lines are looked up as 540.
  const uint32_t fieldLines = r.interlaced ? r.timing.vActive / 2 : r.timing.vActive;
  for (const EdidTiming& t : timings) {
    // A mode that matches no detailed timing is not an objection in itself; it only has to pass
    // the range limits below.
    if (t.hActive != r.timing.hActive || t.vActive != fieldLines || t.interlaced != r.interlaced ||
        !SameClock(t.pixelKhz, r.pixelClockKhz) || !t.separateSync) {
      continue;
    }
    // The first timing that matches in size and clock settles the polarity question, one way or
    // the other.
    if (t.hsyncHigh != r.hsyncHigh || t.vsyncHigh != r.vsyncHigh) {
      return fmt::format(
          "the monitor's EDID asks for {}x{} with hsync active {} and vsync active {}; "
          "the DAC drives hsync active {} and vsync active {}",
          t.hActive, t.vActive, High(t.hsyncHigh), High(t.vsyncHigh), High(r.hsyncHigh),
          High(r.vsyncHigh));
    }
    break;
  }
  if (!limits) return {};
  // refreshHz counts whole frames, and an interlaced frame has two vertical sweeps: 30 frames are
  // 60 Hz to the monitor.
  const double verticalHz = r.interlaced ? 2 * r.refreshHz : r.refreshHz;
  // Pixel clock over line length is the line rate: 148500 kHz / 2200 = 67.5 kHz.
  const double horizontalKhz = r.pixelClockKhz / r.timing.hTotal;
  // The limits are whole numbers, so half a unit of slack lets 59.94 Hz pass a minimum of 60.
  if (verticalHz < limits->minVHz - 0.5 || verticalHz > limits->maxVHz + 0.5) {
    return fmt::format(
        "out of the monitor's range: vertical {:.2f} Hz, the EDID allows {} to {} Hz", verticalHz,
        limits->minVHz, limits->maxVHz);
  }
  if (horizontalKhz < limits->minHKhz - 0.5 || horizontalKhz > limits->maxHKhz + 0.5) {
    return fmt::format(
        "out of the monitor's range: horizontal {:.2f} kHz, the EDID allows {} to {} kHz",
        horizontalKhz, limits->minHKhz, limits->maxHKhz);
  }
  if (limits->maxPixelMhz != 0 &&
      r.pixelClockKhz > limits->maxPixelMhz * 1000.0 * (1 + kClockTolerance)) {
    return fmt::format(
        "out of the monitor's range: pixel clock {:.0f} kHz, the EDID allows up to {} MHz",
        r.pixelClockKhz, limits->maxPixelMhz);
  }
  return {};
}

// Each refusal returns the reception as filled in so far, so a caller can see the values gathered
// before the failing stage. The order of the tests matters: later ones use values that earlier
// ones have established.
AnalogReception AnalogMonitor::Receive() {
  AnalogReception r;
  auto refuse = [&r](std::string why) {
    r.driven = false;
    r.reason = std::move(why);
    return r;
  };
  if (!plugged_) return refuse("no monitor on the analog connector");
  if (!load_) return refuse("the monitor presents no load on the DAC outputs");
  if (dac_.FusedOff()) return refuse("the analog output is fused off");
  r.hsyncHigh = dac_.HsyncHigh();
  r.vsyncHigh = dac_.VsyncHigh();
  if (!dac_.Enabled()) return refuse("DAC is off");

  r.timing = pch_.Timing();
  const PchPixelClock pchClock = pch_.PixelClock();
  r.pixelClockKhz = pchClock.khz;
  if (!pch_.Enabled()) return refuse("PCH transcoder is off");
  if (!pch_.Running()) return refuse("PCH transcoder is not running: " + pchClock.reason);
  if (std::string problem = CheckTiming(r.timing); !problem.empty()) return refuse(problem);
  // Computed in floating point, as the product of the totals could exceed 32 bits. 148500 kHz over
  // 2200 x 1125 gives 60 Hz.
  r.refreshHz = pchClock.khz * 1000.0 / (double(r.timing.hTotal) * r.timing.vTotal);

  // Stops at the lowest-numbered enabled transcoder on port E; others set to the same port are not
  // looked at.
  for (uint32_t t = 0; t < pipemap::kPipes && !r.transcoder; ++t) {
    const DdiFunction ddi = transcoders_.Ddi(t);
    if (ddi.enabled && ddi.port == fdimap::kPortE) r.transcoder = t;
  }
  if (!r.transcoder) return refuse("no transcoder drives port E, the FDI link");
  const uint32_t t = *r.transcoder;
  const char* tn = kTranscoderName[t];
  r.pipe = transcoders_.InputPipe(t);
  const DdiFunction ddi = transcoders_.Ddi(t);
  if (ddi.mode != pipemap::kDdiModeFdi) {
    return refuse(
        fmt::format("transcoder {} drives port E in DDI mode {}, not FDI (4)", tn, ddi.mode));
  }
  if (!transcoders_.Enabled(t))
    return refuse(fmt::format("transcoder {} (feeding port E) is off", tn));
  const ClockPath path = clocks_.TranscoderPath(t);
  if (!transcoders_.Running(t)) {
    return refuse(fmt::format("transcoder {} (feeding port E) is not running: {}", tn,
                              path.reason.empty() ? "no clock" : path.reason));
  }
  if (path.port != fdimap::kPortE) {
    return refuse(fmt::format("transcoder {} drives port E but takes its clock from port {}", tn,
                              char('A' + path.port.value_or(0))));
  }
  const TranscoderTiming sent = transcoders_.Timing(t);
  r.interlaced = sent.interlace == 1;

  const FdiLinkState link = fdi_.State();
  r.fdiLanes = link.lanes;
  if (!link.trained) return refuse("FDI link not trained: " + link.reason);
  if (link.idleField != 0) {
    return refuse(fmt::format("FDI receiver is idle (misc bits 27:24 = {:#x})", link.idleField));
  }
  const PixelClock arriving = transcoders_.PixelClockOf(t);
  if (!arriving.reason.empty()) return refuse(arriving.reason);
  // 8 bits per lane and link symbol, 24 per pixel.
  const double perLaneKhz = double(link.linkKhz) / 3;
  // At a link clock of 270000 kHz a lane carries 90000 kHz of pixels, so 148500 kHz needs 1.65,
  // rounded up to 2 lanes. The tiny subtraction keeps an exact ratio such as 2 from becoming 3
  // through rounding error.
  const uint32_t needed = uint32_t(std::ceil(arriving.khz / perLaneKhz - 1e-9));
  // For a positive pixel clock at least one lane is needed, so a link with no lanes ends here,
  // ahead of the division by the lane count below.
  if (link.lanes < needed) {
    return refuse(fmt::format(
        "FDI link on {} lane{} carries at most {:.0f} kHz of pixels; transcoder {} "
        "sends {:.0f} kHz, which needs {}",
        link.lanes, link.lanes == 1 ? "" : "s", perLaneKhz * link.lanes, tn, arriving.khz, needed));
  }
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  // The register holds the lane count less one in bits 3:1, so a field of 1 means 2 lanes.
  const uint32_t sendLanes = ((mmio.Peek(pipemap::kDdiFunction[t]) >> 1) & 7) + 1;
  if (sendLanes != link.lanes) {
    return refuse(fmt::format("transcoder {} sends on {} FDI lanes, the FDI receiver takes {}", tn,
                              sendLanes, link.lanes));
  }
  const uint32_t base = pipemap::kTimingBase[t];
  const uint32_t dataM = mmio.Peek(base + pipemap::kDataM) & pipemap::kDataMMask;
  const uint32_t dataN = mmio.Peek(base + pipemap::kDataN);
  // The ratio of pixel bits to link capacity: 148500 * 24 / (2 * 270000 * 8) = 0.825. The
  // programmed M/N may differ from it by one percent, and N is tested for zero before the
  // division.
  const double expected = arriving.khz * 24 / (double(link.lanes) * link.linkKhz * 8);
  if (dataN == 0 || std::fabs(double(dataM) / dataN - expected) > 0.01 * expected) {
    return refuse(
        fmt::format("transcoder {} data M/N {:#x}/{:#x} does not describe {:.0f} kHz of "
                    "24-bit pixels on {} FDI lane{}",
                    tn, dataM, dataN, arriving.khz, link.lanes, link.lanes == 1 ? "" : "s"));
  }
  // Both ends must run at the same pixel rate, because the PCH transcoder makes its own timing
  // from the pixels the link delivers.
  if (!SameClock(pchClock.khz, arriving.khz)) {
    return refuse(
        fmt::format("PCH pixel clock {:.0f} kHz does not match the {:.0f} kHz the pixels "
                    "arrive at over FDI",
                    pchClock.khz, arriving.khz));
  }
  // Only the active areas are compared; the blanking on the two sides is not.
  if (sent.hActive != r.timing.hActive || sent.vActive != r.timing.vActive) {
    return refuse(
        fmt::format("PCH transcoder active area {}x{} is not the {}x{} transcoder {} sends",
                    r.timing.hActive, r.timing.vActive, sent.hActive, sent.vActive, tn));
  }
  if (std::string objection = EdidObjection(r); !objection.empty()) return refuse(objection);
  r.driven = true;
  return r;
}

}  // namespace sim
