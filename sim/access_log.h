// The access log: per-kind counts always, full records on request (by
// address range or by time window), and the decoded events of the device
// models. Tests assert ordered sequences of accesses with the matchers below.
#pragma once

#include <array>
#include <cstdint>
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
};

const char* SignalKindName(SignalKind kind);

struct AddressWindow {
  RegionId region = RegionId::None;  // None: port space
  uint32_t first = 0;                // inclusive, port or region offset
  uint32_t last = 0xFFFFFFFFu;       // inclusive
};

class AccessLog {
 public:
  static constexpr size_t kKinds = static_cast<size_t>(AccessKind::Count);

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

  void Note(const Access& access) {
    ++counts_[static_cast<size_t>(access.kind)];
    if (recording_) MaybeRecord(access);
  }
  void AddEvent(uint64_t timeNs, std::string source, std::string text);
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

  // The records of one region or port range, in order.
  std::vector<Access> Filter(RegionId region, uint32_t first = 0,
                             uint32_t last = 0xFFFFFFFFu) const;

 private:
  void MaybeRecord(const Access& access);

  std::array<uint64_t, kKinds> counts_{};
  bool recording_ = false;
  std::vector<AddressWindow> windows_;
  uint64_t fromNs_ = 0;
  uint64_t toNs_ = UINT64_MAX;
  std::vector<Access> records_;
  std::vector<Event> events_;
  std::vector<Signal> signals_;
};

std::string DescribeAccess(const Access& access);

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
