/*
 * Simulates the analog DAC's control register, its load detection and its hot-plug interrupt
 * through register hooks. A control write reaches ControlWritten, which logs output changes and
 * may start a detection; the clock later calls Finish, which latches the result and raises an
 * event. SetLoad is the other source of events, when a monitor comes or goes. The detect status
 * and the pending event live in members, and the read hooks merge them into the stored register
 * values.
 */
#include "sim/display/analog_dac.h"

#include <fmt/format.h>

#include "sim/display/analog_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {
constexpr const char* kOutputTrack = "dac/output";
constexpr const char* kDetectTrack = "dac/detect";
constexpr uint32_t kLoadSeen = 3;  // both detect bits: a load on the outputs
}  // namespace

AnalogDac::AnalogDac(Machine& machine) : machine_(machine) {
  using namespace dacmap;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  // The trigger bit reads as 1 while a detection runs and drops when Finish clears detecting_, so
  // software can poll it. The hooks capture this, so the object must stay in place for as long as
  // the register file can call them.
  mmio.Hook(kControl, RegisterHook{[this](uint32_t, uint32_t stored) {
                                     stored &= ~(kForceDetect | kDetectedMask);
                                     return stored | (detecting_ ? kForceDetect : 0) |
                                            (detected_ << kDetectedShift);
                                   },
                                   [this](uint32_t, uint32_t value, uint32_t& stored) {
                                     ControlWritten(value, stored);
                                   }});
  mmio.Hook(kSouthInterruptIdentity,
            RegisterHook{[this](uint32_t, uint32_t stored) {
                           return eventPending_ ? stored | kAnalogHotPlug
                                                : stored & ~kAnalogHotPlug;
                         },
                         [this](uint32_t, uint32_t value, uint32_t& stored) {
                           // Writing 1 to a bit clears it. The analog hot-plug bit is kept in
                           // eventPending_, so it has to be cleared there too or it would read as
                           // set again.
                           stored &= ~value;
                           if ((value & kAnalogHotPlug) != 0) eventPending_ = false;
                         }});
}

void AnalogDac::SetFusedOff(bool fusedOff) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t strap = mmio.Peek(dacmap::kSouthFuseStrap);
  mmio.Poke(dacmap::kSouthFuseStrap,
            fusedOff ? strap | dacmap::kAnalogFusedOff : strap & ~dacmap::kAnalogFusedOff);
}

bool AnalogDac::FusedOff() const {
  return (machine_.Gfx().Mmio().Peek(dacmap::kSouthFuseStrap) & dacmap::kAnalogFusedOff) != 0;
}

bool AnalogDac::Enabled() const {
  return (machine_.Gfx().Mmio().Peek(dacmap::kControl) & dacmap::kEnable) != 0;
}

bool AnalogDac::HsyncHigh() const {
  return (machine_.Gfx().Mmio().Peek(dacmap::kControl) & dacmap::kHsyncHigh) != 0;
}

bool AnalogDac::VsyncHigh() const {
  return (machine_.Gfx().Mmio().Peek(dacmap::kControl) & dacmap::kVsyncHigh) != 0;
}

bool AnalogDac::HotPlugDetection() const {
  const uint32_t control = machine_.Gfx().Mmio().Peek(dacmap::kControl);
  // Compared with the whole mask, so that every bit in it must be set.
  return (control & dacmap::kHotPlugDetection) == dacmap::kHotPlugDetection;
}

std::string AnalogDac::SyncLabel(uint32_t control) const {
  return fmt::format("hsync active {}, vsync active {}",
                     (control & dacmap::kHsyncHigh) ? "high" : "low",
                     (control & dacmap::kVsyncHigh) ? "high" : "low");
}

void AnalogDac::SetLoad(bool attached) {
  // Repeating the current state raises no second event.
  if (load_ == attached) return;
  // Recorded even with hot-plug detection off, so that a later forced detection finds the load.
  load_ = attached;
  const uint64_t now = machine_.Clock().Now();
  machine_.Log().AddEvent(
      now, "dac",
      attached ? "a load appears on the DAC outputs" : "the load leaves the DAC outputs");
  if (HotPlugDetection() && !FusedOff()) {
    detected_ = attached ? kLoadSeen : 0;
    RaiseHotPlugEvent(now, attached ? "monitor attached" : "monitor removed");
  }
}

void AnalogDac::RaiseHotPlugEvent(uint64_t at, const std::string& why) {
  // Pending is set whatever the mask and enable registers hold; they decide only how the log
  // describes the interrupt.
  eventPending_ = true;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  const bool delivered = (mmio.Peek(dacmap::kSouthInterruptMask) & dacmap::kAnalogHotPlug) == 0 &&
                         (mmio.Peek(dacmap::kSouthInterruptEnable) & dacmap::kAnalogHotPlug) != 0;
  machine_.Log().AddEvent(at, "dac",
                          fmt::format("analog hot-plug event ({}): interrupt {}", why,
                                      delivered ? "raised" : "masked or not enabled"));
}

void AnalogDac::ControlWritten(uint32_t value, uint32_t& stored) {
  using namespace dacmap;
  const uint64_t now = machine_.Clock().Now();
  // On entry stored still holds the previous value, needed below to tell which bits changed.
  const uint32_t old = stored;
  // The detect bits are status; the trigger is not stored.
  stored = value & ~(kForceDetect | kDetectedMask);
  const bool on = (stored & kEnable) != 0;
  const bool switched = ((old ^ stored) & kEnable) != 0;
  // A polarity change starts a new label on the output track only while the DAC is on; when it is
  // off there is no sync to describe.
  if (switched || (on && ((old ^ stored) & (kHsyncHigh | kVsyncHigh)) != 0)) {
    machine_.Log().Level(now, kOutputTrack, on ? 1 : 0, on ? SyncLabel(stored) : "off");
  }
  if (switched) {
    machine_.Log().AddEvent(now, "dac", on ? "DAC enabled, " + SyncLabel(stored) : "DAC disabled");
  }
  if ((value & kForceDetect) == 0) return;
  // Ignoring a second trigger keeps at most one Finish scheduled, so one detection cannot complete
  // twice.
  if (detecting_) {
    machine_.Log().AddEvent(now, "dac", "force detect written while a detection runs; ignored");
    return;
  }
  detecting_ = true;
  machine_.Log().Level(now, kDetectTrack, 1, "detecting");
  // detecting_ stays set, so the trigger bit keeps reading 1 and later triggers are ignored.
  if (detectNever_) {
    machine_.Log().AddEvent(now, "dac", "force detect started; it never finishes");
    return;
  }
  machine_.Clock().At(now + detectNs_, [this](uint64_t at) { Finish(at); });
}

void AnalogDac::Finish(uint64_t at) {
  detecting_ = false;
  ++detectionsDone_;
  // The load is sampled at the end, not at the trigger, so a monitor attached while the detection
  // runs is found. A fused-off DAC finds nothing even with a load.
  detected_ = load_ && !FusedOff() ? kLoadSeen : 0;
  const char* result = detected_ != 0 ? "monitor found" : "no load";
  machine_.Log().Level(at, kDetectTrack, 0, result);
  machine_.Log().AddEvent(at, "dac", fmt::format("force detect done: {}", result));
  // Raised for either result, and without regard to the hot-plug detection setting that SetLoad
  // checks.
  RaiseHotPlugEvent(at, "force detect done");
}

}  // namespace sim
