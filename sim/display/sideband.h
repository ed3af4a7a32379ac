// The PCH sideband interface: address, data and control registers in the
// MMIO window in front of two destinations, the PCH clock block and the
// FDI mPHY, whose registers keep what was written to them. Writing the
// control register with busy set starts a transaction of its opcode;
// busy reads 1 until it is done, a short time later (never, once stuck),
// and a read's value is then in the data register. Starting a transaction
// or loading the address or data register while one is under way is
// logged as a rule violation. Also here: the PCH pixel clock gate and the
// south chicken register's mPHY reset handshake (the acknowledge follows
// the request after a delay).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

class Machine;

class Sideband {
 public:
  explicit Sideband(Machine& machine);
  Sideband(const Sideband&) = delete;
  Sideband& operator=(const Sideband&) = delete;

  void SetBusyNs(uint64_t ns) { busyNs_ = ns; }
  // Transactions started from now on never end.
  void SetStuck(bool stuck) { stuck_ = stuck; }
  void SetMphyResetAckDelayNs(uint64_t ns) { ackDelayNs_ = ns; }
  // An acknowledge that never follows the request.
  void SetMphyResetAckDead(bool dead) { ackDead_ = dead; }

  // The registers behind the interface (unset ones read 0).
  uint32_t Clock(uint32_t offset) const { return Get(clock_, offset); }
  uint32_t Mphy(uint32_t offset) const { return Get(mphy_, offset); }
  void SetClock(uint32_t offset, uint32_t value) { clock_[offset & 0xFFFF] = value; }
  void SetMphy(uint32_t offset, uint32_t value) { mphy_[offset & 0xFFFF] = value; }
  const std::map<uint32_t, uint32_t>& ClockRegisters() const { return clock_; }
  const std::map<uint32_t, uint32_t>& MphyRegisters() const { return mphy_; }

  // What the clock block drives.
  bool ReferenceBufferEnabled() const;
  bool ReferenceOutputOn() const;  // either reference output control
  bool AnalogPixelClockRunning() const;  // gate open and clock path enabled
  bool Busy() const { return busy_; }
  uint64_t Transactions() const { return transactions_; }
  uint32_t Violations() const { return violations_; }

 private:
  static uint32_t Get(const std::map<uint32_t, uint32_t>& regs, uint32_t offset);
  void Start(uint32_t control);
  void Finish(uint64_t at, uint32_t control, uint32_t offset, uint32_t data);
  void Violation(const std::string& text);
  void MphyResetWritten(uint32_t value);

  Machine& machine_;
  std::map<uint32_t, uint32_t> clock_;
  std::map<uint32_t, uint32_t> mphy_;
  uint64_t busyNs_ = 10000;
  bool stuck_ = false;
  bool busy_ = false;
  uint64_t transactions_ = 0;
  uint32_t violations_ = 0;
  uint64_t ackDelayNs_ = 20000;
  bool ackDead_ = false;
  bool ack_ = false;
  uint64_t ackWake_ = 0;
};

}  // namespace sim
