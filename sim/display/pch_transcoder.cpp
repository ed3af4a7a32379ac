/*
 * Models the PCH transcoder's enable and disable, with a state bit that follows the real condition
 * rather than the request. ConfigurationWritten records enable changes and, on a disable with the
 * clock running, lets the transcoder run for one more frame. Running combines that with
 * PixelClock, which is worked out afresh from the sideband divisor and the clock gates, so losing
 * the clock shows on the next read. Timing and FrameTimeNs decode the timing registers on demand.
 */
#include "sim/display/pch_transcoder.h"

#include <fmt/format.h>

#include "sim/display/analog_registers.h"
#include "sim/display/sideband.h"
#include "sim/display/sideband_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr const char* kTrack = "transcoder/PCH";

// Each half holds its value minus one: 0x0897077F gives 1920 active and 2200 total.
void Span(uint32_t word, uint32_t& start, uint32_t& end) {
  start = (word & 0xFFFF) + 1;
  end = (word >> 16) + 1;
}

}  // namespace

PchTranscoder::PchTranscoder(Machine& machine, Sideband& sideband)
    : machine_(machine), sideband_(sideband) {
  using namespace pchmap;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  // The state bit is merged in on each read; the stored word does not carry it.
  mmio.Hook(kConfiguration, RegisterHook{[this](uint32_t, uint32_t stored) {
                                           return Running() ? stored | kState : stored & ~kState;
                                         },
                                         [this](uint32_t, uint32_t value, uint32_t& stored) {
                                           ConfigurationWritten(value, stored);
                                         }});
  for (uint32_t reg : {kHTotal, kHBlank, kHSync, kVTotal, kVBlank, kVSync})
    mmio.Hook(reg, RegisterHook{});
}

PchPixelClock PchTranscoder::PixelClock() const {
  PchPixelClock clock;
  const uint32_t word = sideband_.Clock(pchmap::kSidebandAnalogDivisor);
  if ((word & 1) == 0) {
    clock.reason =
        fmt::format("the PCH pixel clock divisor {:#06x} is not valid (bit 0 clear)", word);
    return clock;
  }
  // The divisor counts in 64ths: 0x2029 has integer field 20 and phase 32, so 22 * 64 + 32 = 1440,
  // or 22.5. The added 2 keeps it at 128 or more, never zero. The rate is filled in even if the
  // clock turns out to be gated.
  const uint32_t integer = ((word >> 1) & 0x7F) + 2;
  const uint32_t phase = (word >> 8) & 0x7F;
  clock.khz = pchmap::kDivisorNumeratorKhz / double(integer * 64 + phase);
  if ((machine_.Gfx().Mmio().Peek(sideband_reg::kPixelClockGate) & 1) == 0) {
    clock.reason = "the PCH pixel clock is gated";
  } else if (!sideband_.AnalogPixelClockRunning()) {
    clock.reason = "the PCH pixel clock path is disabled";
  } else {
    clock.running = true;
  }
  return clock;
}

TranscoderTiming PchTranscoder::Timing() const {
  using namespace pchmap;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  TranscoderTiming t;
  Span(mmio.Peek(kHTotal), t.hActive, t.hTotal);
  Span(mmio.Peek(kHBlank), t.hBlankStart, t.hBlankEnd);
  Span(mmio.Peek(kHSync), t.hSyncStart, t.hSyncEnd);
  Span(mmio.Peek(kVTotal), t.vActive, t.vTotal);
  Span(mmio.Peek(kVBlank), t.vBlankStart, t.vBlankEnd);
  Span(mmio.Peek(kVSync), t.vSyncStart, t.vSyncEnd);
  return t;
}

uint64_t PchTranscoder::FrameTimeNs() const {
  const TranscoderTiming t = Timing();
  const PchPixelClock clock = PixelClock();
  if (!clock.running || t.hTotal <= t.hActive || t.vTotal <= t.vActive) {
    return Transcoders::kFallbackFrameNs;
  }
  // Pixels per frame over kHz, scaled to ns: 2200 by 1125 at 148500 kHz is about 16.67 ms.
  return uint64_t(double(t.hTotal) * t.vTotal * 1e6 / clock.khz);
}

bool PchTranscoder::Running() {
  if (!enabled_) return stopping_ && (neverStops_ || machine_.Clock().Now() < stopAtNs_);
  return PixelClock().running;
}

void PchTranscoder::ConfigurationWritten(uint32_t value, uint32_t& stored) {
  const uint64_t now = machine_.Clock().Now();
  stored = value & ~pchmap::kState;
  const bool enable = (value & pchmap::kEnable) != 0;
  if (enable && !enabled_) {
    enabled_ = true;
    stopping_ = false;
    // Marks stop wake-ups from earlier disables as stale.
    ++epoch_;
    const PchPixelClock clock = PixelClock();
    const std::string label = clock.running ? "enabled" : "enabled, no clock: " + clock.reason;
    machine_.Log().Level(now, kTrack, 1, label);
    machine_.Log().AddEvent(now, "transcoder", "PCH transcoder " + label);
  } else if (!enable && enabled_) {
    const bool running = PixelClock().running;
    enabled_ = false;
    stopping_ = running;
    // Without a clock no frame can finish, so the stop is immediate.
    stopAtNs_ = running ? now + FrameTimeNs() : now;
    const uint32_t epoch = epoch_;
    if (!running) {
      machine_.Log().Level(now, kTrack, 0, "stopped");
    } else if (neverStops_) {
      machine_.Log().AddEvent(now, "transcoder", "PCH transcoder disabled; it never stops");
    } else {
      machine_.Log().AddEvent(now, "transcoder",
                              fmt::format("PCH transcoder disabled; stops at {} ns", stopAtNs_));
      machine_.Clock().At(stopAtNs_, [this, epoch](uint64_t at) {
        // After disable, enable and disable within one frame, the first wake-up finds enabled_
        // false again; only the changed epoch keeps it from ending the second stop early.
        if (epoch != epoch_ || enabled_) return;
        stopping_ = false;
        machine_.Log().Level(at, kTrack, 0, "stopped");
      });
    }
  }
}

}  // namespace sim
