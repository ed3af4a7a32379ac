// The pipes A, B, C: source size (the image the plane feeds in), pipe misc
// (bits per colour, dithering) and the legacy palette.
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct PipeSource {
  uint32_t width = 0, height = 0;
};

class Pipes {
 public:
  explicit Pipes(Machine& machine);

  PipeSource Source(uint32_t pipe) const;
  uint32_t PaletteEntry(uint32_t pipe, uint32_t index) const;

 private:
  Machine& machine_;
};

}  // namespace sim
