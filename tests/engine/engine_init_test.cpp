// Display engine initialisation through the machine: the CD clock and PCH
// variant tables at their edges, and the power-up's register writes.
#include "tests/display/display_fixture.h"
#include "module/engine/engine_init.h"

namespace {

using fixture::DisplayFixture;

struct Platform {
  UINT32 generation = 2;
  UINT16 deviceId = 0x1616;
  UINT8 revision = 9;
  bool restricted = false;
  uint32_t selection = 0;
  uint16_t pchId = 0x9CC3;
};

std::unique_ptr<DisplayFixture> Start(const Platform& s) {
  sim::MachineConfig config;
  config.pchDeviceId = s.pchId;
  auto f = std::make_unique<DisplayFixture>(config);
  f->OpenMmioWindow();
  f->machine.Display().EngineInit().SetRestrictedPackage(s.restricted);
  f->machine.Display().EngineInit().SetCdClockSelection(s.selection);
  f->context->Generation = s.generation;
  f->context->GfxDeviceId = s.deviceId;
  f->context->GfxRevisionId = s.revision;
  return f;
}

TEST(EngineInit, CdClockChoiceByGenerationSelectionAndFlags) {
  struct Case {
    UINT32 generation;
    uint32_t selection;
    bool restricted;
    UINT16 deviceId;
    UINT32 cdClock;
    std::optional<uint32_t> frequencyWrite;
  };
  const Case cases[] = {
      {1, 0, true, 0x0A0E, 450, {}},
      {1, 1, false, 0x0A16, 540, {}},
      {1, 1, true, 0x0A0E, 338, {}},
      {1, 1, true, 0x0A16, 0, {}},   // restricted alone
      {1, 1, false, 0x0A1E, 0, {}},  // reduced clock alone
      {1, 2, false, 0x0A16, 0, {}},
      {1, 3, false, 0x0A16, 0, {}},
      {2, 0, false, 0x1616, 450, 0x1C1},
      {2, 1, true, 0x1616, 540, 0x21B},
      {2, 2, true, 0x1616, 338, 0x151},
      {2, 3, false, 0x1616, 675, 0x2A2},
      {2, 3, true, 0x1616, 0, 0},
      {2, 3, false, 0x0A0E, 0, 0},
      {0, 0, false, 0x1616, 0, {}},
  };
  for (const Case& c : cases) {
    auto f = Start({c.generation, c.deviceId, 9, c.restricted, c.selection});
    // The flag is cleared before it is worked out: a 1 left in the context
    // does not survive on a device that is not a reduced-clock one.
    f->context->ReducedClockDevice = 1;
    EXPECT_EQ(InitDisplayEngine(f->context), EFI_SUCCESS);
    SCOPED_TRACE(testing::Message() << "gen " << c.generation << " sel " << c.selection
                                    << " restricted " << c.restricted << " id " << std::hex
                                    << c.deviceId);
    EXPECT_EQ(f->context->CdClockMhz, c.cdClock);
    EXPECT_EQ(f->context->RestrictedPackage, c.restricted ? 1 : 0);
    EXPECT_EQ(f->context->ReducedClockDevice, (c.deviceId == 0x0A0E || c.deviceId == 0x0A1E) ? 1 : 0);
    const auto& writes = f->machine.Display().EngineInit().CdClockFrequencyWrites();
    if (c.frequencyWrite) {
      EXPECT_EQ(writes, std::vector<uint32_t>{*c.frequencyWrite});
    } else {
      EXPECT_TRUE(writes.empty());
    }
  }
}

TEST(EngineInit, PchVariantTableEdges) {
  struct Case {
    uint16_t id;
    UINT32 variant, rawClock;
  };
  const Case cases[] = {
      {0x9C40, 1, 24}, {0x9C47, 1, 24}, {0x9C42, 0, 0},  {0x8C3F, 0, 0},   {0x8C40, 2, 125},
      {0x8C5F, 2, 125}, {0x8C60, 0, 0}, {0x8CC0, 0, 0},  {0x8CC1, 2, 125}, {0x8CC6, 2, 125},
      {0x8CC7, 0, 0},  {0x9CC0, 3, 24}, {0x9CC3, 3, 24}, {0x9CC4, 0, 0},   {0x9CC5, 3, 24},
      {0x9CC8, 0, 0},  {0x9CCB, 3, 24}, {0x9CCC, 0, 0},  {0x0000, 0, 0},
  };
  for (const Case& c : cases) {
    Platform s;
    s.pchId = c.id;
    auto f = Start(s);
    EXPECT_EQ(IdentifyPch(f->context), EFI_SUCCESS);
    EXPECT_EQ(f->context->PchDeviceId, c.id);
    EXPECT_EQ(f->context->PchRevisionId, 0x03);
    EXPECT_EQ(f->context->PchVariant, c.variant) << std::hex << c.id;
    EXPECT_EQ(f->context->PchRawClockMhz, c.rawClock) << std::hex << c.id;
  }
}

TEST(EngineInit, PowerUpWritesInOrderAfterTheWellComesUp) {
  auto f = Start({});
  f->machine.Display().EngineInit().SetPowerWellDelayNs(50000);
  // Every read-modify-write keeps the bits it does not own.
  f->machine.Gfx().Mmio().Poke(0x9840, 0xFFFFFFFFu);
  f->machine.Gfx().Mmio().Poke(0x45400, 0x00000005u);
  f->machine.Gfx().Mmio().Poke(0x46408, 0x80000001u);
  f->machine.Gfx().Mmio().Poke(0x42080, 0x00010003u);
  f->machine.Log().RecordAll();
  ASSERT_EQ(InitDisplayEngine(f->context), EFI_SUCCESS);
  EXPECT_EQ(f->context->InternalPanelPresentDefault, 1);
  EXPECT_EQ(f->context->DpSwingOverride, 1u);
  const auto& records = f->machine.Log().Records();
  EXPECT_EQ(sim::MatchInOrder(records, {sim::MmioRead(0x42020), sim::MmioRead(0x130040),
                                        sim::IoWrite(0xCF8, 0x8000F800u),  // LPC device ID
                                        sim::MmioWrite(0x46200, 0x1C1),
                                        sim::MmioRead(0x45400), sim::MmioWrite(0x45400, 0x80000005u),
                                        sim::MmioRead(0x45400, 0xC0000005u),
                                        sim::IoWrite(0x3C2, 0x67, 1),
                                        sim::MmioRead(0x9840), sim::MmioWrite(0x9840, 0xFFFFFF7Fu),
                                        sim::MmioRead(0x46408), sim::MmioWrite(0x46408, 0x80000011u),
                                        sim::MmioRead(0x42080), sim::MmioWrite(0x42080, 0x00014003u)}),
            "");
  // The VGA write comes only once the state bit has been seen set: the
  // polls before it read the request alone.
  size_t vga = 0, firstPowered = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (sim::Matches(records[i], sim::IoWrite(0x3C2)) && vga == 0) vga = i;
    if (sim::Matches(records[i], sim::MmioRead(0x45400, 0xC0000000u)) && firstPowered == 0)
      firstPowered = i;
  }
  EXPECT_LT(firstPowered, vga);
  EXPECT_TRUE(sim::MatchInOrder(records, {sim::MmioRead(0x45400, 0x80000005u)}).empty());
  EXPECT_EQ(f->machine.VgaPorts().MiscOutput(), 0x67);
  EXPECT_TRUE(f->machine.Display().EngineInit().PowerWellPowered());
}

// The timing diagram's "power/well" track: 1 at the request, 2 when the
// well comes up, 0 when the request is dropped; a well dropped before it
// came up never shows powered, and a dead one stays at requested.
TEST(EngineInit, PowerWellTrack) {
  auto levels = [](sim::Machine& m) {
    std::vector<std::pair<uint64_t, int64_t>> out;
    for (const sim::Signal& s : m.Log().Signals()) {
      if (s.track == "power/well") out.emplace_back(s.timeNs, s.value);
    }
    return out;
  };
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "dead" : "alive");
    auto f = Start({});
    sim::Machine& m = f->machine;
    m.Display().EngineInit().SetPowerWellDelayNs(50000);
    m.Display().EngineInit().SetPowerWellDead(dead);
    const uint64_t t0 = m.Clock().Now();
    m.Gfx().Mmio().Write32(0x45400, 0x80000000u);
    m.Clock().Advance(20000);
    m.Gfx().Mmio().Write32(0x45400, 0);  // dropped before it came up
    m.Clock().Advance(100000);
    m.Gfx().Mmio().Write32(0x45400, 0x80000000u);
    m.Clock().Advance(100000);
    using L = std::vector<std::pair<uint64_t, int64_t>>;
    L expected = {{t0, 1}, {t0 + 20000, 0}, {t0 + 120000, 1}};
    if (!dead) expected.push_back({t0 + 170000, 2});
    EXPECT_EQ(levels(m), expected);
  }
}

TEST(EngineInit, DisplayChickenByGenerationAndRevision) {
  for (auto [generation, revision, touched] :
       {std::tuple{1u, 2, false}, std::tuple{1u, 3, true}, std::tuple{2u, 0, true}}) {
    auto f = Start({generation, 0x0A16, UINT8(revision)});
    f->machine.Log().RecordAll();
    InitDisplayEngine(f->context);
    const auto chicken = f->machine.Log().Filter(sim::RegionId::GfxMmio, 0x42080, 0x42083);
    EXPECT_EQ(!chicken.empty(), touched) << generation << " rev " << revision;
    EXPECT_EQ(f->machine.Gfx().Mmio().Peek(0x42080), touched ? 0x4000u : 0u);
  }
}

TEST(EngineInit, DeadPowerWellEndsTheWaitWithDeviceError) {
  auto f = Start({});
  f->machine.Display().EngineInit().SetPowerWellDead(true);
  f->machine.Log().RecordAll();
  EXPECT_EQ(InitDisplayEngine(f->context), EFI_DEVICE_ERROR);
  const auto polls = f->machine.Log().Filter(sim::RegionId::GfxMmio, 0x45400, 0x45403);
  // The read-modify-write, then 5000 reads of the state bit.
  EXPECT_EQ(polls.size(), 2u + 5000u);
  EXPECT_TRUE(f->machine.Log().Filter(sim::RegionId::None, 0x3C2, 0x3C2).empty());
  // The two defaults are set whatever the start-up's outcome.
  EXPECT_EQ(f->context->InternalPanelPresentDefault, 1);
  EXPECT_EQ(f->context->DpSwingOverride, 1u);
  // Each read costs two configuration reads for the window base and the
  // load itself: the wait lasts well over 10 ms of virtual time.
  EXPECT_GT(f->machine.Clock().Now(), 10'000'000u);
}

}  // namespace
