// Pipes, transcoders and planes through the machine: the timing words of a
// 1920x1080 mode, the pipe source, what state mode 2 adds, the DDI
// function control per output type, sync, MSA, dithering, and the
// transcoder's bounded stop wait against the model's timing.
#include "module/engine/pipes.h"

#include "module/engine/clocks.h"
#include "module/engine/fitter.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_fixture::Engine;
using engine_fixture::Output;
using engine_fixture::Timing1080p;

// The timing words hold a total or end in the high half and an active size or start in the low
// half, both less one: 2200 and 1920 give 0x0897077F. The horizontal sync runs from 1920 + 88 =
// 2008 to 2052, which gives 0x080307D7.
TEST(Pipes, TranscoderTimingsOfTheProgressiveAndInterlaced1080Mode) {
  Engine e;
  e.context->CurrentTranscoder = 1;
  Output hdmi(3, 4, 1);
  e.Write(0x71008, 0x80600000u);
  DeviceTiming t = Timing1080p();
  ProgramTimingGroup(e.context, &hdmi.record, &t, 24);
  const std::vector<sim::Expect> timings = {
      sim::MmioWrite(0x61000, 0x0897077F), sim::MmioWrite(0x61004, 0x0897077F),
      sim::MmioWrite(0x61008, 0x080307D7), sim::MmioWrite(0x6100C, 0x04640437),
      sim::MmioWrite(0x61010, 0x04640437), sim::MmioWrite(0x61014, 0x0440043B)};
  // Written, then each read and written back.
  std::vector<sim::Expect> expected = timings;
  expected.insert(expected.end(), timings.begin(), timings.end());
  EXPECT_EQ(sim::MatchExactly(e.Writes(0x61000, 0x6102F), expected), "");
  EXPECT_EQ(e.Mmio().Peek(0x71008), 0x80000000u);  // progressive

  Engine f;
  f.context->CurrentTranscoder = 3;
  // The vertical values now describe one field and are doubled: 2 x (540 + 22) - 1 = 1123 = 0x463,
  // and the sync runs from 1080 + 4 - 1 = 0x43B for 10 lines to 0x445. The word at 0x6F028 is the
  // horizontal sync start less half a line, 2008 - 1100 = 908.
  t.Interlace = 0x80;
  t.VActive = 540;
  t.VBlank = 22;
  t.VSyncOffset = 2;
  t.VSyncWidth = 5;
  ProgramTimingGroup(f.context, &hdmi.record, &t, 24);
  EXPECT_EQ(sim::MatchInOrder(f.Records(),
                              {sim::MmioWrite(0x6F00C, 0x04630437), sim::MmioWrite(0x6F010, 0x04630437),
                               sim::MmioWrite(0x6F014, 0x0445043B), sim::MmioWrite(0x6F028, 908),
                               sim::MmioWrite(0x7F008, 0x200000), sim::MmioWrite(0x6F000, 0x0897077F),
                               sim::MmioWrite(0x6F014, 0x0445043B)}),
            "");
}

// Width less one goes in the high half and height less one in the low half: 1024x768 gives
// 0x03FF02FF. Index 3 names no pipe, so the last call adds nothing to the list.
TEST(Pipes, PipeSourceSize) {
  Engine e;
  SetPipeSourceSize(e.context, 1024, 768);
  e.context->CurrentPipe = 2;
  SetPipeSourceSize(e.context, 1920, 1080);
  e.context->CurrentPipe = 3;
  SetPipeSourceSize(e.context, 640, 480);
  EXPECT_EQ(sim::MatchExactly(e.Writes(0, 0xFFFFFF),
                              {sim::MmioWrite(0x6001C, 0x03FF02FF), sim::MmioWrite(0x6201C, 0x077F0437)}),
            "");
}

tools::DisplayStateDescription SavedDisplay(uint32_t pixelFormat, bool palette) {
  tools::DisplayStateDescription d;
  d.pixelFormat = pixelFormat;
  d.loadPalette = palette;
  d.surfaceAddress = 0x00400000;
  d.tiledOffset = 0x00010020;
  // A grey ramp: entry 1 is 0x010101 and entry 255 is 0xFFFFFF, so a shifted or repeated entry
  // shows in its value.
  for (uint32_t i = 0; i < 256; ++i) d.palette[i] = 0x010101u * i;
  return d;
}

TEST(Pipes, StateMode2AddsTheSavedSurfacePaletteAndGamma) {
  for (uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    Engine e;
    e.SaveState(mode, SavedDisplay(6, true));
    e.context->CurrentPipe = 1;
    e.context->CurrentTranscoder = 1;
    // The surface address already in the register. Setting up the plane writes it back in both
    // modes before state mode 2 replaces it with the saved one, so the value tells the two writes
    // apart.
    e.Write(0x7119C, 0x00123000);
    SetupPrimaryPlane(e.context, 7680);
    SetPlanePixelFormat(e.context);
    Output hdmi(3, 4, 2);
    DeviceTiming t = Timing1080p();
    ProgramTimingGroup(e.context, &hdmi.record, &t, 24);
    std::vector<sim::Expect> plane = {sim::MmioWrite(0x71188, 7680), sim::MmioWrite(0x71184, 0),
                                      sim::MmioWrite(0x7119C, 0x00123000)};
    if (mode == 2) {
      plane.push_back(sim::MmioWrite(0x7119C, 0x00400000));
      plane.push_back(sim::MmioWrite(0x711A4, 0x00010020));
    }
    plane.push_back(sim::MmioWrite(0x71180, 14u << 26));  // saved code 6: field 14
    if (mode == 2) plane.push_back(sim::MmioWrite(0x71180, (14u << 26) | 0x40000000));
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x71180, 0x711A7), plane), "");
    const auto palette = e.Writes(0x4A800, 0x4ABFF);
    if (mode == 2) {
      // Timings, palette, then the DDI bits per colour.
      EXPECT_EQ(sim::MatchInOrder(e.Records(), {sim::MmioWrite(0x61014), sim::MmioWrite(0x4A800, 0x8000),
                                                sim::MmioWrite(0x4ABFC), sim::MmioWrite(0x61400)}),
                "");
      // There are 257 writes for 256 entries because the first entry's register takes 0x8000
      // before the load; entry 0 then overwrites it. The count is asserted since the checks below
      // index up to 256.
      ASSERT_EQ(palette.size(), 257u);
      EXPECT_TRUE(sim::Matches(palette[0], sim::MmioWrite(0x4A800, 0x8000)));
      EXPECT_TRUE(sim::Matches(palette[1], sim::MmioWrite(0x4A800, 0)));
      EXPECT_TRUE(sim::Matches(palette[256], sim::MmioWrite(0x4ABFC, 0xFFFFFF)));
    } else {
      EXPECT_TRUE(palette.empty());
    }
  }
}

TEST(Pipes, PaletteOfTheTranscoderOrForTheEdpTranscoderThePipes) {
  for (auto [transcoder, palette] : {std::pair{3u, 0x4B000u}, std::pair{1u, 0x4A800u}}) {
    SCOPED_TRACE(transcoder);
    Engine e;
    e.SaveState(2, SavedDisplay(6, true));
    // Pipe 2 is current in both cases, so the palette address tells which index was used: the eDP
    // transcoder 3 takes the palette of pipe 2 at 0x4B000, while transcoder 1 uses 0x4A800 and
    // disregards the pipe.
    e.context->CurrentPipe = 2;
    e.context->CurrentTranscoder = transcoder;
    Output panel(4, 3, 0);
    DeviceTiming t = Timing1080p();
    ProgramTimingGroup(e.context, &panel.record, &t, 24);
    EXPECT_EQ(e.Writes(0x4A000, 0x4B3FF).size(), 257u);
    EXPECT_EQ(e.Writes(palette, palette + 0x3FF).size(), 257u);
    EXPECT_EQ(e.Mmio().Peek(palette + 4), 0x010101u);
  }
}

TEST(Pipes, PlaneFormatCodes) {
  // The two arrays run in parallel: saved code codes[i] must give fields[i] in the plane control
  // from bit 26 up. Some codes share a field, for example 5 and 6 both give 14.
  const uint32_t fields[] = {0, 2, 5, 6, 6, 14, 14, 8, 8, 10, 10, 9, 12, 13, 5};
  const uint32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x15};
  for (size_t i = 0; i < std::size(codes); ++i) {
    Engine e;
    e.SaveState(1, SavedDisplay(codes[i], false));
    // Bit 31 and bits 0 to 25 start set and the format field starts clear, so the result fails to
    // match if the setter disturbs a bit beside the field.
    e.Write(0x70180, 0x83FFFFFFu);
    SetPlanePixelFormat(e.context);
    EXPECT_EQ(e.Mmio().Peek(0x70180), 0x83FFFFFFu | (fields[i] << 26)) << codes[i];
  }
  // Without a display state there is no format to set.
  Engine e;
  SetPlanePixelFormat(e.context);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

TEST(Pipes, TheIndicesADisableLeavesTouchNothing) {
  // Transcoder 4 and pipe 3 name none: no block writes a register for
  // them, whatever the record and the state mode.
  Engine e;
  e.SaveState(2, SavedDisplay(6, true));
  e.context->CurrentTranscoder = 4;
  e.context->CurrentPipe = 3;
  Output panel(4, 3, 0);
  panel.panel.ColourDepth = 24;
  DeviceTiming t = Timing1080p();
  // A zero polarity would make SetSyncPolarity write nothing for a valid transcoder as well, so 2
  // is needed for the call to prove that the index stops it.
  t.HPolarity = t.VPolarity = 2;
  const ModeDescriptor mode{1280, 720, 60, 4};
  FlushPlaneSurface(e.context);
  SetupPrimaryPlane(e.context, 7680);
  SetPlanePixelFormat(e.context);
  EnablePrimaryPlane(e.context);
  SetPipeSourceSize(e.context, 1280, 720);
  ProgramTimingGroup(e.context, &panel.record, &t, 24);
  EnableDdiFunction(e.context, &panel.record, 4, &mode, &t);
  SetSyncPolarity(e.context, &t);
  SetMsaMisc(e.context, &panel.record);
  SelectEdpInput(e.context, 0);
  EnableTranscoder(e.context);
  // Nothing to stop counts as success, not as a timeout. DisablePrimaryPlane is not part of this
  // sequence, because its VGA steps write 0x41000 even without a valid pipe.
  EXPECT_EQ(DisableTranscoder(e.context), EFI_SUCCESS);
  DisableDdiFunction(e.context);
  SelectTranscoderClock(e.context, &panel.record);
  TranscoderClockOff(e.context);
  PanelFitterOn(e.context, &mode, &t);
  ResetPanelFitterPosition(e.context);
  PanelFitterOff(e.context);
  SetDpLinkMN(e.context, 148500, 270000, 4, 24);
  SetFdiLinkMN(e.context, 148500, 2);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

// The start value has the port, mode and width fields full, so each step shows which field it
// replaces. DP on port D with 4 lanes: port 3 at bit 28, mode 2 at bit 24, lanes less one at bit 1
// (3 x 2 = 6), then bit 31. The cases with 0 or 3 lanes have no width write, and eDP leaves the
// port field alone.
TEST(Pipes, DdiFunctionControlByOutputTypeAndLanes) {
  struct Case {
    const char* what;
    UINT32 deviceClass, type, port, lanes, transcoder;
    uint32_t start;                 // 0x777FFFFE: port 7, mode and width fields full
    std::vector<uint32_t> writes;  // port, mode, width, enable, in this order
  };
  const Case cases[] = {
      {"HDMI on port B, no lanes", 3, 4, 1, 0, 0, 0x777FFFFE, {0x177FFFFE, 0x107FFFFE, 0x907FFFFE}},
      {"DVI on port C", 3, 6, 2, 0, 1, 0x777FFFFE, {0x277FFFFE, 0x217FFFFE, 0xA17FFFFE}},
      {"DP on port D, 4 lanes", 3, 5, 3, 4, 2, 0x777FFFFE,
       {0x377FFFFE, 0x327FFFFE, 0x327FFFF6, 0xB27FFFF6}},
      {"DP on port D, the enable already set", 3, 5, 3, 4, 2, 0xF77FFFFE,
       {0xB77FFFFE, 0xB27FFFFE, 0xB27FFFF6, 0xB27FFFF6}},
      {"DP on port B, 2 lanes", 3, 5, 1, 2, 0, 0x777FFFFE,
       {0x177FFFFE, 0x127FFFFE, 0x127FFFF2, 0x927FFFF2}},
      {"DP on port B, 1 lane", 3, 5, 1, 1, 0, 0x777FFFFE,
       {0x177FFFFE, 0x127FFFFE, 0x127FFFF0, 0x927FFFF0}},
      {"DP on port B, 3 lanes", 3, 5, 1, 3, 0, 0x777FFFFE, {0x177FFFFE, 0x127FFFFE, 0x927FFFFE}},
      {"analog on port E, 2 lanes", 1, 1, 4, 2, 0, 0x777FFFFE,
       {0x477FFFFE, 0x447FFFFE, 0x447FFFF2, 0xC47FFFF2}},
      // The eDP input (native size: cleared) comes before the mode.
      {"eDP on port A, 4 lanes", 4, 3, 0, 4, 3, 0x777FFFFE,
       {0x777F8FFE, 0x727F8FFE, 0x727F8FF6, 0xF27F8FF6}},
      {"external of another type", 3, 3, 1, 1, 0, 0x777FFFFE, {0x177FFFFE, 0x177FFFF0, 0x977FFFF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.context->CurrentTranscoder = c.transcoder;
    const uint32_t reg = c.transcoder == 3 ? 0x6F400 : 0x60400 + 0x1000 * c.transcoder;
    e.Write(reg, c.start);
    Output out(c.deviceClass, c.type, c.port);
    const ModeDescriptor mode{1920, 1080, 60, 4};
    DeviceTiming t = Timing1080p();
    EnableDdiFunction(e.context, &out.record, c.lanes, &mode, &t);
    std::vector<sim::Expect> expected;
    for (uint32_t v : c.writes) expected.push_back(sim::MmioWrite(reg, v));
    EXPECT_EQ(sim::MatchExactly(e.Writes(reg, reg), expected), "");
  }
}

TEST(Pipes, EdpInputSelectFollowsThePipeUnlessTheModeIsNative) {
  struct Case {
    UINT32 generation, pipe;
    UINT32 width, height;  // of the mode; 1920 x 1080 is native
    uint32_t input;
  };
  // A mode that differs from the native size in either dimension selects the input by pipe: 0x5000
  // for pipe 1, 0x6000 for pipe 2. Pipe 0 gives 0x4000 on generation 1; on generation 2 the field
  // ends at the 0x7000 it started with, as it does for pipe 5.
  const Case cases[] = {{2, 1, 1920, 1080, 0x0000}, {2, 1, 1280, 1080, 0x5000},
                        {2, 1, 1920, 768, 0x5000},  {2, 2, 1280, 720, 0x6000},
                        {1, 0, 1280, 720, 0x4000},  {2, 0, 1280, 720, 0x7000},
                        {2, 5, 1280, 720, 0x7000}};
  for (const Case& c : cases) {
    Engine e;
    e.context->Generation = c.generation;
    e.context->CurrentPipe = c.pipe;
    e.context->CurrentTranscoder = 3;
    e.Write(0x6F400, 0x7000);
    Output panel(4, 3, 0);
    const ModeDescriptor mode{c.width, c.height, 60, 4};
    DeviceTiming t = Timing1080p();
    EnableDdiFunction(e.context, &panel.record, 4, &mode, &t);
    EXPECT_EQ(e.Mmio().Peek(0x6F400) & 0x7000, c.input)
        << c.generation << " " << c.pipe << " " << c.width << "x" << c.height;
  }
  Engine e;
  e.context->CurrentPipe = 2;
  e.Write(0x6F400, 0x7000);
  // Pipe 2 would select 0x6000; the argument 1 clears the field instead. The eDP register is
  // addressed although the current transcoder was not set to 3.
  SelectEdpInput(e.context, 1);
  EXPECT_EQ(e.Mmio().Peek(0x6F400), 0u);
}

TEST(Pipes, SyncPolarityMsaAndDdiDisable) {
  Engine e;
  DeviceTiming t = Timing1080p();
  // Every bit of the two changes: the horizontal one is written first.
  for (auto [h, v, start, horizontalFirst, bits] :
       {std::tuple{2u, 2u, 0x00000u, 0x10000u, 0x30000u}, std::tuple{1u, 2u, 0x10000u, 0x00000u, 0x20000u},
        std::tuple{2u, 1u, 0x20000u, 0x30000u, 0x10000u}}) {
    // Polarity 2 sets a bit and 1 clears it: horizontal 0x10000, vertical 0x20000. With horizontal
    // 1 and vertical 2 from 0x10000, the first write gives 0 and the second 0x20000.
    e.Write(0x60400, start);
    e.ClearLog();
    t.HPolarity = h;
    t.VPolarity = v;
    SetSyncPolarity(e.context, &t);
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x60400, 0x60400),
                                {sim::MmioWrite(0x60400, horizontalFirst), sim::MmioWrite(0x60400, bits)}),
              "")
        << h << v;
  }
  e.ClearLog();
  // The vertical polarity is still 1 from the last round, so a zero horizontal polarity alone is
  // enough to leave both bits unwritten.
  t.HPolarity = 0;
  SetSyncPolarity(e.context, &t);
  EXPECT_TRUE(e.Writes(0x60400, 0x60400).empty());

  for (auto [depth, code] : {std::pair{18u, 0x00u}, std::pair{24u, 0x20u}, std::pair{30u, 0x40u}}) {
    Output panel(4, 3, 0);
    panel.panel.ColourDepth = depth;
    // The depth field starts full, so stale bits would show in the first write. Depth 18 clears
    // it, 24 gives 0x20 and 30 gives 0x40.
    e.Write(0x60410, 0xE0);
    e.ClearLog();
    SetMsaMisc(e.context, &panel.record);
    // The depth, then bit 0.
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x60410, 0x60410),
                                {sim::MmioWrite(0x60410, code), sim::MmioWrite(0x60410, code | 1u)}),
              "")
        << depth;
  }
  Output dp(3, 5, 1);
  e.Write(0x60410, 0);
  SetMsaMisc(e.context, &dp.record);
  EXPECT_EQ(e.Mmio().Peek(0x60410), 0x21u);

  e.Write(0x60400, 0xB2000006u);
  e.ClearLog();
  DisableDdiFunction(e.context);
  // Enable and port are cleared together, then the enable is set once more with the port at 0 and
  // cleared again. The mode and width bits, 0x02000006, stay through the three writes.
  EXPECT_EQ(sim::MatchExactly(e.Writes(0x60400, 0x60400),
                              {sim::MmioWrite(0x60400, 0x02000006u), sim::MmioWrite(0x60400, 0x82000006u),
                               sim::MmioWrite(0x60400, 0x02000006u)}),
            "");
}

TEST(Pipes, BitsPerColourAndPanelDithering) {
  for (auto [generation, depth] : {std::pair{1u, 18u}, std::pair{2u, 30u}, std::pair{2u, 24u}}) {
    SCOPED_TRACE(generation * 100 + depth);
    Engine e;
    e.context->Generation = generation;
    e.Write(0x60400, 0x700000);
    e.Write(0x70008, 0xC);
    e.Write(0x70030, 0xEC);
    Output panel(4, 3, 0);
    DeviceTiming t = Timing1080p();
    ProgramTimingGroup(e.context, &panel.record, &t, depth);
    EXPECT_EQ(e.Mmio().Peek(0x60400), depth == 18 ? 0x200000u : depth == 30 ? 0x100000u : 0u);
    // The dither type is cleared before the dither is enabled (generation
    // 2: after the bits per colour); the first configuration write is the
    // timings' progressive scan.
    if (generation == 1) {
      EXPECT_EQ(sim::MatchExactly(e.Writes(0x70008, 0x70008),
                                  {sim::MmioWrite(0x70008, 0xC), sim::MmioWrite(0x70008, 0),
                                   sim::MmioWrite(0x70008, 0x10)}),
                "");
      EXPECT_TRUE(e.Writes(0x70030, 0x70030).empty());
    } else {
      // On generation 2 this register holds the depth too, 30 as 0x20 and 24 as 0. The first write
      // replaces the full 0xE0 field but still carries the old dither type 0xC, which the second
      // write clears.
      const uint32_t bpc = depth == 30 ? 0x20u : 0u;
      EXPECT_EQ(sim::MatchExactly(e.Writes(0x70030, 0x70030),
                                  {sim::MmioWrite(0x70030, bpc | 0xC), sim::MmioWrite(0x70030, bpc),
                                   sim::MmioWrite(0x70030, bpc | 0x10)}),
                "");
      EXPECT_EQ(e.Mmio().Peek(0x70008), 0xCu);
    }
  }
  // Not for an external output.
  Engine e;
  e.Write(0x70030, 0xEC);
  Output hdmi(3, 4, 1);
  DeviceTiming t = Timing1080p();
  ProgramTimingGroup(e.context, &hdmi.record, &t, 24);
  EXPECT_TRUE(e.Writes(0x70030, 0x70030).empty());
}

TEST(Pipes, PlaneEnableTakesEffectAtTheFlushAndDisableTurnsVgaOff) {
  Engine e;
  e.machine.IoWrite(0x3C4, 1, 1);
  // Sequencer register 1 starts at 1, so the 0x21 expected below shows that the screen-off bit
  // 0x20 is added to the old value.
  e.machine.IoWrite(0x3C5, 1, 0x01);
  e.context->CurrentPipe = 1;
  e.Write(0x71180, 0x80000000u | (6u << 26));  // armed, not yet in effect
  EXPECT_FALSE(e.machine.Display().Planes().Live(1).Enabled());
  FlushPlaneSurface(e.context);
  EXPECT_TRUE(e.machine.Display().Planes().Live(1).Enabled());
  // Back to a plane that is off but keeps its format, so that the enable below has to set bit 31
  // itself and flush.
  e.Write(0x71180, 6u << 26);
  FlushPlaneSurface(e.context);
  e.ClearLog();
  EnablePrimaryPlane(e.context);
  EXPECT_TRUE(e.machine.Display().Planes().Live(1).Enabled());
  DisablePrimaryPlane(e.context);
  EXPECT_FALSE(e.machine.Display().Planes().Live(1).Enabled());
  // The order matters: the write to the surface address makes the cleared control take effect, and
  // the VGA display must not be disabled at 0x41000 until the screen has been off for 100 us,
  // which the model checks.
  EXPECT_EQ(sim::MatchInOrder(e.Records(),
                              {sim::MmioWrite(0x71180, 0x80000000u | (6u << 26)), sim::MmioRead(0x7119C),
                               sim::MmioWrite(0x7119C), sim::IoWrite(0x3C4, 1, 1), sim::IoRead(0x3C5),
                               sim::IoWrite(0x3C5, 0x21, 1), sim::StallOf(100),
                               sim::MmioWrite(0x41000, 0x80000000u)}),
            "");
  EXPECT_TRUE(e.machine.Display().Planes().VgaDisplayDisabled());
  EXPECT_TRUE(e.machine.Display().Planes().Violations().empty());
  // The VGA steps run even without a valid pipe.
  Engine f;
  f.context->CurrentPipe = 3;
  DisablePrimaryPlane(f.context);
  EXPECT_EQ(sim::MatchExactly(f.Writes(0, 0xFFFFFF), {sim::MmioWrite(0x41000, 0x80000000u)}), "");
  EXPECT_TRUE(f.machine.Display().Planes().Violations().empty());
}

TEST(PlaneModel, VgaDisplayDisabledBeforeTheScreenHasBeenOff100UsIsAViolation) {
  Engine e;
  e.Write(0x41000, 0x80000000u);  // the screen still on
  e.Write(0x41000, 0);
  e.machine.IoWrite(0x3C4, 1, 1);
  e.machine.IoWrite(0x3C5, 1, 0x21);
  // The clock counts nanoseconds: 99000 is one microsecond short of the required 100.
  e.machine.Clock().Advance(99000);
  e.Write(0x41000, 0x80000000u);  // 99 us after the screen went off
  e.Write(0x41000, 0);
  e.machine.Clock().Advance(1000);
  // Setting the bit again while the screen is off must not restart the count, so 99 + 1 us is
  // enough for the last disable.
  e.machine.IoWrite(0x3C5, 1, 0x21);  // still off: off since 100 us ago
  e.Write(0x41000, 0x80000000u);      // in time
  const auto& violations = e.machine.Display().Planes().Violations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0], "VGA display disabled with the VGA screen on");
  EXPECT_NE(violations[1].find("VGA display disabled 99"), std::string::npos) << violations[1];
  size_t instants = 0;
  for (const sim::Signal& s : e.machine.Log().Signals()) instants += s.track == "vga/display";
  EXPECT_EQ(instants, 2u);
}

// A running transcoder: 148500 kHz from the LCPLL through port A, at the
// totals given.
void RunTranscoder(Engine& e, uint32_t transcoder, uint32_t hTotal, uint32_t vTotal) {
  e.context->CurrentTranscoder = transcoder;
  e.Write(0x46100, 0x20000000);  // port A: LCPLL 270000
  if (transcoder < 3) e.Write(0x46140 + 4 * transcoder, 0);
  const uint32_t base = transcoder == 3 ? 0x6F000 : 0x60000 + 0x1000 * transcoder;
  // Totals are stored less one. A frame lasts hTotal x vTotal / 148500 ms, so the arguments set
  // its length: 2200 x 1125 gives 16.67 ms and 4400 x 1125 gives 33.3 ms.
  e.Write(base + 0x00, ((hTotal - 1) << 16) | 1919);
  e.Write(base + 0x0C, ((vTotal - 1) << 16) | 1079);
  e.Write(base + 0x40, 0x46666);  // 270000 x 0x46666 / 0x80000: 148500 kHz
  e.Write(base + 0x44, 0x80000);
  e.Write(transcoder == 3 ? 0x6F400 : 0x60400 + 0x1000 * transcoder, 0x82000000u);
  EnableTranscoder(e.context);
}

TEST(Pipes, DisableTranscoderWaitsForTheFrameToEnd) {
  {
    Engine e;
    RunTranscoder(e, 3, 2200, 1125);  // 60 Hz: the state clears within the 42 reads
    // The state bit must be seen set first; on a transcoder that had not started, the wait below
    // would end at once and prove nothing.
    EXPECT_NE(e.Read(0x7F008) & 0x40000000u, 0u);
    e.ClearLog();
    const uint64_t start = e.machine.Clock().Now();
    EXPECT_EQ(DisableTranscoder(e.context), EFI_SUCCESS);
    // A full frame of 16.67 ms must pass; the upper bound leaves room for one more poll step of
    // 500 us.
    EXPECT_GE(e.machine.Clock().Now() - start, 16666000u);
    EXPECT_LT(e.machine.Clock().Now() - start, 17300000u);
    // Stopped: its DDI function may go off.
    DisableDdiFunction(e.context);
    EXPECT_TRUE(e.machine.Display().Transcoders().Violations().empty());
  }
  {
    Engine e;
    RunTranscoder(e, 3, 4400, 1125);  // 30 Hz: a frame outlasts the wait
    e.ClearLog();
    // The wait is bounded at 42 x 500 us = 21 ms, shorter than this frame of 33.3 ms, so the call
    // gives up with an error.
    EXPECT_EQ(DisableTranscoder(e.context), EFI_DEVICE_ERROR);
    size_t reads = 0, stalls = 0;
    for (const sim::Access& a : e.Records()) {
      reads += sim::Matches(a, sim::MmioRead(0x7F008));
      stalls += sim::Matches(a, sim::StallOf(500));
    }
    EXPECT_EQ(reads, 1u + 42u);  // the enable's read-modify-write, then the polls
    EXPECT_EQ(stalls, 42u);
    // The DDI function switched off under a transcoder that still runs: the
    // machine logs it.
    EXPECT_TRUE(e.machine.Display().Transcoders().Violations().empty());
    DisableDdiFunction(e.context);
    const auto& violations = e.machine.Display().Transcoders().Violations();
    ASSERT_FALSE(violations.empty());
    EXPECT_EQ(violations[0], "transcoder eDP: DDI function switched off while the transcoder still runs");
  }
  {
    Engine e;  // never clocked: stopped at once
    e.context->CurrentTranscoder = 0;
    EnableTranscoder(e.context);
    EXPECT_EQ(e.Read(0x70008) & 0x40000000u, 0u);
    e.ClearLog();
    EXPECT_EQ(DisableTranscoder(e.context), EFI_SUCCESS);
    for (const sim::Access& a : e.Records()) EXPECT_NE(a.kind, sim::AccessKind::Stall);
  }
}

}  // namespace
