// Decoding save-state blobs: the fields back, and problems named by where
// they stand.
#include <gtest/gtest.h>

#include "tools/builders/save_state_builder.h"
#include "tools/save_state_decoder.h"

namespace {

using tools::SaveStateBuilder;

bool HasProblem(const tools::DecodedSaveState& d, const std::string& text) {
  for (const std::string& p : d.problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SaveStateDecoder, ReportsDamageByPlace) {
  struct Case {
    std::vector<uint8_t> blob;
    const char* problem;
  };
  std::vector<uint8_t> truncated = SaveStateBuilder().Header(1).PciResources({}).Build();
  truncated.resize(truncated.size() - 10);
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
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The walk reads 1024 records: a 1025th is named, an end record there is not.
  for (const bool endAfterCap : {false, true}) {
    SaveStateBuilder many;
    many.Header(1);
    for (int i = 0; i < 1024 + (endAfterCap ? 0 : 1); ++i) many.Raw(1, {});
    all.push_back({many.End().Build(), endAfterCap ? "" : "record[1024] at 0x2050: lies past the 1024 records"});
  }
  for (const Case& c : all) {
    const tools::DecodedSaveState d = tools::DecodeSaveState(c.blob);
    if (c.problem[0] == '\0') {
      EXPECT_TRUE(d.problems.empty());
    } else {
      EXPECT_TRUE(HasProblem(d, c.problem)) << c.problem << "\n" << tools::FormatSaveState(d);
    }
  }
}

TEST(SaveStateDecoder, ApertureBlockPastTheRecordIsNamed) {
  std::vector<uint8_t> payload = {0, 0, 0, 0, 64, 0, 0, 0, 1, 2};
  const auto d = tools::DecodeSaveState(SaveStateBuilder().Header(1).Raw(3, payload).End().Build());
  EXPECT_TRUE(HasProblem(d, "record[0] at 0x50.block[0]: 64 bytes of data run past"));
  const auto json = tools::SaveStateJson(d);
  EXPECT_EQ(json["records"][0]["kind"], "aperture restore");
  EXPECT_FALSE(json["problems"].empty());
}

}  // namespace
