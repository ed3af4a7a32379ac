/*
 * Finds divider triples by trying every candidate and keeping the best so far, and turns a triple
 * back into a pixel clock.
 */
#include "tools/wrpll_reference.h"

#include <cstdlib>

namespace tools {

WrpllDividers ReferenceWrpllDividers(uint32_t pixelClockKhz, uint64_t* evaluations) {
  uint64_t visited = 0;
  const uint32_t f = 5 * pixelClockKhz;
  WrpllDividers best{0, 0, 0};
  // 540000 kHz is answered at once with P = 1, which the loop over even P can't reach.
  if (f == 2700000) {
    if (evaluations != nullptr) *evaluations = 0;
    return {1, 2, 2};
  }
  auto diffOf = [f](uint64_t p, uint64_t n2, uint64_t r2) {
    const uint64_t a = uint64_t(f) * p * r2;
    const uint64_t b = n2 * 2700000;
    return a > b ? a - b : b - a;
  };
  for (uint32_t r2 = 5; r2 <= 256; ++r2) {
    // This leaves R2 from 14 to 112; for R2 = 14 the next test leaves N2 from 13 to 24.
    if (uint64_t(r2) * 200000 < 2700000 || uint64_t(r2) * 24000 > 2700000) continue;
    for (uint32_t n2 = 5; n2 <= 256; ++n2) {
      if (uint64_t(n2) * 2700000 > uint64_t(r2) * 4800000 ||
          uint64_t(n2) * 2700000 < uint64_t(r2) * 2400000) {
        continue;
      }
      for (uint32_t p = 2; p <= 64; p += 2) {
        ++visited;
        if (best.P == 0) {
          best = {p, n2, r2};
          continue;
        }
        const uint64_t diff = diffOf(p, n2, r2);
        const uint64_t bestDiff = diffOf(best.P, best.N2, best.R2);
        bool take = false;
        if (diff == 0 && bestDiff > 0) {
          take = true;
        } else if (diff == 0 && bestDiff == 0) {
          // Among exact matches the larger N2 / R2^2 wins, and a tie keeps the earlier triple. For
          // 148500 kHz, P 4, N2 22, R2 20 is exact: 742500 * 80 = 22 * 2700000.
          take = n2 * best.R2 * best.R2 > best.N2 * r2 * r2;
        } else if (diff > 0 && bestDiff > 0) {
          // Compares diff / (P * R2), the distance from f, cross-multiplied to stay in integers.
          take = uint64_t(best.P) * best.R2 * diff < uint64_t(p) * r2 * bestDiff;
        }
        if (take) best = {p, n2, r2};
      }
    }
  }
  if (evaluations != nullptr) *evaluations = visited;
  return best;
}

double WrpllPixelClockKhz(const WrpllDividers& dividers) {
  if (dividers.P == 0 || dividers.R2 == 0) return 0;
  return 2700000.0 * dividers.N2 / (double(dividers.P) * dividers.R2) / 5.0;
}

}  // namespace tools
