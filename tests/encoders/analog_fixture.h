// The analog output on the machine: a driver context with the register
// window open, the analog display device record with its configuration,
// and the machine's DAC, FDI link, PCH transcoder and analog monitor.
#pragma once

#include <gtest/gtest.h>

#include "module/encoders/analog.h"
#include "module/engine/clocks.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/side_channel_fixture.h"

namespace analog_fixture {

inline constexpr UINT8 kCrtPins = 2;

struct Crt : engine_fixture::Engine {
  Crt() { out.analog.DdcPinPair = kCrtPins; }

  DisplayDevice& Record() { return out.record; }
  sim::AnalogDac& Dac() { return machine.Display().Dac(); }
  sim::FdiLink& Fdi() { return machine.Display().Fdi(); }
  sim::PchTranscoder& Pch() { return machine.Display().PchTranscoder(); }
  sim::AnalogMonitor& Monitor() { return machine.Display().AnalogMonitor(); }

  // A monitor with its load, and the EDID of the shared collection when
  // named, on the CRT's pins.
  void PlugMonitor(const char* edid = nullptr) {
    if (edid != nullptr) {
      Monitor().Plug(testing_side::SharedEdid(edid), kCrtPins);
    } else {
      Monitor().Plug();
    }
  }

  // What a mode set does before the enable: the probe (which loads port
  // E's FDI table), then pipe and transcoder A and the output's clock
  // source.
  void Prepare() {
    ASSERT_EQ(ProbeAnalogPort(&out.record, context), EFI_SUCCESS);
    context->CurrentPipe = 0;
    context->CurrentTranscoder = 0;
    out.Assigned() = {0, ChooseClockSource(&out.record), 0};
  }
  void Light(const DeviceTiming& timing, UINT32 width, UINT32 height) {
    Prepare();
    const ModeDescriptor mode = {width, height, 60, 4};
    ClearLog();
    EnableAnalogOutput(context, &out.record, &mode, &timing);
  }
  void Light(const DeviceTiming& timing) { Light(timing, timing.HActive, timing.VActive); }

  uint32_t StallsOf(uint32_t microseconds) {
    uint32_t n = 0;
    for (const sim::Access& a : Records())
      n += a.kind == sim::AccessKind::Stall && a.value == microseconds;
    return n;
  }

  engine_fixture::Output out{DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, PORT_E};
};

// A timing of the given pixel clock, active size and blanks; sync in the
// middle of each blank.
inline DeviceTiming TimingOf(UINT32 khz, UINT32 ha, UINT32 hb, UINT32 va, UINT32 vb,
                             UINT32 hPolarity = 0, UINT32 vPolarity = 0) {
  DeviceTiming t{};
  t.PixelClockKhz = khz;
  t.HActive = ha;
  t.HBlank = hb;
  t.HSyncOffset = hb / 4;
  t.HSyncWidth = hb / 4;
  t.VActive = va;
  t.VBlank = vb;
  t.VSyncOffset = vb / 4;
  t.VSyncWidth = vb / 8 + 1;
  t.HPolarity = hPolarity;
  t.VPolarity = vPolarity;
  return t;
}

}  // namespace analog_fixture
