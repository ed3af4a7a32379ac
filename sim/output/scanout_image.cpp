/*
 * Converts a plane in graphics memory into an RGBA image. RenderScanout reads the whole surface
 * once, decodes it row by row through DecodePixel and the pipe's palette, then samples each row
 * into the fitter's window and dims it. Pixels it does not write keep the opaque black laid down
 * at the start.
 */
#include "sim/output/scanout_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "sim/machine.h"

namespace sim {

namespace {

// Rescales a channel to 0..255, adding half the divisor to round to nearest: 16 in 5 bits gives
// (4080 + 15) / 31 = 132.
uint8_t Scale(uint32_t value, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return uint8_t((value * 255 + max / 2) / max);
}

uint8_t Half(uint16_t h) {
  if ((h & 0x8000) != 0) return 0;  // negative
  const int exponent = (h >> 10) & 0x1F;
  const double mantissa = double(h & 0x3FF) / 1024.0;
  if (exponent == 0x1F) return (h & 0x3FF) != 0 ? 0 : 255;  // NaN dark, infinity full
  // Exponent 0 marks a subnormal, which has no implicit leading 1. For example 0x3800 has exponent
  // 14 and mantissa 0, so it is 0.5 and becomes 128.
  const double v = exponent == 0 ? std::ldexp(mantissa, -14) : std::ldexp(1.0 + mantissa, exponent - 15);
  return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Rounds to nearest: 255 at 500 gives 128000 / 1000 = 128. Above 1000 the result can pass 255 and
// wrap in the cast.
uint8_t Dim(uint8_t v, uint32_t perMille) { return uint8_t((v * perMille + 500) / 1000); }

}  // namespace

std::optional<Rgb> DecodePixel(uint32_t format, const uint8_t* p, const uint32_t* palette) {
  uint32_t w = 0;
  switch (format) {
    case 2: {
      const uint32_t e = palette != nullptr ? palette[p[0]] : 0;
      return Rgb{uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
    }
    case 5: {
      const uint32_t v = p[0] | (p[1] << 8);
      return Rgb{Scale(v >> 11, 5), Scale((v >> 5) & 0x3F, 6), Scale(v & 0x1F, 5)};
    }
    case 6: return Rgb{p[2], p[1], p[0]};
    case 14: return Rgb{p[0], p[1], p[2]};
    case 8:
    case 9:
    case 10:
      // Copied rather than cast, as the pixel bytes need not be aligned for a 32-bit read.
      std::memcpy(&w, p, 4);
      if (format == 10) return Rgb{Scale((w >> 20) & 0x3FF, 10), Scale((w >> 10) & 0x3FF, 10), Scale(w & 0x3FF, 10)};
      return Rgb{Scale(w & 0x3FF, 10), Scale((w >> 10) & 0x3FF, 10), Scale((w >> 20) & 0x3FF, 10)};
    case 12: {
      std::array<uint16_t, 3> c{};
      std::memcpy(c.data(), p, 6);
      return Rgb{Half(c[0]), Half(c[1]), Half(c[2])};
    }
    default: return std::nullopt;
  }
}

std::vector<uint8_t> RenderScanout(Machine& machine, const Scanout& s, uint32_t brightnessPerMille) {
  const uint32_t outWidth = s.activeWidth, outHeight = s.activeHeight;
  std::vector<uint8_t> rgba(size_t(outWidth) * outHeight * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  // The zero checks also protect the arithmetic below: height - 1 would wrap, and the window sizes
  // are divisors.
  if (!s.lit || s.width == 0 || s.height == 0 || s.windowWidth == 0 || s.windowHeight == 0) return rgba;

  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = machine.Display().Pipes().PaletteEntry(s.pipe, i);
  // The last row counts only its pixels, not its full stride: 1366x768 at 4 bytes with stride 5504
  // needs 5504 * 767 + 5464 = 4227032 bytes.
  const uint64_t span = uint64_t(s.stride) * (s.height - 1) + uint64_t(s.width) * s.bytesPerPixel;
  const std::vector<uint8_t> memory = machine.ReadGraphicsMemory(s.surfaceAddress, uint32_t(span));

  // Each source row decoded once; the window samples the nearest source pixel.
  std::vector<Rgb> row(s.width);
  int64_t decodedRow = -1;
  for (uint32_t y = 0; y < s.windowHeight; ++y) {
    // Samples at the centre of each window row: 2 source rows in a 4-row window give 0, 0, 1, 1.
    // The result stays below s.height because 2y + 1 is less than twice the window height.
    const uint32_t sy = uint32_t((uint64_t(2 * y + 1) * s.height) / (2 * uint64_t(s.windowHeight)));
    if (int64_t(sy) != decodedRow) {
      for (uint32_t x = 0; x < s.width; ++x) {
        const uint8_t* p = memory.data() + uint64_t(sy) * s.stride + uint64_t(x) * s.bytesPerPixel;
        Rgb c = DecodePixel(s.pixelFormat, p, palette.data()).value_or(Rgb{});
        // The gamma bit sends each channel through the pipe's palette.
        if (s.gamma && s.pixelFormat != 2) {
          c = Rgb{uint8_t(palette[c.r] >> 16), uint8_t(palette[c.g] >> 8), uint8_t(palette[c.b])};
        }
        row[x] = c;
      }
      decodedRow = sy;
    }
    // Nothing is clipped here, so the window must lie within the active area.
    uint8_t* out = rgba.data() + (size_t(s.windowY + y) * outWidth + s.windowX) * 4;
    for (uint32_t x = 0; x < s.windowWidth; ++x, out += 4) {
      const uint32_t sx = uint32_t((uint64_t(2 * x + 1) * s.width) / (2 * uint64_t(s.windowWidth)));
      const Rgb& c = row[sx];
      out[0] = Dim(c.r, brightnessPerMille);
      out[1] = Dim(c.g, brightnessPerMille);
      out[2] = Dim(c.b, brightnessPerMille);
    }
  }
  return rgba;
}

}  // namespace sim
