// firstlight run --perfetto FILE: the boot in the Chrome trace-event JSON
// format, which Perfetto's UI and chrome://tracing open. One process, the
// machine; one thread per timeline track (each hardware block's signals,
// each side channel), per device-event source ("events/aux") and per
// register block ("registers/aux"), and one for the stalls. Spans are
// B/E slices (AUX messages, training phases, waits), stalls X slices,
// instants and register writes "i" events, levels "C" counters beside an
// instant that carries the change's label. Written as the boot goes: what
// it holds is a few entries per track, whatever the length of the boot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/boot_stream.h"
#include "tools/register_names.h"

namespace tools {

class PerfettoTrace : public BootStream {
 public:
  // Opens (truncates) the file; throws std::runtime_error naming it.
  PerfettoTrace(const std::filesystem::path& path, const sim::GttLayout& gtt, AccessWindows windows);
  ~PerfettoTrace() override;
  PerfettoTrace(const PerfettoTrace&) = delete;
  PerfettoTrace& operator=(const PerfettoTrace&) = delete;

  void OnAccess(const sim::Access& access) override;
  void OnEvent(const sim::Event& event) override;
  void OnSignal(const sim::Signal& signal) override;
  // The end of a run of equal events or instants: one instant at the last.
  void OnEventRepeats(const sim::Event& event) override;
  void OnSignalRepeats(const sim::Signal& signal) override;

  // Ends the spans still open at `endNs` (marked as never ended), finishes
  // the JSON and closes the file; throws std::runtime_error naming the
  // file when anything could not be written.
  void Close(uint64_t endNs);

 private:
  struct Thread {
    int tid = 0;
    std::vector<std::string> open;  // names of the spans open, innermost last
  };
  Thread& ThreadOf(const std::string& name);
  void Emit(const std::string& json);
  void Instant(Thread& t, uint64_t timeNs, const std::string& name, const std::string& args);

  std::string path_;
  FILE* file_ = nullptr;
  bool failed_ = false;
  bool first_ = true;
  WriteNamer namer_;
  AccessWindows windows_;
  std::map<std::string, Thread> threads_;
};

}  // namespace tools
