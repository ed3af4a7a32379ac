// The files `run` writes about a boot beside its summary: the text trace
// (--trace), the Perfetto trace (--perfetto) and the report page
// (--report). One object sets up what they need before the boot, takes
// the boot's stream while it runs, and writes them after it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/machine.h"
#include "tools/boot.h"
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
  // Before the boot: turns recording on and opens the files.
  void BeforeBoot(sim::Machine& machine);
  // After the services ran, while the machine stands: finishes the traces
  // and takes what the report shows of the machine (the pictures).
  void AfterBoot(sim::Machine& machine);
  // Writes the report page, with the boot's summary.
  void Finish(const BootReport& report);

 private:
  ExportRequest request_;
  std::unique_ptr<ReportCollector> collector_;
  std::unique_ptr<PerfettoTrace> perfetto_;
  std::vector<OutputPicture> pictures_;
  std::string noPictureReason_;
};

}  // namespace tools
