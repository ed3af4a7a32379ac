#include "tools/report_exports.h"

#include <fmt/format.h>

#include "sim/display/scanout.h"

namespace tools {

BootExports::BootExports(ExportRequest request) : request_(std::move(request)) {}
BootExports::~BootExports() = default;

bool BootExports::Any() const {
  return !request_.traceFile.empty() || !request_.perfettoFile.empty() || !request_.reportDir.empty();
}

void BootExports::BeforeBoot(sim::Machine& machine) {
  const AccessWindows windows{request_.windows.windows, request_.windows.fromNs, request_.windows.toNs};
  const bool exporting = !request_.perfettoFile.empty() || !request_.reportDir.empty();
  // The exporters take every access (the report shows every register
  // write, the Perfetto trace every stall) and apply the windows
  // themselves; the text trace alone lets the log apply them.
  if (exporting) {
    machine.Log().RecordAll();
  } else {
    StartTrace(machine, request_.windows);
  }
  if (!request_.traceFile.empty()) {
    trace_ = std::make_unique<TraceFile>(request_.traceFile);
    if (exporting) {
      windowedTrace_ = std::make_unique<WindowedStream>(*trace_, windows);
      tee_.Add(windowedTrace_.get());
    } else {
      tee_.Add(trace_.get());
    }
  }
  if (!request_.reportDir.empty()) {
    collector_ = std::make_unique<ReportCollector>(machine.Gfx().Gtt(), machine.Config().costs);
    tee_.Add(collector_.get());
  }
  if (!request_.perfettoFile.empty()) {
    perfetto_ = std::make_unique<PerfettoTrace>(request_.perfettoFile, machine.Gfx().Gtt(), windows);
    tee_.Add(perfetto_.get());
  }
  machine.Log().StreamTo(&tee_);
}

void BootExports::AfterBoot(sim::Machine& machine) {
  machine.Log().StreamTo(nullptr);  // passes on the repeats of the runs still open
  if (trace_) trace_->Close();
  if (perfetto_) perfetto_->Close(machine.Clock().Now());
  if (collector_) {
    collector_->Finish();
    // What each pipe scans out, as the machine derives it from the
    // registers; the pictures themselves are not composed yet.
    noPictureReason_ = "the machine composes no picture of its outputs yet";
    for (uint32_t pipe = 0; pipe < 3; ++pipe) {
      const sim::Scanout s = sim::DeriveScanout(machine, pipe);
      noPictureReason_ += fmt::format("; pipe {}: {}", char('A' + pipe),
                                      s.lit ? fmt::format("scans {} x {} at {:.2f} Hz", s.width,
                                                          s.height, s.refreshHz)
                                            : s.reason);
    }
  }
}

void BootExports::Finish(const BootReport& report) {
  if (request_.reportDir.empty()) return;
  ReportInput input;
  input.boot = &report;
  input.collected = collector_.get();
  input.pictures = pictures_;
  input.noPictureReason = noPictureReason_;
  WriteReport(request_.reportDir, input);
}

}  // namespace tools
