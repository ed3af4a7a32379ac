// The picture a scanout puts on a display: each plane format's pixels read
// from their bytes, the fitter's window filled by the nearest source pixel
// with black around it, the pipe's palette under the gamma bit, and the
// backlight's dimming.
#include "sim/output/scanout_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/machine.h"

namespace {

using sim::DecodePixel;
using sim::Rgb;

TEST(ScanoutImage, EachPlaneFormatsPixels) {
  uint32_t palette[256] = {};
  palette[7] = 0x00123456;
  struct Case {
    uint32_t format;
    std::vector<uint8_t> bytes;
    std::optional<Rgb> rgb;
  };
  const Case cases[] = {
      {2, {7}, Rgb{0x12, 0x34, 0x56}},                        // indexed through the palette
      {5, {0x1F, 0xF8}, Rgb{255, 0, 255}},                    // 5:6:5, red high, blue low
      {5, {0xE0, 0x07}, Rgb{0, 255, 0}},
      {6, {0x10, 0x20, 0x30, 0xFF}, Rgb{0x30, 0x20, 0x10}},   // blue in the low byte
      {14, {0x10, 0x20, 0x30, 0xFF}, Rgb{0x10, 0x20, 0x30}},  // red in the low byte
      {10, {0xFF, 0x03, 0x00, 0x00}, Rgb{0, 0, 255}},         // 10 bits, blue in 9:0
      {10, {0x00, 0x00, 0xF0, 0x3F}, Rgb{255, 0, 0}},         // red in 29:20
      {8, {0xFF, 0x03, 0x00, 0x00}, Rgb{255, 0, 0}},          // red in 9:0
      {8, {0x00, 0xFC, 0x0F, 0x00}, Rgb{0, 255, 0}},
      {12, {0x00, 0x3C, 0x00, 0x38, 0x00, 0xBC, 0, 0}, Rgb{255, 128, 0}},  // 1.0, 0.5, -1.0
      {3, {0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " byte 0 " << int(c.bytes[0]));
    EXPECT_EQ(DecodePixel(c.format, c.bytes.data(), palette), c.rgb);
  }
}

// A 2 x 2 source scaled into a 4 x 4 window at (1, 1) of a 6 x 6 active
// area, at half brightness; its pixels at graphics address 0 in stolen
// memory, format 6.
struct Small {
  sim::Machine machine{[] {
    sim::MachineConfig c;
    c.stolenMemoryRam = true;
    return c;
  }()};
  sim::Scanout s;
  Small() {
    machine.Gfx().SetGttEntry(0, machine.Config().stolenBase | 1);
    const uint8_t pixels[] = {0x00, 0x00, 0xC8, 0, 0x00, 0xC8, 0x00, 0,   // red, green
                              0xC8, 0x00, 0x00, 0, 0x64, 0x64, 0x64, 0};  // blue, grey
    uint8_t row[64] = {};
    std::memcpy(row, pixels, 8);
    machine.WriteRam(machine.Config().stolenBase, row, 8);
    std::memcpy(row, pixels + 8, 8);
    machine.WriteRam(machine.Config().stolenBase + 64, row, 8);
    s.lit = true;
    s.pixelFormat = 6;
    s.bytesPerPixel = 4;
    s.width = s.height = 2;
    s.stride = 64;
    s.fitted = true;
    s.windowX = s.windowY = 1;
    s.windowWidth = s.windowHeight = 4;
    s.activeWidth = s.activeHeight = 6;
  }
  std::vector<uint8_t> Render(uint32_t perMille = 500) { return sim::RenderScanout(machine, s, perMille); }
};

std::array<int, 4> At(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) {
  const uint8_t* p = rgba.data() + (y * 6 + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(ScanoutImage, WindowScaledAndDimmed) {
  Small m;
  const std::vector<uint8_t> image = m.Render();
  ASSERT_EQ(image.size(), 6u * 6 * 4);
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 6; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      std::array<int, 4> want = {0, 0, 0, 255};
      if (x >= 1 && x <= 4 && y >= 1 && y <= 4) {
        const uint32_t sx = (x - 1) / 2, sy = (y - 1) / 2;
        const std::array<int, 4> source[2][2] = {{{100, 0, 0, 255}, {0, 100, 0, 255}},
                                                 {{0, 0, 100, 255}, {50, 50, 50, 255}}};
        want = source[sy][sx];
      }
      EXPECT_EQ(At(image, x, y), want);
    }
  }
}

TEST(ScanoutImage, GammaSendsEachChannelThroughThePalette) {
  Small m;
  m.s.gamma = true;
  // An inverting ramp in pipe A's legacy palette: entry v = 255 - v in each channel.
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t i = 255 - v;
    m.machine.Gfx().Mmio().Poke(0x4A000 + 4 * v, i << 16 | i << 8 | i);
  }
  const std::vector<uint8_t> image = m.Render(1000);
  EXPECT_EQ(At(image, 1, 1), (std::array<int, 4>{55, 255, 255, 255}));  // red 200 inverted
  EXPECT_EQ(At(image, 4, 4), (std::array<int, 4>{155, 155, 155, 255}));
  EXPECT_EQ(At(image, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));  // outside the window: black
}

}  // namespace
