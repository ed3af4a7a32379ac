// The WRPLL divider search in its exhaustive form: every (R2, N2, P) in
// the windows, visited in order R2, N2, P. It is the reference that the
// module's search (ComputeWrpllDividers) is proven and measured against;
// it is host code and never part of the firmware image.
#pragma once

#include <cstdint>

#include "module/engine/clocks.h"

namespace tools {

// The triple for a pixel clock in kHz; *evaluations (when given) counts the
// candidates compared. Defined for 1 to 600000 kHz, like the module's.
WrpllDividers ReferenceWrpllDividers(uint32_t pixelClockKhz, uint64_t* evaluations = nullptr);

// The frequency a triple gives, as a pixel clock in kHz: 2700 MHz x N2 /
// (P x R2), over five. 0 for a triple with a zero divider.
double WrpllPixelClockKhz(const WrpllDividers& dividers);

}  // namespace tools
