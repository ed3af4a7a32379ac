/*
 * Builds the notebook world a target runs in and drives the module through it. The scenario and
 * the save state are made on first use and kept for the life of the process, while each run gets
 * its own machine with its own time bound. A target adjusts the machine's devices, boots it with a
 * save state, and only then takes a context and output records to call single operations.
 */
#include "fuzz/fuzz_world.h"

#include <cstdio>
#include <cstdlib>

#include "module/core/graphics_ppi_services.h"
#include "module/display/edid.h"
#include "module/include/graphics_ppi.h"
#include "module/encoders/aux_channel.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_context.h"
#include "tools/builders/save_state_builder.h"

namespace fuzz {

const tools::Scenario& Notebook() {
  static const tools::Scenario scenario = tools::DefaultScenario();
  return scenario;
}

namespace {

// Made once: the scenario's aperture contents are megabytes, and a copy
// per run cost more than the boot.
const tools::SaveStateDescription& QuickDescription() {
  static const tools::SaveStateDescription description = [] {
    tools::SaveStateDescription d = Notebook().saveState;
    d.stateMode = 2;
    d.aperture.reset();
    return d;
  }();
  return description;
}

}  // namespace

const std::vector<uint8_t>& QuickSaveState() {
  static const std::vector<uint8_t> blob = tools::BuildSaveState(QuickDescription());
  return blob;
}

std::vector<uint8_t> QuickSaveState(const std::vector<uint8_t>& vbt) {
  tools::SaveStateDescription d = QuickDescription();
  // Only the VBT differs from the shared description, and d is a copy, so one input's VBT cannot
  // reach the next run.
  d.vbtImage = vbt;
  return tools::BuildSaveState(d);
}

std::unique_ptr<sim::Machine> NotebookMachine() {
  sim::MachineConfig config = Notebook().machine;
  // Stolen memory as RAM is only for showing the aperture; it costs a
  // 64 MB region per run.
  config.stolenMemoryRam = false;
  config.costs.portNs = kFuzzPortNs;
  auto machine = std::make_unique<sim::Machine>(config);
  // The setup steps run before the bound is armed, so virtual time they use does not count against
  // the run.
  for (const auto& step : Notebook().machineSetup) step(*machine);
  ArmHangBound(*machine);
  return machine;
}

void ArmHangBound(sim::Machine& machine) {
  const uint64_t start = machine.Clock().Now();
  // The limit is absolute, so the span is added to the present time: with a port access at 8,000
  // ns it is 60 s times 8, or 480 s past start.
  machine.Clock().SetLimit(start + kVirtualTimeLimitNs, [start](uint64_t now) {
    std::fprintf(stderr, "firstlight fuzz: the run is still going %llu ns of virtual time after "
                         "it began: a hang\n", (unsigned long long)(now - start));
    std::abort();
  });
}

sim::DpSink& SinkOn(sim::Machine& machine, uint32_t channel) {
  sim::AuxControllers& aux = machine.Display().Aux();
  if (sim::DpSink* sink = aux.Sink(channel)) return *sink;
  return aux.Plug(channel);
}

void Boot(sim::Machine& machine) {
  const EFI_PEI_SERVICES** services = machine.Pei().Services();
  // Under fuzzed input a failed boot is an ordinary outcome, not a finding, so Boot returns
  // quietly here and drops the statuses of the services below.
  if (EfiError(_ModuleEntryPoint(nullptr, services))) return;
  VOID* found = nullptr;
  if (EfiError(machine.Pei().Locate(GRAPHICS_PPI_GUID, 0, nullptr, &found)) || found == nullptr) {
    return;
  }
  const GraphicsPpi& ppi = *static_cast<const GraphicsPpi*>(found);
  (void)ppi.InitializeGraphics(services);
  VOID* out = nullptr;
  (void)ppi.GetSaveStateLocator(services, &out);
  (void)ppi.GetGttMemoryRange(services, &out);
  (void)ppi.GetFramebufferPageRanges(services, &out);
}

void BootWith(sim::Machine& machine, const std::vector<uint8_t>& saveState) {
  machine.PlaceSaveState(Notebook().saveStateAddress, saveState);
  Boot(machine);
}

// The device records point at the configurations inside the same Outputs, so o must stay where it
// is: a copy's records would still point into the original. Fields not set here keep their value,
// so pass a fresh Outputs.
void MakeOutputs(Outputs& o, uint8_t hdmiPin, uint8_t analogPin) {
  o.panelConfig.PanelEdidAvailable = 1;
  o.panelConfig.ColourDepth = 24;
  o.dpConfig.DdcPinPair = hdmiPin;
  o.hdmiConfig.DdcPinPair = hdmiPin;
  o.analogConfig.DdcPinPair = analogPin;
  auto device = [](DisplayDevice& d, UINT32 deviceClass, UINT32 type, UINT32 port, VOID* config,
                   UINT32 size) {
    d.Signature = DISPLAY_DEVICE_SIGNATURE;
    d.DeviceClass = deviceClass;
    d.OutputType = type;
    d.PortIndex = port;
    d.OutputConfig = config;
    d.OutputConfigSize = size;
  };
  device(o.panel, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, 0, &o.panelConfig,
         sizeof o.panelConfig);
  // DP and HDMI share port index 1 and the hdmiPin pair; the output type and configuration tell
  // them apart.
  device(o.dp, DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DP, 1, &o.dpConfig, sizeof o.dpConfig);
  device(o.hdmi, DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, 1, &o.hdmiConfig, sizeof o.hdmiConfig);
  device(o.analog, DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, 4, &o.analogConfig,
         sizeof o.analogConfig);
}

DriverContext SideChannelContext(sim::Machine& machine) {
  DriverContext context = testing_side::SideChannelDriverContext(machine);
  AuxSetupCpuChannel(&context);
  // Port 0 has the CPU channel set up above; ports 1 to 3 go through the PCH setup, which takes a
  // channel and not a port index.
  for (UINT32 port = 1; port <= 3; ++port) AuxSetupPchChannel(&context, AuxChannelForPort(port));
  return context;
}

}  // namespace fuzz
