// What the report page needs of a boot, gathered from its stream as it
// goes: the timeline signals, the stalls (a run of equal stalls a few
// accesses apart, a polling wait, kept as one), the register writes named
// and grouped by block (a run of writes to consecutive translation-table
// entries or memory words kept as one), the device events, and the side
// channels decoded. Each list is bounded; what it leaves out is counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/gfx_generation.h"
#include "tools/boot_stream.h"
#include "tools/register_names.h"
#include "tools/side_channel_decoder.h"

namespace tools {

struct RegisterWrite {
  uint64_t timeNs = 0;
  uint64_t lastNs = 0;     // of the last write folded into this one
  std::string block;
  std::string name;
  uint32_t where = 0;      // offset in the region, port, or PCI register
  uint32_t value = 0;      // the first write's value
  uint32_t count = 1;      // writes folded into this row
};

struct StallRun {
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  uint32_t microseconds = 0;  // each stall of the run
  uint32_t count = 0;
};

class ReportCollector : public BootStream {
 public:
  static constexpr size_t kMaxSignals = 200000;
  static constexpr size_t kMaxWrites = 100000;
  static constexpr size_t kMaxEvents = 20000;
  static constexpr size_t kMaxStallRuns = 20000;

  explicit ReportCollector(const sim::GttLayout& gtt) : namer_(gtt) {}

  void OnAccess(const sim::Access& access) override;
  void OnEvent(const sim::Event& event) override;
  void OnSignal(const sim::Signal& signal) override;
  // A run of equal events or signals ended: the kept one gets its count.
  void OnEventRepeats(const sim::Event& event) override;
  void OnSignalRepeats(const sim::Signal& signal) override;
  void Finish() { sideChannels_.Finish(); }

  const std::vector<sim::Signal>& Signals() const { return signals_; }
  const std::vector<StallRun>& Stalls() const { return stalls_; }
  const std::vector<RegisterWrite>& Writes() const { return writes_; }
  const std::vector<sim::Event>& Events() const { return events_; }
  const SideChannelDecoder& SideChannels() const { return sideChannels_; }
  uint64_t SignalsLeftOut() const { return signalsLeftOut_; }
  uint64_t WritesLeftOut() const { return writesLeftOut_; }
  uint64_t EventsLeftOut() const { return eventsLeftOut_; }
  uint64_t StallsLeftOut() const { return stallsLeftOut_; }
  uint64_t StalledNs() const { return stalledNs_; }
  uint64_t StallCount() const { return stallCount_; }

 private:
  void Write(const sim::Access& access);
  void AddWrite(uint64_t timeNs, std::string block, std::string name, uint32_t where,
                uint32_t value, bool foldable);
  void Stall(const sim::Access& access);

  WriteNamer namer_;
  std::vector<sim::Signal> signals_;
  std::vector<StallRun> stalls_;
  std::vector<RegisterWrite> writes_;
  std::vector<sim::Event> events_;
  SideChannelDecoder sideChannels_;
  bool foldable_ = false;     // the last row may take the next memory word
  uint32_t foldLast_ = 0;     // where the last write of that row went
  uint64_t signalsLeftOut_ = 0, writesLeftOut_ = 0, eventsLeftOut_ = 0, stallsLeftOut_ = 0;
  uint64_t stalledNs_ = 0, stallCount_ = 0;
};

}  // namespace tools
