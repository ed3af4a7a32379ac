// The save-state builder's bytes, checked at their offsets one by one: the
// module's tests build their save states with it, so a field it put in the
// wrong place would agree with a module that reads the wrong place.
#include <gtest/gtest.h>

#include "tests/support/save_state_samples.h"
#include "tools/builders/save_state_builder.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }

TEST(SaveStateBuilder, EveryFieldAtItsOffset) {
  tools::SaveStateDescription s;
  s.stateMode = 2;
  s.singleBlock = true;
  s.singleBlockMarker = 0x1122334455667788ull;
  s.displayLit = true;
  s.vbtImage = std::vector<uint8_t>{0xAA, 0xBB, 0xCC};
  s.pci = testing_support::EveryPciField();
  s.aperture = std::vector<tools::ApertureBlockDescription>{{0x1000, {1, 2, 3, 4, 5}}};
  s.displays = {testing_support::EveryDisplayField()};
  const std::vector<uint8_t> blob = tools::BuildSaveState(s);
  const uint8_t* h = blob.data();

  // Header: "DSSD", option word, status word, marker; records from 0x50.
  EXPECT_EQ(std::vector<uint8_t>(h, h + 4), (std::vector<uint8_t>{'D', 'S', 'S', 'D'}));
  EXPECT_EQ(Le32(h + 0x00), 0x44535344u);
  EXPECT_EQ(Le32(h + 0x08), 2u | 4u);  // state mode 2, single-block flag
  EXPECT_EQ(Le32(h + 0x0C), 3u);       // state valid, display lit
  EXPECT_EQ(Le64(h + 0x10), 0x1122334455667788ull);
  for (size_t i = 0x18; i < 0x50; ++i) EXPECT_EQ(h[i], 0) << i;

  // The VBT record: type 1, length 8 + 3.
  size_t at = 0x50;
  EXPECT_EQ(h[at], 1);
  EXPECT_EQ(Le32(h + at + 4), 11u);
  EXPECT_EQ(h[at + 8], 0xAA);
  EXPECT_EQ(h[at + 10], 0xCC);

  // The PCI resource record: 0x8C bytes of payload.
  at += 11;
  EXPECT_EQ(h[at], 2);
  EXPECT_EQ(Le32(h + at + 4), 8u + 0x8C);
  const uint8_t* p = h + at + 8;
  EXPECT_EQ(Le64(p + 0x00), 0x1'E0000000ull);
  EXPECT_EQ(Le64(p + 0x08), 0x2'C0000000ull);
  EXPECT_EQ(Le32(p + 0x10), 0x3000u);
  EXPECT_EQ(Le16(p + 0x78), 1u);
  EXPECT_EQ(Le64(p + 0x7C), 0x7E800000ull);
  EXPECT_EQ(Le64(p + 0x84), 0x800000ull);

  // The aperture record: one block of 5 bytes at 0x1000, then the end marker.
  at += 8 + 0x8C;
  EXPECT_EQ(h[at], 3);
  EXPECT_EQ(Le32(h + at + 4), 8u + 8 + 5 + 8);
  const uint8_t* a = h + at + 8;
  EXPECT_EQ(Le32(a), 0x1000u);
  EXPECT_EQ(Le32(a + 4), 5u);
  EXPECT_EQ(a[8], 1);
  EXPECT_EQ(a[12], 5);
  EXPECT_EQ(Le32(a + 13), 0xFFFFFFFFu);

  // The display state record: 0x1072 bytes of payload.
  at += 8 + 8 + 5 + 8;
  EXPECT_EQ(h[at], 4);
  EXPECT_EQ(Le32(h + at + 4), 8u + 0x1072);
  const uint8_t* d = h + at + 8;
  EXPECT_EQ(Le32(d + 0x10), 148500u);
  EXPECT_EQ(Le32(d + 0x14), 1920u);
  EXPECT_EQ(Le32(d + 0x18), 279u);  // blank minus 1
  EXPECT_EQ(Le32(d + 0x1C), 88u);
  EXPECT_EQ(Le32(d + 0x20), 43u);   // sync width minus 1
  EXPECT_EQ(Le32(d + 0x24), 1080u);
  EXPECT_EQ(Le32(d + 0x28), 44u);
  EXPECT_EQ(Le32(d + 0x2C), 4u);
  EXPECT_EQ(Le32(d + 0x30), 4u);
  EXPECT_EQ(d[0x3C], 0x80);
  EXPECT_EQ(d[0x3D], 2);
  EXPECT_EQ(d[0x3E], 3);
  EXPECT_EQ(Le32(d + 0x4C), 1366u);
  EXPECT_EQ(Le32(d + 0x50), 768u);
  EXPECT_EQ(Le32(d + 0x54), 24u);
  EXPECT_EQ(Le32(d + 0x58), 7u);
  EXPECT_EQ(Le32(d + 0x5C), 1u);
  EXPECT_EQ(Le16(d + 0x60), 0x0108u);
  EXPECT_EQ(Le16(d + 0x62), 2u);
  EXPECT_EQ(Le32(d + 0x66), 0x00010203u);
  EXPECT_EQ(Le32(d + 0x66 + 4 * 255), 0x00010203u * 256);
  EXPECT_EQ(Le32(d + 0x106A), 0x12345000u);
  EXPECT_EQ(Le32(d + 0x106E), 0x00A0B0C0u);
  // The ranges no reader looks at stay 0.
  for (size_t i : {size_t(0x00), size_t(0x0F), size_t(0x34), size_t(0x3B), size_t(0x3F),
                   size_t(0x4B), size_t(0x64), size_t(0x65), size_t(0x466), size_t(0x1069)}) {
    EXPECT_EQ(d[i], 0) << std::hex << i;
  }

  // The end record, and nothing after it.
  at += 8 + 0x1072;
  EXPECT_EQ(h[at], 0);
  EXPECT_EQ(Le32(h + at + 4), 8u);
  EXPECT_EQ(blob.size(), at + 8);
}

TEST(SaveStateBuilder, HeaderFlagsAndRawRecords) {
  // Without a header call the blob still opens as a valid mode-1 save state.
  const std::vector<uint8_t> bare = tools::SaveStateBuilder().Raw(9, {1, 2}, 0x1234).Build();
  EXPECT_EQ(Le32(&bare[0x00]), 0x44535344u);
  EXPECT_EQ(Le32(&bare[0x08]), 1u);
  EXPECT_EQ(Le32(&bare[0x0C]), 1u);
  EXPECT_EQ(bare[0x50], 9);
  EXPECT_EQ(Le32(&bare[0x54]), 0x1234u);  // the length field as given
  EXPECT_EQ(bare[0x59], 2);

  const std::vector<uint8_t> invalid =
      tools::SaveStateBuilder().Header(7, false, 0, false).Signature(0x01020304).Build();
  EXPECT_EQ(Le32(&invalid[0x00]), 0x01020304u);
  EXPECT_EQ(Le32(&invalid[0x08]), 3u);  // only bits 1..0 carry the mode
  EXPECT_EQ(Le32(&invalid[0x0C]), 0u);
}

}  // namespace
