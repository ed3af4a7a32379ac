/*
 * Decides when the FDI link counts as trained by checking register state against a list of
 * conditions. Writes to port E's registers and to the receiver lead to Changed, which asks Unmet
 * for the first failing condition and either drops the link or calls Arm. Arm schedules a check
 * one lock time later, and that check marks the link done if the conditions still hold. The flags
 * armed_ and done_ are not set together, and epoch_ ties a scheduled check to the training that
 * started it.
 */
#include "sim/display/fdi_link.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/display/analog_registers.h"
#include "sim/display/clock_selects.h"
#include "sim/display/ddi_ports.h"
#include "sim/display/ddi_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr const char* kTrack = "fdi/link";
// How far port E's clock may stray from the link rate and still lock.
constexpr uint64_t kLinkToleranceKhz = fdimap::kLinkKhz / 1000;

// The mask applies after the shift, so it is given unshifted: Field(0x05000000, 24, 0xF) is 5.
uint32_t Field(uint32_t value, uint32_t shift, uint32_t mask) { return (value >> shift) & mask; }

std::string EntryList(const std::vector<uint32_t>& entries) {
  if (entries.empty()) return "no entry";
  std::string out = entries.size() == 1 ? "entry " : "entries ";
  for (size_t i = 0; i < entries.size(); ++i)
    out += fmt::format("{}{}", i == 0 ? "" : ", ", entries[i]);
  return out;
}

}  // namespace

FdiLink::FdiLink(Machine& machine, DdiPorts& ports, ClockSelects& clocks)
    : machine_(machine), ports_(ports), clocks_(clocks) {
  using namespace fdimap;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  // A port has a single listener slot, so another OnChange for port E would cut this link off from
  // its changes.
  ports_.OnChange(kPortE, [this] { Changed(); });
  // The done bit is worked out at each read, and a write cannot set it. The read can itself start
  // a training, through TrainingDone.
  mmio.Hook(kTransportStatus, RegisterHook{[this](uint32_t, uint32_t stored) {
                                             return TrainingDone() ? stored | kTrainingDone
                                                                   : stored & ~kTrainingDone;
                                           },
                                           [](uint32_t, uint32_t value, uint32_t& stored) {
                                             stored = value & ~kTrainingDone;
                                           }});
  mmio.Hook(kRxControl, RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                                       const uint32_t old = stored;
                                       // Stored before the call, because Unmet reads the receiver
                                       // register with Peek.
                                       stored = value;
                                       ReceiverWritten(old, value);
                                     }});
  mmio.Hook(kRxMisc, RegisterHook{});
}

bool FdiLink::EntryLocks(uint32_t entry) const {
  return std::find(lockEntries_.begin(), lockEntries_.end(), entry) != lockEntries_.end();
}

// The order of the checks decides which reason is shown when several conditions fail. It changes
// no state, so it can be called at will.
std::string FdiLink::Unmet() {
  using namespace fdimap;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  if (!ports_.BufferEnabled(kPortE)) return "port E buffer is off";
  const uint32_t transport = mmio.Peek(ddi_reg::TransportControl(kPortE));
  if ((transport & ddi_reg::kTransportEnable) == 0) return "port E transport is off";
  if ((transport & kTransportTrainingMask) != kTransportTraining) {
    return fmt::format("port E transport {:#010x} does not start FDI training (0x80048000)",
                       transport);
  }
  const ClockPath path = clocks_.PortPath(kPortE);
  if (!path.running) return path.reason;
  // Both bounds are written as sums, so a very low clock cannot wrap an unsigned subtraction.
  if (path.portClockKhz + kLinkToleranceKhz < kLinkKhz ||
      path.portClockKhz > kLinkKhz + kLinkToleranceKhz) {
    return fmt::format("port E clock {} kHz is not the FDI link rate, 270000 kHz",
                       path.portClockKhz);
  }
  const uint32_t buffer = mmio.Peek(ddi_reg::BufferControl(kPortE));
  const uint32_t entry = Field(buffer, ddi_reg::kBufferTranslationShift, 0xF);
  // The range test must come first: the field can hold up to 15, and Translation throws for an
  // entry above 9.
  if (entry >= ddi_reg::kTranslationEntries || !ports_.Translation(kPortE, entry).Loaded()) {
    return fmt::format("port E translation entry {} not loaded", entry);
  }
  const uint32_t rx = mmio.Peek(kRxControl);
  if ((rx & kRxEnable) == 0) return "FDI receiver is off";
  if ((rx & kRxEnableCompanion) == 0) return "FDI receiver enabled without bit 10";
  if ((rx & kRxPllEnable) == 0) return "FDI receiver PLL is off";
  if ((rx & kRxPcdClock) == 0) return "FDI receiver PCD clock is not selected";
  const uint32_t rxLanes = Field(rx, kRxLanesShift, 7) + 1;
  const uint32_t txLanes = Field(buffer, ddi_reg::kBufferPortWidthShift, 7) + 1;
  // The receiver may take fewer lanes than port E drives: 2 of 4 passes, 4 of 2 does not.
  if (rxLanes > txLanes) {
    return fmt::format("FDI receiver takes {} lanes, port E drives {}", rxLanes, txLanes);
  }
  const bool rxInverted = (rx & kRxPolarityInverted) != 0;
  // Both inverted or both plain is a match; only a difference fails.
  if (rxInverted != lanesInverted_) {
    return lanesInverted_ ? "the board's FDI lanes are inverted and the receiver's polarity is not"
                          : "the FDI receiver's polarity is inverted and the board's lanes are not";
  }
  // Comes after the register checks, so this reason shows only once the setup itself is right.
  if (neverLocks_) return "the FDI receiver never locks (as the scenario asks)";
  if (!EntryLocks(entry)) {
    return fmt::format("translation entry {} does not lock the FDI link (it locks at {})", entry,
                       EntryList(lockEntries_));
  }
  return {};
}

void FdiLink::Arm(uint64_t now) {
  armed_ = true;
  // The new number is captured by the scheduled call. If this is training 1 and the link drops and
  // is armed again, the counter stands at 3 and the call holding 1 does nothing.
  const uint32_t epoch = ++epoch_;
  machine_.Log().Level(now, kTrack, 1, "training");
  machine_.Clock().At(now + lockNs_, [this, epoch](uint64_t at) {
    if (epoch != epoch_) return;
    armed_ = false;
    // Checked again because the setters, for one, can change a condition without going through
    // Changed.
    const std::string unmet = Unmet();
    if (!unmet.empty()) {
      machine_.Log().Level(at, kTrack, 0, unmet);
      return;
    }
    done_ = true;
    const FdiLinkState s = State();
    const std::string label =
        fmt::format("trained, {} lanes, translation entry {}", s.lanes, s.entry);
    machine_.Log().Level(at, kTrack, 2, label);
    machine_.Log().AddEvent(at, "fdi", "FDI link " + label);
  });
}

void FdiLink::Changed() {
  const uint64_t now = machine_.Clock().Now();
  const std::string unmet = Unmet();
  if (!unmet.empty()) {
    // Only a link that was trained or training is logged as lost, so further writes during a setup
    // do not repeat the reason.
    if (done_ || armed_) {
      done_ = false;
      armed_ = false;
      // Makes the pending lock call stale. Without it, that call could finish a later training too
      // early.
      ++epoch_;
      machine_.Log().Level(now, kTrack, 0, unmet);
    }
    return;
  }
  // A write that leaves the conditions met neither restarts a training under way nor disturbs a
  // trained link.
  if (!done_ && !armed_) Arm(now);
}

void FdiLink::ReceiverWritten(uint32_t old, uint32_t value) {
  using namespace fdimap;
  // Only the enable bit going from 0 to 1 is reported, so later writes to an enabled receiver do
  // not log the failure again.
  if ((value & kRxEnable) != 0 && (old & kRxEnable) == 0) {
    const std::string unmet = Unmet();
    const uint64_t now = machine_.Clock().Now();
    if (!unmet.empty()) {
      machine_.Log().Instant(now, kTrack, "receiver enabled, no lock: " + unmet);
      machine_.Log().AddEvent(now, "fdi", "FDI receiver enabled; it cannot lock: " + unmet);
    }
  }
  Changed();
}

bool FdiLink::TrainingDone() {
  // Catches conditions that came true without a call to Changed, for instance through a setter.
  // The lock time then runs from this read.
  if (!done_ && !armed_ && Unmet().empty()) Arm(machine_.Clock().Now());
  // The conditions are tested again, so the bit reads 0 as soon as one fails, even if Changed has
  // not run since.
  return done_ && Unmet().empty();
}

// Takes a snapshot without starting a training. The lanes and the entry are filled in even when
// the link is down, so they show what is programmed.
FdiLinkState FdiLink::State() {
  using namespace fdimap;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  FdiLinkState s;
  const uint32_t rx = mmio.Peek(kRxControl);
  const uint32_t buffer = mmio.Peek(ddi_reg::BufferControl(kPortE));
  s.lanes = Field(rx, kRxLanesShift, 7) + 1;
  s.transmitterLanes = Field(buffer, ddi_reg::kBufferPortWidthShift, 7) + 1;
  s.entry = Field(buffer, ddi_reg::kBufferTranslationShift, 0xF);
  const ClockPath path = clocks_.PortPath(kPortE);
  s.linkKhz = path.running ? path.portClockKhz : 0;
  s.idleField = Field(mmio.Peek(kRxMisc), kRxIdleShift, 0xF);
  s.reason = Unmet();
  s.trained = done_ && s.reason.empty();
  // Here the conditions hold but the lock has not happened, so the reason says whether one is on
  // its way.
  if (!s.trained && s.reason.empty()) {
    s.reason = armed_ ? "FDI training under way" : "FDI link not trained";
  }
  return s;
}

}  // namespace sim
