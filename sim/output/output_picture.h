// What each output of the machine shows, composed from the hardware state
// alone (the models' registers and states, never the module's variables):
// for a port, what is plugged into it, whether it shows a picture, the
// picture, and when it is dark the first unmet condition in the chain from
// the power well to the plane, in words.
//
// The one entry point is ComposeOutput(machine, port). It asks the display
// plugged into the port: the eDP panel (panel_picture.cpp), a DP monitor or
// branch device (dp_monitor_picture.cpp), an HDMI or DVI monitor
// (hdmi_monitor_picture.cpp), and on port E, whose FDI link feeds the
// analog connector, the analog monitor (analog_monitor_picture.cpp); a port
// with nothing the machine models as a display says so. A new kind of
// display adds its own Compose... function and one branch here, and uses
// the shared pieces of picture_parts.h for the picture it receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/display/scanout.h"
#include "sim/output/native_timing.h"

namespace sim {

class Machine;

// The port the analog monitor's picture is named by: DDI E, the FDI link
// that carries the analog output to the PCH.
inline constexpr uint32_t kAnalogPort = 4;

struct OutputPicture {
  uint32_t port = 0;       // DDI port, 0 to 4 = A to E (E: the analog monitor)
  std::string display;     // what is plugged in ("eDP panel"); empty: nothing
  bool lit = false;
  // When dark: the first unmet condition ("panel supply off", "WRPLL 1 not
  // locked", "link not trained at 270000 kHz, lane 1 clock recovery failed").
  std::string reason;
  // When dark, what the models saw go wrong earlier on the way that
  // explains it, or empty ("the last link training failed: ...", "the
  // panel answered none of its 62 AUX requests").
  std::string cause;

  // The image, RGBA row after row: for a panel its native size; for a
  // monitor the active size of the frame it receives, which it shows whole;
  // black when dark, at the display's native size (640 x 480 for a display
  // whose EDID gives none). Empty when the composition was asked for the
  // state alone.
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;

  // What the display receives, as far as the chain got.
  std::optional<NativeTiming> native;  // from the display's EDID
  std::optional<Scanout> scanout;      // the pipe that feeds the port
  uint32_t linkRateKhz = 0;            // the trained link (DP, eDP, DP branch)
  uint32_t lanes = 0;
  uint32_t brightnessPerMille = 0;     // the backlight, for a panel
  // What a driven monitor receives, in one line ("DP 270000 kHz x4, 24
  // bpp, 1920x1080 at 60.00 Hz (148500 kHz)", "HDMI 148500 kHz, ...",
  // "analog over FDI x2, 148500 kHz, 1920x1080 at 60.00 Hz, +hsync
  // +vsync"); empty for a panel and for a monitor that is not driven.
  std::string signal;

  // "lit" or "dark: <reason> (<cause>)".
  std::string Describe() const;
};

enum class Compose { Picture, StateOnly };

// What the display on a DDI port shows now.
OutputPicture ComposeOutput(Machine& machine, uint32_t port, Compose what = Compose::Picture);
// Every port with a display plugged in, A to E.
std::vector<OutputPicture> ComposeOutputs(Machine& machine, Compose what = Compose::Picture);
// A pixel clock within this share of the native one is accepted, per mille.
inline constexpr uint32_t kPixelClockTolerancePerMille = 10;

}  // namespace sim
