#include "tools/report_exports.h"

#include <fmt/format.h>

#include "sim/display/scanout.h"
#include "tools/commands.h"

namespace tools {

BootExports::BootExports(ExportRequest request) : request_(std::move(request)) {}
BootExports::~BootExports() = default;

bool BootExports::Any() const {
  return !request_.traceFile.empty() || !request_.perfettoFile.empty() || !request_.reportDir.empty();
}

void BootExports::BeforeBoot(sim::Machine& machine) {
  const bool exporting = !request_.perfettoFile.empty() || !request_.reportDir.empty();
  // The exporters take every access (the report shows every register
  // write, the Perfetto trace every stall) and apply the windows themselves.
  if (exporting) {
    machine.Log().RecordAll();
  } else if (!request_.traceFile.empty()) {
    StartTrace(machine, request_.windows);
  }
  if (!request_.reportDir.empty()) collector_ = std::make_unique<ReportCollector>(machine.Gfx().Gtt());
  if (!request_.perfettoFile.empty()) {
    perfetto_ = std::make_unique<PerfettoTrace>(
        request_.perfettoFile, machine.Gfx().Gtt(),
        AccessWindows{request_.windows.windows, request_.windows.fromNs, request_.windows.toNs});
  }
}

void BootExports::AfterBoot(sim::Machine& machine) {
  const sim::AccessLog& log = machine.Log();
  TeeStream tee;
  if (collector_) tee.Add(collector_.get());
  if (perfetto_) tee.Add(perfetto_.get());
  ReplayLog(log, tee);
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
  if (!request_.traceFile.empty()) {
    std::string text;
    if (!request_.perfettoFile.empty() || !request_.reportDir.empty()) {
      // The log took everything: the trace keeps what its windows ask for.
      const AccessWindows windows{request_.windows.windows, request_.windows.fromNs,
                                  request_.windows.toNs};
      sim::AccessLog kept;
      kept.RecordAll();
      for (const sim::Access& a : log.Records()) {
        if (windows.Takes(a, false)) kept.Note(a);
      }
      for (const sim::Event& e : log.Events()) kept.AddEvent(e.timeNs, e.source, e.text);
      text = FormatTrace(kept);
    } else {
      text = FormatTrace(log);
    }
    WriteBinaryFile(request_.traceFile, std::vector<uint8_t>(text.begin(), text.end()));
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
