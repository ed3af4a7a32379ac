// The graphics-output services on a lit screen: what QueryMode reports,
// what SetMode changes, and what Blt writes into the machine's graphics
// memory, at the bounds of the screen.
#include <gtest/gtest.h>

#include "tests/support/screen_fixture.h"

namespace {

using screen::Screen;

constexpr uint32_t kBackground = 0xEEEEEEEEu;
constexpr uint32_t Pattern(uint32_t x, uint32_t y) { return (y << 16) | x; }

GraphicsOutputBltPixel Px(uint32_t v) {
  GraphicsOutputBltPixel p;
  std::memcpy(&p, &v, 4);
  return p;
}

// A 64 x 48 screen (pixels per scan line 64) and a second 1366 x 768 mode.
struct Lit : Screen {
  Lit() : Screen({{64, 48, 32}, {1366, 768, 32}}) {
    EXPECT_EQ(Apply(0), EFI_SUCCESS);
    Paint([](uint32_t, uint32_t) { return kBackground; });
  }
};

TEST(Blt, VideoFillWritesExactlyItsRectangle) {
  Lit s;
  GraphicsOutputBltPixel colour = Px(0x00A1B2C3);
  EXPECT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 5, 7, 10, 2), EFI_SUCCESS);
  const std::vector<uint32_t> video = s.Video();
  uint32_t filled = 0;
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const bool inside = y >= 7 && y <= 8 && x >= 5 && x <= 14;
      EXPECT_EQ(video[y * 64 + x], inside ? 0x00A1B2C3u : kBackground) << x << "," << y;
      filled += video[y * 64 + x] == 0x00A1B2C3u;
    }
  }
  EXPECT_EQ(filled, 20u);
}

TEST(Blt, VideoToBufferPacksRowsOrFollowsDelta) {
  Lit s;
  s.Paint(Pattern);
  // Delta 0 with width 8: rows 32 bytes apart.
  std::vector<uint32_t> packed(8 * 3, 0);
  EXPECT_EQ(s.Blt(reinterpret_cast<GraphicsOutputBltPixel*>(packed.data()), BLT_VIDEO_TO_BUFFER,
                  2, 3, 0, 0, 8, 3),
            EFI_SUCCESS);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(packed[r * 8 + c], Pattern(2 + c, 3 + r));
  }
  // A 16-pixel delta with the buffer rectangle at (1, 1): rows land at
  // (1 + r) x 64 bytes + 4, the rest of the buffer stays as it was.
  std::vector<uint32_t> wide(16 * 4, 7);
  EXPECT_EQ(s.Blt(reinterpret_cast<GraphicsOutputBltPixel*>(wide.data()), BLT_VIDEO_TO_BUFFER,
                  10, 20, 1, 1, 3, 2, 64),
            EFI_SUCCESS);
  for (uint32_t i = 0; i < wide.size(); ++i) {
    const uint32_t row = i / 16, col = i % 16;
    const bool inside = row >= 1 && row <= 2 && col >= 1 && col <= 3;
    EXPECT_EQ(wide[i], inside ? Pattern(10 + col - 1, 20 + row - 1) : 7u) << i;
  }
}

TEST(Blt, BufferToVideoTakesTheSourceRectangleOfTheBuffer) {
  Lit s;
  // A 5-pixel-wide buffer (delta 20 bytes); its rectangle at (1, 2), 3 x 2.
  std::vector<uint32_t> buffer(5 * 4);
  for (uint32_t i = 0; i < buffer.size(); ++i) buffer[i] = 0x1000 + i;
  EXPECT_EQ(s.Blt(reinterpret_cast<GraphicsOutputBltPixel*>(buffer.data()), BLT_BUFFER_TO_VIDEO,
                  1, 2, 60, 40, 3, 2, 20),
            EFI_SUCCESS);
  const std::vector<uint32_t> video = s.Video();
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const bool inside = y >= 40 && y <= 41 && x >= 60 && x <= 62;
      const uint32_t expected = inside ? 0x1000 + (2 + y - 40) * 5 + (1 + x - 60) : kBackground;
      EXPECT_EQ(video[y * 64 + x], expected) << x << "," << y;
    }
  }
}

TEST(Blt, VideoToVideoCopiesOverlappingRectanglesWhole) {
  struct Case {
    uint32_t sx, sy, dx, dy;
  };
  // Down, up, right and left by less than the rectangle.
  for (const Case& c : {Case{4, 4, 6, 7}, Case{6, 7, 4, 4}, Case{4, 4, 9, 4}, Case{9, 4, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy);
    Lit s;
    s.Paint(Pattern);
    EXPECT_EQ(s.Blt(nullptr, BLT_VIDEO_TO_VIDEO, c.sx, c.sy, c.dx, c.dy, 10, 6), EFI_SUCCESS);
    const std::vector<uint32_t> video = s.Video();
    for (uint32_t y = 0; y < 48; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const bool inside = y >= c.dy && y < c.dy + 6 && x >= c.dx && x < c.dx + 10;
        const uint32_t expected = inside ? Pattern(x - c.dx + c.sx, y - c.dy + c.sy) : Pattern(x, y);
        ASSERT_EQ(video[y * 64 + x], expected) << x << "," << y;
      }
    }
  }
}

TEST(Blt, RefusesBadRequestsAndWritesNothing) {
  struct Case {
    const char* what;
    INT32 op;
    UINTN sx, sy, dx, dy, w, h;
    bool buffer;
    EFI_STATUS status;
  };
  const UINTN huge = 0xFFFFFFFFu;
  const Case cases[] = {
      {"fill exactly at the width", 0, 0, 0, 54, 0, 10, 1, true, EFI_SUCCESS},
      {"fill one past the width", 0, 0, 0, 55, 0, 10, 1, true, EFI_INVALID_PARAMETER},
      {"fill exactly at the height", 0, 0, 0, 0, 46, 1, 2, true, EFI_SUCCESS},
      {"fill one past the height", 0, 0, 0, 0, 47, 1, 2, true, EFI_INVALID_PARAMETER},
      {"fill whose sum wraps", 0, 0, 0, huge, 0, 2, 1, true, EFI_INVALID_PARAMETER},
      // Wider UINTN (the host build): the sum still must not wrap.
      {"fill at the last UINTN", 0, 0, 0, ~UINTN(0), 0, 2, 1, true, EFI_INVALID_PARAMETER},
      {"read from the last UINTN row", 1, 0, ~UINTN(0), 0, 0, 1, 2, true, EFI_INVALID_PARAMETER},
      {"copy to the last UINTN row", 3, 0, 0, 0, ~UINTN(0) - 1, 1, 4, false, EFI_INVALID_PARAMETER},
      {"width 0", 0, 0, 0, 0, 0, 0, 1, true, EFI_INVALID_PARAMETER},
      {"height 0", 2, 0, 0, 0, 0, 1, 0, true, EFI_INVALID_PARAMETER},
      {"operation 4", 4, 0, 0, 0, 0, 1, 1, true, EFI_INVALID_PARAMETER},
      {"operation -1", -1, 0, 0, 0, 0, 1, 1, true, EFI_INVALID_PARAMETER},
      {"fill without a pixel", 0, 0, 0, 0, 0, 1, 1, false, EFI_INVALID_PARAMETER},
      {"read without a buffer", 1, 0, 0, 0, 0, 1, 1, false, EFI_INVALID_PARAMETER},
      {"write without a buffer", 2, 0, 0, 0, 0, 1, 1, false, EFI_INVALID_PARAMETER},
      {"read from outside", 1, 60, 0, 0, 0, 5, 1, true, EFI_INVALID_PARAMETER},
      {"read places the buffer freely", 1, 0, 0, 500, 0, 1, 1, true, EFI_SUCCESS},
      {"video copy from outside to inside", 3, 0, 45, 0, 0, 4, 4, false, EFI_INVALID_PARAMETER},
      {"video copy from inside to outside", 3, 0, 0, 62, 0, 4, 4, false, EFI_INVALID_PARAMETER},
      {"video copy needs no buffer", 3, 0, 0, 8, 8, 4, 4, false, EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lit s;
    s.Paint(Pattern);
    std::vector<uint32_t> buffer(600, 0x55);
    EXPECT_EQ(s.Blt(c.buffer ? reinterpret_cast<GraphicsOutputBltPixel*>(buffer.data()) : nullptr,
                    c.op, c.sx, c.sy, c.dx, c.dy, c.w, c.h),
              c.status);
    if (c.status != EFI_SUCCESS) {
      const std::vector<uint32_t> video = s.Video();
      for (uint32_t i = 0; i < video.size(); ++i) ASSERT_EQ(video[i], Pattern(i % 64, i / 64));
      for (uint32_t v : buffer) ASSERT_EQ(v, 0x55u);
    }
  }
}

TEST(Blt, FillWhoseRowBufferIsRefusedPassesThePoolStatus) {
  Lit s;
  GraphicsOutputBltPixel colour = Px(1);
  s.machine.Pei().FailAllocation(1);
  EXPECT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, 4, 4), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(s.Video()[0], kBackground);
}

// Every fill needs a row of its colour; one row buffer serves them all and
// a new one is taken only for a fill wider than any before, so a screen of
// fills does not drain the pool.
TEST(Blt, FillsShareOneRowBuffer) {
  Lit s;
  sim::PeiCore& pei = s.machine.Pei();
  GraphicsOutputBltPixel colour = Px(0x00102030);
  const uint32_t before = pei.PoolAllocations();
  const uint64_t bytesBefore = pei.PoolBytes();
  ASSERT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, 32, 4), EFI_SUCCESS);
  EXPECT_EQ(pei.PoolAllocations(), before + 1);
  EXPECT_EQ(pei.PoolBytes(), bytesBefore + 32 * 4);
  for (uint32_t width : {32u, 8u, 1u, 32u}) {
    colour = Px(width);
    ASSERT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 10 + width, width, 1), EFI_SUCCESS);
    EXPECT_EQ(s.Video()[(10 + width) * 64 + width - 1], width);  // the new colour, not the old row
  }
  EXPECT_EQ(pei.PoolAllocations(), before + 1);
  ASSERT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, 64, 1), EFI_SUCCESS);
  EXPECT_EQ(pei.PoolAllocations(), before + 2);
  EXPECT_EQ(s.context->BltRowPixels, 64u);
  // Within the buffer's width a fill asks the pool for nothing: a refusal
  // of the next allocation does not reach it.
  pei.FailAllocation(1);
  EXPECT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, 64, 1), EFI_SUCCESS);
}

TEST(Blt, DrawsWhereThePrimaryPlaneScans) {
  // State mode 2 moves the plane to the saved surface: the Mode record
  // follows it, and what Blt draws is what the plane's latched surface
  // holds in graphics memory.
  screen::Saved saved;
  saved.stateMode = 2;
  saved.surfaceAddress = 0x00400000;
  Screen s({{64, 48, 32}}, saved);
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  const sim::PlaneState& plane = s.machine.Display().Planes().Live(0);
  const uint32_t scanned = plane.surface + plane.linearOffset;
  EXPECT_EQ(scanned, 0x00400000u);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0xC0000000u + scanned);
  GraphicsOutputBltPixel colour = Px(0x00123456);
  ASSERT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 1, 1, 2, 1), EFI_SUCCESS);
  const std::vector<uint8_t> row = s.machine.ReadGraphicsMemory(scanned + plane.stride, 12);
  uint32_t pixels[3];
  std::memcpy(pixels, row.data(), 12);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[1], 0x00123456u);
  EXPECT_EQ(pixels[2], 0x00123456u);
}

TEST(Blt, NoApertureBaseLeavesNowhereToDraw) {
  Screen s({{64, 48, 32}});
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, 0);
  EXPECT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0u);
  GraphicsOutputBltPixel colour = Px(1);
  EXPECT_EQ(s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, 4, 4), EFI_UNSUPPORTED);
}

TEST(QueryMode, ReportsTheModeOfTheArray) {
  Lit s;
  struct Case {
    uint32_t mode;
    uint32_t width, height, perLine;
  };
  for (const Case& c : {Case{0, 64, 48, 64}, Case{1, 1366, 768, 1376}}) {
    UINT32 size = 0;
    GraphicsOutputModeInfo* info = nullptr;
    ASSERT_EQ(s.Go()->QueryMode(s.context, s.Go(), c.mode, &size, &info), EFI_SUCCESS);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(info->Version, 0u);
    EXPECT_EQ(info->PixelFormat, 1u);
    EXPECT_EQ(info->HorizontalResolution, c.width);
    EXPECT_EQ(info->VerticalResolution, c.height);
    EXPECT_EQ(info->PixelsPerScanLine, c.perLine);
    EXPECT_EQ(info->RedMask | info->GreenMask | info->BlueMask | info->ReservedMask, 0u);
    EXPECT_NE(info, s.Go()->Mode->Info);  // a new record for the caller
  }
  UINT32 size = 0;
  GraphicsOutputModeInfo* info = nullptr;
  EXPECT_EQ(s.Go()->QueryMode(s.context, s.Go(), 2, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(s.Go()->QueryMode(s.context, nullptr, 0, &size, &info), EFI_INVALID_PARAMETER);
  s.machine.Pei().FailAllocation(1);
  EXPECT_EQ(s.Go()->QueryMode(s.context, s.Go(), 0, &size, &info), EFI_OUT_OF_RESOURCES);
  // The Mode record's maximum mode bounds the mode number.
  s.Go()->Mode->MaxMode = 1;
  EXPECT_EQ(s.Go()->QueryMode(s.context, s.Go(), 1, &size, &info), EFI_INVALID_PARAMETER);
}

TEST(SetMode, CurrentModeClearsTheScreenAndProgramsNothing) {
  Lit s;
  s.machine.Log().Clear();
  EXPECT_EQ(s.Go()->SetMode(s.context, s.Go(), 0), EFI_SUCCESS);
  EXPECT_EQ(s.machine.Log().Count(sim::AccessKind::MemWrite), 0u);
  const std::vector<uint32_t> video = s.Video();
  for (uint32_t v : video) ASSERT_EQ(v, 0u);
}

TEST(SetMode, AnotherModeIsAppliedWithoutClearing) {
  Lit s;
  EXPECT_EQ(s.Go()->SetMode(s.context, s.Go(), 1), EFI_SUCCESS);
  const GraphicsOutputModeRecord* mode = s.Go()->Mode;
  EXPECT_EQ(mode->Mode, 1u);
  EXPECT_EQ(mode->Info->HorizontalResolution, 1366u);
  EXPECT_EQ(mode->Info->PixelsPerScanLine, 1376u);
  EXPECT_EQ(s.machine.ReadGraphicsMemory(screen::kSurface, 4)[0], 0xEE);
}

TEST(SetMode, RefusesWhatItCannotSet) {
  Lit s;
  EXPECT_EQ(s.Go()->SetMode(s.context, s.Go(), 2), EFI_UNSUPPORTED);
  EXPECT_EQ(s.Go()->SetMode(s.context, nullptr, 0), EFI_UNSUPPORTED);
  s.machine.Pei().FailAllocation(1);  // the Info record of its QueryMode
  EXPECT_EQ(s.Go()->SetMode(s.context, s.Go(), 1), EFI_UNSUPPORTED);
  EXPECT_EQ(s.Go()->Mode->Mode, 0u);
}

}  // namespace
