// Legacy VGA ports: the miscellaneous output register (written at 0x3C2,
// read back at 0x3CC) and the sequencer's index/data pair at 0x3C4/0x3C5.
#pragma once

#include <array>
#include <cstdint>

#include "sim/device.h"

namespace sim {

class VirtualClock;

class Vga : public PortDevice {
 public:
  static constexpr uint16_t kMiscOutputWrite = 0x3C2;
  static constexpr uint16_t kSequencerIndex = 0x3C4;
  static constexpr uint16_t kSequencerData = 0x3C5;
  static constexpr uint16_t kMiscOutputRead = 0x3CC;
  static constexpr uint8_t kClockingMode = 1;  // sequencer register
  static constexpr uint8_t kScreenOff = 0x20;  // its bit 5

  // The clock that times the screen going off (the machine's).
  void UseClock(const VirtualClock* clock) { clock_ = clock; }

  uint32_t PortRead(uint16_t port, int width) override;
  void PortWrite(uint16_t port, int width, uint32_t value) override;

  uint8_t MiscOutput() const { return misc_; }
  uint8_t Sequencer(uint8_t index) const { return sequencer_[index & 7]; }
  uint8_t SequencerIndex() const { return index_; }
  bool ScreenOff() const { return (sequencer_[kClockingMode] & kScreenOff) != 0; }
  // When the screen last went off, on the virtual clock.
  uint64_t ScreenOffAtNs() const { return screenOffAtNs_; }

 private:
  const VirtualClock* clock_ = nullptr;
  uint64_t screenOffAtNs_ = 0;
  uint8_t misc_ = 0x67;
  uint8_t index_ = 0;
  std::array<uint8_t, 8> sequencer_{0x03, 0x00, 0x03, 0x00, 0x02, 0, 0, 0};
};

}  // namespace sim
