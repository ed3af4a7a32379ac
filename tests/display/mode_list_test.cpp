// The mode list of an output combination: the modes offered, the timing
// each display settles on, and the EDID's detailed, standard and
// established timings that decide them.
#include <gtest/gtest.h>

#include <tuple>

#include "module/display/detailed_timing.h"
#include "module/display/detailed_timing_table.h"
#include "tests/support/edid_blocks.h"
#include "tests/support/screen_fixture.h"

namespace {

using edid_blocks::Block;
using edid_blocks::Dtd;
using screen::Saved;
using screen::Screen;
using ModeList = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;

// A refused build can leave ModeCount above zero with a null ModeArray (see the allocation test
// below), so the loop tests the pointer as well as the count, and such a build reads as an empty
// list.
ModeList ModesOf(const OutputCombination& c) {
  ModeList out;
  for (uint32_t i = 0; i < c.ModeCount && c.ModeArray != nullptr; ++i) {
    out.emplace_back(c.ModeArray[i].Width, c.ModeArray[i].Height, c.ModeArray[i].BitsPerPixel);
  }
  return out;
}

// The order is the one in which a build appends the built-in modes, and the comparisons depend on
// it. A size appears here once even where the timing table holds it at two refresh rates, as it
// does for 1024 x 768 and 1280 x 1024.
const ModeList kAllBuiltIn = {{640, 480, 32},   {800, 600, 32},   {1024, 768, 32},
                              {1280, 1024, 32}, {1600, 1200, 32}, {1920, 1440, 32}};

// The head is taken by value, so it can be extended and returned while the shared tail, usually
// kAllBuiltIn, stays as it is.
ModeList Then(ModeList head, const ModeList& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A screen whose combination has no mode array yet; the saved mode is
// 1024 x 768 at 32 bits per pixel unless said otherwise.
struct Building : Screen {
  explicit Building(const Saved& saved = {}) : Screen({}, saved) {}
  // The device holds a bare pointer, so the bytes are first copied into a member that lives as
  // long as the screen. The valid flag is a separate argument because some tests need EDID bytes
  // that are present but flagged invalid.
  void GivePanel(const std::vector<uint8_t>& edid, uint32_t valid = 1) {
    panelEdid = edid;
    panel.Edid = panelEdid.data();
    panel.EdidSize = uint32_t(panelEdid.size());
    panel.EdidValid = valid;
  }
  // A second display (HDMI on port B), with an EDID when one is given.
  void AddHdmi(const std::vector<uint8_t>& edid = {}) {
    screen::Describe(hdmi, hdmiConfig, DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, PORT_B);
    hdmiEdid = edid;
    // With no bytes given, the pointer, size and flag are left alone, which is how a test gets a
    // display without an EDID.
    if (!hdmiEdid.empty()) {
      hdmi.Edid = hdmiEdid.data();
      hdmi.EdidSize = uint32_t(hdmiEdid.size());
      hdmi.EdidValid = 1;
    }
    // Second and Dual change together. A test that wants the HDMI display alone has to point First
    // at it and clear both of these after this call.
    combination.Second = &hdmi;
    combination.Dual = 1;
  }
  // The result is read back from the combination, so a failed build shows up as an empty list and
  // tests can look at the leftover fields afterwards.
  ModeList Build() {
    BuildModeList(context, Go());
    return ModesOf(combination);
  }
  std::vector<uint8_t> panelEdid, hdmiEdid;
  DisplayDevice hdmi{};
  ExternalConfig hdmiConfig{};
};

// With no EDID on either display there is neither a native size nor an upper limit. The saved mode
// leads the list and is not merged with its built-in twin, so 1024 x 768 appears twice among the
// seven entries.
TEST(BuildModeList, DisplaysWithoutEdidGetTheSavedModeAndEveryBuiltInMode) {
  Building b;
  b.AddHdmi();
  EXPECT_EQ(b.Build(), Then({{1024, 768, 32}}, kAllBuiltIn));
  EXPECT_TRUE(IsListEmpty(&b.context->ModeList));  // the records were unlinked
}

TEST(BuildModeList, FastestDetailedTimingTheOutputCarriesIsTheNativeMode) {
  Building b;
  // Descriptor clocks are in units of 10 kHz, so 59400 is 594 MHz. Being the fastest of the three,
  // this one would win if the limit were not applied before the clocks are compared.
  const Dtd tooFast{59400, 3840, 560, 176, 88, 2160, 90, 8, 10};  // above the eDP limit 53350
  b.GivePanel(Block()
                  .Descriptor(0, edid_blocks::k768)
                  .Descriptor(1, edid_blocks::k1080p)
                  .Descriptor(2, tooFast)
                  .Bytes());
  // The native 1920 x 1080 follows the saved mode and also caps the built-in ones: 1600 x 1200 and
  // 1920 x 1440 drop out because they are taller than 1080, while 1280 x 1024 still fits.
  EXPECT_EQ(b.Build(), (ModeList{{1024, 768, 32},
                                 {1920, 1080, 32},
                                 {640, 480, 32},
                                 {800, 600, 32},
                                 {1024, 768, 32},
                                 {1280, 1024, 32}}));
  const DeviceTiming& t = b.panel.Timing;
  EXPECT_EQ(std::tie(t.PixelClockKhz, t.HActive, t.HBlank, t.HSyncOffset, t.HSyncWidth),
            std::make_tuple(148500u, 1920u, 280u, 88u, 44u));
  EXPECT_EQ(std::tie(t.VActive, t.VBlank, t.VSyncOffset, t.VSyncWidth),
            std::make_tuple(1080u, 45u, 4u, 5u));

  // Built once: a second call keeps the array.
  const ModeArrayEntry* array = b.combination.ModeArray;
  b.Build();
  EXPECT_EQ(b.combination.ModeArray, array);
}

TEST(BuildModeList, NativeSizeEqualToABuiltInModeIsOfferedOnce) {
  Saved saved;
  saved.width = 800;
  saved.height = 600;
  // 0x110 & 0xFF is 0x10, so the saved mode is listed at 16 bits per pixel.
  saved.bitsPerPixel = 0x110;  // only the low 8 bits count
  Building b(saved);
  b.GivePanel(Block().Descriptor(0, edid_blocks::k768).Bytes());
  // The native 1024 x 768 moves up to second place and is left out of the built-in run that
  // follows. The saved size gets no such treatment: 800 x 600 comes again at 32 bits.
  EXPECT_EQ(b.Build(), (ModeList{{800, 600, 16}, {1024, 768, 32}, {640, 480, 32}, {800, 600, 32}}));
}

TEST(BuildModeList, PixelClockLimitFollowsTheOutputType) {
  // HDMI carries at most 22500: the 594 MHz descriptor is passed over.
  Building b;
  b.combination.First = &b.hdmi;
  b.AddHdmi(Block()
                .Descriptor(0, {59400, 3840, 560, 176, 88, 2160, 90, 8, 10})
                .Descriptor(1, edid_blocks::k1080p)
                .Bytes());
  // AddHdmi made the display the second of a pair, but here it is already First. Clearing both
  // fields leaves a combination of one display, so the limit under test is that of HDMI alone.
  b.combination.Second = nullptr;
  b.combination.Dual = 0;
  b.Build();
  EXPECT_EQ(b.hdmi.Timing.PixelClockKhz, 148500u);
  EXPECT_EQ(b.hdmi.Timing.HActive, 1920u);

  // A clock exactly at the limit is carried.
  Building atLimit;
  atLimit.combination.First = &atLimit.hdmi;
  atLimit.AddHdmi(Block()
                      .Descriptor(0, edid_blocks::k1080p)
                      .Descriptor(1, {22500, 2560, 160, 48, 32, 1440, 41, 3, 5})
                      .Bytes());
  atLimit.combination.Second = nullptr;
  atLimit.combination.Dual = 0;
  atLimit.Build();
  // 22500 units of 10 kHz are 225000 kHz. The limit is inclusive for descriptors, whereas
  // PickStandardTiming wants a standard timing's clock strictly below the limit it is given.
  EXPECT_EQ(atLimit.hdmi.Timing.PixelClockKhz, 225000u);
  EXPECT_EQ(atLimit.hdmi.Timing.HActive, 2560u);
}

// Both descriptors have a clock of 6500, so a later one replaces the choice only when it is
// strictly faster. The odd 1000 x 700 size makes it plain which of the two was kept.
TEST(BuildModeList, EqualPixelClocksKeepTheEarlierDescriptor) {
  Building b;
  b.GivePanel(Block()
                  .Descriptor(0, {6500, 1000, 344, 24, 136, 700, 106, 3, 6})
                  .Descriptor(1, edid_blocks::k768)
                  .Bytes());
  b.Build();
  EXPECT_EQ(b.panel.Timing.HActive, 1000u);
  // Index 0 is the saved mode; the native mode comes right after it.
  EXPECT_EQ(std::get<0>(ModesOf(b.combination)[1]), 1000u);
}

TEST(BuildModeList, StandardTimingsStandInForMissingDescriptors) {
  // The standard timing decodes to 1600 x 1200 at 60 Hz: (0xA9 + 31) * 8 = 1600, the top two bits
  // of 0x40 select 4:3, and the low six bits add 0 to 60. It is larger than the 1280 x 1024 that
  // the established bit stands for, so it becomes the native mode.
  const std::vector<uint8_t> edid = Block().Established(0, 0x01).Standard(0, 0xA9, 0x40).Bytes();
  Building b;
  b.GivePanel(edid);
  EXPECT_EQ(b.Build(), (ModeList{{1024, 768, 32},
                                 {1600, 1200, 32},
                                 {640, 480, 32},
                                 {800, 600, 32},
                                 {1024, 768, 32},
                                 {1280, 1024, 32}}));
  EXPECT_EQ(b.panel.Timing.PixelClockKhz, 162000u);
  EXPECT_EQ(b.panel.Timing.VActive, 1200u);

  // Without a valid EDID flag the standard timings are not consulted: no
  // size, no limit.
  Building invalid;
  invalid.GivePanel(edid, 0);
  EXPECT_EQ(invalid.Build(), Then({{1024, 768, 32}}, kAllBuiltIn));
  EXPECT_EQ(invalid.panel.Timing.PixelClockKhz, 0u);

  // A descriptor still gives the timing, but no size without the flag.
  Building described;
  described.GivePanel(Block().Descriptor(0, edid_blocks::k1080p).Bytes(), 0);
  EXPECT_EQ(described.Build(), Then({{1024, 768, 32}}, kAllBuiltIn));
  EXPECT_EQ(described.panel.Timing.PixelClockKhz, 148500u);
}

TEST(BuildModeList, StateModeTwoDrivesThePrimaryDisplayWithTheSavedTiming) {
  Saved saved;
  saved.stateMode = 2;
  saved.width = 1366;
  saved.height = 768;
  // The saved clock is already in kHz, unlike a descriptor's, so 76300 must arrive unscaled. The
  // last three values are the interlace byte and the horizontal and vertical polarity bytes.
  saved.timing = {76300, 1366, 160, 48, 32, 768, 22, 3, 5, 0x80, 1, 2};
  Building b(saved);
  b.GivePanel(Block().Descriptor(0, edid_blocks::k1080p).Bytes());  // not used
  b.AddHdmi(Block().Descriptor(0, edid_blocks::k768).Bytes());      // read in every state mode
  // The limit is the smaller size of the two displays, 1024 x 768 from the HDMI descriptor. The
  // saved 1366 x 768 is listed first although it is wider than that, since the limit does not
  // filter the saved mode.
  EXPECT_EQ(b.Build(), (ModeList{{1366, 768, 32}, {1024, 768, 32}, {640, 480, 32}, {800, 600, 32}}));
  const DeviceTiming& t = b.panel.Timing;
  EXPECT_EQ(std::tie(t.PixelClockKhz, t.HActive, t.HBlank, t.HSyncOffset, t.HSyncWidth),
            std::make_tuple(76300u, 1366u, 160u, 48u, 32u));
  EXPECT_EQ(std::tie(t.VActive, t.VBlank, t.VSyncOffset, t.VSyncWidth, t.Interlace),
            std::make_tuple(768u, 22u, 3u, 5u, 0x80u));
  EXPECT_EQ(t.HPolarity, SYNC_POLARITY_NEGATIVE);  // saved byte 1
  EXPECT_EQ(t.VPolarity, SYNC_POLARITY_POSITIVE);  // anything else (2 here)
  EXPECT_EQ(b.hdmi.Timing.PixelClockKhz, 65000u);
}

// The panel has a valid EDID with a usable descriptor, yet in these two state modes it is not
// used: the clock stays 0, no native mode is added and the larger built-in modes remain.
TEST(BuildModeList, StateModesZeroAndThreeLeaveTheSizeUnlimited) {
  for (uint32_t stateMode : {0u, 3u}) {
    SCOPED_TRACE(stateMode);
    Saved saved;
    saved.stateMode = stateMode;
    Building b(saved);
    b.GivePanel(Block().Descriptor(0, edid_blocks::k768).Bytes());
    EXPECT_EQ(b.Build(), Then({{1024, 768, 32}}, kAllBuiltIn));
    EXPECT_EQ(b.panel.Timing.PixelClockKhz, 0u);
  }
}

// Width and height are limited separately: min(1920, 1600) by min(1080, 1200) gives 1600 x 1080, a
// size neither display reported. The combined size only shapes the list; each display keeps its
// own timing.
TEST(BuildModeList, TwoDisplaysLimitBySmallerWidthAndSmallerHeightApart) {
  Building b;
  b.GivePanel(Block().Descriptor(0, edid_blocks::k1080p).Bytes());
  b.AddHdmi(Block().Descriptor(0, {16200, 1600, 560, 64, 192, 1200, 50, 1, 3}).Bytes());
  EXPECT_EQ(b.Build(), (ModeList{{1024, 768, 32},
                                 {1600, 1080, 32},
                                 {640, 480, 32},
                                 {800, 600, 32},
                                 {1024, 768, 32},
                                 {1280, 1024, 32}}));
  EXPECT_EQ(b.panel.Timing.HActive, 1920u);
  EXPECT_EQ(b.hdmi.Timing.HActive, 1600u);
}

TEST(BuildModeList, DisplayWithoutEdidKeepsTheBuiltInModeAtTheOtherDisplaysSize) {
  Building b;
  b.GivePanel(Block().Descriptor(0, edid_blocks::k768).Bytes());
  b.AddHdmi();
  // The panel's size still caps the list, but no native entry is placed after the saved mode. 1024
  // x 768 therefore has to stay at its built-in position, or the panel's own size would be missing
  // from that run.
  EXPECT_EQ(b.Build(), (ModeList{{1024, 768, 32}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}}));
}

TEST(BuildModeList, RefusedAllocationsLeaveNoModeArray) {
  {
    Building b;
    b.machine.Pei().FailAllocation(3);  // the third mode record
    EXPECT_EQ(b.Build(), ModeList{});
    EXPECT_EQ(b.combination.ModeArray, nullptr);
    // The count covers the records made before the refusal, here the saved mode and 640 x 480. It
    // does not show that an array exists; callers have to test ModeArray.
    EXPECT_EQ(b.combination.ModeCount, 2u);
    // Nothing to apply: no Mode record, no register touched.
    b.machine.Log().Clear();
    EXPECT_EQ(b.Apply(0), EFI_NOT_FOUND);
    EXPECT_EQ(b.Go()->Mode, nullptr);
    EXPECT_EQ(b.machine.Log().Count(sim::AccessKind::MemWrite), 0u);
    // The two records the failed build left on the list do not reach the
    // next build's array.
    EXPECT_FALSE(IsListEmpty(&b.context->ModeList));
    // Seven modes and not nine: the retry starts from a fresh list and count, and because
    // ModeArray is still null the build is not skipped as already done.
    EXPECT_EQ(b.Build(), Then({{1024, 768, 32}}, kAllBuiltIn));
  }
  {
    Building b;
    b.machine.Pei().FailAllocation(8);  // after the seven records: the array itself
    EXPECT_EQ(b.Build(), ModeList{});
    // One saved mode and six built-in ones were recorded before the array was refused.
    EXPECT_EQ(b.combination.ModeCount, 7u);
  }
}

// The established bits give a starting size, and a standard timing replaces it only if it is
// larger, has a built-in timing and runs below the limit. The starting size is not held to the
// limit, which is why the rows with a limit of 0 still succeed.
TEST(PickStandardTiming, LargestSizeWithABuiltInTimingUnderTheLimit) {
  struct Case {
    const char* what;
    uint8_t established23, established24;
    // The width is (x + 31) * 8, the top two bits of info give the aspect ratio and the low six
    // bits plus 60 the refresh rate. 0x61, 0x4F is thus 1024 x 768 at 75 Hz, while 0x01, 0x01
    // marks an unused slot.
    uint8_t x, info;  // standard timing 0
    // In units of 10 kHz, like the clock column: 16201 admits the 16200 of 1600 x 1200 and 16200
    // does not.
    uint32_t maxClock;
    EFI_STATUS status;
    uint32_t width, height, clock;
  };
  const Case cases[] = {
      {"1600x1200 below the limit", 0, 0x01, 0xA9, 0x40, 16201, EFI_SUCCESS, 1600, 1200, 16200},
      {"1600x1200 at the limit", 0, 0x01, 0xA9, 0x40, 16200, EFI_SUCCESS, 1280, 1024, 10800},
      {"1920x1080 has no entry", 0, 0x01, 0xD1, 0xC0, 60000, EFI_SUCCESS, 1280, 1024, 10800},
      {"75 Hz found, 60 Hz returned", 0x01, 0, 0x61, 0x4F, 60000, EFI_SUCCESS, 1024, 768, 6500},
      {"smaller than the start size", 0, 0x01, 0x61, 0x40, 60000, EFI_SUCCESS, 1280, 1024, 10800},
      {"established 1024x768 (bit 1)", 0, 0x02, 0x01, 0x01, 0, EFI_SUCCESS, 1024, 768, 6500},
      {"established 1024x768 (bit 3)", 0, 0x08, 0x01, 0x01, 0, EFI_SUCCESS, 1024, 768, 6500},
      {"established 640x480", 0x20, 0, 0x01, 0x01, 0, EFI_SUCCESS, 640, 480, 2518},
      {"established 1280x1024 before 1024x768", 0, 0x03, 0x01, 0x01, 0, EFI_SUCCESS, 1280, 1024, 10800},
      {"1024x640 (16:10) has no entry", 0, 0, 0x61, 0x00, 60000, EFI_NOT_FOUND, 0, 0, 0},
      {"nothing at all", 0, 0, 0x01, 0x01, 60000, EFI_NOT_FOUND, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> edid =
        Block().Established(c.established23, c.established24).Standard(0, c.x, c.info).Bytes();
    const UINT8* dtd = nullptr;
    ASSERT_EQ(PickStandardTiming(edid.data(), &dtd, c.maxClock), c.status);
    // The rows that find nothing have no descriptor to decode; their zero sizes only fill the
    // columns.
    if (c.status != EFI_SUCCESS) continue;
    DeviceTiming t{};
    DecodeDetailedTiming(dtd, &t);
    EXPECT_EQ(t.HActive, c.width);
    EXPECT_EQ(t.VActive, c.height);
    EXPECT_EQ(t.PixelClockKhz, c.clock * 10);
  }
}

TEST(FindBuiltInTiming, EveryEntryDecodesToItsTiming) {
  struct Row {
    // The clock is in units of 10 kHz and is multiplied by 10 before the comparison. The two
    // polarity columns hold decoded values, not the descriptor's flag bits.
    uint32_t w, h, refresh, clock, ha, hb, hso, hsw, va, vb, vso, vsw, hPol, vPol;
  };
  const Row rows[] = {
      {640, 480, 60, 2518, 640, 144, 8, 96, 480, 29, 2, 2, 2, 2},
      {800, 600, 60, 4000, 800, 256, 40, 128, 600, 28, 1, 4, 2, 2},
      {1024, 768, 60, 6500, 1024, 320, 24, 136, 768, 38, 3, 6, 1, 1},
      {1024, 768, 75, 7875, 1024, 288, 16, 96, 768, 32, 1, 3, 2, 2},
      {1280, 1024, 60, 10800, 1280, 408, 48, 112, 1024, 42, 1, 3, 2, 2},
      {1280, 1024, 75, 13500, 1280, 408, 16, 144, 1024, 42, 1, 3, 2, 2},
      {1600, 1200, 60, 16200, 1600, 560, 64, 192, 1200, 50, 1, 3, 2, 2},
      {1920, 1440, 60, 23400, 1920, 680, 128, 208, 1440, 60, 1, 3, 1, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "@" << r.refresh);
    const UINT8* dtd = nullptr;
    ASSERT_EQ(FindBuiltInTiming(r.w, r.h, r.refresh, &dtd), EFI_SUCCESS);
    EXPECT_EQ(dtd[12] | dtd[13] | dtd[14] | dtd[15] | dtd[16], 0);  // no image size, no border
    DeviceTiming t{};
    DecodeDetailedTiming(dtd, &t);
    EXPECT_EQ(std::make_tuple(t.PixelClockKhz, t.HActive, t.HBlank, t.HSyncOffset, t.HSyncWidth),
              std::make_tuple(r.clock * 10, r.ha, r.hb, r.hso, r.hsw));
    EXPECT_EQ(std::make_tuple(t.VActive, t.VBlank, t.VSyncOffset, t.VSyncWidth, t.Interlace),
              std::make_tuple(r.va, r.vb, r.vso, r.vsw, 0u));
    EXPECT_EQ(std::make_tuple(t.HPolarity, t.VPolarity), std::make_tuple(r.hPol, r.vPol));
  }
}

TEST(FindBuiltInTiming, KeysCompareWholeSizesAndTheRefreshsLowByte) {
  const UINT8* dtd = nullptr;
  // 316 is 0x13C and its low byte is 0x3C, or 60, so the 60 Hz entry is found.
  ASSERT_EQ(FindBuiltInTiming(1280, 1024, 60 + 256, &dtd), EFI_SUCCESS);
  // The first two bytes are the clock, low byte first. 10800 tells the 60 Hz entry from the 75 Hz
  // one, which has 13500.
  EXPECT_EQ(dtd[0] | dtd[1] << 8, 10800);
  // The table has a 1920 x 1440 entry, so a matching width is not enough. The next line shows that
  // a refresh rate between 60 and 75 is not rounded to either.
  EXPECT_EQ(FindBuiltInTiming(1920, 1080, 60, &dtd), EFI_NOT_FOUND);
  EXPECT_EQ(FindBuiltInTiming(1024, 768, 70, &dtd), EFI_NOT_FOUND);
}

}  // namespace
