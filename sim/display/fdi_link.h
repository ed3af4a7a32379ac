// The FDI link from DDI port E to the PCH: the transmitter is port E's
// buffer and DP transport (the DDI ports' registers), the receiver the
// PCH's FDI receiver. Writing port E's transport with the FDI training
// value (0x80048000) while its buffer is on and clocked at the link rate,
// and enabling the receiver with its PLL and PCD clock, starts a training
// that locks a lock time later, when the translation entry port E drives
// is one the link locks at (by default the first, entry 0; any of a list,
// or none) and the receiver's polarity matches the board's lanes. Training
// done is bit 12 of port E's DP transport status; it lasts while every
// condition holds. A trained receiver passes pixels once its misc idle
// field (bits 27:24) is 0.
// Track "fdi/link": level 0 not trained (label: why), 1 training, 2
// trained; an instant for each receiver enable that cannot lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ClockSelects;
class DdiPorts;
class Machine;

struct FdiLinkState {
  bool trained = false;
  std::string reason;             // why not, when not trained
  uint32_t lanes = 0;             // the receiver's lanes
  uint32_t transmitterLanes = 0;  // port E's width
  uint32_t entry = 0;             // port E's translation entry
  uint64_t linkKhz = 0;           // port E's clock, 0 when none arrives
  uint32_t idleField = 0;         // receiver misc bits 27:24 (0xA idle)
};

class FdiLink {
 public:
  static constexpr uint64_t kDefaultLockNs = 250000;  // 250 us

  FdiLink(Machine& machine, DdiPorts& ports, ClockSelects& clocks);
  FdiLink(const FdiLink&) = delete;
  FdiLink& operator=(const FdiLink&) = delete;

  // Translation entries (0 to 9) at which the link locks.
  void SetLockEntries(std::vector<uint32_t> entries) { lockEntries_ = std::move(entries); }
  void SetNeverLocks(bool never) { neverLocks_ = never; }
  void SetLockTimeNs(uint64_t ns) { lockNs_ = ns; }
  // The board's FDI lanes are wired inverted: the link locks only with the
  // receiver's polarity bit set.
  void SetLanesInverted(bool inverted) { lanesInverted_ = inverted; }
  const std::vector<uint32_t>& LockEntries() const { return lockEntries_; }

  FdiLinkState State();
  // The training-done status bit as a read sees it now.
  bool TrainingDone();

 private:
  // The first condition of a lock that fails now, "" when all hold.
  std::string Unmet();
  void Changed();
  void Arm(uint64_t now);
  void ReceiverWritten(uint32_t old, uint32_t value);
  bool EntryLocks(uint32_t entry) const;

  Machine& machine_;
  DdiPorts& ports_;
  ClockSelects& clocks_;
  std::vector<uint32_t> lockEntries_{0};
  bool neverLocks_ = false;
  uint64_t lockNs_ = kDefaultLockNs;
  bool lanesInverted_ = false;
  bool armed_ = false;  // a lock is on its way
  bool done_ = false;
  uint32_t epoch_ = 0;  // counts the trainings started, so a stale lock does nothing
};

}  // namespace sim
