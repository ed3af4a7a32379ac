// An internal eDP panel's display device record with its panel
// configuration, as the VBT of a typical notebook describes it: power-up
// 200 ms, power-on to backlight 50 ms, backlight-off to power-down 200 ms,
// power-down 50 ms, power cycle 600 ms; a PWM backlight at 200 Hz, level 255.
#pragma once

#include "module/include/display_records.h"

namespace testing_support {

struct PanelRecord {
  PanelConfig panel{};
  DisplayDevice record{};

  explicit PanelRecord(UINT32 port = PORT_A) {
    record.Signature = DISPLAY_DEVICE_SIGNATURE;
    record.DeviceClass = DEVICE_CLASS_INTERNAL_PANEL;
    record.OutputType = OUTPUT_TYPE_EDP;
    record.PortIndex = port;
    record.OutputConfig = &panel;
    record.OutputConfigSize = sizeof panel;
    panel.PowerUpDelay = 2000;
    panel.PowerOnToBacklightDelay = 500;
    panel.PowerDownDelay = 500;
    panel.BacklightOffToPowerDownDelay = 2000;
    panel.PowerCycleDelay = 6;
    panel.BacklightControlType = 2;
    panel.PwmFrequencyHz = 200;
    panel.InitialBacklightLevel = 255;
  }
  PanelRecord(const PanelRecord&) = delete;
  PanelRecord& operator=(const PanelRecord&) = delete;
};

}  // namespace testing_support
