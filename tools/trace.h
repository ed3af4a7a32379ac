// The trace of a boot: the accesses the machine recorded, in the windows a
// user asked for, with the device models' events and signals, written to a
// file line by line as the boot goes, so that a trace of any length keeps
// the program's memory flat.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace tools {

struct TraceRequest {
  std::vector<sim::AddressWindow> windows;  // empty: every access
  std::optional<uint64_t> fromNs;
  std::optional<uint64_t> toNs;
};

// A window as the user writes it: REGION or REGION:FIRST-LAST, where REGION
// is port, mmio, aperture, chipset or ram and FIRST/LAST are ports (0 to
// 0xffff) or offsets in the region (hex with 0x, or decimal; digits only).
// Throws std::invalid_argument naming what is wrong.
sim::AddressWindow ParseTraceWindow(const std::string& text);

// A virtual time as --trace-from and --trace-to take it; throws
// std::invalid_argument naming the option.
uint64_t ParseTraceTime(const std::string& text, const std::string& option);

// Turns recording on as asked; call before the boot.
void StartTrace(sim::Machine& machine, const TraceRequest& request);

// A trace file: every access, event and signal the log passes on, one line
// each, in the order they come (the order of virtual time). A run of
// repeated events or signals is one line, and one more when the run ends
// with its count.
class TraceFile : public sim::LogStream {
 public:
  // Opens (truncates) the file; throws std::runtime_error naming it.
  explicit TraceFile(const std::filesystem::path& path);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void OnAccess(const sim::Access& access) override;
  void OnEvent(const sim::Event& event) override;
  void OnSignal(const sim::Signal& signal) override;
  void OnEventRepeats(const sim::Event& event) override;
  void OnSignalRepeats(const sim::Signal& signal) override;

  // Flushes and closes; throws std::runtime_error naming the file when
  // anything could not be written.
  void Close();

 private:
  void Line(const std::string& text);

  std::string path_;
  FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace tools
