// EDID: the bytes a monitor or panel answers, through the module's EDID
// acquisition and validation over GMBUS and over I2C-over-AUX, its panel
// EDID use, its detailed-timing decoder and the synthesised panel EDID,
// in a notebook boot whose every EDID source holds them; and `decode
// edid` on the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/display/detailed_timing.h"
#include "module/display/edid.h"
#include "sim/devices/i2c.h"
#include "tools/edid_report.h"

namespace {
constexpr uint8_t kHdmiPin = 5;   // the notebook's DP/HDMI/DVI connector
constexpr uint8_t kAnalogPin = 2;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> edid(data, data + size);
  const tools::EdidReport report = tools::DecodeEdid(edid);
  (void)tools::FormatEdidText(report);
  (void)tools::EdidToJson(report).dump();

  auto machine = fuzz::NotebookMachine();
  for (uint32_t channel : {0u, 1u}) fuzz::SinkOn(*machine, channel).SetEdid(edid);
  for (uint8_t pin : {kAnalogPin, kHdmiPin}) {
    machine->Display().Gmbus().Bus(pin).Attach(sim::kEdidEepromAddress, sim::MakeEdidEeprom(edid));
  }
  fuzz::BootWith(*machine, fuzz::QuickSaveState());

  DriverContext context = fuzz::SideChannelContext(*machine);
  fuzz::Outputs o;
  fuzz::MakeOutputs(o, kHdmiPin, kAnalogPin);
  // The boot read the bytes over both transports (its probe of the panel
  // and of each connector); here the validation takes the first block as
  // it stands, padded as an EEPROM past its end reads. The I2C and AUX
  // targets vary the transports themselves.
  UINT8 block[128];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = i < size ? data[i] : 0xFF;
  const EFI_STATUS status = AcceptEdidBlock(&context, &o.panel, block);
  fuzz::RequireEdidResult(status, o.panel);
  if (status == EFI_SUCCESS) UsePanelEdid(&context, &o.panel);
  for (size_t block = 0; block + 128 <= size; block += 128) {
    for (size_t at = block + 0x36; at + 18 <= block + 0x7E; at += 18) {
      DeviceTiming timing{};
      DecodeDetailedTiming(data + at, &timing);
      UINT32 width = 0, height = 0;
      DetailedTimingSize(data + at, &width, &height);
    }
  }
  if (size >= 0x48) {
    fuzz::Require(SynthesizePanelEdid(&context, &o.panel, data + 0x36, data + 0x08,
                                      INT32(int8_t(data[0x14]))) == EFI_SUCCESS,
                  "SynthesizePanelEdid failed with memory to spare");
    fuzz::RequireEdidResult(EFI_SUCCESS, o.panel);
  }
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
