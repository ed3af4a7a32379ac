// Decoding save-state blobs: the fields back, and problems named by where
// they stand.
#include <gtest/gtest.h>

#include "tools/builders/save_state_builder.h"
#include "tools/save_state_decoder.h"

namespace {

using tools::SaveStateBuilder;

// Looks for text anywhere inside each problem, so a case can quote just the place and the start of
// the reason. An empty text would match the first problem there is, which is why clean blobs are
// checked through problems.empty() instead.
bool HasProblem(const tools::DecodedSaveState& d, const std::string& text) {
  for (const std::string& p : d.problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

// Each case pairs a blob with part of the problem it must give. An empty string in that place
// means the blob must decode with no problem at all.
TEST(SaveStateDecoder, ReportsDamageByPlace) {
  struct Case {
    std::vector<uint8_t> blob;
    const char* problem;
  };
  // The header takes 0x50 bytes and the PCI record 8 + 140 = 148. Cutting 10 bytes leaves 138 of
  // them while the length field still says 148, so the record runs past the end of the blob.
  std::vector<uint8_t> truncated = SaveStateBuilder().Header(1).PciResources({}).Build();
  truncated.resize(truncated.size() - 10);
  // The offsets follow from the record sizes: a one-byte VBT record fills 8 + 1 bytes from 0x50,
  // so the walk looks for record 1 at 0x59. A payload of 16 << 20 bytes gives a length of 16777216
  // + 8 = 16777224, just over the walk's limit. Length 4 cannot even cover the 8 bytes of a
  // record's own header.
  const Case cases[] = {
      {std::vector<uint8_t>(40, 0), "header: the blob has 40 bytes"},
      {SaveStateBuilder().Header(1).Signature(0x12345678).End().Build(), "header.signature"},
      {SaveStateBuilder().Header(1, false, 0, false).End().Build(), "header.valid"},
      {SaveStateBuilder().Header(1).Vbt({1}).Build(), "record[1] at 0x59: the blob ends without an end record"},
      {SaveStateBuilder().Header(1).Raw(1, {}, 4).End().Build(), "record[0] at 0x50: length 4 is below"},
      {truncated, "record[0] at 0x50: length 148 runs past"},
      {SaveStateBuilder().Header(1).Vbt(std::vector<uint8_t>(16u << 20)).End().Build(),
       "record[0] at 0x50: length 16777224 reaches past the 16777216 bytes a walk may read"},
      {SaveStateBuilder().Header(1).Raw(2, {1, 2}).End().Build(), "shorter than its 140"},
      {SaveStateBuilder().Header(1).Aperture({{0, {1, 2, 3}}}, false).End().Build(), ""},
  };
  // Copied into a vector so that the two generated cases below can join the fixed ones.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The walk reads 1024 records: a 1025th is named, an end record there is not.
  for (const bool endAfterCap : {false, true}) {
    SaveStateBuilder many;
    many.Header(1);
    // Empty records are 8 bytes each, so index 1024 lies at 0x50 + 1024 * 8 = 0x2050. With
    // endAfterCap the end record stands there; without it a further ordinary record does, and the
    // end record comes after that.
    for (int i = 0; i < 1024 + (endAfterCap ? 0 : 1); ++i) many.Raw(1, {});
    all.push_back({many.End().Build(), endAfterCap ? "" : "record[1024] at 0x2050: lies past the 1024 records"});
  }
  for (const Case& c : all) {
    const tools::DecodedSaveState d = tools::DecodeSaveState(c.blob);
    if (c.problem[0] == '\0') {
      EXPECT_TRUE(d.problems.empty());
    } else {
      // The whole decoded state is printed on failure, because the problem that was reported
      // instead is what explains the mismatch.
      EXPECT_TRUE(HasProblem(d, c.problem)) << c.problem << "\n" << tools::FormatSaveState(d);
    }
  }
}

TEST(SaveStateDecoder, ApertureBlockPastTheRecordIsNamed) {
  // One block header, offset 0 and length 64 in little-endian order, followed by only 2 of the 64
  // bytes it promises.
  std::vector<uint8_t> payload = {0, 0, 0, 0, 64, 0, 0, 0, 1, 2};
  const auto d = tools::DecodeSaveState(SaveStateBuilder().Header(1).Raw(3, payload).End().Build());
  EXPECT_TRUE(HasProblem(d, "record[0] at 0x50.block[0]: 64 bytes of data run past"));
  const auto json = tools::SaveStateJson(d);
  // The damaged block does not cost the record its place: it is still listed under its kind, with
  // the problem beside it.
  EXPECT_EQ(json["records"][0]["kind"], "aperture restore");
  EXPECT_FALSE(json["problems"].empty());
}

// The module reads at most 1024 records; the decoder shows what it reads.
TEST(SaveStateDecoder, StopsWhereTheModuleStops) {
  SaveStateBuilder b;
  b.Header(1);
  for (int i = 0; i < 1025; ++i) b.Raw(1, {});
  EXPECT_EQ(tools::DecodeSaveState(b.End().Build()).records.size(), 1024u);
}

// A blob written here byte by byte at the format's offsets, not by the
// builder: every field comes back under its name.
TEST(SaveStateDecoder, ReadsEveryFieldAtItsOffset) {
  // Header, PCI record at 0x50, aperture record, display state record, end.
  const size_t aperture = 0x58 + 0x8C;
  // The aperture record takes 26 bytes: 8 of record header, 8 of block header, 2 of data and 8 for
  // the end marker.
  const size_t display = aperture + 26;
  const size_t d = display + 8;
  // The zero fill matters: every byte not put below must read as 0, among them the type byte of
  // the end record in the last 8 bytes.
  std::vector<uint8_t> b(d + 0x1072 + 8, 0);
  // Writes the low byte first. It holds b by reference, so it also works on the restored blob
  // further down, and at() throws if an offset falls outside the blob.
  auto put = [&b](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
  };
  put(0x00, 0x44535344u, 4);
  put(0x08, 2 | 4, 4);
  put(0x0C, 3, 4);
  put(0x10, 0x1122334455667788ull, 8);
  // PCI resource record at 0x50.
  put(0x50, 2, 1);
  put(0x54, 8 + 0x8C, 4);
  put(0x58 + 0x00, 0x1'E0000000ull, 8);
  put(0x58 + 0x08, 0x2'C0000000ull, 8);
  put(0x58 + 0x10, 0x3000, 4);
  put(0x58 + 0x78, 1, 2);
  put(0x58 + 0x7C, 0x7E800000u, 8);
  put(0x58 + 0x84, 0x800000u, 8);
  // Aperture record: one block of 2 bytes at 0x40, then the end marker.
  put(aperture, 3, 1);
  put(aperture + 4, 8 + 8 + 2 + 8, 4);
  put(aperture + 8, 0x40, 4);
  put(aperture + 12, 2, 4);
  put(aperture + 16, 0xBEEF, 2);
  put(aperture + 18, 0xFFFFFFFFu, 4);
  put(aperture + 22, 0, 4);
  // Display state record.
  put(display, 4, 1);
  put(display + 4, 8 + 0x1072, 4);
  put(d + 0x10, 148500, 4);
  put(d + 0x14, 1920, 4);
  put(d + 0x18, 279, 4);
  put(d + 0x1C, 88, 4);
  put(d + 0x20, 43, 4);
  put(d + 0x24, 1080, 4);
  put(d + 0x28, 44, 4);
  put(d + 0x2C, 4, 4);
  put(d + 0x30, 4, 4);
  put(d + 0x3C, 0x80, 1);
  put(d + 0x3D, 2, 1);
  put(d + 0x3E, 3, 1);
  put(d + 0x4C, 1366, 4);
  put(d + 0x50, 768, 4);
  put(d + 0x54, 24, 4);
  put(d + 0x58, 7, 4);
  put(d + 0x5C, 1, 4);
  put(d + 0x60, 0x0108, 2);
  put(d + 0x62, 2, 2);
  put(d + 0x66, 0x00010203u, 4);
  // The last of 256 entries, at 0x66 + 0x3FC = 0x462. Its value differs from entry 0, so a reader
  // that repeats one entry or stops early is caught.
  put(d + 0x66 + 4 * 255, 0x00FFFEFDu, 4);
  put(d + 0x106A, 0x12345000u, 4);
  put(d + 0x106E, 0x00A0B0C0u, 4);
  put(d + 0x1072 + 4, 8, 4);  // the end record

  const tools::DecodedSaveState decoded = tools::DecodeSaveState(b);
  EXPECT_TRUE(decoded.problems.empty()) << tools::FormatSaveState(decoded);
  const nlohmann::json j = tools::SaveStateJson(decoded);
  EXPECT_EQ(j["header"]["signature"], 0x44535344u);
  EXPECT_EQ(j["header"]["state_mode"], 2);
  EXPECT_EQ(j["header"]["single_block"], true);
  EXPECT_EQ(j["header"]["single_block_marker"], 0x1122334455667788ull);
  EXPECT_EQ(j["header"]["valid"], true);
  EXPECT_EQ(j["header"]["display_lit"], true);
  // The end record closes the walk and is not counted. The ASSERT stops the test here if the
  // indexes used below would not exist.
  ASSERT_EQ(j["records"].size(), 3u);
  const nlohmann::json& pci = j["records"][0]["fields"];
  EXPECT_EQ(pci["mmio_base"], 0x1'E0000000ull);
  EXPECT_EQ(pci["aperture_base"], 0x2'C0000000ull);
  EXPECT_EQ(pci["io_base"], 0x3000);
  EXPECT_EQ(pci["gtt_range"], (nlohmann::json{{"count", 1}, {"base", 0x7E800000u}, {"length", 0x800000}}));
  EXPECT_EQ(j["records"][1]["fields"]["blocks"],
            (nlohmann::json::array({{{"offset", 0x40}, {"length", 2}}})));
  const nlohmann::json& ds = j["records"][2]["fields"];
  // The reported offset is where the record's header starts, not its payload 8 bytes later.
  EXPECT_EQ(j["records"][2]["offset"], display);
  EXPECT_EQ(ds["mode"], (nlohmann::json{{"width", 1366}, {"height", 768}, {"bpp", 24}}));
  const nlohmann::json& t = ds["timing"];
  EXPECT_EQ(t["pixel_clock_khz"], 148500);
  EXPECT_EQ(t["h_active"], 1920);
  EXPECT_EQ(t["h_blank_minus_1"], 279);
  EXPECT_EQ(t["h_sync_offset"], 88);
  EXPECT_EQ(t["h_sync_width_minus_1"], 43);
  EXPECT_EQ(t["v_active"], 1080);
  EXPECT_EQ(t["v_blank_minus_1"], 44);
  EXPECT_EQ(t["v_sync_offset"], 4);
  EXPECT_EQ(t["v_sync_width_minus_1"], 4);
  EXPECT_EQ(t["interlace"], 0x80);
  EXPECT_EQ(t["h_sync_polarity"], 2);
  EXPECT_EQ(t["v_sync_polarity"], 3);
  EXPECT_EQ(ds["pixel_format"], 7);
  EXPECT_EQ(ds["palette_flag"], 1);
  EXPECT_EQ(ds["scaling_mode"], 0x0108);
  EXPECT_EQ(ds["pipe"], 2);
  EXPECT_EQ(ds["palette"][0], 0x00010203u);
  EXPECT_EQ(ds["palette"][255], 0x00FFFEFDu);
  EXPECT_EQ(ds["surface_address"], 0x12345000u);
  EXPECT_EQ(ds["tiled_offset"], 0x00A0B0C0u);

  // One byte short of either fixed layout: named and passed over.
  std::vector<uint8_t> shortDisplay = b;
  // The intact blob is saved first because put damages b in place; restoring it keeps the two
  // short records apart. A length one too small also makes the walk look for the next record a
  // byte early, so further problems may appear, and HasProblem asks only for the one that matters.
  put(display + 4, 8 + 0x1071, 4);
  EXPECT_TRUE(HasProblem(tools::DecodeSaveState(b), "display state payload of 4209 bytes is shorter than its 4210"));
  b = shortDisplay;
  put(0x54, 8 + 0x8B, 4);
  EXPECT_TRUE(HasProblem(tools::DecodeSaveState(b), "PCI resource payload of 139 bytes is shorter than its 140"));
}

}  // namespace
