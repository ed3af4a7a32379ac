// What an exporter sees of a boot as it goes: the accesses the log records,
// the device models' events and their timeline signals, in time order.
// The exporters (the report page, the Perfetto trace) are written against
// this one interface, so they take their input from the log's stream while
// the boot runs, or from a log replayed after it.
#pragma once

#include <vector>

#include "sim/access_log.h"

namespace tools {

class BootStream {
 public:
  virtual ~BootStream() = default;
  virtual void OnAccess(const sim::Access& access) = 0;
  virtual void OnEvent(const sim::Event& event) = 0;
  virtual void OnSignal(const sim::Signal& signal) = 0;
};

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

 private:
  std::vector<BootStream*> streams_;
};

// Feeds what the log kept to `stream`, merged in time order (at one time:
// the access, then the events and signals it caused).
void ReplayLog(const sim::AccessLog& log, BootStream& stream);

}  // namespace tools
