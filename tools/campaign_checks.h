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

// What the machine sees of the built-in panel, from the hardware state
// alone. The machine has no panel model yet, so today every completed
// boot reads as dark with that said; once the display path gives the
// machine its "why is the panel dark" answer, ReadPanel returns it (and
// `modelled` turns true), and the verdict below starts telling a lit panel
// from a dark one without any other change.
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
// hand-out other than the recording's, or a display-lit flag over a dark
// panel that the recording lit, is a silent wrong result.
Verdict Judge(const Observation& run, const Observation* baseline);

}  // namespace tools
