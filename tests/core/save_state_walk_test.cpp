// The record walk: end records, and the bounds that end a walk on a
// damaged chain as an end record would.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "module/core/save_state_walk.h"
#include "tests/support/module_fixture.h"

namespace {

using testing_support::LoadedModule;
using tools::SaveStateBuilder;

// The walk's bounds: records within 16 MB of the header, 1024 of them.
constexpr uint32_t kReach = 16u << 20;
constexpr uint32_t kMaxRecords = 1024;

// Whether InitializeGraphics reached the PCI resource record at the end of
// the chain: it restores BAR0 from it.
bool ReachedPciRecord(SaveStateBuilder& chain) {
  LoadedModule mod;
  tools::PciResourcesDescription pci;
  pci.mmioBase = 0xD0000000u;
  mod.Place(chain.PciResources(pci).End().Build());
  EXPECT_EQ(mod.Initialize(), EFI_SUCCESS);
  return mod.machine.Gfx().MmioBase() == 0xD0000000u;
}

TEST(SaveStateWalk, EndRecordsAndBoundsEndTheWalk) {
  {
    SaveStateBuilder b;
    EXPECT_TRUE(ReachedPciRecord(b.Header(1).Vbt({1, 2, 3}).Raw(3, {})));
  }
  {
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).End()));  // chain starts with an end record
  }
  {
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).Raw(5, {0, 0, 0, 0})));  // type 5 ends it
  }
  {
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).Raw(0xFF, {})));
  }
  for (uint32_t length : {0u, 4u, 7u}) {  // a length below the framing
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).Raw(1, {0, 0, 0, 0}, length))) << length;
  }
  {  // a record reaching past what the walk may read
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).Raw(1, {}, kReach)));
  }
  {
    SaveStateBuilder b;
    EXPECT_FALSE(ReachedPciRecord(b.Header(1).Raw(1, {}, 0xFFFFFFF8u)));
  }
}

// The size bound sits exactly at 16 MB from the header: a record ending
// there is acted on, one ending a byte later ends the walk.
TEST(SaveStateWalk, SizeBoundIsExact) {
  const uint32_t pciRecord = 8 + 0x8C;
  for (uint32_t past : {0u, 1u}) {
    SaveStateBuilder b;
    b.Header(1).Raw(1, std::vector<uint8_t>(kReach - 0x50 - pciRecord - 8 + past));
    EXPECT_EQ(ReachedPciRecord(b), past == 0) << past;
  }
}

TEST(SaveStateWalk, RecordCountIsBounded) {
  SaveStateBuilder within;
  within.Header(1);
  for (uint32_t i = 0; i + 1 < kMaxRecords; ++i) within.Raw(1, {});
  EXPECT_TRUE(ReachedPciRecord(within));  // the PCI record is number 1024

  SaveStateBuilder beyond;
  beyond.Header(1);
  for (uint32_t i = 0; i < kMaxRecords; ++i) beyond.Raw(1, {});
  EXPECT_FALSE(ReachedPciRecord(beyond));
}

TEST(SaveStateWalk, ChainWithoutEndRecordStopsAtTheSizeBound) {
  // Records of 64 KB each until the bound: the walk must stop by itself.
  LoadedModule mod;
  std::vector<uint8_t> blob = SaveStateBuilder().Header(1).Build();
  const uint32_t step = 0x10000;
  while (blob.size() + step <= kReach) {
    const size_t at = blob.size();
    blob.resize(at + step, 0);
    blob[at] = 3;  // empty aperture records: consumed at once
    blob[at + 4] = uint8_t(step);
    blob[at + 5] = uint8_t(step >> 8);
    blob[at + 6] = uint8_t(step >> 16);
    blob[at + 8] = 0xFF, blob[at + 9] = 0xFF, blob[at + 10] = 0xFF, blob[at + 11] = 0xFF;
  }
  mod.Place(blob);
  EXPECT_EQ(mod.Initialize(), EFI_SUCCESS);
}

TEST(SaveStateWalk, ShortFixedRecordsArePassedOver) {
  // A PCI resource record too short for its payload is not read; the walk
  // goes on to the next record.
  SaveStateBuilder b;
  b.Header(1).Raw(2, std::vector<uint8_t>(0x20, 0x11));
  EXPECT_TRUE(ReachedPciRecord(b));
}

// The fixed layouts at their exact sizes: a PCI resource payload of 0x8C
// bytes and a display state payload of 0x1072 bytes are read, one byte
// less is passed over.
TEST(SaveStateWalk, FixedRecordsAtTheirExactSizes) {
  for (uint32_t cut : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "cut by " << cut);
    tools::PciResourcesDescription pci;
    pci.mmioBase = 0xD0000000u;
    std::vector<uint8_t> payload = tools::PciResourcesPayload(pci);
    ASSERT_EQ(payload.size(), 0x8Cu);
    payload.resize(payload.size() - cut);
    LoadedModule mod;
    mod.Place(SaveStateBuilder().Header(1).Raw(2, payload).End().Build());
    EXPECT_EQ(mod.Initialize(), EFI_SUCCESS);
    EXPECT_EQ(mod.machine.Gfx().MmioBase() == 0xD0000000u, cut == 0);
  }
  for (uint32_t cut : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "cut by " << cut);
    std::vector<uint8_t> payload =
        tools::DisplayStatePayload(testing_support::Display(1024, 1, 32, 0x00400000u));
    ASSERT_EQ(payload.size(), 0x1072u);
    payload.resize(payload.size() - cut);
    LoadedModule mod;
    mod.machine.Gfx().SetGttEntry(0x400, 0x20000001u);
    mod.Place(SaveStateBuilder().Header(1).PciResources({}).Raw(4, payload).End().Build());
    VOID* list = nullptr;
    EXPECT_EQ(mod.FramebufferRanges(&list), EFI_SUCCESS);
    EXPECT_EQ(testing_support::ListCount(list), cut == 0 ? 1 : 0);
  }
}

TEST(SaveStateWalk, PayloadLengthStandsBeforeThePayload) {
  const std::vector<uint8_t> blob = SaveStateBuilder().Header(1).Vbt(std::vector<uint8_t>(77, 1)).End().Build();
  SaveStateWalk walk;
  SaveStateRecord record;
  std::vector<uint8_t> copy = blob;
  copy.resize(kReach, 0);
  BeginSaveStateWalk(&walk, copy.data());
  ASSERT_TRUE(NextSaveStateRecord(&walk, &record));
  EXPECT_EQ(record.Type, 1);
  EXPECT_EQ(SaveStatePayloadLength(record.Payload), 77u);
  EXPECT_FALSE(NextSaveStateRecord(&walk, &record));
  EXPECT_FALSE(NextSaveStateRecord(&walk, &record));
}

}  // namespace

namespace {

// Damaged chains of small records, from a fixed seed, through every
// service that walks them: the walks end, nothing reads past the save
// state's memory (the sanitizer build checks), and each service answers
// one of its statuses.
TEST(SaveStateWalk, DamagedChainsThroughEveryService) {
  std::mt19937 random(20240611);
  auto below = [&](uint32_t n) { return uint32_t(random() % n); };
  for (int round = 0; round < 150; ++round) {
    SaveStateBuilder b;
    b.Header(1 + below(2), below(2) == 0, below(2));
    const uint32_t records = 1 + below(6);
    for (uint32_t r = 0; r < records; ++r) {
      // Types 1 to 3 with short random payloads; display state records are
      // left to the bring-up's own tests.
      const uint8_t type = uint8_t(1 + below(3));
      std::vector<uint8_t> payload(below(200));
      for (uint8_t& byte : payload) byte = uint8_t(random());
      if (type == 2 && below(2) == 0) payload = tools::PciResourcesPayload({});
      const uint32_t choice = below(8);
      std::optional<uint32_t> length;
      if (choice == 0) length = below(8);
      if (choice == 1) length = uint32_t(random());
      b.Raw(type, payload, length);
    }
    LoadedModule mod;
    mod.Place(b.Build());
    VOID* out = nullptr;
    EXPECT_EQ(mod.Initialize(), EFI_SUCCESS) << round;
    EXPECT_EQ(mod.GttRange(&out), EFI_SUCCESS) << round;
    const EFI_STATUS ranges = mod.FramebufferRanges(&out);
    EXPECT_EQ(ranges, EFI_SUCCESS) << round;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(testing_support::ListCount(out), 0) << round;
  }
}

}  // namespace
