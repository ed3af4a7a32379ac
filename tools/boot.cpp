/*
 * Boots the firmware module on a simulated machine and gathers what happened into one report, as
 * text or JSON. BootScenario builds the machine, places the save state and hands over to Boot,
 * which wraps either the host build or a firmware image; both go through RunModule, so their
 * reports are filled by the same steps. RunModule calls the entry point, finds the graphics PPI,
 * runs its services in a fixed order, then optionally sets a mode and draws a test card before the
 * outputs are read. Problems collected on the way decide, with the service statuses, whether the
 * run succeeded.
 */
#include "tools/boot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "module/core/graphics_ppi_services.h"
#include "tools/builders/save_state_layout.h"
#include "tools/memory_layout.h"
#include "tools/printable.h"
#include "tools/save_state_decoder.h"

namespace tools {

// Codes without a case of their own are told apart by the error bit alone, so an unlisted error
// still reads as an error and not as a warning.
std::string StatusName(uint32_t status) {
  switch (status) {
    case EFI_SUCCESS: return "success";
    case EFI_INVALID_PARAMETER: return "invalid parameter";
    case EFI_UNSUPPORTED: return "unsupported";
    case EFI_BUFFER_TOO_SMALL: return "buffer too small";
    case EFI_DEVICE_ERROR: return "device error";
    case EFI_OUT_OF_RESOURCES: return "out of resources";
    case EFI_NOT_FOUND: return "not found";
    case EFI_TIMEOUT: return "timeout";
    case EFI_ALREADY_STARTED: return "already started";
    default: return EfiError(status) ? "error" : (status == 0 ? "success" : "warning");
  }
}

namespace {

// Room of the lists the services hand out: the framebuffer list is a pool
// buffer of 250 entries; the translation-table list inside the PCI resource
// record holds one.
constexpr uint16_t kFramebufferListRoom = 250;
constexpr uint16_t kGttListRoom = 1;

// The list is a 16-bit count, then 16-byte entries from offset 4, each an 8-byte base and an
// 8-byte length: entry 2 has its base at 36 and its length at 44. The list must not be null;
// callers check that.
RangeListResult ReadRangeList(const void* list, uint16_t room) {
  RangeListResult r;
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::memcpy(&r.count, bytes, 2);
  r.room = room;
  // The count can exceed the room, so it is reported as found but reading stops at the last entry
  // that exists. A count of 300 with room for 250 yields 250 ranges.
  const uint16_t shown = std::min(r.count, room);
  for (uint16_t k = 0; k < shown; ++k) {
    MemoryRange range;
    // Copied and not dereferenced, because entries starting at offset 4 need not be aligned for
    // 64-bit access.
    std::memcpy(&range.base, bytes + 4 + 16 * k, 8);
    std::memcpy(&range.length, bytes + 12 + 16 * k, 8);
    r.ranges.push_back(range);
  }
  return r;
}

// Prints at most `limit` ranges. The closing line counts what was read and not shown, so a count
// of 300 with room for 250 and a limit of 8 ends in "242 more".
std::string FormatRanges(const RangeListResult& list, size_t limit) {
  std::string out = fmt::format("count {}", list.count);
  if (list.count > list.room) {
    out += fmt::format(" (the list holds {} entr{})", list.room, list.room == 1 ? "y" : "ies");
  }
  for (size_t k = 0; k < list.ranges.size() && k < limit; ++k) {
    const MemoryRange& r = list.ranges[k];
    out += fmt::format("\n      [{}] {:#010x} + {:#x} ({} KB)", k, r.base, r.length, r.length / 1024);
  }
  if (list.ranges.size() > limit) {
    out += fmt::format("\n      ... {} more (--json lists them all)", list.ranges.size() - limit);
  }
  return out;
}

// "count" is the number the module claimed and may be larger than the length of "ranges".
nlohmann::json RangesJson(const RangeListResult& list) {
  nlohmann::json j;
  j["count"] = list.count;
  j["ranges"] = nlohmann::json::array();
  for (const MemoryRange& r : list.ranges) j["ranges"].push_back({{"base", r.base}, {"length", r.length}});
  return j;
}

}  // namespace

namespace {
// InitializeGraphics answers unsupported when the internal panel is not the
// one display detected (a desktop, or a notebook with a monitor attached):
// the outputs are described and nothing is lit, as the bring-up means to.
// The run still fails on it; the report says why.
bool NothingToLightAtBoot(const ServiceResult& s) {
  // Both the name and the status must match: the same status from another service is an ordinary
  // failure.
  return s.name == "InitializeGraphics" && s.status == 0x80000003u;
}
}  // namespace

// Problems weigh first, then the entry point and the PPI, then every service. The one failure that
// can be forgiven is an InitializeGraphics with nothing to light, and only when a set-mode was
// applied afterwards.
bool BootReport::Succeeded() const {
  if (!problems.empty()) return false;
  if (EfiError(entryStatus) || !graphicsPpiFound) return false;
  // A set-mode that lit its combination is what the run was asked for
  // (a problem names any of its displays that stayed dark).
  const bool lit = setMode && setMode->Applied();
  for (const ServiceResult& s : services) {
    if (EfiError(s.status) && !(lit && NothingToLightAtBoot(s))) return false;
  }
  return true;
}

namespace {

// The set-mode's displays as the machine composed them: a problem for each
// one that is dark, with ApplyMode's status and the reason.
void JudgeSetMode(BootReport& report) {
  // Needs report.setMode to hold a value and report.outputs to be filled already; with no outputs,
  // each port asked for would be reported as one the machine does not model.
  const SetModeReport& s = *report.setMode;
  // A mode that was never applied gives one problem for the whole request, as judging its ports
  // one by one would only repeat it.
  if (!s.Applied()) {
    report.problems.push_back("set-mode: " + s.problem);
    return;
  }
  for (uint32_t port : s.ports) {
    const OutputReport* shown = nullptr;
    for (const OutputReport& o : report.outputs) {
      // Ports are matched by number, not by position in the list; if two outputs named the same
      // port, the later one would count.
      if (o.port == port) shown = &o;
    }
    if (shown != nullptr && shown->lit) continue;
    const std::string what =
        shown == nullptr ? "no display the machine models"
                         : shown->display + " dark: " + shown->reason + (shown->cause.empty() ? "" : " (" + shown->cause + ")");
    // Ports are numbered from 0, so port 1 is printed as B.
    report.problems.push_back(fmt::format("set-mode \"{}\": ApplyMode {:#010x} ({}), port {}: {}", s.name, s.status,
                                          StatusName(s.status), char('A' + port), what));
  }
}

}  // namespace

namespace {

// The module as the host build links it in.
class HostModule {
 public:
  explicit HostModule(sim::Machine& machine) : machine_(machine), services_(machine.Pei().Services()) {}
  EFI_STATUS EntryPoint() { return _ModuleEntryPoint(nullptr, services_); }
  // Must succeed before any of the four services below is called, since they go through ppi_
  // without a check. A lookup that succeeds but yields a null pointer counts as not found.
  bool FindGraphicsPpi() {
    VOID* ppi = nullptr;
    if (EfiError(machine_.Pei().Locate(GRAPHICS_PPI_GUID, 0, nullptr, &ppi)) || ppi == nullptr) {
      return false;
    }
    ppi_ = static_cast<GraphicsPpi*>(ppi);
    return true;
  }
  EFI_STATUS InitializeGraphics() { return ppi_->InitializeGraphics(services_); }
  EFI_STATUS GetSaveStateLocator(VOID** out) { return ppi_->GetSaveStateLocator(services_, out); }
  EFI_STATUS GetGttMemoryRange(VOID** out) { return ppi_->GetGttMemoryRange(services_, out); }
  EFI_STATUS GetFramebufferPageRanges(VOID** out) {
    return ppi_->GetFramebufferPageRanges(services_, out);
  }

 private:
  sim::Machine& machine_;
  const EFI_PEI_SERVICES** services_;
  GraphicsPpi* ppi_ = nullptr;
};

// Loads the module (host build or image) and runs every service once.
// `memoryOf` gives the module's pool memory as that build addresses it.
template <typename Module>
BootReport RunModule(sim::Machine& machine, Module& module,
                     records::ModuleMemory (*memoryOf)(sim::Machine&), const BootOptions& options,
                     bool hostBuild) {
  // Fields that a failed step never reaches keep their defaults, so the report can be returned and
  // printed after any failure.
  BootReport report;
  // Where the context and the instance a mode was set on lie, as the
  // module addresses them (host pointers in the host build).
  std::optional<uint64_t> contextAddress, instanceAddress;
  // A failing entry point does not end the run: its status is kept and the PPI is looked up all
  // the same, since the two are reported separately.
  report.entryStatus = module.EntryPoint();
  report.graphicsPpiFound = module.FindGraphicsPpi();
  // Runs one service and notes when it ran and what it allocated.
  auto call = [&machine, &report](const char* name, auto&& service) {
    ServiceResult r{name};
    r.startNs = machine.Clock().Now();
    // Allocations are numbered from 1. With 5 made before the call the first new one is 6, and
    // with 8 afterwards the difference below is 8 + 1 - 6 = 3. A service that allocates nothing
    // gets 0, and its first number names an allocation it did not make.
    r.firstAllocation = machine.Pei().PoolAllocations() + 1;
    r.status = service();
    r.endNs = machine.Clock().Now();
    r.allocations = machine.Pei().PoolAllocations() + 1 - r.firstAllocation;
    report.services.push_back(r);
    return r.status;
  };
  if (report.graphicsPpiFound) {
    // Taken before InitializeGraphics, so that the search for the driver context can tell the
    // blocks that service allocates from earlier ones.
    const size_t allocationsBefore = machine.Pei().PoolBlocks().size();
    call("InitializeGraphics", [&] { return module.InitializeGraphics(); });
    const records::ModuleMemory memory = memoryOf(machine);
    // Without a context the device report and both addresses stay unset, which the set-mode and
    // test card steps below handle.
    if (const auto context = FindDriverContext(memory, allocationsBefore)) {
      report.devices = ReadDeviceReport(*context);
      report.apertureBlocksSkipped =
          uint32_t((*context)[records::DriverContextRecord::ApertureBlocksSkipped]);
      contextAddress = context->Address();
      instanceAddress = ModeSetInstance(*context);
    }
    // An address of 0 means no save state was placed; displayLit then keeps its default.
    if (void* header = machine.SaveStateAddress() != 0
                           ? machine.PhysToPointer(machine.SaveStateAddress())
                           : nullptr) {
      uint32_t status;
      // The status is read from the save state after InitializeGraphics has run, so it shows what
      // the module left there.
      std::memcpy(&status, static_cast<uint8_t*>(header) + save_state::kStatusAt, 4);
      report.displayLit = (status & save_state::kStatusDisplayLit) != 0;
    }
    report.chipsetBitSet = (machine.Chipset().Peek(sim::kChipsetDisplayEnable) & 1) != 0;
    report.aperturePagesLanded = machine.LandAperture();
    VOID* locator = nullptr;
    const EFI_STATUS locatorStatus =
        call("GetSaveStateLocator", [&] { return module.GetSaveStateLocator(&locator); });
    // Success alone is not enough: the pointer is checked too before the address is read through
    // it.
    if (!EfiError(locatorStatus) && locator != nullptr) {
      uint32_t address;
      std::memcpy(&address, static_cast<uint8_t*>(locator) + save_state::kLocatorAddressAt, 4);
      report.locatorAddress = address;
    }
    VOID* gtt = nullptr;
    const EFI_STATUS gttStatus =
        call("GetGttMemoryRange", [&] { return module.GetGttMemoryRange(&gtt); });
    // Unlike the framebuffer list below, this one is used only when the service succeeded.
    if (!EfiError(gttStatus) && gtt != nullptr) report.gttRange = ReadRangeList(gtt, kGttListRoom);
    VOID* ranges = nullptr;
    call("GetFramebufferPageRanges", [&] { return module.GetFramebufferPageRanges(&ranges); });
    // The list is handed out on failure too (it holds the first runs).
    if (ranges != nullptr) report.framebufferRanges = ReadRangeList(ranges, kFramebufferListRoom);
    if (options.setMode) {
      // A set-mode calls the module's functions directly with host pointers, which an image has
      // none of. The request is still recorded with its reason, and JudgeSetMode turns that into a
      // problem that fails the run.
      if (!hostBuild) {
        report.setMode = SetModeReport{};
        report.setMode->request = *options.setMode;
        report.setMode->problem = "the set-mode runs the host build's operations; an image boot has none to call";
      } else {
        // The view found earlier ended with its block, so the context is looked up again with the
        // same starting point.
        const std::optional<DriverContextView> context =
            contextAddress ? FindDriverContext(memory, allocationsBefore) : std::nullopt;
        const uint64_t before = machine.Clock().Now();
        // A missing context is passed on as null and a missing device report as an empty one, so
        // the request still yields a report.
        report.setMode = SetModeOnCombination(
            contextAddress ? reinterpret_cast<DriverContext*>(uintptr_t(*contextAddress)) : nullptr,
            report.devices ? *report.devices : DeviceReport{}, *options.setMode);
        // Measured on the machine's virtual clock, as the service times are, so host speed does
        // not affect it.
        report.setMode->virtualNs = machine.Clock().Now() - before;
        // The mode list the set-mode built shows in the device report.
        if (context) report.devices = ReadDeviceReport(*context);
      }
    }
  }
  // Links and monitors are read before the machine runs idle, so they show the state the services
  // left.
  report.links = ReadLinkTrainings(machine);
  report.monitors = ReadMonitors(machine);
  // The time and the pool figures are taken here so that neither the settling time below nor
  // anything the test card does is counted as part of the boot.
  report.virtualTimeNs = machine.Clock().Now();
  report.poolBytes = machine.Pei().PoolBytes();
  report.poolAllocations = machine.Pei().PoolAllocations();
  // The displays get time to settle before a test card is drawn and the outputs are judged.
  machine.RunIdle(kSettleNs);
  if (options.testCard) {
    if (!hostBuild) {
      report.testCard = TestCardReport{};
      report.testCard->problem = "the test card draws through the host build's graphics output; an image boot has none to call";
    } else if (!contextAddress) {
      // The missing context is reported as the test card's own problem and does not enter the
      // report's problem list here.
      report.testCard = TestCardReport{};
      report.testCard->problem = "InitializeGraphics left no driver context";
    } else {
      // The host build's records hold host pointers.
      GraphicsOutputInstance* instance =
          report.setMode && report.setMode->instance != nullptr ? report.setMode->instance
          : instanceAddress ? reinterpret_cast<GraphicsOutputInstance*>(uintptr_t(*instanceAddress))
                            : nullptr;
      // The instance from the set-mode is preferred, since that mode came last; otherwise the one
      // InitializeGraphics set is used. It is null when neither left one.
      report.testCard = DrawTestCard(machine, reinterpret_cast<DriverContext*>(uintptr_t(*contextAddress)), instance);
    }
  }
  // Read after the test card, so the outputs describe the final picture, and before JudgeSetMode,
  // which looks its ports up in them.
  report.outputs = ReadOutputs(machine);
  if (report.setMode) JudgeSetMode(report);
  // Runs over the kinds by number, so their values must be consecutive from 0. Kinds with no
  // accesses are listed too, with a count of 0.
  for (size_t k = 0; k < sim::AccessLog::kKinds; ++k) {
    const auto kind = static_cast<sim::AccessKind>(k);
    report.accessCounts.emplace_back(sim::AccessKindName(kind), machine.Log().Count(kind));
  }
  // Events are kept as text, so the report stays complete after the machine and its log are gone.
  for (const sim::Event& e : machine.Log().Events()) report.events.push_back(sim::DescribeEvent(e));
  report.eventsLeftOut = machine.Log().EventsLeftOut();
  return report;
}

}  // namespace

BootReport Boot(sim::Machine& machine, const BootOptions& options) {
  HostModule module(machine);
  // The last argument says that record addresses are host pointers. It must agree with the memory
  // view passed beside it, because RunModule casts those addresses back to pointers.
  return RunModule(machine, module, records::ModuleMemory::HostBuild, options, true);
}

BootReport Boot(sim::Machine& machine, sim::ImageModule& image, const BootOptions& options) {
  // The image's records are read in its own layout, from its physical memory.
  BootReport report = RunModule(machine, image, records::ModuleMemory::Image, options, false);
  // Filled after the run, so the instruction count and host time cover the entry point and all the
  // services called.
  ImageRun run;
  run.loadAddress = image.LoadAddress();
  run.linkBase = image.Image().imageBase;
  run.relocations = image.RelocationsApplied();
  run.instructions = image.Instructions();
  run.hostTimeNs = uint64_t(image.HostTime().count());
  report.image = run;
  return report;
}

// Returns the decoder's problems for any blob; for a dumped one it adds the clashes between each
// record's address windows and the machine's memory.
std::vector<std::string> SaveStateProblems(const Scenario& scenario, const std::vector<uint8_t>& blob,
                                           bool dumped) {
  const DecodedSaveState decoded = DecodeSaveState(blob);
  std::vector<std::string> problems = decoded.problems;
  // A scenario's own PCI record was checked against its memory when it was
  // read; a dumped blob's records are checked here, each as it stands.
  if (!dumped) return problems;
  for (size_t i = 0; i < decoded.records.size(); ++i) {
    const DecodedRecord& r = decoded.records[i];
    // Gives the first field of that name that holds an unsigned number. A missing field or one of
    // another type gives no value, and a record without both bases is skipped below.
    auto field = [&](const char* name) -> std::optional<uint64_t> {
      for (const DecodedField& f : r.fields) {
        if (f.name == name && f.value.is_number_unsigned()) return f.value.get<uint64_t>();
      }
      return std::nullopt;
    };
    const auto mmio = field("mmio_base"), aperture = field("aperture_base");
    if (!mmio || !aperture) continue;
    const std::string at = fmt::format("record[{}] at {:#x}", i, r.offset);
    // The areas are built anew for each record, so a record is held against the machine and the
    // save state but not against the windows of other records.
    std::vector<MemoryArea> areas = MachineAreas(scenario.machine);
    areas.push_back(SaveStateArea(scenario.saveStateAddress, "save_state.address"));
    areas.push_back(RegisterWindowArea(*mmio, at + ".mmio_base"));
    // The record's index and offset go into the field name, so a problem says which record it came
    // from.
    areas.push_back(ApertureArea(*aperture, at + ".aperture_base"));
    for (const LayoutProblem& p : CheckMemoryLayout(areas)) problems.push_back(p.field + ": " + p.reason);
  }
  return problems;
}

// A blob passed in replaces the scenario's own save state and is checked as a dump; an image
// replaces the host build. Either may be null.
BootReport BootScenario(const Scenario& scenario, const std::vector<uint8_t>* saveStateBlob,
                        const std::function<void(sim::Machine&)>& beforeBoot,
                        const std::function<void(sim::Machine&)>& afterBoot,
                        const std::vector<uint8_t>* image, const BootOptions& options) {
  sim::Machine machine(scenario.machine);
  // The scenario's steps run in their listed order and before the save state is placed.
  for (const auto& step : scenario.machineSetup) step(machine);
  const std::vector<uint8_t> built =
      saveStateBlob != nullptr ? std::vector<uint8_t>() : BuildSaveState(scenario.saveState);
  // Refers to one of the two vectors without copying, so `built` has to live as long as `blob` is
  // used.
  const std::vector<uint8_t>& blob = saveStateBlob != nullptr ? *saveStateBlob : built;
  // Problems are found before the boot but do not prevent it: a damaged table still runs, to show
  // what the module makes of it.
  const std::vector<std::string> problems = SaveStateProblems(scenario, blob, saveStateBlob != nullptr);
  machine.PlaceSaveState(scenario.saveStateAddress, blob);
  std::optional<sim::ImageModule> module;
  if (image != nullptr) module.emplace(machine, *image);
  // Called once the save state and any image are in place, so the callback sees the machine just
  // as the module will.
  if (beforeBoot) beforeBoot(machine);
  BootReport report = module ? Boot(machine, *module, options) : Boot(machine, options);
  // The last chance to look at the machine, which is destroyed when this function returns.
  if (afterBoot) afterBoot(machine);
  report.scenario = scenario.name;
  // Added after the run; a single one makes Succeeded() false even when every service answered
  // success.
  for (const std::string& p : problems) report.problems.push_back("save state: " + p);
  return report;
}

// The scenario name, events and problems can carry text from input files, so they are escaped
// before they reach a terminal. Optional parts appear only when the run produced them.
std::string FormatText(const BootReport& r) {
  std::string out;
  if (!r.scenario.empty()) out += fmt::format("scenario: {}\n", EscapeText(r.scenario));
  out += fmt::format("module entry: {:#010x} ({})\n", r.entryStatus, StatusName(r.entryStatus));
  out += fmt::format("graphics PPI: {}\n", r.graphicsPpiFound ? "installed" : "not installed");
  for (const ServiceResult& s : r.services) {
    out += fmt::format("  {:<26} {:#010x} ({})\n", s.name, s.status, StatusName(s.status));
    if (s.name == "InitializeGraphics") {
      out += fmt::format("    display lit: {}; chipset 0xFED1F428 bit 0: {}; aperture pages landed: {}\n",
                         r.displayLit ? "yes" : "no", r.chipsetBitSet ? "set" : "clear",
                         r.aperturePagesLanded);
      if (r.apertureBlocksSkipped != 0) {
        out += fmt::format("    aperture blocks skipped: {} (not inside the aperture)\n",
                           r.apertureBlocksSkipped);
      }
      if (NothingToLightAtBoot(s)) {
        out += "    nothing lit at boot: the internal panel is not the one display detected\n";
      }
    } else if (s.name == "GetSaveStateLocator" && r.locatorAddress) {
      out += fmt::format("    save state at {:#010x}\n", *r.locatorAddress);
    } else if (s.name == "GetGttMemoryRange") {
      // The missing range gets a line of its own here, while a missing framebuffer list prints
      // nothing. The limit of 4 never cuts this list, as it has room for one entry.
      out += r.gttRange ? fmt::format("    translation table: {}\n", FormatRanges(*r.gttRange, 4))
                        : std::string("    translation table: no range handed out\n");
    } else if (s.name == "GetFramebufferPageRanges" && r.framebufferRanges) {
      // Eight lines keep the text short when the list holds up to 250 ranges; the JSON form has
      // them all.
      out += fmt::format("    framebuffer: {}\n", FormatRanges(*r.framebufferRanges, 8));
    }
  }
  if (r.devices) out += FormatDeviceReport(*r.devices);
  if (r.setMode) out += FormatSetMode(*r.setMode);
  out += FormatLinkTrainings(r.links);
  out += FormatOutputs(r.outputs, r.displayLit);
  if (r.testCard) out += FormatTestCard(*r.testCard);
  out += FormatMonitors(r.monitors);
  out += fmt::format("virtual time: {:.3f} ms\n", double(r.virtualTimeNs) / 1e6);
  out += fmt::format("pool: {} bytes in {} allocations\n", r.poolBytes, r.poolAllocations);
  if (r.image) {
    out += fmt::format("firmware image: loaded at {:#010x} (linked at {:#010x}, {} relocations), "
                       "{} instructions in {:.1f} ms of host time\n",
                       r.image->loadAddress, r.image->linkBase, r.image->relocations,
                       r.image->instructions, double(r.image->hostTimeNs) / 1e6);
  }
  out += "accesses:";
  for (const auto& [kind, count] : r.accessCounts) out += fmt::format(" {}={}", kind, count);
  out += "\n";
  if (!r.events.empty()) {
    out += "events:\n";
    for (const std::string& e : r.events) out += "  " + EscapeText(e) + "\n";
  }
  // The number kept is the size of the list itself, so the two numbers add up to all the events
  // logged.
  if (r.eventsLeftOut != 0) {
    out += fmt::format("  ... {} more events left out (the log keeps the first {})\n", r.eventsLeftOut,
                       r.events.size());
  }
  for (const std::string& p : r.problems) out += "problem: " + EscapeText(p) + "\n";
  return out;
}

// Values are written unescaped and lists uncut, for programs to read. Most optional parts become
// null when unset, so their keys can be relied on.
nlohmann::json ToJson(const BootReport& r) {
  nlohmann::json j;
  j["scenario"] = r.scenario;
  j["entry_status"] = r.entryStatus;
  j["graphics_ppi"] = r.graphicsPpiFound;
  j["services"] = nlohmann::json::array();
  for (const ServiceResult& s : r.services) {
    j["services"].push_back({{"name", s.name}, {"status", s.status},
                             {"status_name", StatusName(s.status)}});
  }
  j["display_lit"] = r.displayLit;
  j["chipset_display_enable"] = r.chipsetBitSet;
  j["aperture_pages_landed"] = r.aperturePagesLanded;
  j["aperture_blocks_skipped"] = r.apertureBlocksSkipped;
  j["locator_address"] = r.locatorAddress ? nlohmann::json(*r.locatorAddress) : nlohmann::json();
  j["gtt_range"] = r.gttRange ? RangesJson(*r.gttRange) : nlohmann::json();
  j["framebuffer_ranges"] = r.framebufferRanges ? RangesJson(*r.framebufferRanges) : nlohmann::json();
  // This key is left out when there is no device report, unlike the optional values above, which
  // become null; "image" below behaves the same way.
  if (r.devices) j["devices"] = DeviceReportJson(*r.devices);
  j["dp_links"] = LinkTrainingsJson(r.links);
  j["displays"] = OutputsJson(r.outputs);
  j["test_card"] = r.testCard ? TestCardJson(*r.testCard) : nlohmann::json();
  j["set_mode"] = r.setMode ? SetModeJson(*r.setMode) : nlohmann::json();
  j["external_monitors"] = MonitorsJson(r.monitors);
  j["problems"] = r.problems;
  j["virtual_time_ns"] = r.virtualTimeNs;
  j["pool_bytes"] = r.poolBytes;
  j["pool_allocations"] = r.poolAllocations;
  if (r.image) {
    j["image"] = {{"load_address", r.image->loadAddress},
                  {"link_base", r.image->linkBase},
                  {"relocations", r.image->relocations},
                  {"instructions", r.image->instructions},
                  {"host_time_ns", r.image->hostTimeNs}};
  }
  for (const auto& [kind, count] : r.accessCounts) j["accesses"][kind] = count;
  j["events"] = r.events;
  j["events_left_out"] = r.eventsLeftOut;
  // The overall verdict, worked out from the report at this moment, so problems must be added
  // before the conversion.
  j["ok"] = r.Succeeded();
  return j;
}

}  // namespace tools
