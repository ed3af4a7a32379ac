/*
 * Both directions use libpng's simplified png_image interface, with its control structure zeroed
 * and given a version before the first call. ReadPng checks the header's dimensions before it
 * allocates pixels, WritePng checks the buffer before libpng reads it, and a libpng failure
 * becomes a std::runtime_error that starts with the path.
 */
#include "tools/png_io.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace tools {

RgbaImage ReadPng(const std::filesystem::path& path) {
  const std::vector<uint8_t> file = ReadBinaryFile(path, kPngFile);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Never returns: the return type only lets callers write `return fail(...)`. `why` is used when
  // libpng left no message of its own.
  auto fail = [&](const std::string& why) -> RgbaImage {
    const std::string message = image.message[0] != 0 ? std::string(image.message) : why;
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": " + message);
  };
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return fail("not a PNG image");
  if (image.width == 0 || image.height == 0 || image.width > kPngMaxSide || image.height > kPngMaxSide) {
    return fail(fmt::format("{}x{} pixels: a picture read here is 1 to {} pixels on a side",
                            image.width, image.height, kPngMaxSide));
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // The side limit checked above keeps this to 16384 x 16384 x 4 bytes, 1 GiB.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return fail("damaged PNG image");
  return out;
}

void WritePng(const std::filesystem::path& path, const RgbaImage& image) {
  // libpng is not told the buffer's length, so the size must match exactly: 2 x 3 pixels take 24
  // bytes.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != size_t(image.width) * image.height * 4) {
    throw std::runtime_error(path.string() + ": no picture to write");
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&png, path.string().c_str(), 0, image.rgba.data(), 0, nullptr) == 0) {
    const std::string message = png.message[0] != 0 ? std::string(png.message) : "cannot be written";
    png_image_free(&png);
    throw std::runtime_error(path.string() + ": " + message);
  }
}

}  // namespace tools
