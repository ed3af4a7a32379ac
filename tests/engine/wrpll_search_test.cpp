// The WRPLL divider search: the worked values, its range, and that the
// module's search returns the reference's triple for every clock tried
// while comparing at least 20 times fewer candidates.
#include <gtest/gtest.h>

#include <vector>

#include "module/engine/clocks.h"
#include "tools/wrpll_reference.h"

namespace {

struct Worked {
  UINT32 khz, p, n2, r2;
};

// 540000 is reached directly; 25175 has no exact triple (25174.8 kHz).
constexpr Worked kWorked[] = {
    {540000, 1, 2, 2},   {74250, 10, 22, 16}, {148500, 6, 33, 20}, {297000, 2, 22, 20},
    {108000, 8, 24, 15}, {65000, 12, 26, 18}, {25175, 26, 40, 33},
};

TEST(WrpllSearch, WorkedValues) {
  for (const Worked& w : kWorked) {
    SCOPED_TRACE(w.khz);
    WrpllDividers d{};
    UINT32 evaluations = 0;
    ASSERT_EQ(ComputeWrpllDividers(w.khz, &d, &evaluations), EFI_SUCCESS);
    EXPECT_EQ(d.P, w.p);
    EXPECT_EQ(d.N2, w.n2);
    EXPECT_EQ(d.R2, w.r2);
    const WrpllDividers ref = tools::ReferenceWrpllDividers(w.khz);
    EXPECT_EQ(ref.P, w.p);
    EXPECT_EQ(ref.N2, w.n2);
    EXPECT_EQ(ref.R2, w.r2);
  }
  EXPECT_NEAR(tools::WrpllPixelClockKhz({26, 40, 33}), 25174.825, 0.001);
}

TEST(WrpllSearch, ClocksOutsideTheRangeFindNothing) {
  for (UINT32 khz : {0u, 600001u, 0xFFFFFFFFu}) {
    WrpllDividers d{7, 7, 7};
    UINT32 evaluations = 99;
    EXPECT_EQ(ComputeWrpllDividers(khz, &d, &evaluations), EFI_INVALID_PARAMETER) << khz;
    EXPECT_EQ(d.P + d.N2 + d.R2, 0u);
    EXPECT_EQ(evaluations, 0u);
  }
}

void ExpectSameAsReference(UINT32 khz) {
  WrpllDividers fast{};
  UINT32 fastEvaluations = 0;
  ASSERT_EQ(ComputeWrpllDividers(khz, &fast, &fastEvaluations), EFI_SUCCESS) << khz;
  uint64_t referenceEvaluations = 0;
  const WrpllDividers ref = tools::ReferenceWrpllDividers(khz, &referenceEvaluations);
  ASSERT_TRUE(fast.P == ref.P && fast.N2 == ref.N2 && fast.R2 == ref.R2)
      << khz << " kHz: module P " << fast.P << " N2 " << fast.N2 << " R2 " << fast.R2
      << ", reference P " << ref.P << " N2 " << ref.N2 << " R2 " << ref.R2;
  if (khz != 540000) {
    ASSERT_EQ(referenceEvaluations, 177760u) << khz;
    ASSERT_GE(referenceEvaluations, 20u * fastEvaluations) << khz;
  }
}

TEST(WrpllSearch, SameTripleAsTheReferenceWithAFraction) {
  std::vector<UINT32> clocks = {1, 2, 3, 599999, 600000};
  for (const Worked& w : kWorked) clocks.push_back(w.khz);
  // Clocks of common modes, many with several exact triples of equal N2 / R2^2.
  for (UINT32 khz : {25200u, 27000u, 31500u, 33750u, 40000u, 49500u, 54000u, 56250u, 78750u,
                     85500u, 106500u, 119000u, 135000u, 138500u, 154000u, 162000u, 193250u,
                     241500u, 270000u, 324000u, 371250u, 445500u, 533250u, 594000u}) {
    clocks.push_back(khz);
  }
  // A sweep: every clock up to 300, then strides that cover the range.
  for (UINT32 khz = 4; khz <= 300; ++khz) clocks.push_back(khz);
  for (UINT32 khz = 301; khz <= 600000; khz += 997) clocks.push_back(khz);
  for (UINT32 khz = 1000; khz <= 600000; khz += 1000) clocks.push_back(khz);
  for (UINT32 khz : clocks) ExpectSameAsReference(khz);
}

}  // namespace
