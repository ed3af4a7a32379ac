// The primary planes of pipes A, B, C and the VGA control. Writes to a
// plane's control, linear offset, stride and tiled offset are armed and
// read back as written; they take effect when the plane's surface address
// is written (the flush), which latches all five. The scanout uses what
// was latched. Tracks "plane/A" ... "plane/C": level 1 when an enable
// takes effect, 0 when a disable does.
// The VGA display may be disabled (VGA control bit 31) only once the VGA
// screen has been off (sequencer clocking mode bit 5) for 100 us; an
// earlier disable is a rule violation: an event and an instant on the
// track "vga/display".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Machine;

struct PlaneState {
  uint32_t control = 0;
  uint32_t linearOffset = 0;
  uint32_t stride = 0;
  uint32_t surface = 0;
  uint32_t tiledOffset = 0;

  bool Enabled() const;
  uint32_t Format() const;  // bits 29:26
};

class Planes {
 public:
  explicit Planes(Machine& machine);

  // What the plane scans out now (the values of the last flush).
  const PlaneState& Live(uint32_t pipe) const { return live_.at(pipe); }
  // Surface address writes so far: the flushes.
  uint32_t Flushes(uint32_t pipe) const { return flushes_.at(pipe); }
  bool VgaDisplayDisabled() const;
  // The violations logged so far, in words.
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  void Latch(uint32_t pipe);
  void OnVgaControlWrite(uint32_t value, uint32_t& stored);

  Machine& machine_;
  std::array<PlaneState, 3> live_{};
  std::array<uint32_t, 3> flushes_{};
  std::vector<std::string> violations_;
};

// Bytes per pixel of a plane format field, 0 for a value that names none:
// 2 8-bit indexed; 5 16-bit 5:6:5; 6 and 14 32-bit 8:8:8 (two channel
// orders); 8, 9 and 10 32-bit 2:10:10:10 (orders and ranges); 12 64-bit
// 16:16:16:16.
uint32_t PlaneFormatBytes(uint32_t format);

}  // namespace sim
