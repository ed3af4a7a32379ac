/*
 * Turns register writes into I2C traffic on simulated devices and shows the progress of a cycle in
 * virtual time. WriteCommand refuses a command or passes it to RunCycle, which talks to the device
 * at once, adds up the time the bits would take on the wire, and ends in Nak, in Finish or with a
 * read pending. No timer is set: outcomes are kept as points in time, which ReadStatus compares
 * with the clock. ReadData hands out the buffered bytes, then schedules the next group or ends the
 * cycle. After a no-acknowledge, commands are refused until Reset has run.
 */
#include "sim/display/gmbus_controller.h"

#include <algorithm>

#include <fmt/format.h>

#include "sim/display/side_channel_map.h"
#include "sim/machine.h"

namespace sim {

// Only the low three bits of the argument count, so a caller can pass the register shifted down
// without masking it. Values 4 to 7 give the 100 kHz bit time.
uint64_t GmbusController::BitNs(uint32_t rateField) {
  // 100 kHz, 50 kHz, 400 kHz, 1 MHz
  static constexpr uint64_t kNs[8] = {10000, 20000, 2500, 1000, 10000, 10000, 10000, 10000};
  return kNs[rateField & 7];
}

GmbusController::GmbusController(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  mmio.Hook(regs::kGmbus0, RegisterHook{nullptr, nullptr});
  mmio.Hook(regs::kGmbus1, RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                                          stored = value;
                                          WriteCommand(value);
                                        }});
  mmio.Hook(regs::kGmbus2,
            RegisterHook{[this](uint32_t, uint32_t) { return ReadStatus(); },
                         [this](uint32_t, uint32_t value, uint32_t&) {
                           if ((value & regs::kGmbusInUse) != 0 && inUse_) {
                             inUse_ = false;
                             Event("semaphore released");
                           }
                         }});
  mmio.Hook(regs::kGmbus3, RegisterHook{[this](uint32_t, uint32_t stored) { return ReadData(stored); },
                                        nullptr});
  mmio.Hook(regs::kGmbus4, RegisterHook{nullptr, nullptr});
  mmio.Hook(regs::kGmbus5, RegisterHook{nullptr, nullptr});
}

uint64_t GmbusController::Now() const { return machine_.Clock().Now(); }

void GmbusController::Event(const std::string& text) {
  machine_.Log().AddEvent(Now(), "gmbus", text);
}

uint32_t GmbusController::ReadStatus() {
  const uint64_t now = Now();
  uint32_t value = 0;
  // The other holder is checked first, so a read during that fault reports the bit set and leaves
  // inUse_ as it was.
  if (heldElsewhere_) {
    value |= regs::kGmbusInUse;
  } else if (inUse_) {
    value |= regs::kGmbusInUse;
  } else {
    inUse_ = true;  // read as 0: the reader has it now
  }
  // These times may lie ahead of the clock, as the cycle was worked out when its command was
  // written; the bits change as the clock passes them. kNever keeps a bit of the first three clear
  // and holds the active bit set.
  if (now >= waitAt_) value |= regs::kGmbusWaitPhase;
  if (now >= readyAt_) value |= regs::kGmbusHardwareReady;
  if (now >= nakAt_) value |= regs::kGmbusNoAck;
  if (now < activeUntil_) value |= regs::kGmbusActive;
  return value;
}

void GmbusController::Misuse(const std::string& text) {
  Event(text);
  // The track is that of the last cycle run: pinPair_ changes in RunCycle, not when GMBUS0 is
  // written.
  machine_.Log().Instant(Now(), fmt::format("gmbus/pin {}", pinPair_), text);
}

void GmbusController::Reset() {
  // Nak and Finish clear busHeld_ when they stop the bus, so no second STOP is sent here. The
  // semaphore and the cycle count survive a reset.
  if (busHeld_) buses_[pinPair_].Stop();
  busHeld_ = false;
  device_ = nullptr;
  activeUntil_ = 0;
  readyAt_ = nakAt_ = waitAt_ = groupAt_ = kNever;
  reading_ = false;
  data_.clear();
}

void GmbusController::WriteCommand(uint32_t value) {
  if ((value & regs::kGmbusSoftwareClear) != 0) {
    // Sampled before Reset, which clears all three conditions. A clear also wins over
    // software-ready in the same write: the command bits are dropped.
    const bool pending = Now() >= nakAt_ || reading_ || busHeld_;
    Reset();
    if (pending) Event("software clear");
    return;
  }
  if ((value & regs::kGmbusSoftwareReady) == 0) return;
  if (Now() >= nakAt_) {
    Misuse(fmt::format("command {:#010x} ignored: no-acknowledge pending, software clear needed",
                       value));
    return;
  }
  // A held bus has activeUntil_ at kNever, so it is exempted here; otherwise the next command
  // could not continue it with a repeated START or a STOP. Without a held bus this refuses
  // commands until the STOP bit has passed.
  if (reading_ || (Now() < activeUntil_ && !busHeld_)) {
    Misuse(fmt::format("command {:#010x} ignored: a cycle is under way", value));
    return;
  }
  RunCycle(value);
}

// The device is stopped now, while `at` may still be ahead. Until then the active time, one bit
// beyond `at`, makes WriteCommand refuse new commands; from `at` on, the pending no-acknowledge
// does.
void GmbusController::Nak(uint64_t at, const std::string& what) {
  buses_[pinPair_].Stop();
  device_ = nullptr;
  busHeld_ = false;
  reading_ = false;
  nakAt_ = at;
  readyAt_ = kNever;
  waitAt_ = kNever;
  activeUntil_ = at + bitNs_;  // the controller sends STOP
  Event(fmt::format("pin pair {}: {}: no acknowledge", pinPair_, what));
}

void GmbusController::Finish(uint64_t at, bool ready) {
  reading_ = false;
  readyAt_ = ready ? at : kNever;
  if (stopAtEnd_) {
    buses_[pinPair_].Stop();
    device_ = nullptr;
    busHeld_ = false;
    activeUntil_ = at + bitNs_;
  } else {
    busHeld_ = true;
    activeUntil_ = kNever;
    if (waitAtEnd_) waitAt_ = at;
  }
}

void GmbusController::RunCycle(uint32_t command) {
  ++cycles_;
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t gmbus0 = mmio.Peek(regs::kGmbus0);
  // The bus held on another pin pair is let go.
  if (busHeld_ && (gmbus0 & regs::kGmbusPinPairMask) != pinPair_) Reset();
  // Must follow the release above, because Reset stops the bus that the old pinPair_ names.
  pinPair_ = gmbus0 & regs::kGmbusPinPairMask;
  bitNs_ = BitNs(gmbus0 >> regs::kGmbusRateShift);
  const uint64_t byteNs = 9 * bitNs_;
  const uint8_t slave = uint8_t((command >> 1) & 0x7F);
  const bool read = (command & regs::kGmbusDirectionRead) != 0;
  const uint32_t count = (command >> regs::kGmbusCountShift) & 0x1FF;
  const uint8_t index = uint8_t(command >> regs::kGmbusIndexShift);
  const bool useIndex = (command & regs::kGmbusCycleIndex) != 0;
  const uint32_t gmbus5 = mmio.Peek(regs::kGmbus5);
  const bool twoByteIndex = useIndex && (gmbus5 & regs::kGmbusTwoByteIndexEnable) != 0;
  stopAtEnd_ = (command & regs::kGmbusCycleStop) != 0;
  waitAtEnd_ = (command & regs::kGmbusCycleWait) != 0;
  readyAt_ = waitAt_ = groupAt_ = kNever;
  uint64_t t = Now();

  std::string indexText;
  if (twoByteIndex) {
    indexText = fmt::format(" two-byte index {:#06x}", gmbus5 & regs::kGmbusTwoByteIndexMask);
  } else if (useIndex) {
    indexText = fmt::format(" index {:#04x}", index);
  }
  const std::string what =
      fmt::format("{} {:#04x}{} count {}{}{}", read ? "read" : "write", command & 0xFF, indexText,
                  count, stopAtEnd_ ? ", stop" : "", waitAtEnd_ ? ", wait" : "");

  // A command with no data, no index and no wait is a bare STOP.
  if (count == 0 && !useIndex && !waitAtEnd_) {
    if (busHeld_) {
      Event(fmt::format("pin pair {}: stop", pinPair_));
      Finish(t, true);
    } else {
      readyAt_ = t;
    }
    return;
  }

  // A START, or a repeated START while the bus is held: no STOP between.
  device_ = pinPair_ == 0 ? nullptr : buses_[pinPair_].At(slave);
  // From here t runs along the wire, nine bit times per byte with its acknowledge bit. At 100 kHz
  // a four-byte read with a one-byte index takes 10 us for START, 90 for the address, 90 for the
  // index and 100 for the repeated START and address, so the data starts at 290 us and the first
  // group is ready at 650 us.
  t += bitNs_;  // START or repeated START
  if (useIndex) {
    t += byteNs;
    if (!Address(slave, false)) return Nak(t, what);
    if (twoByteIndex) {
      t += byteNs;
      // High byte first: index 0x1234 goes out as 0x12, then 0x34.
      if (!device_->Write(uint8_t(gmbus5 >> 8))) return Nak(t, what);
      t += byteNs;
      if (!device_->Write(uint8_t(gmbus5))) return Nak(t, what);
    } else {
      t += byteNs;
      if (!device_->Write(index)) return Nak(t, what);
    }
    if (read) {
      t += bitNs_ + byteNs;
      if (!Address(slave, true)) return Nak(t, what);
    }
  } else {
    t += byteNs;
    if (!Address(slave, read)) return Nak(t, what);
  }
  busHeld_ = true;
  activeUntil_ = kNever;

  if (count == 0 || !read) {
    // Writes of data bytes are not used by the module; the cycle ends here.
    Event(fmt::format("pin pair {}: {}: ACK", pinPair_, what));
    Finish(t, true);
    return;
  }
  data_.clear();
  // The whole count is fetched from the device here; the clock only delays when GMBUS3 hands it
  // out.
  for (uint32_t i = 0; i < count; ++i) data_.push_back(device_->Read());
  expected_ = count;
  handed_ = 0;
  reading_ = true;
  groupAt_ = t + std::min<uint32_t>(4, count) * byteNs;
  readyAt_ = groupAt_;
  // A fault in the first group is settled here, later ones in ReadData. With 2 bytes allowed it
  // shows after 3 byte times, the third being the byte that fails.
  if (nakAfterBytes_ && *nakAfterBytes_ < 4) {
    Event(fmt::format("pin pair {}: {}: ACK", pinPair_, what));
    return Nak(t + (*nakAfterBytes_ + 1) * byteNs, "data phase");
  }
  Event(fmt::format("pin pair {}: {}: ACK, {} bytes from {}", pinPair_, what, count,
                    device_->Name()));
}

bool GmbusController::Address(uint8_t address7, bool read) {
  // The device sees the START before the tap is asked, so a tap that changes the answer does not
  // hide the START from it.
  const bool acknowledged = device_ != nullptr && device_->Start(read);
  return tap_ ? tap_(pinPair_, address7, read, acknowledged) : acknowledged;
}

uint32_t GmbusController::ReadData(uint32_t stored) {
  const uint64_t now = Now();
  if (!reading_ || now < groupAt_) {
    Misuse(fmt::format("pin pair {}: GMBUS3 read with no data ready: the last word again",
                       pinPair_));
    return stored;
  }
  uint32_t word = 0;
  const uint32_t n = std::min<uint32_t>(4, expected_ - handed_);
  // The first byte lands in the low bits: 11 22 33 44 (hex) reads as 0x44332211. A short last
  // group leaves the upper bytes zero.
  for (uint32_t b = 0; b < n; ++b) word |= uint32_t(data_[handed_ + b]) << (8 * b);
  handed_ += n;
  machine_.Gfx().Mmio().Poke(regs::kGmbus3, word);
  if (handed_ == expected_) {
    Event(fmt::format("pin pair {}: read of {} bytes complete", pinPair_, expected_));
    Finish(now, false);
    return word;
  }
  const uint64_t byteNs = 9 * bitNs_;
  const uint32_t next = std::min<uint32_t>(4, expected_ - handed_);
  // Counted from this read, not from when the last group became ready, so a slow reader delays the
  // rest of the transfer.
  groupAt_ = now + next * byteNs;
  readyAt_ = groupAt_;
  if (nakAfterBytes_ && handed_ + next > *nakAfterBytes_) {
    // With 6 bytes allowed and 4 handed out, the no-acknowledge comes 3 byte times from now. The
    // word just read is still returned.
    Nak(now + (*nakAfterBytes_ - handed_ + 1) * byteNs,
        fmt::format("data phase after {} bytes", *nakAfterBytes_));
  }
  return word;
}

}  // namespace sim
