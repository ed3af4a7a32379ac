// The trace of a boot: the accesses the machine recorded, in the windows a
// user asked for, interleaved with the device models' events by time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace tools {

struct TraceRequest {
  std::vector<sim::AddressWindow> windows;  // empty: every access
  std::optional<uint64_t> fromNs;
  std::optional<uint64_t> toNs;
};

// A window as the user writes it: REGION or REGION:FIRST-LAST, where REGION
// is port, mmio, aperture, chipset or ram and FIRST/LAST are ports or
// offsets in the region (hex with 0x, or decimal). Throws
// std::invalid_argument naming what is wrong.
sim::AddressWindow ParseTraceWindow(const std::string& text);

// Turns recording on as asked; call before the boot.
void StartTrace(sim::Machine& machine, const TraceRequest& request);

// One line per access or event, in time order.
std::string FormatTrace(const sim::AccessLog& log);

}  // namespace tools
