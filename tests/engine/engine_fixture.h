// Driving the display engine's operations directly: a machine with a
// driver context, the register window open, the access log recording, and
// display device records with their configurations.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "module/include/save_state.h"
#include "sim/machine.h"
#include "tests/display/display_fixture.h"
#include "tools/builders/save_state_builder.h"

namespace engine_fixture {

// A display device record and the configuration of its class.
class Output {
 public:
  Output(UINT32 deviceClass, UINT32 outputType, UINT32 port) {
    record.Signature = DISPLAY_DEVICE_SIGNATURE;
    record.DeviceClass = deviceClass;
    record.OutputType = outputType;
    record.PortIndex = port;
    switch (deviceClass) {
      case DEVICE_CLASS_ANALOG:
        record.OutputConfig = &analog;
        record.OutputConfigSize = sizeof(analog);
        break;
      case DEVICE_CLASS_EXTERNAL:
        record.OutputConfig = &external;
        record.OutputConfigSize = sizeof(external);
        break;
      case DEVICE_CLASS_INTERNAL_PANEL:
        record.OutputConfig = &panel;
        record.OutputConfigSize = sizeof(panel);
        break;
      default:  // a class without a kind of its own: the common words alone
        record.OutputConfig = &analog.Assigned;
        record.OutputConfigSize = sizeof(analog.Assigned);
        break;
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  OutputConfigHeader& Assigned() { return *static_cast<OutputConfigHeader*>(record.OutputConfig); }
  Output& Source(UINT32 clockSource) {
    Assigned().ClockSource = clockSource;
    return *this;
  }
  Output& Downspread(UINT8 on) {
    external.DownspreadInUse = on;
    panel.DownspreadInUse = on;
    return *this;
  }

  DisplayDevice record{};
  AnalogConfig analog{};
  ExternalConfig external{};
  PanelConfig panel{};
};

struct Engine : fixture::DisplayFixture {
  explicit Engine(const sim::MachineConfig& config = {}) : fixture::DisplayFixture(config) {
    OpenMmioWindow();
    context->Generation = 2;
    machine.Log().RecordAll();
  }

  sim::RegisterFile& Mmio() { return machine.Gfx().Mmio(); }
  // A register as a read sees it (through the models), without an access.
  uint32_t Read(uint32_t offset) { return Mmio().Read32(offset); }
  // A write through the models, as if by another agent; not in the log.
  void Write(uint32_t offset, uint32_t value) { Mmio().Write32(offset, value); }
  const std::vector<sim::Access>& Records() { return machine.Log().Records(); }
  std::vector<sim::Access> Writes(uint32_t first, uint32_t last) {
    std::vector<sim::Access> out;
    for (const sim::Access& a : machine.Log().Filter(sim::RegionId::GfxMmio, first, last)) {
      if (a.kind == sim::AccessKind::MemWrite) out.push_back(a);
    }
    return out;
  }
  void ClearLog() {
    machine.Log().Clear();
    machine.Log().RecordAll();
  }

  // A save state of the state mode with one display state record; the
  // context points at its header and payload.
  void SaveState(uint32_t stateMode, const tools::DisplayStateDescription& display = {}) {
    tools::SaveStateBuilder builder;
    builder.Header(stateMode).DisplayState(display);
    const uint32_t record = builder.LastRecordOffset();
    builder.End();
    UINT8* header = machine.PlaceSaveState(0x10000000u, builder.Build());
    context->SaveStateHeader = header;
    context->DisplayState = header + record + SS_REC_PAYLOAD;
  }
};

// The 1920x1080 timing of the examples (ha 1920, hb 280, hso 88, hsw 44,
// va 1080, vb 45, vso 4, vsw 5), 148500 kHz.
inline DeviceTiming Timing1080p() {
  DeviceTiming t{};
  t.PixelClockKhz = 148500;
  t.HActive = 1920;
  t.HBlank = 280;
  t.HSyncOffset = 88;
  t.HSyncWidth = 44;
  t.VActive = 1080;
  t.VBlank = 45;
  t.VSyncOffset = 4;
  t.VSyncWidth = 5;
  return t;
}

}  // namespace engine_fixture
