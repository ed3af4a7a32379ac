// Text from a blob or a file, made safe to show: control characters (C0,
// DEL, C1), bytes that are not UTF-8 and the characters that reorder text
// (bidirectional overrides and isolates) become \xNN escapes of their
// bytes; everything else, UTF-8 included, stands as it is. Nothing a file
// holds can then move the terminal's cursor, colour it, or cut a line.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string EscapeText(std::string_view text);

}  // namespace tools
