// What an exporter sees of a boot as it goes: the log's stream
// (sim::LogStream: the accesses it records, the device models' events and
// their timeline signals, in time order). The exporters (the report page,
// the Perfetto trace, the text trace) are streams; these helpers fan one
// stream out, keep one consumer to --trace's windows, and replay a log a
// test kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/access_log.h"

namespace tools {

using BootStream = sim::LogStream;

// Passes everything to each of its streams in turn.
class TeeStream : public BootStream {
 public:
  void Add(BootStream* stream) { streams_.push_back(stream); }
  void OnAccess(const sim::Access& access) override {
    for (BootStream* s : streams_) s->OnAccess(access);
  }
  void OnEvent(const sim::Event& event) override {
    for (BootStream* s : streams_) s->OnEvent(event);
  }
  void OnSignal(const sim::Signal& signal) override {
    for (BootStream* s : streams_) s->OnSignal(signal);
  }
  void OnEventRepeats(const sim::Event& event) override {
    for (BootStream* s : streams_) s->OnEventRepeats(event);
  }
  void OnSignalRepeats(const sim::Signal& signal) override {
    for (BootStream* s : streams_) s->OnSignalRepeats(signal);
  }

 private:
  std::vector<BootStream*> streams_;
};

// Which accesses a consumer takes: the address windows and the time
// window of --trace (none: every access), by the rule the access log
// records by (sim::InWindow). Stalls lie in no address window;
// `stallsAlways` keeps them anyway.
struct AccessWindows {
  std::vector<sim::AddressWindow> windows;
  std::optional<uint64_t> fromNs, toNs;
  bool Takes(const sim::Access& access, bool stallsAlways) const;
};

// A stream that passes on only the accesses its windows take (and every
// event and signal), for a consumer that wants --trace's windows while the
// log records everything for the others.
class WindowedStream : public BootStream {
 public:
  WindowedStream(BootStream& to, AccessWindows windows) : to_(to), windows_(std::move(windows)) {}
  void OnAccess(const sim::Access& access) override {
    if (windows_.Takes(access, false)) to_.OnAccess(access);
  }
  void OnEvent(const sim::Event& event) override { to_.OnEvent(event); }
  void OnSignal(const sim::Signal& signal) override { to_.OnSignal(signal); }
  void OnEventRepeats(const sim::Event& event) override { to_.OnEventRepeats(event); }
  void OnSignalRepeats(const sim::Signal& signal) override { to_.OnSignalRepeats(signal); }

 private:
  BootStream& to_;
  AccessWindows windows_;
};

// Feeds what a log kept (no stream attached while it recorded) to
// `stream`, merged in time order (at one time: the access, then the events
// and signals it caused).
void ReplayLog(const sim::AccessLog& log, BootStream& stream);

}  // namespace tools
