// Numbers as users write them in keys and options: hex with 0x (or 0X),
// or decimal, digits only (no sign, no spaces), and no leading 0 before a
// decimal number, which some would read as octal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tools {

// The value, or nothing when the text is not such a number or exceeds max.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max = UINT64_MAX);

}  // namespace tools
