/*
 * Draws a fixed pattern through go->Blt and repeats each draw in a pixel array on the host, so
 * that what Blt leaves on the screen can be checked pixel for pixel. DrawTestCard follows each Blt
 * that changes the screen with the same change to a Screen; the two must stay in step, since later
 * copies read what earlier draws left. Both read-backs come after all the drawing and are compared
 * with the Screen, whose pixels then move into the report. FormatTestCard and TestCardJson turn
 * that report into output and draw nothing.
 */
#include "tools/test_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "tools/boot.h"

namespace tools {

namespace {

// Blue sits in the low byte and the top byte stays 0: Pixel(255, 255, 0) is 0xFFFF00.
uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }

GraphicsOutputBltPixel AsBlt(uint32_t p) {
  GraphicsOutputBltPixel out;
  std::memcpy(&out, &p, 4);
  return out;
}

// The screen the draws should leave, drawn the same way on the host.
struct Screen {
  uint32_t width, height;
  std::vector<uint32_t> pixels;
  Screen(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
  // Nothing is clipped here or in Copy: the rectangle must lie within the screen, or the write
  // leaves the vector.
  void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t p) {
    for (uint32_t r = 0; r < h; ++r) std::fill_n(&pixels[size_t(y + r) * width + x], w, p);
  }
  void Copy(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
    // Rows are read from a snapshot, so an overlapping move still copies the source as it was
    // before the first row was written.
    const std::vector<uint32_t> before = pixels;
    for (uint32_t r = 0; r < h; ++r) {
      std::copy_n(&before[size_t(sy + r) * width + sx], w, &pixels[size_t(dy + r) * width + dx]);
    }
  }
};

}  // namespace

TestCardReport DrawTestCard(sim::Machine& machine, DriverContext* ctx, GraphicsOutputInstance* go) {
  TestCardReport card;
  if (go == nullptr) {
    card.problem = "the boot set no mode on any graphics output";
    return card;
  }
  const uint32_t w = go->Mode->Info->HorizontalResolution;
  const uint32_t h = go->Mode->Info->VerticalResolution;
  if (w < 16 || h < 16) {
    card.problem = fmt::format("the mode set is {}x{}, too small for the card", w, h);
    return card;
  }
  card.width = w;
  card.height = h;
  card.drawn = true;
  const uint64_t poolBefore = machine.Pei().PoolBytes();
  auto blt = [&](const std::string& what, GraphicsOutputBltPixel* buffer, INT32 op, UINTN sx, UINTN sy,
                 UINTN dx, UINTN dy, UINTN cw, UINTN ch, UINTN delta) {
    // A failing status is recorded and the card goes on; `drawn` is already true by then, so
    // failures show in the calls and in the comparison.
    card.calls.push_back({what, go->Blt(ctx, go, buffer, op, sx, sy, dx, dy, cw, ch, delta)});
  };
  Screen screen(w, h);

  GraphicsOutputBltPixel grey = AsBlt(Pixel(32, 32, 32));
  blt("video fill, the screen", &grey, BLT_VIDEO_FILL, 0, 0, 0, 0, w, h, 0);
  screen.Fill(0, 0, w, h, Pixel(32, 32, 32));
  const uint32_t bars[8] = {Pixel(255, 255, 255), Pixel(255, 255, 0), Pixel(0, 255, 255), Pixel(0, 255, 0),
                            Pixel(255, 0, 255),   Pixel(255, 0, 0),   Pixel(0, 0, 255),   Pixel(0, 0, 0)};
  const uint32_t barHeight = 3 * h / 5;
  for (uint32_t k = 0; k < 8; ++k) {
    // The width is the next bar's start less this one's, so rounding leaves no gap: at w = 1366
    // bar 0 spans 0 to 170 and bar 1 spans 170 to 341, one pixel wider.
    const uint32_t x = k * w / 8, bw = (k + 1) * w / 8 - x;
    GraphicsOutputBltPixel colour = AsBlt(bars[k]);
    blt(fmt::format("video fill, bar {}", k), &colour, BLT_VIDEO_FILL, 0, 0, x, 0, bw, barHeight, 0);
    screen.Fill(x, 0, bw, barHeight, bars[k]);
  }

  // At 1920x1080 b is 216 and barHeight 648, so the block goes to (240, 664), its copy to (960,
  // 664) and the moved copy to (1014, 718).
  const uint32_t b = std::min<uint32_t>(256, h / 5);
  std::vector<uint32_t> gradient(size_t(2) * b * b);
  for (uint32_t y = 0; y < b; ++y) {
    for (uint32_t x = 0; x < 2 * b; ++x) {
      gradient[size_t(y) * 2 * b + x] =
          Pixel(uint8_t(x * 255 / (2 * b - 1)), uint8_t(y * 255 / std::max<uint32_t>(b - 1, 1)), 128);
    }
  }
  const uint32_t bx = w / 8, by = barHeight + 16;
  // The source starts at column b of rows 2 * b pixels long; the delta is that row length in
  // bytes, four per pixel. A Blt that ignored either would show the wrong reds.
  blt("buffer to video, the gradient's right half", reinterpret_cast<GraphicsOutputBltPixel*>(gradient.data()),
      BLT_BUFFER_TO_VIDEO, b, 0, bx, by, b, b, 2 * b * 4);
  for (uint32_t y = 0; y < b; ++y) {
    std::copy_n(&gradient[size_t(y) * 2 * b + b], b, &screen.pixels[size_t(by + y) * w + bx]);
  }
  blt("video to video, the block copied", nullptr, BLT_VIDEO_TO_VIDEO, bx, by, w / 2, by, b, b, 0);
  screen.Copy(bx, by, w / 2, by, b, b);
  blt("video to video, the copy moved down over itself", nullptr, BLT_VIDEO_TO_VIDEO, w / 2, by,
      w / 2 + b / 4, by + b / 4, b, b, 0);
  screen.Copy(w / 2, by, w / 2 + b / 4, by + b / 4, b, b);

  // Drawn pixels have a top byte of 0, so this filler can't pass for one: a pixel the Blt fails to
  // write is found as a mismatch.
  std::vector<uint32_t> read(size_t(w) * h, 0xDEADBEEF);
  blt("video to buffer, the screen", reinterpret_cast<GraphicsOutputBltPixel*>(read.data()), BLT_VIDEO_TO_BUFFER,
      0, 0, 0, 0, w, h, 0);
  // A corner into a buffer twice as wide, at (3, 2) in it.
  const uint32_t cw = w / 4, ch = h / 4, dw = 2 * cw + 3;
  // The bottom right corner is read. At w = 1920 cw is 480 and dw 963, so the delta is 3852 bytes;
  // the 3 columns and 2 rows skipped are the destination offset.
  std::vector<uint32_t> corner(size_t(dw) * (ch + 2), 0xDEADBEEF);
  blt("video to buffer, a corner into a wider buffer", reinterpret_cast<GraphicsOutputBltPixel*>(corner.data()),
      BLT_VIDEO_TO_BUFFER, w - cw, h - ch, 3, 2, cw, ch, dw * 4);
  card.poolBytes = machine.Pei().PoolBytes() - poolBefore;

  // Both loops stop at the first difference, so `mismatch` keeps the earliest one, and the corner
  // is compared only if the whole screen matched. All 32 bits count, the reserved byte included.
  card.readBackMatches = true;
  for (size_t i = 0; i < read.size() && card.readBackMatches; ++i) {
    if (read[i] != screen.pixels[i]) {
      card.readBackMatches = false;
      card.mismatch = fmt::format("pixel ({}, {}) read back {:#08x}, drawn {:#08x}", i % w, i / w,
                                  read[i] & 0xFFFFFF, screen.pixels[i]);
    }
  }
  for (uint32_t y = 0; y < ch && card.readBackMatches; ++y) {
    for (uint32_t x = 0; x < cw; ++x) {
      const uint32_t got = corner[size_t(y + 2) * dw + x + 3];
      const uint32_t want = screen.pixels[size_t(h - ch + y) * w + w - cw + x];
      if (got != want) {
        card.readBackMatches = false;
        card.mismatch = fmt::format("corner pixel ({}, {}) read back {:#08x}, drawn {:#08x}", w - cw + x,
                                    h - ch + y, got & 0xFFFFFF, want);
        break;
      }
    }
  }
  card.expected = std::move(screen.pixels);
  return card;
}

std::string FormatTestCard(const TestCardReport& card) {
  if (!card.drawn) return fmt::format("test card: not drawn: {}\n", card.problem);
  std::string out = fmt::format("test card: {}x{}, {} Blt calls, {} bytes of pool\n", card.width, card.height,
                                card.calls.size(), card.poolBytes);
  for (const BltCall& c : card.calls) {
    // Only calls with a nonzero status are listed; the JSON form lists them all.
    if (c.status != 0) out += fmt::format("  {}: {:#010x} ({})\n", c.what, c.status, StatusName(c.status));
  }
  out += card.readBackMatches ? "  read back: every pixel as drawn\n" : "  read back: " + card.mismatch + "\n";
  return out;
}

nlohmann::json TestCardJson(const TestCardReport& card) {
  nlohmann::json calls = nlohmann::json::array();
  for (const BltCall& c : card.calls) calls.push_back({{"what", c.what}, {"status", c.status}});
  return {{"drawn", card.drawn}, {"problem", card.problem}, {"width", card.width}, {"height", card.height},
          {"calls", calls}, {"read_back_matches", card.readBackMatches}, {"mismatch", card.mismatch},
          {"pool_bytes", card.poolBytes}};
}

}  // namespace tools
