/*
 * Resolves clock selects by reading the registers on demand, with no copy kept here. A transcoder
 * is first mapped to a port, the port's select is then mapped to a PLL, and the PLL models say
 * whether it delivers a clock. The write hooks only store the value and log changes of selection;
 * they do not start or stop anything.
 */
#include "sim/display/clock_selects.h"

#include <fmt/format.h>

#include "sim/display/clock_registers.h"
#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

// Indexed by the first three PortClock values, so the order here must follow the enum.
constexpr uint64_t kLinkClockKhz[3] = {540000, 270000, 162000};

char PortLetter(uint32_t port) { return char('A' + port); }

}  // namespace

const char* PortClockName(PortClock clock) {
  switch (clock) {
    case PortClock::Lcpll540: return "LCPLL 540000 kHz";
    case PortClock::Lcpll270: return "LCPLL 270000 kHz";
    case PortClock::Lcpll162: return "LCPLL 162000 kHz";
    case PortClock::Spll: return "SPLL";
    case PortClock::Wrpll1: return "WRPLL 1";
    case PortClock::Wrpll2: return "WRPLL 2";
    case PortClock::Reserved: return "reserved";
    case PortClock::None: return "none";
  }
  return "?";
}

ClockSelects::ClockSelects(Machine& machine, PllModels& plls) : machine_(machine), plls_(plls) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  for (uint32_t port = 0; port < clockmap::kPortClockSelect.size(); ++port) {
    const uint32_t offset = clockmap::kPortClockSelect[port];
    // Ports come out of reset without a clock.
    mmio.Poke(offset, clockmap::kPortClockNone << clockmap::kClockSelectShift);
    mmio.Hook(offset, RegisterHook{nullptr, [this, port](uint32_t, uint32_t value, uint32_t& stored) {
                                     // The shift discards differences below bit 29, so a write
                                     // that touches only lower bits is not logged. Going from none
                                     // (7) to SPLL (3) leaves 4, which counts as a change.
                                     const bool changed = (value ^ stored) >> clockmap::kClockSelectShift;
                                     // Stored before logging because PortSelect reads the register
                                     // back.
                                     stored = value;
                                     if (changed) {
                                       machine_.Log().AddEvent(
                                           machine_.Clock().Now(), "clock",
                                           fmt::format("port {} clock: {}", PortLetter(port),
                                                       PortClockName(PortSelect(port))));
                                     }
                                   }});
  }
  for (uint32_t t = 0; t < clockmap::kTranscoderClockSelect.size(); ++t) {
    mmio.Hook(clockmap::kTranscoderClockSelect[t],
              RegisterHook{nullptr, [this, t](uint32_t, uint32_t value, uint32_t& stored) {
                             const bool changed = (value ^ stored) >> clockmap::kClockSelectShift;
                             stored = value;
                             if (!changed) return;
                             // Read back after the store, so the log shows the new selection.
                             // Field values 6 and 7 name no port and are logged as none.
                             const std::optional<uint32_t> port = TranscoderPort(t);
                             machine_.Log().AddEvent(
                                 machine_.Clock().Now(), "clock",
                                 port ? fmt::format("transcoder {} clock: port {}",
                                                    pipemap::kTranscoderName[t], PortLetter(*port))
                                      : fmt::format("transcoder {} clock: none",
                                                    pipemap::kTranscoderName[t]));
                           }});
  }
}

PortClock ClockSelects::PortSelect(uint32_t port) const {
  // An unknown port counts as unclocked, which also keeps PortPath from indexing past the register
  // table.
  if (port >= clockmap::kPortClockSelect.size()) return PortClock::None;
  // Three bits remain after the shift, and the cases below cover all but 6, which falls to
  // Reserved.
  const uint32_t field =
      machine_.Gfx().Mmio().Peek(clockmap::kPortClockSelect[port]) >> clockmap::kClockSelectShift;
  switch (field) {
    case clockmap::kPortClockLcpll540: return PortClock::Lcpll540;
    case clockmap::kPortClockLcpll270: return PortClock::Lcpll270;
    case clockmap::kPortClockLcpll162: return PortClock::Lcpll162;
    case clockmap::kPortClockSpll: return PortClock::Spll;
    case clockmap::kPortClockWrpll1: return PortClock::Wrpll1;
    case clockmap::kPortClockWrpll2: return PortClock::Wrpll2;
    case clockmap::kPortClockNone: return PortClock::None;
    default: return PortClock::Reserved;
  }
}

std::optional<uint32_t> ClockSelects::TranscoderPort(uint32_t transcoder) const {
  // Must come before the range check: the eDP transcoder has no select register and would
  // otherwise be reported as having no port.
  if (transcoder == pipemap::kEdpTranscoder) return 0;
  if (transcoder >= clockmap::kTranscoderClockSelect.size()) return std::nullopt;
  const uint32_t field = machine_.Gfx().Mmio().Peek(clockmap::kTranscoderClockSelect[transcoder]) >>
                         clockmap::kClockSelectShift;
  // The field is the port plus one: 1 gives port 0 (A) and 5 gives port 4 (E).
  if (field == 0 || field > clockmap::kPortClockSelect.size()) return std::nullopt;
  return field - 1;
}

// Either sets running and the clock, or leaves running false with a reason. Port, select and, once
// known, the PLL are filled in even on failure, so a caller can see how far the path got.
ClockPath ClockSelects::PortPath(uint32_t port) {
  ClockPath path;
  path.port = port;
  path.select = PortSelect(port);
  switch (path.select) {
    case PortClock::None:
      path.reason = fmt::format("port {} has no clock (its clock select is none)", PortLetter(port));
      return path;
    case PortClock::Reserved:
      path.reason = fmt::format("port {} clock select {} names no PLL", PortLetter(port),
                                machine_.Gfx().Mmio().Peek(clockmap::kPortClockSelect[port]) >>
                                    clockmap::kClockSelectShift);
      return path;
    case PortClock::Lcpll540:
    case PortClock::Lcpll270:
    case PortClock::Lcpll162: path.pll = Pll::Lcpll; break;
    case PortClock::Spll: path.pll = Pll::Spll; break;
    case PortClock::Wrpll1: path.pll = Pll::Wrpll1; break;
    case PortClock::Wrpll2: path.pll = Pll::Wrpll2; break;
  }
  // The two selects without a PLL have returned above, so the optional holds a value here.
  const Pll pll = *path.pll;
  // The order decides which reason is given when several apply: a PLL that is off is reported as
  // off, not as unlocked, and a missing frequency is named ahead of a missing lock.
  if (!plls_.Enabled(pll)) {
    path.reason = fmt::format("{} is off", PllName(pll));
  } else if (plls_.OutputKhz(pll) == 0) {
    path.reason = fmt::format("{} gives no frequency", PllName(pll));
  } else if (!plls_.Locked(pll)) {
    path.reason = fmt::format("{} not locked", PllName(pll));
  } else {
    path.running = true;
    // The LCPLL feeds three rates, so the select picks the clock; its index stays within 0 to 2
    // because only those selects map to this PLL. For the others a fifth of the PLL output is the
    // port clock: 1350000 kHz gives 270000 kHz.
    path.portClockKhz = pll == Pll::Lcpll ? kLinkClockKhz[static_cast<size_t>(path.select)]
                                          : plls_.OutputKhz(pll) / 5;
  }
  return path;
}

// Without a port the path keeps its defaults, with port and PLL empty. Otherwise the port's path
// is returned unchanged, so a failure reason speaks of the port or PLL, not the transcoder.
ClockPath ClockSelects::TranscoderPath(uint32_t transcoder) {
  const std::optional<uint32_t> port = TranscoderPort(transcoder);
  if (!port) {
    ClockPath path;
    // The name table is consulted only for a valid index; others print as "?".
    path.reason = fmt::format("transcoder {} has no clock select",
                              transcoder < pipemap::kTranscoders ? pipemap::kTranscoderName[transcoder] : "?");
    return path;
  }
  return PortPath(*port);
}

}  // namespace sim
