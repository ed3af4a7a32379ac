// The access log: per-kind counts always, full records on request (by
// address range or by time window), and the decoded events and timeline
// signals of the device models. Events and signals are kept up to a bound,
// with repeats folded into one entry, so a boot that floods the log keeps
// its memory; a stream (LogStream) receives everything as it comes, for
// trace writers and exporters. Tests assert ordered sequences of accesses
// with the matchers below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class AccessKind : uint8_t {
  IoRead,
  IoWrite,
  MemRead,   // 32-bit read of device memory
  MemWrite,  // 32-bit write of device memory
  FlagsSave, // flags saved and interrupts disabled
  FlagsRestore,
  IdtRead,
  Stall,
  Count
};

const char* AccessKindName(AccessKind kind);

// Which device region a device-memory access fell in.
enum class RegionId : uint8_t { None, GfxMmio, Aperture, Chipset, Ram, Unmapped };
const char* RegionName(RegionId region);

struct Access {
  uint64_t timeNs = 0;
  AccessKind kind = AccessKind::IoRead;
  uint8_t width = 4;  // bytes, for port accesses
  RegionId region = RegionId::None;
  uint32_t address = 0;  // port, or physical address
  uint32_t offset = 0;   // offset inside the region (device memory)
  uint32_t value = 0;    // value read or written; microseconds for Stall
};

struct Event {
  uint64_t timeNs = 0;
  std::string source;  // "aux", "gmbus", "panel", "pool", ...
  std::string text;
  // The same event (source and text) again straight after this one is
  // folded into it: how many times more, and when the last came.
  uint64_t repeats = 0;
  uint64_t lastNs = 0;
};

// A change on a timeline track, for the timing diagram of the report and
// for trace viewers. Device models emit these beside their text events:
//  - Level: a signal takes a new value (a supply 0/1, an enable, a duty in
//    per mille, a link rate);
//  - Begin / End: a span on the track opens or closes (an AUX transaction,
//    a GMBUS cycle, a training phase, a wait); spans on one track nest;
//  - Instant: something happened at one moment (a rule violation, a lock).
// Tracks are named "block/signal", for example "panel/supply",
// "panel/power", "backlight/duty", "hotplug/port B", "aux/port A",
// "gmbus/pin 2", "training/port A", "pll/WRPLL 1", "transcoder/A",
// "pipe/A", "plane/A"; docs/architecture.md lists the tracks the models
// emit.
enum class SignalKind : uint8_t { Level, Begin, End, Instant };

struct Signal {
  uint64_t timeNs = 0;
  std::string track;
  SignalKind kind = SignalKind::Level;
  int64_t value = 0;  // the new level, for Level
  std::string label;  // what a viewer shows for the change or the span
  // A Level or Instant equal to the one before it on its track (kind,
  // value, label) is folded into that one: how many times more, and when
  // the last came. Begin and End are never folded: each is half of a span.
  uint64_t repeats = 0;
  uint64_t lastNs = 0;
};

const char* SignalKindName(SignalKind kind);

// Whatever the log takes in, as it comes: the accesses that fall inside
// the recording windows, every event and every signal. An event or signal
// equal to the one passed on just before (nothing else in between) is not
// passed on again: when that run ends (something else comes, or the stream
// is detached) the entry goes once more to the ...Repeats call with the
// count and the time of the last repeat. So the stream stays in time order.
// Nothing is dropped on the way: the log's bounds are for what it keeps.
class LogStream {
 public:
  virtual ~LogStream() = default;
  virtual void OnAccess(const Access& access) = 0;
  virtual void OnEvent(const Event& event) = 0;
  virtual void OnSignal(const Signal& signal) = 0;
  virtual void OnEventRepeats(const Event& event) { (void)event; }
  virtual void OnSignalRepeats(const Signal& signal) { (void)signal; }
};

struct AddressWindow {
  RegionId region = RegionId::None;  // None: port space
  uint32_t first = 0;                // inclusive, port or region offset
  uint32_t last = 0xFFFFFFFFu;       // inclusive
};

// Whether an access lies in a window: port accesses in port space, device
// memory accesses in their region. Flag, stall and descriptor-table
// records lie in no window.
bool InWindow(const Access& access, RegionId region, uint32_t first, uint32_t last);

class AccessLog {
 public:
  static constexpr size_t kKinds = static_cast<size_t>(AccessKind::Count);
  // How many events and signals the log keeps (after folding repeats);
  // what comes after is counted as left out.
  static constexpr size_t kDefaultEventLimit = 10000;
  static constexpr size_t kDefaultSignalLimit = 100000;

  // Full records are kept only while recording is on; counts always are.
  void RecordAll() { recording_ = true; windows_.clear(); }
  void RecordWindow(AddressWindow window) {
    recording_ = true;
    windows_.push_back(window);
  }
  void RecordTimeWindow(uint64_t fromNs, uint64_t toNs) {
    recording_ = true;
    fromNs_ = fromNs;
    toNs_ = toNs;
  }
  void StopRecording() { recording_ = false; }
  bool Recording() const { return recording_; }
  void Clear();

  // Bounds of what is kept from now on.
  void SetLimits(size_t events, size_t signals) {
    eventLimit_ = events;
    signalLimit_ = signals;
  }
  // Sends recorded accesses, events and signals to `stream` as they come;
  // while a stream is attached, recorded accesses go only to it (Records()
  // stays as it was). Null detaches, after passing on the repeat counts
  // of the runs still open. The stream must outlive its attachment.
  void StreamTo(LogStream* stream);

  void Note(const Access& access) {
    ++counts_[static_cast<size_t>(access.kind)];
    if (recording_) MaybeRecord(access);
  }
  void AddEvent(uint64_t timeNs, std::string source, std::string text);
  // Told the time of every signal a model adds (repeats included), kept or
  // not, recording or not; Clear() leaves it. One observer: the machine's
  // first-light watch.
  void ObserveSignals(std::function<void(uint64_t timeNs)> observer) { signalObserver_ = std::move(observer); }
  void AddSignal(uint64_t timeNs, std::string track, SignalKind kind, int64_t value = 0,
                 std::string label = {});
  // Shorthands of AddSignal.
  void Level(uint64_t timeNs, std::string track, int64_t value, std::string label = {}) {
    AddSignal(timeNs, std::move(track), SignalKind::Level, value, std::move(label));
  }
  void Begin(uint64_t timeNs, std::string track, std::string label) {
    AddSignal(timeNs, std::move(track), SignalKind::Begin, 0, std::move(label));
  }
  void End(uint64_t timeNs, std::string track, std::string label = {}) {
    AddSignal(timeNs, std::move(track), SignalKind::End, 0, std::move(label));
  }
  void Instant(uint64_t timeNs, std::string track, std::string label) {
    AddSignal(timeNs, std::move(track), SignalKind::Instant, 0, std::move(label));
  }

  uint64_t Count(AccessKind kind) const { return counts_[static_cast<size_t>(kind)]; }
  uint64_t TotalCount() const;
  const std::vector<Access>& Records() const { return records_; }
  const std::vector<Event>& Events() const { return events_; }
  const std::vector<Signal>& Signals() const { return signals_; }
  // Events and signals that came after the log was full (repeats counted
  // one by one).
  uint64_t EventsLeftOut() const { return eventsLeftOut_; }
  uint64_t SignalsLeftOut() const { return signalsLeftOut_; }

  // The records of one region or port range, in order.
  std::vector<Access> Filter(RegionId region, uint32_t first = 0,
                             uint32_t last = 0xFFFFFFFFu) const;

 private:
  // Per track: the last signal (for folding) and the spans open on it,
  // those kept and those left out. Once the log is full every new Begin is
  // left out, so the spans left out are always the innermost: an End
  // closes one of those first, and otherwise is kept, so the kept signals
  // stay well nested.
  struct TrackState {
    Signal last;  // as it came first (its repeats are counted on the kept copy)
    bool lastKept = false;
    size_t lastIndex = 0;
    uint64_t openKept = 0;
    uint64_t openLeftOut = 0;
  };

  void MaybeRecord(const Access& access);
  void StreamEvent(const Event& event);
  void StreamSignal(const Signal& signal);
  void FlushStream();

  std::array<uint64_t, kKinds> counts_{};
  bool recording_ = false;
  std::vector<AddressWindow> windows_;
  uint64_t fromNs_ = 0;
  uint64_t toNs_ = UINT64_MAX;
  std::vector<Access> records_;
  std::vector<Event> events_;
  std::vector<Signal> signals_;
  std::function<void(uint64_t)> signalObserver_;
  size_t eventLimit_ = kDefaultEventLimit;
  size_t signalLimit_ = kDefaultSignalLimit;
  uint64_t eventsLeftOut_ = 0;
  uint64_t signalsLeftOut_ = 0;
  // The last event taken in (the run of equal events it starts), and
  // whether it was kept.
  std::optional<Event> eventRun_;
  bool eventRunKept_ = false;
  std::map<std::string, TrackState> tracks_;
  LogStream* stream_ = nullptr;
  // The entry last passed on to the stream, and its repeats since.
  std::optional<Event> pendingEvent_;
  std::optional<Signal> pendingSignal_;
  uint64_t pendingRepeats_ = 0;
};

std::string DescribeAccess(const Access& access);
// "   1200 ns [aux] text", with "(repeated N more times until T ns)" for a
// folded event; a signal as "   1200 ns <panel/supply> level 1 label".
std::string DescribeEvent(const Event& event);
std::string DescribeSignal(const Signal& signal);

// One expected access: kind, where, and optionally the value.
struct Expect {
  AccessKind kind;
  RegionId region;
  uint32_t where;  // port, or offset in the region
  std::optional<uint32_t> value;
  std::optional<uint8_t> width;
};

Expect IoRead(uint16_t port, std::optional<uint32_t> value = std::nullopt,
              std::optional<uint8_t> width = std::nullopt);
Expect IoWrite(uint16_t port, std::optional<uint32_t> value = std::nullopt,
               std::optional<uint8_t> width = std::nullopt);
Expect MmioRead(uint32_t offset, std::optional<uint32_t> value = std::nullopt);
Expect MmioWrite(uint32_t offset, std::optional<uint32_t> value = std::nullopt);
Expect MemRead(RegionId region, uint32_t offset, std::optional<uint32_t> value = std::nullopt);
Expect MemWrite(RegionId region, uint32_t offset, std::optional<uint32_t> value = std::nullopt);
Expect FlagsSave();
Expect FlagsRestore();
Expect StallOf(uint32_t microseconds);

bool Matches(const Access& access, const Expect& expect);

// The expected accesses appear in the records in this order, others may
// stand between them. Empty result: matched; otherwise what was missing.
std::string MatchInOrder(const std::vector<Access>& records, const std::vector<Expect>& expected);
// The records are exactly the expected accesses, one for one.
std::string MatchExactly(const std::vector<Access>& records, const std::vector<Expect>& expected);

}  // namespace sim
