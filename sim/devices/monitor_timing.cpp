/*
 * Decides whether a monitor shows a received timing by comparing it with what its EDID lists. The
 * detailed timings are decoded into frame geometry and clock; a timing with the geometry of one of
 * them is judged by its clock alone. Any other timing is measured against the range limits
 * descriptor, or against a fixed refresh window when there is none. An empty string means
 * accepted, and any other result is a phrase the caller can show.
 */
#include "sim/devices/monitor_timing.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace sim {

namespace {

constexpr size_t kBlock = 128;
constexpr size_t kDescriptorSize = 18;
constexpr size_t kBaseDescriptors[] = {0x36, 0x48, 0x5A, 0x6C};
constexpr uint8_t kRangeLimitsTag = 0xFD;
constexpr uint8_t kCeaTag = 0x02;
constexpr double kGenericMinHz = 50, kGenericMaxHz = 76;

// One decoded timing in whole-frame terms, so that it compares field by field with a
// ReceivedTiming.
struct Detailed {
  uint32_t clockKhz, hActive, hTotal, vActive, vTotal;
  bool interlaced;
};

// A detailed timing descriptor at `at` (18 bytes inside the EDID), or none
// for a display descriptor.
std::optional<Detailed> DecodeDetailed(const std::vector<uint8_t>& e, size_t at) {
  if (at + kDescriptorSize > e.size()) return std::nullopt;
  const uint8_t* d = e.data() + at;
  // The clock is little-endian in units of 10 kHz: bytes 0x02, 0x3A give 14850, so 148500 kHz.
  // Zero marks a display descriptor.
  const uint32_t clock = uint32_t(d[0] | (d[1] << 8)) * 10;
  if (clock == 0) return std::nullopt;
  Detailed t;
  t.clockKhz = clock;
  // Byte 4 holds the high four bits of both widths. With d[2] = 0x80, d[3] = 0x18 and d[4] = 0x71,
  // the active width is 0x780 = 1920 and the blanking 0x118 = 280, for a total of 2200.
  t.hActive = d[2] | ((d[4] & 0xF0) << 4);
  t.hTotal = t.hActive + (d[3] | ((d[4] & 0x0F) << 8));
  const uint32_t vActive = d[5] | ((d[7] & 0xF0) << 4);
  const uint32_t vBlank = d[6] | ((d[7] & 0x0F) << 8);
  t.interlaced = (d[17] & 0x80) != 0;
  // An interlaced descriptor gives one field; the frame has two.
  const uint32_t fields = t.interlaced ? 2 : 1;
  t.vActive = vActive * fields;
  t.vTotal = (vActive + vBlank) * fields;
  return t;
}

std::vector<Detailed> DetailedTimings(const std::vector<uint8_t>& e) {
  std::vector<Detailed> out;
  for (size_t at : kBaseDescriptors) {
    if (auto t = DecodeDetailed(e, at)) out.push_back(*t);
  }
  // CEA-861 extensions: the detailed timings from the offset in byte 2 up
  // to the checksum.
  for (size_t block = kBlock; block + kBlock <= e.size(); block += kBlock) {
    if (e[block] != kCeaTag) continue;
    const size_t first = e[block + 2];
    // The block's first four bytes are its header, so a smaller offset, 0 included, means it has
    // no detailed timings.
    if (first < 4) continue;
    // The bound keeps the checksum byte out: from offset 4 at most six descriptors fit, ending at
    // 112.
    for (size_t at = block + first; at + kDescriptorSize <= block + kBlock - 1; at += kDescriptorSize) {
      auto t = DecodeDetailed(e, at);
      // A zero clock ends the list here, while in the base block display descriptors may sit
      // between timings and are just skipped.
      if (!t) break;
      out.push_back(*t);
    }
  }
  return out;
}

struct RangeLimits {
  uint32_t minV, maxV, minH, maxH, maxClockKhz;
};

std::optional<RangeLimits> Limits(const std::vector<uint8_t>& e) {
  for (size_t at : kBaseDescriptors) {
    if (at + kDescriptorSize > e.size()) break;
    const uint8_t* d = e.data() + at;
    if (d[0] != 0 || d[1] != 0 || d[3] != kRangeLimitsTag) continue;
    // EDID 1.4 offsets: bits 0/1 add 255 to the vertical minimum/maximum,
    // bits 2/3 to the horizontal ones.
    const uint8_t flags = d[4];
    RangeLimits r;
    // The minimum moves up only when both bits are set; bit 1 alone raises just the maximum, so
    // flags 0x2 with bytes 48 and 10 mean 48 to 265 Hz.
    r.minV = d[5] + ((flags & 0x3) == 0x3 ? 255 : 0);
    r.maxV = d[6] + ((flags & 0x2) != 0 ? 255 : 0);
    r.minH = d[7] + ((flags & 0xC) == 0xC ? 255 : 0);
    r.maxH = d[8] + ((flags & 0x8) != 0 ? 255 : 0);
    r.maxClockKhz = uint32_t(d[9]) * 10000;
    return r;
  }
  return std::nullopt;
}

std::string Geometry(const ReceivedTiming& t) {
  return fmt::format("{}x{}{} (total {}x{})", t.hActive, t.vActive, t.interlaced ? "i" : "", t.hTotal,
                     t.vTotal);
}

}  // namespace

double ReceivedTiming::RefreshHz() const {
  if (hTotal == 0 || vTotal == 0) return 0;
  // The cast makes the product a double, so large totals cannot overflow 32 bits. 148500 kHz over
  // 2200x1125 gives 60 Hz.
  return pixelClockKhz * 1000.0 / (double(hTotal) * vTotal);
}

std::string MonitorTakesTiming(const std::vector<uint8_t>& edid, const ReceivedTiming& t) {
  // Also keeps the line rate division below from dividing by zero.
  if (t.pixelClockKhz <= 0 || t.hTotal == 0 || t.vTotal == 0) return "no timing arrives";
  for (const Detailed& d : DetailedTimings(edid)) {
    if (d.hActive != t.hActive || d.vActive != t.vActive || d.hTotal != t.hTotal ||
        d.vTotal != t.vTotal || d.interlaced != t.interlaced) {
      continue;
    }
    // For 148500 kHz the tolerance is 742.5 kHz either way.
    if (std::fabs(t.pixelClockKhz - d.clockKhz) <= d.clockKhz * kTimingClockTolerance) return {};
    return fmt::format("its {} timing runs at {} kHz, it receives {:.0f} kHz", Geometry(t), d.clockKhz,
                       t.pixelClockKhz);
  }
  const double refresh = t.RefreshHz();
  const double lineKhz = t.pixelClockKhz / t.hTotal;
  if (const std::optional<RangeLimits> r = edid.size() >= kBlock ? Limits(edid) : std::nullopt) {
    // The limits are whole numbers, so half a unit of slack lets 59.94 Hz pass a minimum of 60.
    if (refresh < r->minV - 0.5 || refresh > r->maxV + 0.5) {
      return fmt::format("{} at {:.1f} Hz is outside its vertical range {} to {} Hz", Geometry(t),
                         refresh, r->minV, r->maxV);
    }
    if (lineKhz < r->minH - 0.5 || lineKhz > r->maxH + 0.5) {
      return fmt::format("{} at {:.1f} kHz a line is outside its horizontal range {} to {} kHz",
                         Geometry(t), lineKhz, r->minH, r->maxH);
    }
    if (r->maxClockKhz != 0 && t.pixelClockKhz > r->maxClockKhz) {
      return fmt::format("{} at {:.0f} kHz is beyond its maximum pixel clock {} kHz", Geometry(t),
                         t.pixelClockKhz, r->maxClockKhz);
    }
    return {};
  }
  if (refresh < kGenericMinHz || refresh > kGenericMaxHz) {
    return fmt::format("{} at {:.1f} Hz is outside the {:.0f} to {:.0f} Hz a monitor without range "
                       "limits takes",
                       Geometry(t), refresh, kGenericMinHz, kGenericMaxHz);
  }
  return {};
}

}  // namespace sim
