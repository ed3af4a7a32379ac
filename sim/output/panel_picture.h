// The eDP panel's picture: the chain from the display power well to the
// plane as the panel sees it, checked in this order, the first unmet
// condition naming why it is dark:
//   1. the display power well is powered;
//   2. the panel's supply is on, and the sequencer has powered it on;
//   3. its port has a clock: the port clock select names a PLL that runs
//      and is locked;
//   4. the port's buffer and transport are on and send pixel data;
//   5. the link: the panel's receiver trained it (its last session), it
//      holds every lane now, at the rate the port's clock gives and on the
//      lanes the port drives;
//   6. a transcoder drives the port in DP mode and takes a pipe;
//   7. that pipe's scanout (DeriveScanout: plane, pipe source, fitter,
//      timing, clock, translation table);
//   8. the timing is the panel's native one (its EDID's preferred timing):
//      the same active size, progressive, the pixel clock within
//      kPixelClockTolerancePerMille of the native clock;
//   9. the backlight reaches the panel and its PWM duty is not zero.
// When lit, the image is the scanout scaled by the fitter and dimmed by the
// backlight's duty. When dark, the cause names what the panel's link and
// AUX channel saw go wrong before (its last failed training, an AUX channel
// that got no answer), which is what a switched-off output hides.
#pragma once

#include "sim/output/output_picture.h"

namespace sim {

OutputPicture ComposePanel(Machine& machine, Compose what);

}  // namespace sim
