// The PCH DAC of the analog (VGA) connector: its enable and sync
// polarities, and load detection. Writing the force-detect bit starts a
// detection that ends a detection time later on the virtual clock (or
// never, on request): the bit then clears, the monitor-detected bits
// (25:24) report whether a load is on the outputs, and the analog hot-plug
// event (bit 19 of the south display interrupt identity register) is
// raised. While hot-plug detection is on (bits 23:22 both set), a load
// that comes or goes is detected at once and raises the event too.
// Identity bits clear by writing 1. A DAC fused off (south fuse strap bit
// 6) sees no load.
// Tracks "dac/output" (level 1 while enabled, label the sync polarities)
// and "dac/detect" (level 1 while a detection runs, 0 with its result).
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Machine;

class AnalogDac {
 public:
  static constexpr uint64_t kDefaultDetectNs = 1000000;  // 1 ms

  explicit AnalogDac(Machine& machine);
  AnalogDac(const AnalogDac&) = delete;
  AnalogDac& operator=(const AnalogDac&) = delete;

  // Platform facts and behaviour.
  void SetFusedOff(bool fusedOff);
  void SetDetectTimeNs(uint64_t ns) { detectNs_ = ns; }
  // Detections started from now on never end.
  void SetDetectNever(bool never) { detectNever_ = never; }
  // A monitor's load (its 75-ohm termination) on the outputs.
  void SetLoad(bool attached);

  bool FusedOff() const;
  bool Load() const { return load_; }
  bool Enabled() const;
  bool Detecting() const { return detecting_; }
  bool HsyncHigh() const;
  bool VsyncHigh() const;
  bool HotPlugDetection() const;
  bool HotPlugEventPending() const { return eventPending_; }
  uint32_t DetectionsDone() const { return detectionsDone_; }

 private:
  void ControlWritten(uint32_t value, uint32_t& stored);
  void Finish(uint64_t at);
  void RaiseHotPlugEvent(uint64_t at, const std::string& why);
  std::string SyncLabel(uint32_t control) const;

  Machine& machine_;
  uint64_t detectNs_ = kDefaultDetectNs;
  bool detectNever_ = false;
  bool load_ = false;
  bool detecting_ = false;
  uint32_t detected_ = 0;  // bits 25:24 as the last detection left them
  bool eventPending_ = false;
  uint32_t detectionsDone_ = 0;
};

}  // namespace sim
