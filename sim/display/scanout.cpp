/*
 * Works out what a pipe would show by following the pixels through the models: live plane,
 * transcoder, clock and port, timings, panel fitter, and finally the surface's pages in memory.
 * DeriveScanout fills the result as it goes and stops at the first thing that would keep the
 * picture dark, returning that reason with the fields gathered so far. It keeps no state between
 * calls, so each call reflects the machine at that moment. The order matters, as later steps use
 * values that earlier ones have checked.
 */
#include "sim/display/scanout.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

using pipemap::kPipeName;
using pipemap::kTranscoderName;

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kGttValid = 1;

// Takes the result by value, so what was filled in before the refusal goes back to the caller
// together with the reason.
Scanout Refuse(Scanout s, std::string reason) {
  s.lit = false;
  s.reason = std::move(reason);
  return s;
}

// The transcoder that scans the pipe out: the eDP transcoder when it is
// enabled with its input on the pipe, else the pipe's own.
std::optional<uint32_t> TranscoderOf(Transcoders& transcoders, uint32_t pipe) {
  // The eDP transcoder is asked first and wins even when the pipe's own is enabled too. For the
  // others, the transcoder index equals the pipe index.
  if (transcoders.Enabled(pipemap::kEdpTranscoder) &&
      transcoders.InputPipe(pipemap::kEdpTranscoder) == pipe) {
    return pipemap::kEdpTranscoder;
  }
  if (transcoders.Enabled(pipe)) return pipe;
  return std::nullopt;
}

// "" when the span lies inside the total, else what is wrong with it.
std::string CheckSpan(const char* what, const char* axis, uint32_t t, uint32_t start, uint32_t end,
                      uint32_t active, uint32_t total) {
  // The limits themselves are allowed, and so is an empty span. With 1920 active of 2200 total, a
  // sync from 2008 to 2052 passes, while one starting at 1900 is refused because it cuts into the
  // active area.
  if (start < active || end > total || end < start) {
    return fmt::format("transcoder {} {} {} {} to {} is not inside the blank {} to {}",
                       kTranscoderName[t], axis, what, start, end, active, total);
  }
  return {};
}

std::string CheckTiming(uint32_t t, const TranscoderTiming& timing) {
  // Comes first because the span checks measure against these totals. It also guarantees totals
  // above zero, which the refresh rate division in DeriveScanout needs.
  if (timing.hTotal <= timing.hActive || timing.vTotal <= timing.vActive) {
    return fmt::format("transcoder {} total {}x{} is not beyond its active area {}x{}",
                       kTranscoderName[t], timing.hTotal, timing.vTotal, timing.hActive, timing.vActive);
  }
  if (timing.interlace > 1) {
    return fmt::format("transcoder {} interlace field {} is neither progressive (0) nor interlaced (1)",
                       kTranscoderName[t], timing.interlace);
  }
  for (const std::string& problem :
       {CheckSpan("blank", "horizontal", t, timing.hBlankStart, timing.hBlankEnd, timing.hActive, timing.hTotal),
        CheckSpan("sync", "horizontal", t, timing.hSyncStart, timing.hSyncEnd, timing.hActive, timing.hTotal),
        CheckSpan("blank", "vertical", t, timing.vBlankStart, timing.vBlankEnd, timing.vActive, timing.vTotal),
        CheckSpan("sync", "vertical", t, timing.vSyncStart, timing.vSyncEnd, timing.vActive, timing.vTotal)}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

// "" when every page of the surface maps to memory, else the first that does not.
std::string CheckSurface(Machine& machine, const Scanout& s) {
  const uint64_t first = s.surfaceAddress;
  // The last row counts only its pixels, not its full stride: 1920x1080 at 4 bytes with stride
  // 8192 takes 8192 * 1079 + 7680 = 8846848 bytes. Height is at least 1, since Source adds one to
  // the field, so the subtraction cannot wrap.
  const uint64_t bytes = uint64_t(s.stride) * (s.height - 1) + uint64_t(s.width) * s.bytesPerPixel;
  // Summed in 64 bits so the overrun shows; a surface ending exactly at 4 GiB is accepted.
  if (first + bytes > (uint64_t(1) << 32)) {
    return fmt::format("plane {} surface {:#010x} runs past the end of graphics memory",
                       kPipeName[s.pipe], s.surfaceAddress);
  }
  // Subtracting one keeps the last page right when the surface ends on a page boundary: 8846848
  // bytes from address 0 cover pages 0 to 2159.
  for (uint64_t page = first / kPageSize; page <= (first + bytes - 1) / kPageSize; ++page) {
    const uint32_t entry = machine.Gfx().GttEntry(uint32_t(page));
    if ((entry & kGttValid) == 0) {
      return fmt::format("plane {} surface {:#010x} not mapped by the translation table "
                         "(graphics page {:#010x} has no valid entry)",
                         kPipeName[s.pipe], s.surfaceAddress, page * kPageSize);
    }
    // The entry's low 12 bits, the valid bit among them, are not part of the page address.
    const uint32_t physical = entry & ~(kPageSize - 1);
    const Region* r = machine.Memory().Find(physical);
    // The whole page has to lie in one region backed by bytes; a device's region is refused even
    // though the address is found.
    if (r == nullptr || r->device != nullptr || r->bytes == nullptr ||
        physical - r->base + kPageSize > r->size) {
      return fmt::format("plane {} surface {:#010x}: graphics page {:#010x} maps {:#010x}, which is "
                         "not memory",
                         kPipeName[s.pipe], s.surfaceAddress, page * kPageSize, physical);
    }
  }
  return {};
}

}  // namespace

Scanout DeriveScanout(Machine& machine, uint32_t pipe) {
  Scanout s;
  s.pipe = pipe;
  if (pipe >= pipemap::kPipes) return Refuse(s, fmt::format("there is no pipe {}", pipe));
  DisplayEngine& engine = machine.Display();
  const char p = kPipeName[pipe];

  const PlaneState& plane = engine.Planes().Live(pipe);
  s.pixelFormat = plane.Format();
  s.bytesPerPixel = PlaneFormatBytes(s.pixelFormat);
  s.stride = plane.stride;
  s.surfaceAddress = plane.surface + plane.linearOffset;
  s.gamma = (plane.control & pipemap::kPlaneGamma) != 0;
  const PipeSource source = engine.Pipes().Source(pipe);
  s.width = source.width;
  s.height = source.height;
  // Tested only after the plane and source fields are filled, so a plane that is off still reports
  // its format, stride and size.
  if (!plane.Enabled()) return Refuse(s, fmt::format("plane {} is off", p));
  if (s.bytesPerPixel == 0) {
    return Refuse(s, fmt::format("plane {} format {} names no pixel format", p, s.pixelFormat));
  }

  Transcoders& transcoders = engine.Transcoders();
  const std::optional<uint32_t> found = TranscoderOf(transcoders, pipe);
  if (!found) {
    return Refuse(s, fmt::format("plane {} is on a stopped transcoder (no enabled transcoder takes "
                                 "pipe {})",
                                 p, p));
  }
  const uint32_t t = *found;
  const char* tn = kTranscoderName[t];
  s.transcoder = t;
  const ClockPath path = engine.Clocks().TranscoderPath(t);
  // Port and PLL are recorded before the running test so that a stopped transcoder still shows
  // where its clock should come from.
  s.port = path.port;
  if (path.pll) s.clock = PllName(*path.pll);
  if (!transcoders.Running(t)) {
    return Refuse(s, fmt::format("plane {} is on a stopped transcoder (transcoder {}: {})", p, tn,
                                 path.reason.empty() ? "not running" : path.reason));
  }
  const DdiFunction ddi = transcoders.Ddi(t);
  s.ddiMode = ddi.mode;
  if (!ddi.enabled) return Refuse(s, fmt::format("transcoder {} DDI function is off", tn));
  // Compared only when the clock path names a port. Ports count from 0 for A, so a function set to
  // port 1 with a clock from port 2 reads as B against C.
  if (path.port && ddi.port != *path.port) {
    return Refuse(s, fmt::format("transcoder {} drives port {} but takes its clock from port {}", tn,
                                 char('A' + ddi.port), char('A' + *path.port)));
  }

  const TranscoderTiming timing = transcoders.Timing(t);
  s.activeWidth = timing.hActive;
  s.activeHeight = timing.vActive;
  s.hTotal = timing.hTotal;
  s.vTotal = timing.vTotal;
  s.interlaced = timing.interlace == 1;
  if (std::string problem = CheckTiming(t, timing); !problem.empty()) return Refuse(s, problem);

  const PixelClock clock = transcoders.PixelClockOf(t);
  // A non-empty reason is how the clock reports failure, so its frequency is used only after this
  // test.
  if (!clock.reason.empty()) return Refuse(s, clock.reason);
  s.pixelClockKhz = clock.khz;
  // For example, 148500 kHz over 2200x1125 is 148500000 / 2475000 = 60 Hz.
  s.refreshHz = clock.khz * 1000.0 / (double(timing.hTotal) * timing.vTotal);
  if (ddi.mode == pipemap::kDdiModeDp) {
    const RegisterFile& mmio = machine.Gfx().Mmio();
    const uint32_t dataM = mmio.Peek(pipemap::kTimingBase[t] + pipemap::kDataM) & pipemap::kDataMMask;
    const uint32_t dataN = mmio.Peek(pipemap::kTimingBase[t] + pipemap::kDataN);
    // M over N is the share of the link the pixels take, so M may equal N but not exceed it. The
    // mask above keeps the transfer unit bits out of M.
    if (dataN == 0 || dataM > dataN) {
      return Refuse(s, fmt::format("transcoder {} data M/N {:#x}/{:#x}: the pixels do not fit the link",
                                   tn, dataM, dataN));
    }
  }

  std::optional<uint32_t> fitterPipe;
  // Any fitter can select any pipe, so all are searched by their selection and not by index; the
  // lowest match is used.
  for (uint32_t f = 0; f < pipemap::kPipes && !fitterPipe; ++f) {
    const FitterState fitter = engine.Fitters().Of(f);
    if (fitter.enabled && fitter.pipeSelect == pipe) fitterPipe = f;
  }
  if (fitterPipe) {
    const FitterState fitter = engine.Fitters().Of(*fitterPipe);
    const char fn = kPipeName[*fitterPipe];
    // The window is recorded before its checks, so a refusal still shows the size and position
    // that were set.
    s.fitted = true;
    s.windowX = fitter.x;
    s.windowY = fitter.y;
    s.windowWidth = fitter.width;
    s.windowHeight = fitter.height;
    if (!fitter.companion) return Refuse(s, fmt::format("panel fitter {} is enabled without bit 23", fn));
    if (fitter.width == 0 || fitter.height == 0) {
      return Refuse(s, fmt::format("panel fitter {} window is empty ({}x{})", fn, fitter.width, fitter.height));
    }
    // The window may touch the active area's edge: 1920 wide at x = 0 fits 1920, but at x = 64 it
    // reaches 1984 and is refused.
    if (fitter.x + fitter.width > timing.hActive || fitter.y + fitter.height > timing.vActive) {
      return Refuse(s, fmt::format("panel fitter {} window {}x{} at ({}, {}) larger than the active "
                                   "area {}x{}",
                                   fn, fitter.width, fitter.height, fitter.x, fitter.y, timing.hActive,
                                   timing.vActive));
    }
  } else {
    s.windowWidth = timing.hActive;
    s.windowHeight = timing.vActive;
    // Without a fitter the source goes out one to one, so both sizes have to match exactly.
    if (source.width != timing.hActive || source.height != timing.vActive) {
      return Refuse(s, fmt::format("pipe {} source {}x{} does not match the active area {}x{} and no "
                                   "panel fitter scales it",
                                   p, source.width, source.height, timing.hActive, timing.vActive));
    }
  }

  // A 1920 pixel row at 4 bytes needs a stride of at least 7680; a longer one only leaves padding
  // between rows.
  if (uint64_t(s.stride) < uint64_t(s.width) * s.bytesPerPixel) {
    return Refuse(s, fmt::format("plane {} stride {} shorter than a row of {} bytes", p, s.stride,
                                 uint64_t(s.width) * s.bytesPerPixel));
  }
  if (std::string problem = CheckSurface(machine, s); !problem.empty()) return Refuse(s, problem);
  // The only place that reports a picture, reached once every check above has passed.
  s.lit = true;
  return s;
}

}  // namespace sim
