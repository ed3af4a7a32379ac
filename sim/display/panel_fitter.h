// The panel fitters of pipes A, B, C: the window (position and size on the
// transcoder's active area) that the pipe's source is scaled into.
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct FitterState {
  bool enabled = false;     // control bit 31
  bool companion = false;   // control bit 23, set with the enable
  uint32_t pipeSelect = 0;  // control bits 30:29
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

class PanelFitters {
 public:
  explicit PanelFitters(Machine& machine);

  FitterState Of(uint32_t pipe) const;

 private:
  Machine& machine_;
};

}  // namespace sim
