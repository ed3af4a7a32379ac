// The module's reading of the save-state format: every field, read at the
// module's own offset, gives what the builder wrote there (the builder's
// offsets are pinned to the format's numbers by its own test). The services'
// tests notice a wrong offset of the fields they act on; this also covers
// the display state fields that are applied only once a mode is set.
#include <gtest/gtest.h>

#include "module/include/save_state.h"
#include "module/platform/le_bytes.h"
#include "tests/support/save_state_samples.h"
#include "tools/builders/save_state_builder.h"

namespace {

// Builds one save state with the builder, noting where each record starts as it is appended, then
// reads the finished bytes back with plain little-endian reads at the module's SS_ offsets. The
// records are reached through the noted offsets and not by the module's walk, so a mismatch here
// points at a layout constant. Header fields, PCI resources and the aperture record are checked
// one by one; the display state goes through a table of offsets, widths and values.
TEST(SaveStateLayout, ModuleReadsEveryFieldWhereTheFormatPutsIt) {
  tools::SaveStateBuilder b;
  // The eight bytes of the marker all differ, so a swapped half or a wrong byte order cannot read
  // back as the same value.
  b.Header(2, true, 0x1122334455667788ull).StatusWord(3);
  b.PciResources(testing_support::EveryPciField());
  const uint32_t pciAt = b.LastRecordOffset();
  b.Aperture({{0x1000, {1, 2, 3}}});
  const uint32_t apertureAt = b.LastRecordOffset();
  b.DisplayState(testing_support::EveryDisplayField());
  const uint32_t displayAt = b.LastRecordOffset();
  std::vector<uint8_t> blob = b.End().Build();
  UINT8* h = blob.data();

  EXPECT_EQ(ReadLe32(h + SS_HDR_SIGNATURE), SAVE_STATE_SIGNATURE);
  EXPECT_EQ(SaveStateMode(h), 2u);
  EXPECT_NE(ReadLe32(h + SS_HDR_OPTIONS) & SS_OPT_SINGLE_BLOCK, 0u);
  EXPECT_EQ(ReadLe32(h + SS_HDR_STATUS), SS_STATUS_VALID | SS_STATUS_DISPLAY_LIT);
  EXPECT_EQ(ReadLe64(h + SS_HDR_SINGLE_BLOCK_MARKER), 0x1122334455667788ull);
  // The first record follows the header directly, so the header's size and the builder's first
  // record offset must agree.
  EXPECT_EQ(SS_HDR_RECORDS, pciAt);

  const UINT8* r = h + pciAt;
  EXPECT_EQ(r[SS_REC_TYPE], SS_RECORD_PCI_RESOURCES);
  // The stored length counts the record's own framing as well as its payload.
  EXPECT_EQ(ReadLe32(r + SS_REC_LENGTH), SS_REC_PAYLOAD + SS_PCI_PAYLOAD_SIZE);
  const UINT8* p = r + SS_REC_PAYLOAD;
  // Both bases lie above 4 GB: a 32-bit read would lose the leading 1 or 2.
  EXPECT_EQ(ReadLe64(p + SS_PCI_MMIO_BASE), 0x1'E0000000ull);
  EXPECT_EQ(ReadLe64(p + SS_PCI_APERTURE_BASE), 0x2'C0000000ull);
  EXPECT_EQ(ReadLe32(p + SS_PCI_IO_BASE), 0x3000u);
  EXPECT_EQ(ReadLe16(p + SS_PCI_GTT_RANGE_LIST), 1u);
  EXPECT_EQ(ReadLe64(p + SS_PCI_GTT_RANGE_LIST + 4), 0x7E800000ull);

  const UINT8* a = h + apertureAt;
  EXPECT_EQ(a[SS_REC_TYPE], SS_RECORD_APERTURE);
  EXPECT_EQ(ReadLe32(a + SS_REC_PAYLOAD), 0x1000u);
  // The block holds three data bytes, and the end mark follows them at once, without padding to a
  // dword.
  EXPECT_EQ(ReadLe32(a + SS_REC_PAYLOAD + SS_APERTURE_BLOCK_HEADER + 3), SS_APERTURE_BLOCK_END);

  const UINT8* s = h + displayAt;
  EXPECT_EQ(s[SS_REC_TYPE], SS_RECORD_DISPLAY_STATE);
  EXPECT_EQ(ReadLe32(s + SS_REC_LENGTH), SS_REC_PAYLOAD + SS_DS_PAYLOAD_SIZE);
  const UINT8* ds = s + SS_REC_PAYLOAD;
  struct Field {
    const char* name;
    UINT32 offset, width;
    UINT32 value;
  };
  // The timing describes 1920x1080 and the surface 1366x768, so a timing offset mistaken for a
  // surface one reads a different number. Blanks and sync widths are stored one too small, as 279
  // for a blank of 280 pixels. The first and last palette entries together fix both the start and
  // the four-byte stride.
  const Field fields[] = {
      {"pixel clock", SS_DS_PIXEL_CLOCK, 4, 148500},
      {"h active", SS_DS_H_ACTIVE, 4, 1920},
      {"h blank - 1", SS_DS_H_BLANK, 4, 279},
      {"h sync offset", SS_DS_H_SYNC_OFFSET, 4, 88},
      {"h sync width - 1", SS_DS_H_SYNC_WIDTH, 4, 43},
      {"v active", SS_DS_V_ACTIVE, 4, 1080},
      {"v blank - 1", SS_DS_V_BLANK, 4, 44},
      {"v sync offset", SS_DS_V_SYNC_OFFSET, 4, 4},
      {"v sync width - 1", SS_DS_V_SYNC_WIDTH, 4, 4},
      {"interlace", SS_DS_INTERLACE, 1, 0x80},
      {"h polarity", SS_DS_H_POLARITY, 1, 2},
      {"v polarity", SS_DS_V_POLARITY, 1, 3},
      {"width", SS_DS_WIDTH, 4, 1366},
      {"height", SS_DS_HEIGHT, 4, 768},
      {"bits per pixel", SS_DS_BPP, 4, 24},
      {"pixel format", SS_DS_PIXEL_FORMAT, 4, 7},
      {"palette flag", SS_DS_PALETTE_FLAG, 4, 1},
      {"scaling mode", SS_DS_SCALING_MODE, 2, 0x0108},
      {"pipe", SS_DS_PIPE, 2, 2},
      {"palette[0]", SS_DS_PALETTE, 4, 0x00010203u},
      {"palette[255]", SS_DS_PALETTE + 4 * 255, 4, 0x00010203u * 256},
      {"surface address", SS_DS_SURFACE_ADDRESS, 4, 0x12345000u},
      {"tiled offset", SS_DS_TILED_OFFSET, 4, 0x00A0B0C0u},
  };
  for (const Field& f : fields) {
    // Each field is read at its stored width; a wider read of a one-byte flag would take in its
    // neighbours.
    const UINT32 got = f.width == 1 ? ds[f.offset] : f.width == 2 ? ReadLe16(ds + f.offset)
                                                                  : ReadLe32(ds + f.offset);
    EXPECT_EQ(got, f.value) << f.name;
  }
}

}  // namespace
