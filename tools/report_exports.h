// The files `run` writes about a boot beside its summary: the text trace
// (--trace), the Perfetto trace (--perfetto) and the report page
// (--report). One object sets up what they need before the boot, streams
// the boot's log to them while it runs, and finishes them after it; none
// holds the boot's accesses, so memory stays flat however long it runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/machine.h"
#include "tools/boot.h"
#include "tools/boot_stream.h"
#include "tools/perfetto_trace.h"
#include "tools/report_collector.h"
#include "tools/report_page.h"
#include "tools/trace.h"

namespace tools {

struct ExportRequest {
  std::string traceFile;
  std::string perfettoFile;
  std::string reportDir;
  TraceRequest windows;  // of --trace and of the Perfetto trace's register writes
};

class BootExports {
 public:
  explicit BootExports(ExportRequest request);
  ~BootExports();

  bool Any() const;
  // Before the boot: turns recording on, opens the files and attaches the
  // stream.
  void BeforeBoot(sim::Machine& machine);
  // After the services ran, while the machine stands: detaches the stream,
  // closes the traces and takes what the report shows of the machine.
  void AfterBoot(sim::Machine& machine);
  // Writes the report page, with the boot's summary (once).
  void Finish(const BootReport& report);

 private:
  ExportRequest request_;
  std::unique_ptr<TraceFile> trace_;
  std::unique_ptr<WindowedStream> windowedTrace_;
  std::unique_ptr<ReportCollector> collector_;
  std::unique_ptr<PerfettoTrace> perfetto_;
  TeeStream tee_;
  std::vector<sim::OutputPicture> pictures_;
  uint64_t endNs_ = 0;
};

}  // namespace tools
