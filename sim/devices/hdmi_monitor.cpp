/*
 * Models a monitor on a TMDS link and decides whether the port's signal is one it can take. The
 * constructor puts the EDID and, for type 2 adaptors, the adaptor's own device on the DDC bus of
 * the configured pin pair, then sets the hot-plug level. View() tests mode, depth, clock and, in
 * HDMI mode, the AVI infoframe, returning at the first that fails, before the timing is judged.
 * The two EDID helpers share one parser, HdmiVendorBlock(), for telling HDMI from DVI and for the
 * clock limit.
 */
#include "sim/devices/hdmi_monitor.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/devices/i2c.h"
#include "sim/devices/port_feed.h"
#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr size_t kBlock = 128;
constexpr uint8_t kCeaTag = 0x02;
constexpr uint32_t kVendorBlockTag = 3;
constexpr uint8_t kHdmiOui[3] = {0x03, 0x0C, 0x00};  // 00-0C-03, least significant byte first
// TMDS clocks: a single DVI link and a type 1 adaptor; HDMI up to 1.4 when
// the monitor states no limit of its own.
constexpr uint32_t kSingleLinkKhz = 165000;
constexpr uint32_t kHdmi14MaxKhz = 340000;
constexpr uint32_t kTmdsBitsPerPixel = 24;

char PortName(uint32_t port) { return char('A' + port); }

// The HDMI vendor-specific data block of the first CEA-861 extension that
// has one: the offset of its header in the EDID, or 0.
size_t HdmiVendorBlock(const std::vector<uint8_t>& e) {
  // Starts past the base block and visits whole 128-byte blocks only, so a 128-byte EDID yields 0.
  // That works as "none" because a real hit lies at 132 or later.
  for (size_t block = kBlock; block + kBlock <= e.size(); block += kBlock) {
    if (e[block] != kCeaTag) continue;
    // Byte 2 of the extension is where its data blocks end and detailed timings begin. The cap
    // stops the walk short of the checksum in the last byte, even if that offset is too large.
    const size_t end = std::min<size_t>(block + e[block + 2], block + kBlock - 1);
    for (size_t at = block + 4; at < end;) {
      const uint8_t header = e[at];
      // The header holds the tag in bits 7:5 and the length, without the header itself, in bits
      // 4:0: 0x67 is tag 3 with 7 bytes.
      const size_t length = header & 0x1F;
      if ((header >> 5) == kVendorBlockTag && length >= 3 && at + 3 < e.size() &&
          std::equal(kHdmiOui, kHdmiOui + 3, e.begin() + long(at) + 1)) {
        return at;
      }
      // The added 1 steps over the header and keeps the loop moving when a block has length 0.
      at += length + 1;
    }
  }
  return 0;
}

}  // namespace

TmdsMonitorKind TmdsKindFromEdid(const std::vector<uint8_t>& edid) {
  return HdmiVendorBlock(edid) != 0 ? TmdsMonitorKind::Hdmi : TmdsMonitorKind::Dvi;
}

// 0 stands for "no limit stated": no vendor block, a block too short to reach the clock byte, or a
// clock byte of zero.
uint32_t HdmiMaxTmdsClockKhz(const std::vector<uint8_t>& edid) {
  const size_t at = HdmiVendorBlock(edid);
  // Byte 7 of the block (header included) is the clock in 5 MHz units.
  if (at == 0 || (edid[at] & 0x1F) < 7 || at + 7 >= edid.size()) return 0;
  // A byte of 60 gives 300000 kHz.
  return uint32_t(edid[at + 7]) * 5000;
}

HdmiMonitor::HdmiMonitor(Machine& machine, uint32_t port, const HdmiMonitorConfig& config)
    : machine_(machine), port_(port), config_(config) {
  I2cBus& bus = machine_.Display().Gmbus().Bus(config.pinPair);
  bus.AttachEdid(config.edid);
  switch (config.adaptor) {
    case DualModeAdaptorType::Type2: bus.Attach(kDualModeAdaptorAddress, MakeDualModeAdaptor()); break;
    case DualModeAdaptorType::Type2Dvi: bus.Attach(kDualModeAdaptorAddress, MakeDualModeDviAdaptor()); break;
    // A type 1 adaptor adds no device to the bus; it shows only as a lower limit in
    // MaxTmdsClockKhz().
    default: break;
  }
  machine_.Display().Ports().SetHotPlug(port, config.hotPlug);
}

// The monitor sets the starting limit and an adaptor can only lower it: an HDMI monitor stating
// 300000 kHz behind a type 1 adaptor ends at 165000. For a DVI monitor the EDID is not consulted.
uint32_t HdmiMonitor::MaxTmdsClockKhz() const {
  uint32_t limit = kSingleLinkKhz;
  if (config_.kind == TmdsMonitorKind::Hdmi) {
    const uint32_t stated = HdmiMaxTmdsClockKhz(config_.edid);
    limit = stated != 0 ? stated : kHdmi14MaxKhz;
  }
  if (config_.adaptor == DualModeAdaptorType::Type1) limit = std::min(limit, kSingleLinkKhz);
  if (config_.adaptor == DualModeAdaptorType::Type2 || config_.adaptor == DualModeAdaptorType::Type2Dvi) {
    limit = std::min(limit, kDualModeType2MaxTmdsKhz);
  }
  return limit;
}

ExternalSinkView HdmiMonitor::View() {
  ExternalSinkView view;
  const bool hdmiMonitor = config_.kind == TmdsMonitorKind::Hdmi;
  view.sink = hdmiMonitor ? "HDMI monitor" : "DVI monitor";
  const std::optional<PortFeed> feed = FeedOfPort(machine_, port_, view);
  if (!feed) return view;
  const char port = PortName(port_);
  const char* tn = pipemap::kTranscoderName[feed->transcoder];
  const bool hdmiMode = feed->mode == pipemap::kDdiModeHdmi;
  if (!hdmiMode && feed->mode != pipemap::kDdiModeDvi) {
    view.reason = fmt::format("transcoder {} drives port {} in {} mode, not TMDS (HDMI or DVI)", tn, port,
                              DdiModeName(feed->mode));
    return view;
  }
  // One-way rule: an HDMI monitor also accepts DVI mode. The kind comes from the configuration and
  // is not derived from the EDID again here.
  if (hdmiMode && !hdmiMonitor) {
    view.reason = fmt::format("transcoder {} drives port {} in HDMI mode: a DVI monitor takes no data islands",
                              tn, port);
    return view;
  }
  view.tmdsMode = DdiModeName(feed->mode);
  if (feed->bitsPerPixel != kTmdsBitsPerPixel) {
    view.reason = fmt::format("transcoder {} sends {} bits per pixel, the monitor takes {}", tn, feed->bitsPerPixel,
                              kTmdsBitsPerPixel);
    return view;
  }
  const uint32_t limit = MaxTmdsClockKhz();
  if (feed->portClockKhz > limit) {
    view.reason = fmt::format("port {} TMDS clock {:.0f} kHz ({}) is beyond the {} kHz the {}{} takes", port,
                              feed->portClockKhz, feed->portClock, limit, view.sink,
                              config_.adaptor != DualModeAdaptorType::None ? " behind its adaptor" : "");
    return view;
  }
  // With 24 bits per pixel the TMDS clock equals the pixel clock, so the port clock can stand in
  // for it. The depth check above is what makes this hold.
  const ReceivedTiming timing = TranscoderTimingAt(machine_, feed->transcoder, feed->portClockKhz);
  NoteTiming(view, timing);
  // DVI mode carries no infoframes, so it skips this part and leaves view.infoframe as it was.
  if (hdmiMode) {
    const AviInfoframe avi = machine_.Display().Infoframes().Avi(feed->transcoder);
    if (!avi.enabled) {
      view.reason = fmt::format("transcoder {} sends HDMI without an AVI infoframe", tn);
      return view;
    }
    if (!avi.valid) {
      view.reason = fmt::format("transcoder {} AVI infoframe: {}", tn, avi.problem);
      return view;
    }
    // Colour space 0 is RGB. The field is read only after the frame has proved enabled and valid.
    if (avi.colourSpace != 0) {
      view.reason = fmt::format("transcoder {} AVI infoframe announces {}, the transcoder sends RGB", tn,
                                ColourSpaceName(avi.colourSpace));
      return view;
    }
    view.infoframe = avi.Describe();
  }
  JudgeTiming(view, config_.edid, timing);
  return view;
}

}  // namespace sim
