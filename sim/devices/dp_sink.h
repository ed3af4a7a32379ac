// A DisplayPort sink as its AUX channel sees it: a DPCD address space for
// native requests, an I2C-over-AUX bus with the monitor's EDID at 0x50
// behind the E-DDC segment pointer at 0x30, and faults on request (DEFER,
// NACK, no reply, a corrupted or a short reply), for a number of requests
// or for a stretch of time. A read is answered with at most 16 data bytes,
// the most one AUX reply carries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/devices/dp_link_training.h"
#include "sim/devices/i2c.h"

namespace sim {

// ShortReply: a read is answered ACK with half the bytes asked (rounded
// down), and only those are read; other requests are answered as usual.
enum class AuxFaultKind { Defer, Nack, NoReply, ReceiveError, ShortReply };
enum class AuxFaultScope { Any, Native, I2c };

struct AuxFault {
  AuxFaultKind kind = AuxFaultKind::Defer;
  uint32_t count = 1;  // requests it answers; 0: every request from then on
  AuxFaultScope scope = AuxFaultScope::Any;
  uint32_t after = 0;  // requests of its scope answered normally first
  // Not 0: the fault answers every request of its scope that arrives
  // within this time of the first one it answered (count is not used).
  uint64_t forNs = 0;
};

struct AuxReply {
  enum class Outcome { Reply, NoReply, ReceiveError };
  Outcome outcome = Outcome::Reply;
  std::vector<uint8_t> bytes;  // reply code first, then data
  std::string description;     // for the event log
};

// Reply codes: native in bits 5:4, I2C in bits 7:6.
inline constexpr uint8_t kAuxAck = 0x00;
inline constexpr uint8_t kAuxNativeNack = 0x10;
inline constexpr uint8_t kAuxNativeDefer = 0x20;
inline constexpr uint8_t kAuxI2cNack = 0x40;
inline constexpr uint8_t kAuxI2cDefer = 0x80;
// Data bytes one reply carries at most.
inline constexpr uint32_t kAuxMaxBurst = 16;

class DpSink {
 public:
  DpSink();

  // DPCD: 20-bit address space; unset addresses read 0.
  void SetDpcd(uint32_t address, uint8_t value) { dpcd_[address & 0xFFFFF] = value; }
  void SetDpcd(uint32_t address, const std::vector<uint8_t>& values);
  uint8_t Dpcd(uint32_t address) const;
  // Called after every native write of a DPCD byte (link training hooks in here).
  std::function<void(uint32_t address, uint8_t value)> onDpcdWrite;

  void SetEdid(const std::vector<uint8_t>& edid);
  // The EDID given, as the display holds it (what it reads is the bus's).
  const std::vector<uint8_t>& Edid() const { return edid_; }
  I2cBus& I2c() { return i2c_; }

  void AddFault(const AuxFault& fault) { faults_.push_back(ActiveFault{fault}); }
  // DEFER every request of the scope for a stretch of time from the first.
  void DeferFor(uint64_t ns, AuxFaultScope scope = AuxFaultScope::Any) {
    AddFault(AuxFault{AuxFaultKind::Defer, 0, scope, 0, ns});
  }
  void ClearFaults() { faults_.clear(); }
  // A sink that does not answer at all (unpowered panel, nothing listening).
  void SetResponsive(bool on) { responsive_ = on; }
  bool Responsive() const { return responsive_; }

  // One request as it came over the wire, arriving at the given virtual
  // time; the reply, or none.
  AuxReply Handle(const std::vector<uint8_t>& request, uint64_t atNs);

  // The receiver's link training (dp_link_training.h): it sees the DPCD
  // writes and fills the status registers before they are read.
  DpLinkTraining& Training() { return training_; }
  const DpLinkTraining& Training() const { return training_; }

  uint64_t Requests() const { return requests_; }
  bool I2cTransactionOpen() const { return open_; }

 private:
  struct ActiveFault {
    AuxFault fault;
    bool started = false;
    uint64_t startNs = 0;
  };

  bool TakeFault(bool native, uint64_t atNs, AuxFaultKind* kind);
  // The sink's own answer; a read gives at most maxData data bytes.
  AuxReply Answer(const std::vector<uint8_t>& request, uint32_t maxData);
  AuxReply Native(uint8_t command, uint32_t address, const std::vector<uint8_t>& request,
                  uint32_t maxData);
  AuxReply I2c(uint8_t command, uint8_t address, const std::vector<uint8_t>& request,
               uint32_t maxData);
  void EndI2cTransaction();

  std::map<uint32_t, uint8_t> dpcd_;
  std::vector<uint8_t> edid_;
  DpLinkTraining training_{*this};
  I2cBus i2c_;
  std::deque<ActiveFault> faults_;
  bool responsive_ = true;
  uint64_t requests_ = 0;
  // I2C-over-AUX transaction state: open between a request with
  // middle-of-transaction set and the first without it.
  bool open_ = false;
  uint8_t openAddress_ = 0;
  bool openRead_ = false;
  I2cDevice* openDevice_ = nullptr;
};

}  // namespace sim
