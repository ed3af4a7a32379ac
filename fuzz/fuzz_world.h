// What every fuzz target stands on: the built-in notebook's machine and
// save state (in state mode 2, so that a boot does not spend its time
// filling the translation table), a virtual-time bound that turns a hang
// into a finding, the module's boot without the program's report, and
// records and a driver context for calling the module's side-channel
// operations directly after a boot.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "module/include/display_records.h"
#include "module/include/driver_context.h"
#include "sim/machine.h"
#include "tools/scenario.h"

namespace fuzz {

// What a port access costs on the fuzz machine. Every register access of
// the module reads the device's base address through the PCI configuration
// ports, so nearly all of a poll's virtual time is port time; at the
// machine's usual 1 us a GMBUS byte (90 us at 100 kHz) takes some forty
// polls, an AUX reply more, and the runs of the I2C and AUX targets go by
// in polls whose answers the input does not touch. A slower port (as on a
// busy bus) lets every wait end after fewer of them; no wait of the module
// is bounded so tightly that fewer polls could not see its bit come.
inline constexpr uint64_t kFuzzPortNs = 8'000;

// A run that is still going this much virtual time after it began is a
// hang: a minute for every microsecond a port access costs, since a wait
// bounded by its number of polls lasts as long as its polls do (a save
// state whose device base is wrong has the boot run every wait to its
// bound: 12 s on the machine's usual ports, 61 s on the fuzz machine's).
inline constexpr uint64_t kVirtualTimeLimitNs = 60'000'000'000ull * (kFuzzPortNs / 1'000);

const tools::Scenario& Notebook();

// The notebook's save state in state mode 2 (built once), and the same
// with `vbt` as its VBT.
const std::vector<uint8_t>& QuickSaveState();
std::vector<uint8_t> QuickSaveState(const std::vector<uint8_t>& vbt);

// The notebook's machine with what its scenario plugs in, and the virtual
// time bound armed: past it the process aborts with the time reached.
std::unique_ptr<sim::Machine> NotebookMachine();
// Arms the bound from the machine's present time (a later call replaces
// it).
void ArmHangBound(sim::Machine& machine);

// The next `bytes` bytes (at most four) from the front of the input, as a
// little-endian number; bytes past the input's end read 0. The targets
// that read from both ends take their operations this way and leave the
// end (FuzzedDataProvider's integers) to the devices' answers.
inline uint32_t FrontValue(FuzzedDataProvider& input, size_t bytes) {
  const std::vector<uint8_t> b = input.ConsumeBytes<uint8_t>(bytes);
  uint32_t value = 0;
  for (size_t i = 0; i < b.size(); ++i) value |= uint32_t(b[i]) << (8 * i);
  return value;
}

// The sink the scenario plugged into an AUX channel, or a new one.
sim::DpSink& SinkOn(sim::Machine& machine, uint32_t channel);

// Loads the module and calls the four Graphics PPI services once each, as
// the program's boot does, without reading the module's records back (the
// program's report is not what the targets try).
void Boot(sim::Machine& machine);
// Places the save state, then boots.
void BootWith(sim::Machine& machine, const std::vector<uint8_t>& saveState);

// One display device record of each class that reads an EDID, with its
// output configuration, as the bring-up builds them.
struct Outputs {
  PanelConfig panelConfig{};
  ExternalConfig dpConfig{}, hdmiConfig{};
  AnalogConfig analogConfig{};
  DisplayDevice panel{}, dp{}, hdmi{}, analog{};
};
// pin pairs: the HDMI output's and the analog output's DDC.
void MakeOutputs(Outputs& outputs, uint8_t hdmiPin, uint8_t analogPin);

// A driver context for the side-channel operations on a machine whose
// graphics device decodes its MMIO window (after a boot); the AUX
// channels of ports A to D are set up.
DriverContext SideChannelContext(sim::Machine& machine);

}  // namespace fuzz
