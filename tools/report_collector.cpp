#include "tools/report_collector.h"

#include "tools/register_names.h"

namespace tools {

namespace {

// Stalls of one length with at most this much between them are one wait.
constexpr uint64_t kStallRunGapNs = 20000;

}  // namespace

void ReportCollector::OnAccess(const sim::Access& a) {
  sideChannels_.OnAccess(a);
  switch (a.kind) {
    case sim::AccessKind::Stall: Stall(a); break;
    case sim::AccessKind::IoWrite:
    case sim::AccessKind::MemWrite: Write(a); break;
    default: break;
  }
}

void ReportCollector::OnEvent(const sim::Event& e) {
  if (events_.size() < kMaxEvents) {
    events_.push_back(e);
  } else {
    ++eventsLeftOut_;
  }
}

void ReportCollector::OnSignal(const sim::Signal& s) {
  sideChannels_.OnSignal(s);
  if (signals_.size() < kMaxSignals) {
    signals_.push_back(s);
  } else {
    ++signalsLeftOut_;
  }
}

void ReportCollector::OnEventRepeats(const sim::Event& e) {
  // The run's first event is the last one kept (nothing came between).
  if (!events_.empty() && events_.back().source == e.source && events_.back().text == e.text) {
    events_.back().repeats = e.repeats;
    events_.back().lastNs = e.lastNs;
  }
}

void ReportCollector::OnSignalRepeats(const sim::Signal& s) {
  if (!signals_.empty() && signals_.back().track == s.track && signals_.back().kind == s.kind) {
    signals_.back().repeats = s.repeats;
    signals_.back().lastNs = s.lastNs;
  }
}

void ReportCollector::Stall(const sim::Access& a) {
  const uint64_t lengthNs = uint64_t(a.value) * 1000;
  const uint64_t start = a.timeNs - std::min(a.timeNs, lengthNs);
  ++stallCount_;
  stalledNs_ += lengthNs;
  if (!stalls_.empty()) {
    StallRun& last = stalls_.back();
    if (last.microseconds == a.value && start >= last.endNs && start - last.endNs <= kStallRunGapNs) {
      last.endNs = a.timeNs;
      ++last.count;
      return;
    }
  }
  if (stalls_.size() >= kMaxStallRuns) {
    ++stallsLeftOut_;
    return;
  }
  stalls_.push_back(StallRun{start, a.timeNs, a.value, 1});
}

void ReportCollector::Write(const sim::Access& a) {
  std::optional<NamedWrite> w = namer_.Name(a);
  if (!w) return;
  // Table entries are 4 or 8 bytes apart (a 64-bit entry written as two
  // halves, or only its low half), memory words 4: a run of them is a row.
  if (w->memory && foldable_ && !writes_.empty() && writes_.back().block == w->name.block &&
      (w->where == foldLast_ + 4 || w->where == foldLast_ + 8)) {
    RegisterWrite& row = writes_.back();
    ++row.count;
    row.lastNs = a.timeNs;
    foldLast_ = w->where;
    return;
  }
  AddWrite(a.timeNs, std::move(w->name.block), std::move(w->name.name), w->where, a.value, w->memory);
}

void ReportCollector::AddWrite(uint64_t timeNs, std::string block, std::string name, uint32_t where,
                               uint32_t value, bool foldable) {
  foldable_ = false;
  if (writes_.size() >= kMaxWrites) {
    ++writesLeftOut_;
    return;
  }
  writes_.push_back(RegisterWrite{timeNs, timeNs, std::move(block), std::move(name), where, value, 1});
  foldable_ = foldable;
  foldLast_ = where;
}

}  // namespace tools
