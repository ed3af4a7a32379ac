// The WRPLL divider search. The PLL gives 2700 MHz x N2 / (P x R2), matched
// to five times the pixel clock; R2 and N2 are limited to the windows
// below, P runs over the even values 2 to 64.
//
// Which triple wins: an exact one over any inexact one; among exact ones
// the largest N2 / R2^2; among inexact ones the smallest frequency error
// |F - 2700000 x N2 / (P x R2)|; among equals the first in the order R2,
// N2, P (each ascending). Every (R2, N2, P) in the windows is a candidate,
// but for a fixed R2 and P the frequency is linear in N2, and its error
// falls strictly towards the N2 nearest the target F x P x R2 / 2700000 and
// rises strictly beyond it. So for each P only the two N2 around the
// target can win. P values whose target lies below the N2 window all get
// its lowest N2, and their error falls strictly as P grows: only the
// largest of them can win. Those whose target lies above the window get
// its highest N2 and only the smallest of them can win. Every candidate
// left out is strictly worse than one kept, so the triple found among the
// kept ones is the one the whole space gives.
#include "clocks.h"

namespace {

constexpr UINT32 REFERENCE_KHZ = 2700000;
constexpr UINT32 DIVIDER_FIRST = 5;  // R2 and N2 run 5 to 256 before the windows
constexpr UINT32 DIVIDER_LAST = 256;
constexpr UINT32 P_FIRST = 2;
constexpr UINT32 P_LAST = 64;
// The reference after R2 stays within 24 to 200 MHz ...
constexpr UINT32 R2_MIN_FACTOR = 200000;  // R2 x 200000 >= 2700000
constexpr UINT32 R2_MAX_FACTOR = 24000;   // R2 x 24000 <= 2700000
// ... and the loop within 2400 to 4800 MHz: R2 x 2400000 <= N2 x 2700000 <= R2 x 4800000.
constexpr UINT32 N2_LOW_FACTOR = 2400000;
constexpr UINT32 N2_HIGH_FACTOR = 4800000;
// The one clock the search does not reach: 540000 kHz.
constexpr UINT32 DIRECT_F = 2700000;

struct Candidate {
  UINT32 P;
  UINT32 N2;
  UINT32 R2;
  UINT64 Diff;  // |F x P x R2 - N2 x 2700000|
};

bool EarlierInOrder(const Candidate& a, const Candidate& b) {
  if (a.R2 != b.R2) return a.R2 < b.R2;
  if (a.N2 != b.N2) return a.N2 < b.N2;
  return a.P < b.P;
}

// The ranking of the exhaustive search, with its order as the tie-break.
// Between inexact triples the tie-break decides often (equal ratios N2 /
// (P x R2) give equal errors); between exact ones it never decides the
// result for a clock from 1 to 600000 kHz, but it keeps the order total.
bool Better(const Candidate& c, const Candidate& best) {
  if (c.Diff == 0 && best.Diff == 0) {
    const UINT32 lhs = c.N2 * best.R2 * best.R2;
    const UINT32 rhs = best.N2 * c.R2 * c.R2;
    return lhs > rhs || (lhs == rhs && EarlierInOrder(c, best));
  }
  if (c.Diff == 0) return true;
  if (best.Diff == 0) return false;
  const UINT64 lhs = (UINT64)best.P * best.R2 * c.Diff;
  const UINT64 rhs = (UINT64)c.P * c.R2 * best.Diff;
  return lhs < rhs || (lhs == rhs && EarlierInOrder(c, best));
}

struct Search {
  UINT32 F;
  Candidate Best;
  bool Found;
  UINT32 Evaluations;
};

void Consider(Search* search, UINT32 p, UINT32 n2, UINT32 r2) {
  const UINT64 target = (UINT64)search->F * p * r2;
  const UINT64 achieved = (UINT64)n2 * REFERENCE_KHZ;
  const Candidate c = {p, n2, r2, target > achieved ? target - achieved : achieved - target};
  ++search->Evaluations;
  if (!search->Found || Better(c, search->Best)) {
    search->Best = c;
    search->Found = true;
  }
}

UINT32 RoundUpToEven(UINT32 v) { return v + (v & 1); }
UINT32 RoundDownToEven(UINT32 v) { return v & ~1u; }

// The candidates of one R2 that can win.
void SearchR2(Search* search, UINT32 r2) {
  // The N2 window, by the same comparisons as the windows' definition.
  UINT32 n2Low = (r2 * N2_LOW_FACTOR + REFERENCE_KHZ - 1) / REFERENCE_KHZ;
  UINT32 n2High = r2 * N2_HIGH_FACTOR / REFERENCE_KHZ;
  if (n2Low < DIVIDER_FIRST) n2Low = DIVIDER_FIRST;
  if (n2High > DIVIDER_LAST) n2High = DIVIDER_LAST;
  if (n2Low > n2High) return;

  // F x R2 = q x 2700000 + r: the target of P is P x q + (P x r) / 2700000,
  // all in 32 bits (F x R2 < 2^32 for F up to 5 x 600000 and R2 up to 112).
  const UINT32 fr = search->F * r2;
  const UINT32 q = fr / REFERENCE_KHZ;
  const UINT32 r = fr % REFERENCE_KHZ;

  // P with the target inside the window: n2Low x 2700000 <= P x F x R2 <= n2High x 2700000.
  const UINT32 pInside = RoundUpToEven((n2Low * REFERENCE_KHZ + fr - 1) / fr);
  const UINT32 pOutside = RoundDownToEven(n2High * REFERENCE_KHZ / fr);
  const UINT32 pFirst = pInside < P_FIRST ? P_FIRST : pInside;
  const UINT32 pLast = pOutside > P_LAST ? P_LAST : pOutside;

  // The largest P whose target lies below the window.
  if (pFirst > P_FIRST) Consider(search, pFirst - 2 > P_LAST ? P_LAST : pFirst - 2, n2Low, r2);
  for (UINT32 p = pFirst; p <= pLast; p += 2) {
    const UINT32 below = p * q + (p * r) / REFERENCE_KHZ;
    Consider(search, p, below, r2);
    if ((p * r) % REFERENCE_KHZ != 0) Consider(search, p, below + 1, r2);
  }
  // The smallest P whose target lies above the window.
  const UINT32 pAbove = pOutside + 2 < P_FIRST ? P_FIRST : pOutside + 2;
  if (pAbove <= P_LAST) Consider(search, pAbove, n2High, r2);
}

}  // namespace

EFI_STATUS ComputeWrpllDividers(UINT32 pixelClockKhz, WrpllDividers* dividers,
                                UINT32* evaluations) {
  *dividers = {0, 0, 0};
  if (evaluations != nullptr) *evaluations = 0;
  if (pixelClockKhz < WRPLL_SEARCH_MIN_KHZ || pixelClockKhz > WRPLL_SEARCH_MAX_KHZ) {
    return EFI_INVALID_PARAMETER;
  }
  Search search = {5 * pixelClockKhz, {0, 0, 0, 0}, false, 0};
  if (search.F == DIRECT_F) {
    *dividers = {1, 2, 2};
    return EFI_SUCCESS;
  }
  for (UINT32 r2 = DIVIDER_FIRST; r2 <= DIVIDER_LAST; ++r2) {
    if (r2 * R2_MIN_FACTOR < REFERENCE_KHZ || r2 * R2_MAX_FACTOR > REFERENCE_KHZ) continue;
    SearchR2(&search, r2);
  }
  *dividers = {search.Best.P, search.Best.N2, search.Best.R2};
  if (evaluations != nullptr) *evaluations = search.Evaluations;
  return EFI_SUCCESS;
}
