/*
 * EscapeText walks the text one UTF-8 sequence at a time, copying a sequence whole when it is well
 * formed and Shown accepts its code point, and otherwise writing its bytes as hex escapes.
 */
#include "tools/printable.h"

#include <fmt/format.h>

namespace tools {

namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point,
// or 0 when the bytes there are not one.
size_t Utf8Sequence(std::string_view s, size_t at, uint32_t& codePoint) {
  // `at` must lie inside `s`, since the lead byte is read unchecked.
  const auto byte = [&](size_t i) { return uint8_t(s[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t min = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
  // 0x10FFFF are refused too.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool Shown(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;            // C0, DEL, C1
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;  // bidi
  return true;
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t c = 0;
    const size_t length = Utf8Sequence(text, at, c);
    if (length != 0 && Shown(c)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A malformed lead costs one byte, so decoding resumes at the next: E2 41 gives \xe2 and then
    // A. A well-formed but hidden character is escaped whole: E2 80 AE (U+202E) gives
    // \xe2\x80\xae.
    const size_t bytes = length == 0 ? 1 : length;
    for (size_t i = 0; i < bytes; ++i) out += fmt::format("\\x{:02x}", uint8_t(text[at + i]));
    at += bytes;
  }
  return out;
}

}  // namespace tools
