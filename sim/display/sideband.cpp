/*
 * Models the sideband interface by hooking its registers in the MMIO window, so that register
 * writes drive everything here. A control write with busy set reaches Start, which captures the
 * opcode, address and data and schedules Finish on the machine clock; Finish then applies the
 * access to the clock block or mPHY map and ends the busy time. The busy and reset acknowledge
 * bits live in members, and read hooks merge them into the stored values. The reset handshake runs
 * beside this on its own delayed event.
 */
#include "sim/display/sideband.h"

#include <fmt/format.h>

#include "sim/display/sideband_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {
constexpr const char* kClockTrack = "sideband/clock";
constexpr const char* kMphyTrack = "sideband/mPHY";

// What a change of a clock block register means, for the event log; empty
// when it is not one the model names.
std::string ClockChange(uint32_t offset, uint32_t before, uint32_t after) {
  using namespace sideband_reg;
  // XOR leaves a 1 where the values differ, so going from 0x2 to 0x3 counts as a change of bit 0
  // and going from 0x1 to 0x3 does not.
  const bool bit0Changed = ((before ^ after) & 1) != 0;
  switch (offset) {
    case kReferenceBuffer:
      // A set bit disables here, the opposite of the reference output registers below.
      return bit0Changed ? fmt::format("PCH reference clock buffer {}",
                                       (after & 1) ? "disabled" : "enabled")
                         : std::string();
    case kReferenceOutput:
    case kReferenceOutputRestricted:
      return bit0Changed ? fmt::format("PCH reference clock output ({:#06x}) {}", offset,
                                       (after & 1) ? "on" : "off")
                         : std::string();
    case kAnalogControl:
      return bit0Changed ? fmt::format("analog pixel clock path {}",
                                       (after & 1) ? "disabled" : "enabled")
                         : std::string();
    case kAnalogDivisor:
      // The divisor is a whole value, so a change in any bit is reported, not just in bit 0.
      return before != after ? fmt::format("analog pixel clock divisor {:#06x}", after)
                             : std::string();
    default:
      return std::string();
  }
}
}  // namespace

Sideband::Sideband(Machine& machine) : machine_(machine) {
  using namespace sideband_reg;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  for (uint32_t reg : {kAddress, kData}) {
    mmio.Hook(reg, RegisterHook{nullptr, [this, reg](uint32_t, uint32_t value, uint32_t& stored) {
                                  if (busy_) {
                                    // The load still takes effect after the violation, but the
                                    // transaction under way keeps the address and data that Start
                                    // captured.
                                    Violation(fmt::format("{} register loaded while a transaction "
                                                          "is under way",
                                                          reg == kAddress ? "address" : "data"));
                                  }
                                  stored = value;
                                }});
  }
  mmio.Hook(kControl,
            RegisterHook{[this](uint32_t, uint32_t stored) {
                           // Busy is put together at read time from busy_, so it drops as soon as
                           // Finish runs without the stored value being touched.
                           return (stored & ~kControlBusy) | (busy_ ? kControlBusy : 0);
                         },
                         [this](uint32_t, uint32_t value, uint32_t& stored) {
                           // Without busy set the write is only stored; it neither starts a
                           // transaction nor ends one under way.
                           if ((value & kControlBusy) == 0) {
                             stored = value;
                           } else if (busy_) {
                             // The stored value is left alone, so the register keeps reading back
                             // as it did before the ignored write.
                             Violation(fmt::format("transaction {:#010x} started while one is "
                                                   "under way; ignored",
                                                   value));
                           } else {
                             stored = value & ~kControlBusy;
                             Start(value);
                           }
                         }});
  mmio.Hook(kPixelClockGate,
            RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                           // The hook still sees the old value in stored, so the comparison has to
                           // come before the assignment below.
                           if (((stored ^ value) & 1) != 0) {
                             machine_.Log().AddEvent(machine_.Clock().Now(), "sideband",
                                                     (value & 1) ? "analog pixel clock ungated"
                                                                 : "analog pixel clock gated");
                           }
                           stored = value;
                         }});
  mmio.Hook(kSouthChicken,
            RegisterHook{[this](uint32_t, uint32_t stored) {
                           return (stored & ~kMphyResetAck) | (ack_ ? kMphyResetAck : 0);
                         },
                         [this](uint32_t, uint32_t value, uint32_t& stored) {
                           // Only an edge of the request bit restarts the handshake; writing other
                           // bits with the request unchanged leaves a pending acknowledge on its
                           // schedule.
                           const bool changed = ((stored ^ value) & kMphyResetRequest) != 0;
                           stored = value & ~kMphyResetAck;
                           if (changed) MphyResetWritten(value);
                         }});
}

uint32_t Sideband::Get(const std::map<uint32_t, uint32_t>& regs, uint32_t offset) {
  // Offsets wrap to 16 bits, so 0x1020C finds 0x020C. Using find instead of the index operator
  // keeps a read from adding an entry to the map.
  auto it = regs.find(offset & 0xFFFF);
  return it == regs.end() ? 0 : it->second;
}

bool Sideband::ReferenceBufferEnabled() const {
  // The bit disables, and an unset register reads 0, so the buffer counts as enabled until
  // something writes a 1.
  return (Clock(sideband_reg::kReferenceBuffer) & 1) == 0;
}

bool Sideband::ReferenceOutputOn() const {
  return ((Clock(sideband_reg::kReferenceOutput) | Clock(sideband_reg::kReferenceOutputRestricted)) &
          1) != 0;
}

bool Sideband::AnalogPixelClockRunning() const {
  return (machine_.Gfx().Mmio().Peek(sideband_reg::kPixelClockGate) & 1) != 0 &&
         (Clock(sideband_reg::kAnalogControl) & 1) == 0;
}

void Sideband::Violation(const std::string& text) {
  ++violations_;
  const uint64_t now = machine_.Clock().Now();
  machine_.Log().Instant(now, kClockTrack, "rule violation: " + text);
  machine_.Log().AddEvent(now, "sideband", "rule violation: " + text);
}

// Begins a transaction; the caller has already checked that none is under way. For example,
// control 0x00010301 has busy in bit 0, opcode 0x03 in bits 15:8 and the mPHY in bit 16, so it is
// an mPHY write. An address register of 0x020C0000 gives offset 0x020C.
void Sideband::Start(uint32_t control) {
  using namespace sideband_reg;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint64_t now = machine_.Clock().Now();
  const uint32_t opcode = (control >> kControlOpcodeShift) & 0xFF;
  const bool mphy = (control & kControlDestinationMphy) != 0;
  const uint32_t offset = mmio.Peek(kAddress) >> kAddressShift;
  const uint32_t data = mmio.Peek(kData);
  // An opcode is valid only for its own destination: 0x06 reads the clock block but is unknown
  // when bit 16 selects the mPHY.
  const bool known = mphy ? (opcode == kOpMphyRead || opcode == kOpMphyWrite)
                          : (opcode == kOpClockRead || opcode == kOpClockWrite);
  const bool write = opcode == kOpMphyWrite || opcode == kOpClockWrite;
  ++transactions_;
  busy_ = true;
  const std::string what =
      !known ? fmt::format("opcode {:#04x}", opcode)
             : write ? fmt::format("write {:#06x} = {:#010x}", offset, data)
                     : fmt::format("read {:#06x}", offset);
  machine_.Log().Begin(now, mphy ? kMphyTrack : kClockTrack, what);
  // An unknown opcode still goes through the busy period; Finish then matches neither branch and
  // changes no register.
  if (!known) {
    machine_.Log().AddEvent(now, "sideband",
                            fmt::format("{}: opcode {:#04x} is not one of this destination's; "
                                        "nothing happens",
                                        mphy ? "mPHY" : "clock block", opcode));
  }
  // No Finish is scheduled, so busy_ stays true and every later start is a violation. Clearing
  // stuck_ afterwards does not release this transaction.
  if (stuck_) {
    machine_.Log().AddEvent(now, "sideband",
                            fmt::format("{} {}: the interface is stuck, busy stays set",
                                        mphy ? "mPHY" : "clock block", what));
    return;
  }
  // The values are captured by copy, so register writes made during the wait cannot alter what
  // Finish does.
  machine_.Clock().At(now + busyNs_, [this, control, offset, data](uint64_t at) {
    Finish(at, control, offset, data);
  });
}

void Sideband::Finish(uint64_t at, uint32_t control, uint32_t offset, uint32_t data) {
  using namespace sideband_reg;
  const uint32_t opcode = (control >> kControlOpcodeShift) & 0xFF;
  const bool mphy = (control & kControlDestinationMphy) != 0;
  std::map<uint32_t, uint32_t>& regs = mphy ? mphy_ : clock_;
  std::string result;
  if (opcode == (mphy ? kOpMphyRead : kOpClockRead)) {
    const uint32_t value = Get(regs, offset);
    // A read replaces whatever the data register holds, including a value loaded while the
    // transaction ran.
    machine_.Gfx().Mmio().Poke(kData, value);
    result = fmt::format("{:#010x}", value);
  } else if (opcode == (mphy ? kOpMphyWrite : kOpClockWrite)) {
    // The old value must be fetched before the store, since ClockChange compares the two.
    const uint32_t before = Get(regs, offset);
    regs[offset] = data;
    if (!mphy) {
      const std::string change = ClockChange(offset, before, data);
      if (!change.empty()) machine_.Log().AddEvent(at, "sideband", change);
    }
    result = "done";
  }
  busy_ = false;
  machine_.Log().End(at, mphy ? kMphyTrack : kClockTrack, result);
}

void Sideband::MphyResetWritten(uint32_t value) {
  const uint64_t now = machine_.Clock().Now();
  const bool request = (value & sideband_reg::kMphyResetRequest) != 0;
  machine_.Log().AddEvent(now, "sideband",
                          request ? "FDI mPHY reset requested" : "FDI mPHY reset released");
  // A newer edge replaces the pending one. With the 20000 ns default, a request at 0 released at
  // 5000 never raises the acknowledge; the only event left runs at 25000 and sets it to 0.
  if (ackWake_ != 0) machine_.Clock().Cancel(ackWake_);
  ackWake_ = 0;
  // The pending event is already cancelled here, so a dead acknowledge stays frozen at its last
  // value.
  if (ackDead_) return;
  ackWake_ = machine_.Clock().At(now + ackDelayNs_, [this, request](uint64_t) {
    // Zero means nothing is pending, so a later write does not try to cancel an event that has
    // already run.
    ackWake_ = 0;
    ack_ = request;
  });
}

}  // namespace sim
