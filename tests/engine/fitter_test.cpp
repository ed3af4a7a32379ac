// The panel fitter's windows for each scaling mode and state mode, the DP
// and FDI M/N words, and the colour depth that fits a link.
#include "module/engine/fitter.h"

#include "tests/engine/engine_fixture.h"

namespace {

using engine_fixture::Engine;

DeviceTiming Active(UINT32 width, UINT32 height) {
  DeviceTiming t{};
  t.HActive = width;
  t.VActive = height;
  return t;
}

tools::DisplayStateDescription Scaling(uint16_t mode) {
  tools::DisplayStateDescription d;
  d.scalingMode = mode;
  return d;
}

// Positions and sizes hold the horizontal value in the high 16 bits and the vertical one in the
// low 16. Centred, 1024x768 on 1920x1080 gives 960 - 512 = 448 and 540 - 384 = 156. Aspect gives a
// width of 1080 x 1024 / 768 = 1440, with (1920 - 1440) / 2 = 240 on the left.
TEST(Fitter, WindowOfEachScalingMode) {
  struct Case {
    const char* what;
    uint16_t scaling;
    UINT32 w, h, ha, va;
    uint32_t position, size;
  };
  const Case cases[] = {
      {"centred", 2, 1024, 768, 1920, 1080, (448u << 16) | 156, (1024u << 16) | 768},
      {"centred, each half rounded down before the subtraction", 2, 1023, 767, 1920, 1080,
       (449u << 16) | 157, (1023u << 16) | 767},
      {"aspect, limited by the height", 8, 1024, 768, 1920, 1080, 240u << 16, (1440u << 16) | 1080},
      {"aspect, 1280x1024 on 1366x768", 8, 1280, 1024, 1366, 768, 203u << 16, (960u << 16) | 768},
      {"aspect, limited by the width, 833 raised to even", 8, 1920, 1000, 1600, 1200, 183,
       (1600u << 16) | 834},
      {"aspect, limited by the height, 1365 raised to even", 8, 1920, 1080, 1366, 768, 0,
       (1366u << 16) | 768},
      {"aspect, equal ratios: the whole width, no rounding past it", 8, 910, 512, 1365, 768, 0,
       (1365u << 16) | 768},
      {"full", 1, 1024, 768, 1920, 1080, 0, (1920u << 16) | 1080},
      {"full, the other code", 4, 1024, 768, 1920, 1080, 0, (1920u << 16) | 1080},
      {"high byte ignored", 0x0102, 1024, 768, 1920, 1080, (448u << 16) | 156, (1024u << 16) | 768},
      {"another value", 3, 1024, 768, 1920, 1080, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.SaveState(2, Scaling(c.scaling));
    e.context->CurrentPipe = 1;
    // A nonzero position is already in the register. State mode 2 must replace it, even with 0,
    // and must not derive the size from it as state mode 1 does.
    e.Write(0x68870, 0x00100008);
    const ModeDescriptor mode{c.w, c.h, 60, 4};
    const DeviceTiming t = Active(c.ha, c.va);
    PanelFitterOn(e.context, &mode, &t);
    // The control is written twice, first without the pipe and then with it at bit 29: pipe 1 adds
    // 0x20000000. Position and size follow, as 0 and 0 for an unknown scaling mode.
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x68800, 0x690FF),
                                {sim::MmioWrite(0x68880, 0x80800000u), sim::MmioWrite(0x68880, 0xA0800000u),
                                 sim::MmioWrite(0x68870, c.position), sim::MmioWrite(0x68874, c.size)}),
              "");
  }
}

TEST(Fitter, StateMode1KeepsThePositionAndDerivesTheSize) {
  // The size is the active area less the kept position on both sides: 1920 - 2 x 16 = 1888 and
  // 1080 - 2 x 8 = 1064. Interlaced, the active height is doubled first: 2160 - 16 = 2144.
  for (auto [interlace, size] : {std::pair{0u, (1888u << 16) | 1064}, std::pair{0x80u, (1888u << 16) | 2144}}) {
    Engine e;
    e.SaveState(1);
    e.context->CurrentPipe = 2;
    e.Write(0x69070, (16u << 16) | 8);
    const ModeDescriptor mode{1280, 720, 60, 4};
    DeviceTiming t = Active(1920, 1080);
    t.Interlace = interlace;
    PanelFitterOn(e.context, &mode, &t);
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x68000, 0x69FFF),
                                {sim::MmioWrite(0x69080, 0x80800000u), sim::MmioWrite(0x69080, 0xC0800000u),
                                 sim::MmioWrite(0x69074, size)}),
              "")
        << interlace;
  }
  // Other state modes: the control alone; another pipe: nothing.
  Engine e;
  e.SaveState(3);
  const ModeDescriptor mode{1280, 720, 60, 4};
  const DeviceTiming t = Active(1920, 1080);
  PanelFitterOn(e.context, &mode, &t);
  EXPECT_EQ(e.Writes(0x68000, 0x69FFF).size(), 2u);
  e.ClearLog();
  e.context->CurrentPipe = 3;
  PanelFitterOn(e.context, &mode, &t);
  PanelFitterOff(e.context);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

// Both dimensions enter the ratio, so a zero in either must be caught before the first register
// write; even the control stays unwritten.
TEST(Fitter, KeepingTheAspectOfAnEmptyModeProgramsNothing) {
  for (auto [w, h] : {std::pair{0u, 768u}, std::pair{1024u, 0u}}) {
    Engine e;
    e.SaveState(2, Scaling(8));
    const ModeDescriptor mode{w, h, 60, 4};
    const DeviceTiming t = Active(1920, 1080);
    PanelFitterOn(e.context, &mode, &t);
    EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty()) << w << "x" << h;
  }
}

// Off clears the position and then the control; the reset clears the size and then the position.
// The position is therefore written as 0 twice.
TEST(Fitter, OffAndResetInOrder) {
  Engine e;
  e.context->CurrentPipe = 1;
  PanelFitterOff(e.context);
  ResetPanelFitterPosition(e.context);
  EXPECT_EQ(sim::MatchExactly(e.Writes(0, 0xFFFFFF),
                              {sim::MmioWrite(0x68870, 0), sim::MmioWrite(0x68880, 0),
                               sim::MmioWrite(0x68874, 0), sim::MmioWrite(0x68870, 0)}),
            "");
}

TEST(Fitter, DpAndFdiLinkMN) {
  Engine e;
  e.context->CurrentTranscoder = 3;
  // Data M is 148500 x 24 x 2^23 / (4 x 270000) / 8 = 0x34CCCC, rounded down, with 0x7E000000 set
  // above it. Link M is 148500 x 2^19 / 270000 = 0x46666. The N words are 2^23 and 2^19.
  SetDpLinkMN(e.context, 148500, 270000, 4, 24);
  EXPECT_EQ(sim::MatchExactly(e.Writes(0, 0xFFFFFF),
                              {sim::MmioWrite(0x6F030, 0x7E34CCCC), sim::MmioWrite(0x6F034, 0x800000),
                               sim::MmioWrite(0x6F040, 0x46666), sim::MmioWrite(0x6F044, 0x80000)}),
            "");
  // No division by a zero lane count or rate; the eDP transcoder has no FDI.
  e.ClearLog();
  SetDpLinkMN(e.context, 148500, 0, 4, 24);
  SetDpLinkMN(e.context, 148500, 270000, 0, 24);
  SetFdiLinkMN(e.context, 148500, 2);
  // Off the eDP transcoder, so that the next call writes nothing because of its zero lanes. The
  // last FDI call uses this transcoder too, hence its 0x61000 addresses.
  e.context->CurrentTranscoder = 1;
  SetFdiLinkMN(e.context, 148500, 0);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
  // FDI: 270000 kHz and 24 bits per pixel. 108000 on 2 lanes: data M
  // 108000 x 24 x 2^23 / (2 x 270000) / 8, link M 108000 x 2^19 / 270000.
  SetFdiLinkMN(e.context, 108000, 2);
  EXPECT_EQ(sim::MatchExactly(e.Writes(0, 0xFFFFFF),
                              {sim::MmioWrite(0x61030, 0x7E000000u | 0x4CCCCC),
                               sim::MmioWrite(0x61034, 0x800000), sim::MmioWrite(0x61040, 0x33333),
                               sim::MmioWrite(0x61044, 0x80000)}),
            "");
}

// A depth fits when the pixel clock is no more than lanes x rate x 8 / depth. Two lanes at 270000
// carry 180000 at 24 bits, so 180001 drops to 18.
TEST(Fitter, ColourDepthThatFitsTheLink) {
  struct Case {
    UINT32 start, pixel, lanes, rate;
    EFI_STATUS status;
    UINT32 result;
  };
  const Case cases[] = {
      {30, 148500, 2, 270000, EFI_SUCCESS, 24},      // 30: 144000 too small, 24: 180000
      {30, 148500, 4, 270000, EFI_SUCCESS, 30},
      {24, 180000, 2, 270000, EFI_SUCCESS, 24},      // exactly at the limit
      {24, 180001, 2, 270000, EFI_SUCCESS, 18},
      {18, 300000, 2, 270000, EFI_UNSUPPORTED, 18},  // even 18 does not fit
      {30, 148500, 0, 270000, EFI_UNSUPPORTED, 18},
      {16, 1000, 4, 270000, EFI_UNSUPPORTED, 16},    // not a starting depth
  };
  for (const Case& c : cases) {
    UINT32 bpp = c.start;
    EXPECT_EQ(FitColourDepth(&bpp, c.pixel, c.lanes, c.rate), c.status) << c.start << " " << c.pixel;
    // The depth is changed in place and checked on failure too: it stops at 18 when nothing fits,
    // while the starting 16 comes back unchanged.
    EXPECT_EQ(bpp, c.result) << c.start << " " << c.pixel;
  }
}

}  // namespace
