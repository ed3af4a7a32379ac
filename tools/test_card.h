// The test card `run --test-card` draws after the boot, through the Blt of
// the graphics output the bring-up installed (the host build's, called as
// a later boot phase would): a video fill of the screen and of eight
// colour bars, a gradient block copied from a buffer wider than it (a
// source offset and a delta), a video-to-video copy of that block and an
// overlapping move of the copy down and right, then the screen read back
// with a video-to-buffer copy (and a corner of it into a wider buffer at an
// offset) and compared with what the draws should have left.
//
// Layout on a screen of W x H pixels, B = min(256, H / 5):
//   background (32, 32, 32);
//   bar k of 8 (white, yellow, cyan, green, magenta, red, blue, black)
//   from x = k W / 8 to (k + 1) W / 8, y = 0 to 3 H / 5;
//   the gradient block (red x 255 / (2B - 1) over the buffer's 2B columns,
//   its right half shown; green y 255 / (B - 1); blue 128), B x B at
//   (W / 8, 3 H / 5 + 16); its copy at (W / 2, same y), moved by
//   (B / 4, B / 4).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "module/include/driver_context.h"
#include "sim/machine.h"

namespace tools {

struct BltCall {
  std::string what;
  uint32_t status = 0;
};

struct TestCardReport {
  bool drawn = false;
  std::string problem;  // why nothing was drawn
  uint32_t width = 0, height = 0;
  std::vector<BltCall> calls;
  bool readBackMatches = false;
  std::string mismatch;  // the first pixel that differs, when not
  uint64_t poolBytes = 0;  // the pool the draws took
  // The screen as the draws should leave it: 4-byte Blt pixels (blue,
  // green, red, reserved), row after row of `width`.
  std::vector<uint32_t> expected;
};

// The instance of the host build's records that a mode was set on, and the
// context of that bring-up; none drawn when there is no instance.
TestCardReport DrawTestCard(sim::Machine& machine, DriverContext* context, GraphicsOutputInstance* go);
std::string FormatTestCard(const TestCardReport& card);
nlohmann::json TestCardJson(const TestCardReport& card);

}  // namespace tools
