/*
 * Chooses which display pictures to write as PNG files and under what names, from how many of them
 * are lit.
 */
#include "tools/screenshots.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>

#include "tools/png_io.h"

namespace tools {

std::vector<std::string> WriteScreenshots(const std::vector<sim::OutputPicture>& pictures, const std::string& path) {
  if (pictures.empty()) throw std::runtime_error("--screenshot: the machine has no display to take a picture of");
  // Pointers into `pictures`, which avoids copying pixel data and holds because the caller's
  // vector outlives this call.
  std::vector<const sim::OutputPicture*> lit;
  for (const sim::OutputPicture& p : pictures) {
    if (p.lit) lit.push_back(&p);
  }
  if (lit.size() <= 1) {
    const sim::OutputPicture& p = lit.empty() ? pictures.front() : *lit.front();
    WritePng(path, RgbaImage{p.width, p.height, p.rgba});
    return {path};
  }
  std::vector<std::string> written;
  const std::filesystem::path file(path);
  for (const sim::OutputPicture* p : lit) {
    std::filesystem::path named = file;
    // Replaces the last path component only, so the directory stays: port 4 of "out/shot.png"
    // becomes "out/shot-port-E.png".
    named.replace_filename(
        fmt::format("{}-port-{}{}", file.stem().string(), char('A' + p->port), file.extension().string()));
    WritePng(named.string(), RgbaImage{p->width, p->height, p->rgba});
    written.push_back(named.string());
  }
  return written;
}

}  // namespace tools
