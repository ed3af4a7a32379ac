// Booting the module on a machine: load it (the entry point installs the
// Graphics PPI) and call its services, collecting what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/device_report.h"
#include "sim/cpu/image_module.h"
#include "tools/link_report.h"
#include "tools/output_report.h"
#include "tools/test_card.h"
#include "tools/monitor_report.h"
#include "sim/machine.h"
#include "tools/scenario.h"
#include "tools/set_mode.h"

namespace tools {

struct ServiceResult {
  std::string name;
  uint32_t status = 0;
  // When the call ran on the virtual clock, and the pool allocations it
  // made (ordinals from 1 over the machine's life).
  uint64_t startNs = 0, endNs = 0;
  uint32_t firstAllocation = 0, allocations = 0;
};

struct MemoryRange {
  uint64_t base = 0;
  uint64_t length = 0;
};

// A memory range list a service handed out: the count field and the
// entries it declares (at most the room of the list).
struct RangeListResult {
  uint16_t count = 0;
  uint16_t room = 0;  // entries the list has space for
  std::vector<MemoryRange> ranges;
};

// How a boot on the firmware image went on the emulated processor.
struct ImageRun {
  uint32_t loadAddress = 0;
  uint32_t linkBase = 0;
  uint32_t relocations = 0;
  uint64_t instructions = 0;
  uint64_t hostTimeNs = 0;
};

struct BootReport {
  std::string scenario;
  uint32_t entryStatus = 0;
  bool graphicsPpiFound = false;
  std::vector<ServiceResult> services;
  // What the services handed out or changed.
  bool displayLit = false;           // status word bit 1 after InitializeGraphics
  bool chipsetBitSet = false;        // 0xFED1F428 bit 0
  std::optional<uint32_t> locatorAddress;  // from GetSaveStateLocator
  std::optional<RangeListResult> gttRange;
  std::optional<RangeListResult> framebufferRanges;
  uint32_t aperturePagesLanded = 0;
  // Aperture restore blocks the module passed over: not wholly inside the
  // aperture, or no aperture in place yet (the context's count).
  uint32_t apertureBlocksSkipped = 0;
  // The records the last bring-up built, when InitializeGraphics got as far
  // as allocating its context.
  std::optional<DeviceReport> devices;
  // The DP links the machine's sinks saw trained, in the order of their ports.
  std::vector<LinkTrainingReport> links;
  // The monitors on the external connectors, as they see the hardware.
  std::vector<MonitorReport> monitors;
  uint64_t virtualTimeNs = 0;
  uint64_t poolBytes = 0;
  uint32_t poolAllocations = 0;
  std::vector<std::pair<std::string, uint64_t>> accessCounts;
  std::vector<std::string> events;  // as the log keeps them: repeats folded, bounded
  uint64_t eventsLeftOut = 0;       // events past the log's bound
  // Set when the boot ran the firmware image instead of the host build.
  std::optional<ImageRun> image;
  // Problems found in the inputs (the save state placed, a VBT given).
  std::vector<std::string> problems;
  // What the displays show once the machine has run on for kSettleNs after
  // the services (and the test card has been drawn, when asked for), with
  // when each first lit; composed from the hardware state.
  std::vector<OutputReport> outputs;
  std::optional<TestCardReport> testCard;
  // The mode a `--set-mode` set after the services, when asked for.
  std::optional<SetModeReport> setMode;

  // No problem, no error status; InitializeGraphics' unsupported (nothing
  // lit at boot) is no failure when a set-mode lit its combination after it.
  bool Succeeded() const;
};

// After the services the machine runs on this long, as the platform goes
// on after the firmware, so that what the panel does in its own time (its
// backlight delay of up to 819 ms, a power cycle of up to 3.1 s and the
// power-up after it) has happened before anyone looks at it.
inline constexpr uint64_t kSettleNs = 5'000'000'000;

struct BootOptions {
  // Draw the test card through the installed graphics output's Blt after
  // the boot (host build only).
  bool testCard = false;
  // After the services, install the graphics output on this combination
  // and apply its mode (host build only), before the machine runs on.
  std::optional<SetModeRequest> setMode;
};

// Loads the module into the machine and runs every service once: the host
// build linked into the program, or a firmware image loaded on the
// machine's emulated processor.
BootReport Boot(sim::Machine& machine, const BootOptions& options = {});
BootReport Boot(sim::Machine& machine, sim::ImageModule& image, const BootOptions& options = {});

// What is wrong with a save state the run places, as `decode savestate`
// names it; for a blob a user dumped (`dumped`), also where its PCI
// resource records put the register window and the aperture against the
// scenario's memory.
std::vector<std::string> SaveStateProblems(const Scenario& scenario, const std::vector<uint8_t>& blob,
                                           bool dumped);

// Builds the scenario's machine, runs its set-up steps, places the save
// state (the scenario's, or `saveStateBlob` when given), checks it and
// boots.
// `beforeBoot` runs once the save state is placed, `afterBoot` once the
// services have run, while the machine still stands (to record and read
// its trace, say). With `image` (the bytes of a PE32 file) the boot runs
// that firmware image on the emulated processor instead of the host build.
BootReport BootScenario(const Scenario& scenario,
                        const std::vector<uint8_t>* saveStateBlob = nullptr,
                        const std::function<void(sim::Machine&)>& beforeBoot = {},
                        const std::function<void(sim::Machine&)>& afterBoot = {},
                        const std::vector<uint8_t>* image = nullptr,
                        const BootOptions& options = {});

std::string StatusName(uint32_t status);
std::string FormatText(const BootReport& report);
nlohmann::json ToJson(const BootReport& report);

}  // namespace tools
