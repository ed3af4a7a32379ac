// firstlight clock wrpll: the module's dividers for a pixel clock, as text
// and as JSON, and the clocks it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"

namespace {

using testing_support::RunProgram;

// The error comes from the unrounded clock. 540000 x 40 / (26 x 33) is 25174.8252 kHz, which is
// 6.944 ppm below 25175; the printed 25174.825 alone would give 6.951.
TEST(ClockCommand, WrpllAsText) {
  const auto r = RunProgram("clock wrpll 25175");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("WRPLL dividers for 25175 kHz: P 26, N2 40, R2 33"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("gives 25174.825 kHz"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error -6.944 ppm"), std::string::npos) << r.out;
}

TEST(ClockCommand, WrpllAsJson) {
  const auto r = RunProgram("clock wrpll 74250 --json");
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  // The size is taken before the lookups, because operator[] on a non-const object inserts a
  // missing key as null.
  EXPECT_EQ(j.size(), 7u);
  EXPECT_EQ(j["pixel_clock_khz"], 74250);
  EXPECT_EQ(j["p"], 10);
  EXPECT_EQ(j["n2"], 22);
  EXPECT_EQ(j["r2"], 16);
  EXPECT_EQ(j["achieved_khz"], 74250.0);
  EXPECT_EQ(j["error_ppm"], 0.0);
  EXPECT_GT(j["evaluations"].get<int>(), 0);
  EXPECT_LE(j["evaluations"].get<int>(), 177760 / 20);
  // At 540000 kHz the divider P is 1 and nothing is evaluated, so the answer comes without a
  // search.
  const auto direct = nlohmann::json::parse(RunProgram("clock wrpll 540000 --json").out);
  EXPECT_EQ(direct["p"], 1);
  EXPECT_EQ(direct["evaluations"], 0);
}

TEST(ClockCommand, ClocksOutsideTheSearchAreRefused) {
  // 600001 is one past the limit, and 4294967296 is 2^32, which would wrap to 0 in 32 bits.
  for (const char* arg : {"0", "600001", "4294967296", "abc", "12.5"}) {
    const auto r = RunProgram(std::string("clock wrpll ") + arg);
    EXPECT_EQ(r.exit, 1) << arg << ": " << r.out;
    EXPECT_NE(r.out.find("1 to 600000"), std::string::npos) << arg << ": " << r.out;
  }
}

}  // namespace
