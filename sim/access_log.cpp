/*
 * Logs simulated accesses, events and signals, and checks recorded accesses against expectations.
 * Repeated events and signals fold into a count on the earlier entry, and new ones past a limit
 * are mostly just counted. With a stream attached, accesses go to it instead of being stored,
 * while events and signals go to both. The stream folds separately, through one pending entry that
 * the Stream functions share, and FlushStream has to run before anything different is sent and
 * once more to release the last count.
 */
#include "sim/access_log.h"

#include <fmt/format.h>

namespace sim {

const char* AccessKindName(AccessKind kind) {
  switch (kind) {
    case AccessKind::IoRead: return "io-read";
    case AccessKind::IoWrite: return "io-write";
    case AccessKind::MemRead: return "mem-read";
    case AccessKind::MemWrite: return "mem-write";
    case AccessKind::FlagsSave: return "flags-save";
    case AccessKind::FlagsRestore: return "flags-restore";
    case AccessKind::IdtRead: return "idt-read";
    case AccessKind::Stall: return "stall";
    // Count gets the same "?" as a value outside the enumeration; without a default label, a
    // compiler can warn about a kind that has no name here.
    case AccessKind::Count: break;
  }
  return "?";
}

const char* RegionName(RegionId region) {
  switch (region) {
    case RegionId::None: return "port";
    case RegionId::GfxMmio: return "mmio";
    case RegionId::Aperture: return "aperture";
    case RegionId::Chipset: return "chipset";
    case RegionId::Ram: return "ram";
    case RegionId::Unmapped: return "unmapped";
  }
  return "?";
}

const char* SignalKindName(SignalKind kind) {
  switch (kind) {
    case SignalKind::Level: return "level";
    case SignalKind::Begin: return "begin";
    case SignalKind::End: return "end";
    case SignalKind::Instant: return "instant";
  }
  return "?";
}

// Ports are matched by address and memory by offset within its region, both bounds included. The
// remaining kinds lie in no window, so once a window is set, flag, descriptor table and stall
// accesses are no longer recorded.
bool InWindow(const Access& a, RegionId region, uint32_t first, uint32_t last) {
  switch (a.kind) {
    case AccessKind::IoRead:
    case AccessKind::IoWrite:
      return region == RegionId::None && a.address >= first && a.address <= last;
    case AccessKind::MemRead:
    case AccessKind::MemWrite:
      return region != RegionId::None && a.region == region && a.offset >= first &&
             a.offset <= last;
    default:
      return false;
  }
}

// Empties what was logged but leaves the stream, limits, windows and observer as they were. A
// pending repeat count is dropped without reaching the stream, so flush first if it matters.
void AccessLog::Clear() {
  counts_.fill(0);
  records_.clear();
  events_.clear();
  signals_.clear();
  eventsLeftOut_ = 0;
  signalsLeftOut_ = 0;
  eventRun_.reset();
  eventRunKept_ = false;
  tracks_.clear();
  pendingEvent_.reset();
  pendingSignal_.reset();
  pendingRepeats_ = 0;
}

void AccessLog::StreamTo(LogStream* stream) {
  // The old stream receives its pending count before it is replaced; setting the same stream again
  // lets the current run go on.
  if (stream != stream_) FlushStream();
  stream_ = stream;
}

// The stream folds only what follows itself straight: the pending entry's
// count goes out before anything else does, so the stream stays in time
// order.
void AccessLog::FlushStream() {
  // At most one of the two pending entries is set, because each Stream function flushes before it
  // stores its own. A count of 0 means the entry has already gone out in full.
  if (stream_ != nullptr && pendingRepeats_ != 0) {
    if (pendingEvent_) {
      Event e = *pendingEvent_;
      e.repeats = pendingRepeats_;
      stream_->OnEventRepeats(e);
    } else if (pendingSignal_) {
      Signal s = *pendingSignal_;
      s.repeats = pendingRepeats_;
      stream_->OnSignalRepeats(s);
    }
  }
  pendingEvent_.reset();
  pendingSignal_.reset();
  pendingRepeats_ = 0;
}

void AccessLog::StreamEvent(const Event& e) {
  if (stream_ == nullptr) return;
  // The first occurrence was sent at once and only its repeats are held back: three equal events
  // give one OnEvent, then one OnEventRepeats with repeats = 2.
  if (pendingEvent_ && pendingEvent_->source == e.source && pendingEvent_->text == e.text) {
    ++pendingRepeats_;
    pendingEvent_->lastNs = e.timeNs;
    return;
  }
  FlushStream();
  stream_->OnEvent(e);
  pendingEvent_ = e;
}

void AccessLog::StreamSignal(const Signal& s) {
  if (stream_ == nullptr) return;
  // Begin and End are not folded, since two equal Begins open two spans.
  const bool foldable = s.kind == SignalKind::Level || s.kind == SignalKind::Instant;
  if (foldable && pendingSignal_ && pendingSignal_->track == s.track &&
      pendingSignal_->kind == s.kind && pendingSignal_->value == s.value &&
      pendingSignal_->label == s.label) {
    ++pendingRepeats_;
    pendingSignal_->lastNs = s.timeNs;
    return;
  }
  FlushStream();
  stream_->OnSignal(s);
  pendingSignal_ = s;
}

// eventRun_ holds the latest event even when the limit kept it out of events_, so its repeats are
// recognised and counted as left out. The events A, A, B, A give three entries, the first with
// repeats = 1.
void AccessLog::AddEvent(uint64_t timeNs, std::string source, std::string text) {
  if (eventRun_ && eventRun_->source == source && eventRun_->text == text) {
    if (eventRunKept_) {
      // A kept run is the last element of events_, because a new entry is added only when a new
      // run starts.
      ++events_.back().repeats;
      events_.back().lastNs = timeNs;
    } else {
      ++eventsLeftOut_;
    }
    // The stream may have been flushed by an access or a signal since, in which case this repeat
    // goes out there as a new event although events_ folds it.
    if (stream_ != nullptr) StreamEvent(Event{timeNs, eventRun_->source, eventRun_->text, 0, timeNs});
    return;
  }
  eventRun_ = Event{timeNs, std::move(source), std::move(text), 0, timeNs};
  eventRunKept_ = events_.size() < eventLimit_;
  if (eventRunKept_) {
    events_.push_back(*eventRun_);
  } else {
    ++eventsLeftOut_;
  }
  StreamEvent(*eventRun_);
}

// Folding is per track, so signals on other tracks do not break a run. The observer is called
// first and hears of repeats and left-out signals too.
void AccessLog::AddSignal(uint64_t timeNs, std::string track, SignalKind kind, int64_t value,
                          std::string label) {
  if (signalObserver_) signalObserver_(timeNs);
  TrackState& t = tracks_[track];
  const bool foldable = kind == SignalKind::Level || kind == SignalKind::Instant;
  // The track comparison keeps the blank state of a newly seen track from passing for an earlier
  // equal signal.
  if (foldable && t.last.track == track && t.last.kind == kind && t.last.value == value &&
      t.last.label == label) {
    if (t.lastKept) {
      // Found by index, not back(), because other tracks may have added entries since.
      ++signals_[t.lastIndex].repeats;
      signals_[t.lastIndex].lastNs = timeNs;
    } else {
      ++signalsLeftOut_;
    }
    if (stream_ != nullptr) {
      Signal repeat = t.last;
      repeat.timeNs = repeat.lastNs = timeNs;
      StreamSignal(repeat);
    }
    return;
  }
  t.last = Signal{timeNs, std::move(track), kind, value, std::move(label), 0, timeNs};
  const bool room = signals_.size() < signalLimit_;
  // An End shares the fate of its Begin, so the kept signals hold no half spans caused by the
  // limit. With a limit of 2 and three nested Begins on one track, the third is left out; the
  // first End is then left out with it, and the next two are kept, making 4 entries.
  switch (kind) {
    case SignalKind::Begin:
      t.lastKept = room;
      ++(room ? t.openKept : t.openLeftOut);
      break;
    case SignalKind::End:
      // Left-out spans close first: once the list is full, later Begins are left out too, so they
      // are the inner ones.
      if (t.openLeftOut != 0) {
        --t.openLeftOut;
        t.lastKept = false;
      } else if (t.openKept != 0) {
        --t.openKept;
        t.lastKept = true;  // closes a kept span, even past the bound
      } else {
        // An End with no open span is treated like a plain signal.
        t.lastKept = room;
      }
      break;
    default:
      t.lastKept = room;
      break;
  }
  if (t.lastKept) {
    t.lastIndex = signals_.size();
    signals_.push_back(t.last);
  } else {
    ++signalsLeftOut_;
  }
  StreamSignal(t.last);
}

uint64_t AccessLog::TotalCount() const {
  uint64_t total = 0;
  for (uint64_t c : counts_) total += c;
  return total;
}

// An access must fall in the time range, ends included, and in at least one window if there are
// windows; an empty window list accepts every address.
void AccessLog::MaybeRecord(const Access& access) {
  if (access.timeNs < fromNs_ || access.timeNs > toNs_) return;
  if (!windows_.empty()) {
    bool inside = false;
    for (const AddressWindow& w : windows_) {
      if (InWindow(access, w.region, w.first, w.last)) {
        inside = true;
        break;
      }
    }
    if (!inside) return;
  }
  if (stream_ != nullptr) {
    // Sends the pending count ahead of the access, which keeps the stream in time order.
    FlushStream();
    stream_->OnAccess(access);
  } else {
    records_.push_back(access);
  }
}

// Searches stored records only; accesses that went to a stream are not found here.
std::vector<Access> AccessLog::Filter(RegionId region, uint32_t first, uint32_t last) const {
  std::vector<Access> out;
  for (const Access& a : records_) {
    if (InWindow(a, region, first, last)) out.push_back(a);
  }
  return out;
}

std::string DescribeAccess(const Access& a) {
  switch (a.kind) {
    case AccessKind::IoRead:
    case AccessKind::IoWrite:
      return fmt::format("{:>12} ns {} {:#06x} w{} = {:#010x}", a.timeNs, AccessKindName(a.kind),
                         a.address, a.width, a.value);
    case AccessKind::MemRead:
    case AccessKind::MemWrite:
      return fmt::format("{:>12} ns {} {}+{:#08x} ({:#010x}) = {:#010x}", a.timeNs,
                         AccessKindName(a.kind), RegionName(a.region), a.offset, a.address,
                         a.value);
    case AccessKind::Stall:
      // The value of a stall is its length in microseconds, while the time stamp is in
      // nanoseconds.
      return fmt::format("{:>12} ns stall {} us", a.timeNs, a.value);
    default:
      return fmt::format("{:>12} ns {} {:#x}", a.timeNs, AccessKindName(a.kind), a.value);
  }
}

std::string DescribeEvent(const Event& e) {
  std::string out = fmt::format("{:>12} ns [{}] {}", e.timeNs, e.source, e.text);
  // repeats leaves out the first occurrence, so three equal events print "repeated 2 more times".
  if (e.repeats != 0) out += fmt::format(" (repeated {} more times until {} ns)", e.repeats, e.lastNs);
  return out;
}

std::string DescribeSignal(const Signal& s) {
  std::string out = fmt::format("{:>12} ns <{}> {}", s.timeNs, s.track, SignalKindName(s.kind));
  if (s.kind == SignalKind::Level) out += fmt::format(" {}", s.value);
  if (!s.label.empty()) out += " " + s.label;
  if (s.repeats != 0) out += fmt::format(" (repeated {} more times until {} ns)", s.repeats, s.lastNs);
  return out;
}

// In this and the following builders, an empty value or width accepts whatever was recorded.
Expect IoRead(uint16_t port, std::optional<uint32_t> value, std::optional<uint8_t> width) {
  return Expect{AccessKind::IoRead, RegionId::None, port, value, width};
}
Expect IoWrite(uint16_t port, std::optional<uint32_t> value, std::optional<uint8_t> width) {
  return Expect{AccessKind::IoWrite, RegionId::None, port, value, width};
}
Expect MmioRead(uint32_t offset, std::optional<uint32_t> value) {
  return Expect{AccessKind::MemRead, RegionId::GfxMmio, offset, value, std::nullopt};
}
Expect MmioWrite(uint32_t offset, std::optional<uint32_t> value) {
  return Expect{AccessKind::MemWrite, RegionId::GfxMmio, offset, value, std::nullopt};
}
Expect MemRead(RegionId region, uint32_t offset, std::optional<uint32_t> value) {
  return Expect{AccessKind::MemRead, region, offset, value, std::nullopt};
}
Expect MemWrite(RegionId region, uint32_t offset, std::optional<uint32_t> value) {
  return Expect{AccessKind::MemWrite, region, offset, value, std::nullopt};
}
Expect FlagsSave() { return Expect{AccessKind::FlagsSave, RegionId::None, 0, {}, {}}; }
Expect FlagsRestore() { return Expect{AccessKind::FlagsRestore, RegionId::None, 0, {}, {}}; }
Expect StallOf(uint32_t microseconds) {
  return Expect{AccessKind::Stall, RegionId::None, 0, microseconds, {}};
}

// Width is compared for port accesses only, and kinds that are neither port nor memory are
// compared by kind and value alone.
bool Matches(const Access& a, const Expect& e) {
  if (a.kind != e.kind) return false;
  switch (a.kind) {
    case AccessKind::IoRead:
    case AccessKind::IoWrite:
      if (a.address != e.where) return false;
      if (e.width && *e.width != a.width) return false;
      break;
    case AccessKind::MemRead:
    case AccessKind::MemWrite:
      if (a.region != e.region || a.offset != e.where) return false;
      break;
    default:
      break;
  }
  return !e.value || *e.value == a.value;
}

static std::string DescribeExpect(const Expect& e) {
  std::string value = e.value ? fmt::format(" = {:#010x}", *e.value) : std::string(" = any");
  switch (e.kind) {
    case AccessKind::IoRead:
    case AccessKind::IoWrite:
      return fmt::format("{} {:#06x}{}", AccessKindName(e.kind), e.where, value);
    case AccessKind::MemRead:
    case AccessKind::MemWrite:
      return fmt::format("{} {}+{:#08x}{}", AccessKindName(e.kind), RegionName(e.region), e.where,
                         value);
    default:
      return fmt::format("{}{}", AccessKindName(e.kind), value);
  }
}

// Takes the earliest record that fits each expectation and skips those between, which leaves the
// most records for later ones. Records A, C, B satisfy A, B but not B, A. An empty string means
// success.
std::string MatchInOrder(const std::vector<Access>& records, const std::vector<Expect>& expected) {
  size_t next = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    while (next < records.size() && !Matches(records[next], expected[i])) ++next;
    if (next == records.size()) {
      return fmt::format("expected access #{} ({}) not found in order among {} records", i,
                         DescribeExpect(expected[i]), records.size());
    }
    // A record is used once, so two equal expectations need two records.
    ++next;
  }
  return {};
}

// Compares the shared length first, so a differing access is reported in preference to a differing
// count. As in MatchInOrder, an empty result means a match.
std::string MatchExactly(const std::vector<Access>& records, const std::vector<Expect>& expected) {
  const size_t n = std::min(records.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (!Matches(records[i], expected[i])) {
      return fmt::format("access #{}: expected {}, got {}", i, DescribeExpect(expected[i]),
                         DescribeAccess(records[i]));
    }
  }
  if (records.size() != expected.size()) {
    return fmt::format("expected {} accesses, got {}", expected.size(), records.size());
  }
  return {};
}

}  // namespace sim
