// The notebook's eDP panel: a DP sink on the AUX channel of port A (or D)
// that lives on the panel supply of the panel power sequencer. It answers
// AUX only while its supply is on, raises its hot-plug line a
// panel-specific time after the supply comes up (and drops it with the
// supply), and holds the DPCD and EDID its description gives.
#pragma once

#include <cstdint>

namespace sim {

class AuxControllers;
class DdiPorts;
class DpSink;
class Machine;
class PanelPowerSequencer;

class EdpPanel {
 public:
  EdpPanel(Machine& machine, PanelPowerSequencer& sequencer, DdiPorts& ports,
           AuxControllers& aux);
  EdpPanel(const EdpPanel&) = delete;
  EdpPanel& operator=(const EdpPanel&) = delete;

  // Plugs the panel into port A (0) or D (3): its sink, with the DPCD of an
  // eDP panel at 2.7 Gbps on two lanes, for the caller to fill further.
  DpSink& Plug(uint32_t port = 0);
  bool Plugged() const { return plugged_; }
  uint32_t Port() const { return port_; }
  // From the supply coming up to the hot-plug line rising.
  void SetHotPlugDelayNs(uint64_t ns) { hotPlugDelayNs_ = ns; }
  uint64_t HotPlugDelayNs() const { return hotPlugDelayNs_; }

 private:
  void SupplyChanged(bool on, uint64_t at);

  Machine& machine_;
  PanelPowerSequencer& sequencer_;
  DdiPorts& ports_;
  AuxControllers& aux_;
  bool plugged_ = false;
  uint32_t port_ = 0;
  uint64_t hotPlugDelayNs_ = 80000000;  // 80 ms
  uint64_t hotPlugWake_ = 0;
};

}  // namespace sim
