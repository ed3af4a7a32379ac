// What a campaign checks after each boot: what the services answered and
// handed out, what the machine sees of the panel, accesses outside mapped
// memory, and every byte of the save state the module was not allowed to
// change; then the verdict against the recording boot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"
#include "tools/boot.h"

namespace tools {

// What the machine sees of the built-in panel, composed from the hardware
// state alone: lit, or dark with the first unmet condition on the way from
// the power well to the plane and, when the models saw one, what went
// wrong earlier that explains it ("panel supply off (...)"). A machine
// with no panel plugged in reads as not modelled, dark, with that said.
struct PanelView {
  bool modelled = false;
  bool lit = false;
  std::string darkReason;
};
PanelView ReadPanel(sim::Machine& machine);

// The bytes the module may write in a save state: bit 1 of the status
// word (the display-lit flag) and the 20-byte range list of every PCI
// resource record the module's walk reaches. Everything else is compared.
std::vector<std::string> SaveStateChanges(const std::vector<uint8_t>& before,
                                          const std::vector<uint8_t>& after);

struct Observation {
  bool hang = false;  // the run went past the virtual-time bound
  std::vector<ServiceResult> services;
  bool displayLit = false;
  PanelView panel;
  nlohmann::json handedOut;  // what each successful service handed out
  std::vector<std::string> unmapped;   // accesses outside mapped memory, first few
  uint64_t unmappedCount = 0;
  std::vector<std::string> memoryEvents;  // pointers to no memory, cut copies
  std::vector<std::string> saveStateChanges;
  bool faultReached = true;
  uint64_t virtualTimeNs = 0;
};

nlohmann::json ObservationJson(const Observation& o);
Observation ObservationFromJson(const nlohmann::json& j);

// Sets the machine up to see what Observe needs (the accesses outside
// mapped memory are recorded).
void WatchMachine(sim::Machine& machine);
Observation Observe(sim::Machine& machine, const BootReport& report,
                    const std::vector<uint8_t>& saveStateBefore);

struct Verdict {
  std::string outcome;  // "error 0x80000009 (out of resources) from InitializeGraphics", ...
  bool failed = false;
  std::vector<std::string> details;
};

// The verdict of one run. `baseline` is the recording boot's observation
// (null when judging that boot itself): a service that succeeds with a
// hand-out other than the recording's is a silent wrong result. A
// display-lit flag over a dark panel that the recording lit is noted in the
// details: the flag stands for the bring-up's success, and the bring-up
// succeeds whatever its mode set did.
Verdict Judge(const Observation& run, const Observation* baseline);

}  // namespace tools
