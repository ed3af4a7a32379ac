// A screen (tests/support/screen_fixture.h) with one external display on a
// port: its display device record of the given type with an external
// configuration, the port strapped present, and the monitor the test plugs
// in. Light() runs the output's probe, as the bring-up does, and then
// the display configuration with a mode; the monitor's own view of the
// hardware (ExternalMonitors::View) says what it receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/encoders/dp_output.h"
#include "module/encoders/hdmi.h"
#include "module/engine/display_config.h"
#include "sim/display/scanout.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/side_channel_fixture.h"

namespace external {

// 1920 x 1080 at 60 Hz, 148500 kHz, both syncs positive.
inline DeviceTiming Timing1080p() { return {148500, 1920, 280, 88, 44, 1080, 45, 4, 5, 0, 2, 2}; }

inline screen::Saved SavedOnPipe(uint16_t pipe) {
  screen::Saved s;
  s.pipe = pipe;
  s.pixelFormat = 3;  // plane format field 6: four bytes a pixel
  return s;
}

struct ExternalScreen : screen::Screen {
  ExternalScreen(UINT32 type, UINT32 port, uint16_t pipe = 0) : Screen({}, SavedOnPipe(pipe)) {
    screen::Describe(record, config, DEVICE_CLASS_EXTERNAL, type, port);
    record.Timing = Timing1080p();
    combination.First = &record;
    context->PchRawClockMhz = 125;
    context->CdClockMhz = 450;
    machine.Display().Ports().SetStrapPresent(port, true);
  }

  sim::DpMonitor& PlugDp(const sim::DpMonitorConfig& c = {}) {
    return machine.Display().Monitors().PlugDp(record.PortIndex, c);
  }
  sim::HdmiMonitor& PlugHdmi(const std::string& edid, uint32_t pinPair = 5,
                              sim::DualModeAdaptorType adaptor = sim::DualModeAdaptorType::None) {
    sim::HdmiMonitorConfig c;
    c.edid = testing_side::SharedEdid(edid);
    c.kind = sim::TmdsKindFromEdid(c.edid);
    c.pinPair = pinPair;
    c.adaptor = adaptor;
    config.DdcPinPair = UINT8(pinPair);
    return machine.Display().Monitors().PlugHdmi(record.PortIndex, c);
  }

  EFI_STATUS Probe() {
    return record.OutputType == OUTPUT_TYPE_DP ? ProbeDpPort(&record, context)
                                               : ProbeHdmiPort(&record, context);
  }
  // The probe, then the mode set with every access recorded from its start.
  void Light(uint32_t width = 1920, uint32_t height = 1080) {
    (void)Probe();
    Set(width, height);
  }
  void Set(uint32_t width = 1920, uint32_t height = 1080) {
    const ModeDescriptor mode = {width, height, 60, 4};
    machine.Log().Clear();
    machine.Log().RecordAll();
    SetDisplayConfiguration(context, &combination, &mode);
  }
  void Off() {
    machine.Log().Clear();
    machine.Log().RecordAll();
    SetDisplayConfiguration(context, &combination, nullptr);
  }

  sim::ExternalSinkView View() { return machine.Display().Monitors().View(record.PortIndex); }
  sim::Scanout PipeScanout() { return sim::DeriveScanout(machine, context->CurrentPipe); }
  uint32_t Reg(uint32_t offset) { return machine.Gfx().Mmio().Peek(offset); }

  std::vector<sim::Access> MmioWrites() {
    std::vector<sim::Access> out;
    for (const sim::Access& a : machine.Log().Records()) {
      if (a.kind == sim::AccessKind::MemWrite && a.region == sim::RegionId::GfxMmio) out.push_back(a);
    }
    return out;
  }
  std::vector<uint32_t> WritesOf(uint32_t offset) {
    std::vector<uint32_t> out;
    for (const sim::Access& a : MmioWrites()) {
      if (a.offset == offset) out.push_back(a.value);
    }
    return out;
  }
  bool Wrote(uint32_t offset) { return !WritesOf(offset).empty(); }
  // Whether any write of the register set the bit.
  bool EverSet(uint32_t offset, uint32_t bit) {
    for (uint32_t v : WritesOf(offset)) {
      if ((v & bit) != 0) return true;
    }
    return false;
  }

  DisplayDevice record{};
  ExternalConfig config{};
  std::vector<UINT8> heldEdid;  // an EDID block the record points at
};

}  // namespace external
