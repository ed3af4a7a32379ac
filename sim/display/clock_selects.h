// The port clock selects (which PLL clocks each DDI port) and the
// transcoder clock selects (which port clocks transcoders A to C; the eDP
// transcoder is clocked by port A). The model follows a transcoder's clock
// back to its PLL and says why no clock arrives when none does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/display/plls.h"

namespace sim {

class Machine;

// What a port clock select names.
enum class PortClock : uint8_t { Lcpll540, Lcpll270, Lcpll162, Spll, Wrpll1, Wrpll2, Reserved, None };

const char* PortClockName(PortClock clock);

// The clock that reaches a port or a transcoder.
struct ClockPath {
  bool running = false;  // a locked PLL drives it
  std::string reason;    // why not, when not running
  std::optional<uint32_t> port;  // 0 to 4 = DDI A to E
  PortClock select = PortClock::None;
  std::optional<Pll> pll;
  uint64_t portClockKhz = 0;  // the port's clock when running
};

class ClockSelects {
 public:
  ClockSelects(Machine& machine, PllModels& plls);

  PortClock PortSelect(uint32_t port) const;
  // The port a transcoder (0 to 3) takes its clock from, or none.
  std::optional<uint32_t> TranscoderPort(uint32_t transcoder) const;

  ClockPath PortPath(uint32_t port);
  ClockPath TranscoderPath(uint32_t transcoder);

 private:
  Machine& machine_;
  PllModels& plls_;
};

}  // namespace sim
