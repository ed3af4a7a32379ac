// PNG images in and out (libpng), as 8-bit RGBA pixels row after row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/file_io.h"

namespace tools {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4
};

// The largest image read: a 16384 x 16384 picture's pixels, a PNG file of
// at most 64 MiB.
inline constexpr uint32_t kPngMaxSide = 16384;
inline constexpr FileLimit kPngFile{64u << 20, "a PNG image read here is at most 64 MiB"};

// Throws std::runtime_error "PATH: reason" for a file that is not a PNG, a
// damaged one, or one larger than the limits.
RgbaImage ReadPng(const std::filesystem::path& path);
void WritePng(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace tools
