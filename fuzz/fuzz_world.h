// What every fuzz target stands on: the built-in notebook's machine and
// save state (in state mode 2, so that a boot does not spend its time
// filling the translation table), a virtual-time bound that turns a hang
// into a finding, and records and a driver context for calling the
// module's side-channel operations directly after a boot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "module/include/display_records.h"
#include "module/include/driver_context.h"
#include "sim/machine.h"
#include "tools/boot.h"
#include "tools/scenario.h"

namespace fuzz {

// A boot that is still running after this much virtual time is a hang.
inline constexpr uint64_t kVirtualTimeLimitNs = 60'000'000'000ull;

const tools::Scenario& Notebook();

// The notebook's save state in state mode 2; `vbt` replaces its VBT.
std::vector<uint8_t> QuickSaveState(const std::optional<std::vector<uint8_t>>& vbt = {});

// The notebook's machine with what its scenario plugs in, and the virtual
// time bound armed: past it the process aborts with the time reached.
std::unique_ptr<sim::Machine> NotebookMachine();

// The sink the scenario plugged into an AUX channel, or a new one.
sim::DpSink& SinkOn(sim::Machine& machine, uint32_t channel);

// Places the save state and runs the Graphics PPI services.
tools::BootReport BootWith(sim::Machine& machine, const std::vector<uint8_t>& saveState);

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
