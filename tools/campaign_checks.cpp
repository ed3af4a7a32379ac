/*
 * Turns a finished boot into an Observation, and an Observation into a pass or fail Verdict.
 * WatchMachine has to run before the boot, because Observe reads the unmapped accesses back from
 * the machine's log afterwards. Observe gathers the service results, the panel as the hardware
 * state shows it, and the differences between the save state before and after the boot. Judge
 * works on Observations alone and needs no machine, so an Observation can pass through
 * ObservationJson and ObservationFromJson first and be judged from the copy.
 */
#include "tools/campaign_checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/devices/edp_panel.h"
#include "sim/display_engine.h"
#include "sim/output/output_picture.h"

namespace tools {

namespace {

constexpr size_t kShown = 5;  // problems of one kind listed before "... N more"

// The save state's own layout, read here apart from the module's headers.
constexpr uint32_t kStatusWordOffset = 0x0C;
constexpr uint8_t kDisplayLitBit = 0x02;  // bit 1 of the status word's low byte
constexpr uint32_t kFirstRecord = 0x50;
constexpr uint8_t kPciResourceRecord = 2;
constexpr uint8_t kLastRecordType = 4;
constexpr uint32_t kRecordPayload = 8;
constexpr uint32_t kRangeListOffset = 0x78;  // in the PCI resource payload
constexpr uint32_t kRangeListSize = 20;
// The walk's bounds: 16 MB from the header, 1024 records. The memory a
// save state is placed in reaches that far, zero past the blob.
constexpr uint64_t kWalkBound = 16u << 20;
constexpr uint32_t kWalkRecords = 1024;

// Reading zero past the blob means a chain without an end record meets type 0 there, which stops
// the walk.
uint8_t ByteAt(const std::vector<uint8_t>& blob, uint64_t at) {
  return at < blob.size() ? blob[at] : 0;
}

// Offsets of the PCI resource records a walk of the chain reaches, as the
// module walks it: a type 0 or above 4, a length below 8, a record that
// starts or ends past the bound, or the 1025th record ends it.
std::vector<uint64_t> PciRecordsReached(const std::vector<uint8_t>& blob) {
  std::vector<uint64_t> out;
  uint64_t at = kFirstRecord;
  for (uint32_t n = 0; n < kWalkRecords && at + kRecordPayload <= kWalkBound; ++n) {
    const uint8_t type = ByteAt(blob, at);
    uint32_t length = 0;
    // The length is little-endian in bytes 4 to 7 of the record: 0x10 0x01 0x00 0x00 gives 0x110.
    for (int i = 0; i < 4; ++i) length |= uint32_t(ByteAt(blob, at + 4 + i)) << (8 * i);
    // A length of at least 8 guarantees that the walk advances. The sum is taken in 64 bits, so a
    // length such as 0xFFFFFFFF lands past the bound instead of wrapping round to a small offset.
    if (type == 0 || type > kLastRecordType || length < kRecordPayload ||
        at + length > kWalkBound) {
      break;
    }
    if (type == kPciResourceRecord) out.push_back(at);
    at += length;
  }
  return out;
}

// The count is kept beside the list, so a difference in either one shows when Judge compares two
// hand-outs. The ranges form an array, so their order counts as well.
nlohmann::json RangesOf(const RangeListResult& list) {
  nlohmann::json j = {{"count", list.count}, {"ranges", nlohmann::json::array()}};
  for (const MemoryRange& r : list.ranges) j["ranges"].push_back({r.base, r.length});
  return j;
}

// The total goes on counting once the list is full, which lets the caller say how many entries
// were left out.
void AddLimited(std::vector<std::string>& out, uint64_t& total, std::string text) {
  if (out.size() < kShown) out.push_back(std::move(text));
  ++total;
}

}  // namespace

// An unplugged panel returns before anything is composed. Its reason is not empty, so Judge does
// not take it for a dark panel that nobody can explain.
PanelView ReadPanel(sim::Machine& machine) {
  const sim::EdpPanel& panel = machine.Display().Panel();
  if (!panel.Plugged()) return PanelView{false, false, "the machine has no built-in panel"};
  const sim::OutputPicture p =
      sim::ComposeOutput(machine, panel.Port(), sim::Compose::StateOnly);
  if (p.lit) return PanelView{true, true, ""};
  return PanelView{true, false, p.cause.empty() ? p.reason : p.reason + " (" + p.cause + ")"};
}

// Builds a mask of writable bits from the old blob, then reports differing bits outside it.
// Because the chain is walked in `before`, a boot that rewrites a record's type or length cannot
// widen its own permission; the rewritten bytes are reported like any others.
std::vector<std::string> SaveStateChanges(const std::vector<uint8_t>& before,
                                          const std::vector<uint8_t>& after) {
  std::vector<uint8_t> allowed(before.size(), 0);  // per byte: bits the module may change
  if (allowed.size() > kStatusWordOffset) allowed[kStatusWordOffset] = kDisplayLitBit;
  for (const uint64_t record : PciRecordsReached(before)) {
    // For a record at 0x50 the list starts at 0x50 + 8 + 0x78 = 0xD0, so bytes 0xD0 to 0xE3 become
    // writable. The loop also stops at the blob's end, since a record may reach past it.
    const uint64_t first = record + kRecordPayload + kRangeListOffset;
    for (uint64_t i = first; i < first + kRangeListSize && i < allowed.size(); ++i) {
      allowed[i] = 0xFF;
    }
  }
  std::vector<std::string> changes;
  uint64_t total = 0;
  if (after.size() != before.size()) {
    AddLimited(changes, total,
               fmt::format("size {} bytes became {}", before.size(), after.size()));
  }
  // With unequal sizes only the common part is compared; the size difference has already been
  // listed as one change.
  const size_t n = std::min(before.size(), after.size());
  for (size_t i = 0; i < n; ++i) {
    // The XOR leaves the changed bits and the mask removes the permitted ones. In the status
    // word's low byte, 0x00 to 0x02 gives 0x02 & ~0x02 = 0 and passes, while 0x00 to 0x03 leaves
    // 0x01 and is reported.
    if (((before[i] ^ after[i]) & ~allowed[i]) != 0) {
      AddLimited(changes, total,
                 fmt::format("byte {:#x}: {:#04x} became {:#04x}", i, before[i], after[i]));
    }
  }
  // Seven differences give five entries and then "... 2 more".
  if (total > changes.size()) changes.push_back(fmt::format("... {} more", total - changes.size()));
  return changes;
}

void WatchMachine(sim::Machine& machine) {
  machine.Log().RecordWindow(sim::AddressWindow{sim::RegionId::Unmapped, 0, 0xFFFFFFFFu});
}

// Leaves `hang` and `faultReached` at their defaults, since neither the time bound nor the fault
// is known here; the caller has to set them.
Observation Observe(sim::Machine& machine, const BootReport& report,
                    const std::vector<uint8_t>& saveStateBefore) {
  Observation o;
  o.services = report.services;
  o.displayLit = report.displayLit;
  o.panel = ReadPanel(machine);
  o.virtualTimeNs = machine.Clock().Now();
  o.handedOut = nlohmann::json::object();
  for (const ServiceResult& s : report.services) {
    // A failed service gets no entry, so Judge compares a hand-out only when the service succeeded
    // in both boots.
    if (EfiError(s.status)) continue;
    if (s.name == "GetSaveStateLocator" && report.locatorAddress) {
      o.handedOut[s.name] = *report.locatorAddress;
    } else if (s.name == "GetGttMemoryRange" && report.gttRange) {
      o.handedOut[s.name] = RangesOf(*report.gttRange);
    } else if (s.name == "GetFramebufferPageRanges" && report.framebufferRanges) {
      o.handedOut[s.name] = RangesOf(*report.framebufferRanges);
    }
  }
  for (const sim::Access& a : machine.Log().Records()) {
    if (a.region != sim::RegionId::Unmapped) continue;
    AddLimited(o.unmapped, o.unmappedCount, sim::DescribeAccess(a));
  }
  for (const sim::Event& e : machine.Log().Events()) {
    // No total is kept for these events: one is enough to fail the run, and the rest only add
    // detail.
    if (e.source == "memory" && o.memoryEvents.size() < kShown) {
      o.memoryEvents.push_back(fmt::format("{} ns: {}", e.timeNs, e.text));
    }
  }
  o.saveStateChanges = SaveStateChanges(saveStateBefore, machine.SaveStateBytes());
  // The save state's region reaches past the blob (so that a walk without
  // an end record stays in memory); nothing may be written there either.
  if (const sim::Region* r = machine.Memory().Named("save-state")) {
    // Starts where the original blob ended and relies on the region having been zero there before
    // the boot. The first nonzero byte is enough to fail the run, so the search ends with it.
    for (uint64_t i = saveStateBefore.size(); i < r->size; ++i) {
      if (r->bytes[i] != 0) {
        o.saveStateChanges.push_back(
            fmt::format("byte {:#x}, past the save state's end, was written", i));
        break;
      }
    }
  }
  return o;
}

// The keys are repeated in ObservationFromJson and must change together with it: most of them have
// a default there, so a renamed key would be read as its default without an error.
nlohmann::json ObservationJson(const Observation& o) {
  nlohmann::json services = nlohmann::json::array();
  for (const ServiceResult& s : o.services) {
    services.push_back({{"name", s.name}, {"status", s.status}, {"start_ns", s.startNs},
                        {"end_ns", s.endNs}, {"first_allocation", s.firstAllocation},
                        {"allocations", s.allocations}});
  }
  return {{"hang", o.hang},
          {"services", services},
          {"display_lit", o.displayLit},
          {"panel", {{"modelled", o.panel.modelled}, {"lit", o.panel.lit},
                     {"dark_reason", o.panel.darkReason}}},
          {"handed_out", o.handedOut},
          {"unmapped", o.unmapped},
          {"unmapped_count", o.unmappedCount},
          {"memory_events", o.memoryEvents},
          {"save_state_changes", o.saveStateChanges},
          {"fault_reached", o.faultReached},
          {"virtual_time_ns", o.virtualTimeNs}};
}

// A service entry must have its name and status, otherwise at() throws. Other absent fields take
// defaults, and an absent `handed_out` becomes an empty object, which gives Judge nothing to
// compare.
Observation ObservationFromJson(const nlohmann::json& j) {
  Observation o;
  o.hang = j.value("hang", false);
  for (const auto& s : j.value("services", nlohmann::json::array())) {
    ServiceResult r;
    r.name = s.at("name").get<std::string>();
    r.status = s.at("status").get<uint32_t>();
    r.startNs = s.value("start_ns", uint64_t{0});
    r.endNs = s.value("end_ns", uint64_t{0});
    r.firstAllocation = s.value("first_allocation", uint32_t{0});
    r.allocations = s.value("allocations", uint32_t{0});
    o.services.push_back(r);
  }
  o.displayLit = j.value("display_lit", false);
  if (j.contains("panel")) {
    o.panel.modelled = j["panel"].value("modelled", false);
    o.panel.lit = j["panel"].value("lit", false);
    o.panel.darkReason = j["panel"].value("dark_reason", std::string());
  }
  o.handedOut = j.value("handed_out", nlohmann::json::object());
  o.unmapped = j.value("unmapped", std::vector<std::string>{});
  o.unmappedCount = j.value("unmapped_count", uint64_t{0});
  o.memoryEvents = j.value("memory_events", std::vector<std::string>{});
  o.saveStateChanges = j.value("save_state_changes", std::vector<std::string>{});
  // An absent key counts as reached, like the struct's own default, so Judge does not fail a run
  // for lacking it.
  o.faultReached = j.value("fault_reached", true);
  o.virtualTimeNs = j.value("virtual_time_ns", uint64_t{0});
  return o;
}

// Failure and outcome text are decided separately, and `failed` is never cleared once set. A
// service error passes by itself, but not if the same boot also touched unmapped memory.
Verdict Judge(const Observation& run, const Observation* baseline) {
  Verdict v;
  // Returns at once, because the services and the panel of a boot that was cut short say nothing
  // about a completed one. A virtual time of 70,000,000,000 ns is printed as 70000.000 ms.
  if (run.hang) {
    v.failed = true;
    v.outcome = fmt::format("hang: still running at {:.3f} ms, past the bound",
                            double(run.virtualTimeNs) / 1e6);
    return v;
  }
  if (!run.faultReached) {
    v.failed = true;
    v.details.push_back("the boot never reached the fault: it went another way than the "
                        "recording boot");
  }
  if (run.unmappedCount > 0 || !run.memoryEvents.empty()) {
    v.failed = true;
    for (const std::string& u : run.unmapped) v.details.push_back("unmapped access: " + u);
    // With 12 accesses counted and 5 kept, this adds "... 7 more unmapped accesses".
    if (run.unmappedCount > run.unmapped.size()) {
      v.details.push_back(fmt::format("... {} more unmapped accesses",
                                      run.unmappedCount - run.unmapped.size()));
    }
    for (const std::string& e : run.memoryEvents) v.details.push_back("memory: " + e);
  }
  for (const std::string& c : run.saveStateChanges) {
    v.failed = true;
    v.details.push_back("save state changed: " + c);
  }

  const ServiceResult* firstError = nullptr;
  for (const ServiceResult& s : run.services) {
    if (EfiError(s.status) && firstError == nullptr) firstError = &s;
  }
  if (baseline != nullptr) {
    for (const auto& [service, value] : run.handedOut.items()) {
      // The contains() test has to come first: operator[] on a const JSON object requires the key
      // to exist.
      if (baseline->handedOut.contains(service) && baseline->handedOut[service] != value) {
        v.failed = true;
        v.details.push_back(fmt::format("{} succeeded and handed out {} where the recording "
                                        "boot had {}",
                                        service, value.dump(), baseline->handedOut[service].dump()));
      }
    }
  }
  // An error status takes precedence over the panel, so a dark panel needs a named reason only
  // when every service succeeded.
  if (firstError != nullptr) {
    v.outcome = fmt::format("error {:#010x} ({}) from {}", firstError->status,
                            StatusName(firstError->status), firstError->name);
  } else if (run.panel.modelled && run.panel.lit) {
    v.outcome = "lit";
  } else {
    v.outcome = "dark: " + (run.panel.darkReason.empty() ? std::string("no reason named")
                                                         : run.panel.darkReason);
    if (run.panel.darkReason.empty()) v.failed = true;
    // The flag says the bring-up returned success, which it does when a
    // failed mode set left the panel dark (the bring-up does not look at
    // the mode set's result): shown, not failed.
    if (baseline != nullptr && baseline->panel.modelled && baseline->panel.lit && run.displayLit) {
      v.details.push_back("the display-lit flag is set over a dark panel that the recording "
                          "boot lit (the bring-up does not look at the mode set's result)");
    }
  }
  if (v.failed) {
    // "Wrong result" is left for runs whose only failings are a differing hand-out or a dark panel
    // without a reason. Any missed fault, stray access, memory event or save-state change makes
    // the run "faulty".
    const bool wrong = !run.hang && run.faultReached && run.unmappedCount == 0 &&
                       run.memoryEvents.empty() && run.saveStateChanges.empty();
    v.outcome = (wrong ? "wrong result; " : "faulty; ") + v.outcome;
  }
  return v;
}

}  // namespace tools
