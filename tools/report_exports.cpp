#include "tools/report_exports.h"

#include <fmt/format.h>

#include "sim/output/first_light.h"
#include "sim/output/output_picture.h"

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
    collector_ = std::make_unique<ReportCollector>(machine.Gfx().Gtt());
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
  if (perfetto_) {
    // Each display's first light, known once the boot is over: an instant
    // on a track of its own.
    for (const sim::OutputPicture& p : sim::ComposeOutputs(machine, sim::Compose::StateOnly)) {
      if (const auto light = machine.Light().Of(p.port)) {
        perfetto_->OnSignal(sim::Signal{light->atNs, fmt::format("display/port {}", char('A' + p.port)),
                                        sim::SignalKind::Instant, 0, "first light: " + p.display});
      }
    }
    perfetto_->Close(machine.Clock().Now());
  }
  if (collector_) {
    collector_->Finish();
    // What every output shows, composed from the hardware state.
    pictures_ = sim::ComposeOutputs(machine);
    endNs_ = machine.Clock().Now();
  }
}

void BootExports::Finish(const BootReport& report) {
  if (request_.reportDir.empty()) return;
  ReportInput input;
  input.boot = &report;
  input.collected = collector_.get();
  input.pictures = std::move(pictures_);
  input.endNs = endNs_;
  WriteReport(request_.reportDir, input);
}

}  // namespace tools
