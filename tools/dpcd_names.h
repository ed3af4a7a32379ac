// Names of the DisplayPort configuration data (DPCD) addresses that the
// DisplayPort and eDP standards define, for the decoded AUX transactions.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// The standard name of a DPCD address ("MAX_LINK_RATE", "LANE0_1_STATUS",
// "SINK_IEEE_OUI +1"), or empty for an address the standards leave to
// vendors or reserve.
std::string DpcdName(uint32_t address);

// The names a transfer of `length` bytes from `address` covers: the first
// name, and " .. LAST" when the transfer ends in another register.
std::string DpcdRangeName(uint32_t address, uint32_t length);

}  // namespace tools
