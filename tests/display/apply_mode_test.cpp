// Applying a mode: the graphics-output Mode record it keeps, the address
// Blt draws at, the display state it refuses, and mode 0xDEAD.
#include <gtest/gtest.h>

#include "module/display/detailed_timing_table.h"
#include "tests/support/screen_fixture.h"

namespace {

using screen::Saved;
using screen::Screen;

// Applies modes by their index in the list given to the Screen fixture and checks what is left
// behind: the Mode record of the graphics output, the context's slots, the panel's timing and its
// assigned pipe, transcoder and clock source. The frame's address comes from the surface register
// of the saved pipe, read at each Apply, so tests poke that register and apply again. Pixel depth
// comes from the saved display state. Refused states and the switch-off mode are checked for what
// they leave untouched as well as for their status.
TEST(ApplyMode, FillsTheModeRecordAndPointsItAtTheScannedSurface) {
  Screen s({{1024, 768, 32}, {1366, 768, 32}});
  EXPECT_EQ(s.Apply(1), EFI_SUCCESS);
  const GraphicsOutputModeRecord* mode = s.Go()->Mode;
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode, s.context->GraphicsOutputMode);
  EXPECT_EQ(mode->MaxMode, 2u);
  EXPECT_EQ(mode->Mode, 1u);
  EXPECT_EQ(mode->SizeOfInfo, 36u);
  EXPECT_EQ(mode->FrameBufferSize, 64u << 20);
  // Aperture base plus the graphics address in pipe A's surface register.
  EXPECT_EQ(mode->FrameBufferBase, 0xC0000000u + 0x00100000u);
  EXPECT_EQ(mode->Info->Version, 0u);
  EXPECT_EQ(mode->Info->PixelFormat, 1u);
  EXPECT_EQ(mode->Info->HorizontalResolution, 1366u);
  EXPECT_EQ(mode->Info->VerticalResolution, 768u);
  // 1366 pixels of 4 bytes are 5464 bytes, padded to 5504, which is 1376 pixels.
  EXPECT_EQ(mode->Info->PixelsPerScanLine, 1376u);

  // A later mode set keeps the same record.
  EXPECT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode, mode);
  EXPECT_EQ(mode->Mode, 0u);
  EXPECT_EQ(mode->Info->PixelsPerScanLine, 1024u);
}

TEST(ApplyMode, ScanLinePadsTheRowToSixtyFourBytesAtTheSavedDepth) {
  struct Case {
    uint32_t bitsPerPixel, width, perLine;
  };
  // The padding is done in bytes and then divided back into pixels, rounding down. At 24 bits,
  // 1366 pixels take 4098 bytes, padded to 4160, and 4160 / 3 gives 1386; at 16 bits, 1000 pixels
  // take 2000 bytes, padded to 2048, giving 1024.
  for (const Case& c : {Case{32, 1024, 1024}, Case{32, 1366, 1376}, Case{32, 1000, 1008},
                        Case{16, 1000, 1024}, Case{24, 1366, 1386}}) {
    SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " " << c.width);
    Saved saved;
    saved.bitsPerPixel = c.bitsPerPixel;
    // The mode itself always says 32 bits here, so a result that varies can only follow the saved
    // depth.
    Screen s({{c.width, 768, 32}}, saved);
    ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
    EXPECT_EQ(s.Go()->Mode->Info->PixelsPerScanLine, c.perLine);
  }
}

TEST(ApplyMode, FramebufferFollowsTheSurfaceOfTheSavedPipe) {
  Saved saved;
  saved.pipe = 1;
  Screen s({{1024, 768, 32}}, saved);
  s.machine.Gfx().Mmio().Poke(0x7119C, 0x00200000u | 0x7);  // low bits are not the address
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0xC0200000u);

  // A frame that would reach past the 256 MB aperture has nowhere to be
  // drawn: 768 rows of 4096 bytes from 1 MB below its end.
  s.machine.Gfx().Mmio().Poke(0x7119C, 0x0FF00000u);
  // The frame needs 0x300000 bytes and would end at 0x10200000, past the aperture's 0x10000000.
  // The mode set still succeeds; only the base is reported as 0.
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0u);
  // The last address that fits: the frame starts at 0x0FD00000 and ends exactly at the aperture's
  // end.
  s.machine.Gfx().Mmio().Poke(0x7119C, 0x10000000u - 1024 * 768 * 4);
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0xC0000000u + 0x10000000u - 1024 * 768 * 4);
  s.machine.Gfx().Mmio().Poke(0x7119C, 0x10000000u - 1024 * 768 * 4 + 0x1000);  // a page past
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode->FrameBufferBase, 0u);
}

TEST(ApplyMode, DisplayStateWithoutAPipeOrAPixelSizeIsRefused) {
  struct Case {
    uint16_t pipe;
    uint32_t bitsPerPixel;
  };
  // The first two cases have a usable depth but no such pipe; the last two have pipe 0 but less
  // than one whole byte per pixel.
  for (const Case& c : {Case{3, 32}, Case{0xFFFF, 32}, Case{0, 4}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.pipe << " " << c.bitsPerPixel);
    Saved saved;
    saved.pipe = c.pipe;
    saved.bitsPerPixel = c.bitsPerPixel;
    Screen s({{1024, 768, 32}}, saved);
    // Marker values that neither a mode set nor the switch-off writes in these tests: finding 7
    // afterwards shows the refusal came before any assignment.
    s.panelConfig.Assigned = {7, 7, 7};
    // Cleared after the fixture's setup, so the count below covers this Apply alone.
    s.machine.Log().Clear();
    EXPECT_EQ(s.Apply(0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(s.Go()->Mode, nullptr);
    EXPECT_EQ(s.context->GraphicsOutputMode, nullptr);
    EXPECT_EQ(s.context->CurrentSlot[0], nullptr);
    EXPECT_EQ(s.panelConfig.Assigned.Pipe, 7u);
    EXPECT_EQ(s.machine.Log().Count(sim::AccessKind::MemWrite), 0u);
  }
}

TEST(ApplyMode, DisplaysWithoutEdidTakeTheBuiltInTimingOfTheMode) {
  Screen s({{1024, 768, 32}, {1366, 768, 32}});
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.panel.Timing.PixelClockKhz, 65000u);
  EXPECT_EQ(s.panel.Timing.HBlank, 320u);
  ASSERT_EQ(s.Apply(1), EFI_SUCCESS);  // no built-in 1366 x 768: kept
  EXPECT_EQ(s.panel.Timing.PixelClockKhz, 65000u);

  Screen withEdid({{1024, 768, 32}});
  // The EDID has no content; its presence alone keeps the built-in timing away, and the pixel
  // clock stays 0.
  std::vector<uint8_t> edid(128, 0);
  withEdid.panel.Edid = edid.data();
  withEdid.panel.EdidSize = 128;
  ASSERT_EQ(withEdid.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(withEdid.panel.Timing.PixelClockKhz, 0u);
}

TEST(ApplyMode, ModeDeadSwitchesOffAndKeepsWhateverModeRecordExists) {
  Screen before({{1024, 768, 32}});
  // Switching off before any mode was set succeeds without making a Mode record.
  EXPECT_EQ(before.Apply(0xDEAD), EFI_SUCCESS);
  EXPECT_EQ(before.Go()->Mode, nullptr);

  Screen s({{1024, 768, 32}});
  ASSERT_EQ(s.Apply(0), EFI_SUCCESS);
  EXPECT_EQ(s.context->CurrentSlot[0], &s.panel);
  GraphicsOutputModeRecord* mode = s.Go()->Mode;
  // Takes the pointer away from the protocol, so that switching off has to put the existing record
  // back rather than merely leave it.
  s.Go()->Mode = nullptr;
  EXPECT_EQ(s.Apply(0xDEAD), EFI_SUCCESS);
  EXPECT_EQ(s.Go()->Mode, mode);
  EXPECT_EQ(s.context->CurrentSlot[0], nullptr);
  // Switching off replaces the assignment with 4, 5 and 3; pipe 3 is also a value that a saved
  // display state is refused for.
  EXPECT_EQ(s.panelConfig.Assigned.Transcoder, 4u);
  EXPECT_EQ(s.panelConfig.Assigned.ClockSource, 5u);
  EXPECT_EQ(s.panelConfig.Assigned.Pipe, 3u);
}

}  // namespace
