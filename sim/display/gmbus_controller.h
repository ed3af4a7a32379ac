// The GMBUS controller: the display engine's I2C master, with one I2C bus
// per pin pair (pin pair 0 selects no pins). A command in GMBUS1 runs a
// cycle on the selected bus at the rate of GMBUS0 (100 kHz by default):
// START, the slave address, an optional index byte and a repeated START,
// then the data, four bytes per hardware-ready in GMBUS3, ending in STOP or
// in the wait phase with the bus held. Hardware-ready is set when a data
// group is in GMBUS3 and when a cycle without data has ended; it clears
// when GMBUS3 is read and stays clear after the last group of the count,
// and GMBUS3 read then has nothing new (the last word again, logged). A
// slave that does not answer raises no-acknowledge (not hardware-ready),
// which only a software clear removes. GMBUS5 can put a two-byte index in
// place of the index byte. Reading the in-use bit of GMBUS2 as 0 takes the
// semaphore; writing it 1 releases it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/i2c.h"

namespace sim {

class Machine;

class GmbusController {
 public:
  explicit GmbusController(Machine& machine);

  I2cBus& Bus(uint32_t pinPair) { return buses_.at(pinPair & 7); }

  // Faults: another agent holds the in-use semaphore; the slave stops
  // acknowledging after the given number of data bytes of a read.
  void HoldSemaphoreElsewhere(bool on) { heldElsewhere_ = on; }
  void NakAfterBytes(std::optional<uint32_t> bytes) { nakAfterBytes_ = bytes; }

  // Sees every START and repeated START that addresses a slave on a pin
  // pair, with the slave's answer, and gives the answer the bus sees (a
  // NAK where the slave acknowledged, say): fault campaigns answer here.
  using AddressTap =
      std::function<bool(uint32_t pinPair, uint8_t address7, bool read, bool acknowledged)>;
  void SetAddressTap(AddressTap tap) { tap_ = std::move(tap); }

  bool SemaphoreTaken() const { return inUse_; }
  uint64_t Cycles() const { return cycles_; }

  // Duration of one bit at the rate field's speed.
  static uint64_t BitNs(uint32_t rateField);

 private:
  static constexpr uint64_t kNever = UINT64_MAX;

  uint32_t ReadStatus();
  void WriteCommand(uint32_t value);
  uint32_t ReadData(uint32_t stored);
  void RunCycle(uint32_t command);
  bool Address(uint8_t address7, bool read);
  void Nak(uint64_t at, const std::string& what);
  // The cycle ends at `at`; hardware-ready comes with the end of a cycle
  // that moved no data.
  void Finish(uint64_t at, bool ready);
  void Misuse(const std::string& text);
  void Reset();
  void Event(const std::string& text);
  uint64_t Now() const;

  Machine& machine_;
  std::array<I2cBus, 8> buses_;
  bool inUse_ = false;
  bool heldElsewhere_ = false;
  std::optional<uint32_t> nakAfterBytes_;
  AddressTap tap_;
  uint64_t cycles_ = 0;

  // The cycle under way or last run.
  uint32_t pinPair_ = 0;
  uint64_t bitNs_ = 10000;
  I2cDevice* device_ = nullptr;
  bool busHeld_ = false;
  uint64_t activeUntil_ = 0;
  uint64_t readyAt_ = kNever;
  uint64_t nakAt_ = kNever;
  uint64_t waitAt_ = kNever;
  bool stopAtEnd_ = false;
  bool waitAtEnd_ = false;
  // The data of a read, handed out four bytes at a time.
  bool reading_ = false;
  std::vector<uint8_t> data_;
  uint32_t expected_ = 0;
  uint32_t handed_ = 0;
  uint64_t groupAt_ = kNever;
};

}  // namespace sim
