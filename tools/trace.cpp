/*
 * Turns the user's trace options into recording settings on the machine's log, and writes what the
 * log passes on to a text file. ParseTraceWindow and ParseTraceTime check the option text, and
 * StartTrace applies the resulting request to the log. TraceFile formats each callback into a
 * line; a write error is only remembered there, and Close reports it. A caller that needs to know
 * the file is complete must therefore call Close and not rely on the destructor.
 */
#include "tools/trace.h"

#include <fmt/format.h>

#include <stdexcept>

#include "tools/numbers.h"

namespace tools {

namespace {

uint32_t Number(const std::string& text, const std::string& whole, uint32_t max) {
  const std::optional<uint64_t> v = ParseNumber(text, max);
  if (!v) {
    throw std::invalid_argument(fmt::format(
        "trace window \"{}\": \"{}\" is not a number from 0 to {:#x} (hex with 0x, or decimal)",
        whole, text, max));
  }
  return uint32_t(*v);
}

}  // namespace

sim::AddressWindow ParseTraceWindow(const std::string& text) {
  // Without a colon find gives npos, so substr takes the whole text as the region and the window
  // keeps its full range.
  const size_t colon = text.find(':');
  const std::string region = text.substr(0, colon);
  sim::AddressWindow w;
  if (region == "port") {
    w.region = sim::RegionId::None;
    w.last = 0xFFFF;
  } else if (region == "mmio") {
    w.region = sim::RegionId::GfxMmio;
  } else if (region == "aperture") {
    w.region = sim::RegionId::Aperture;
  } else if (region == "chipset") {
    w.region = sim::RegionId::Chipset;
  } else if (region == "ram") {
    w.region = sim::RegionId::Ram;
  } else {
    throw std::invalid_argument(fmt::format(
        "trace window \"{}\": region must be port, mmio, aperture, chipset or ram", text));
  }
  if (colon != std::string::npos) {
    const std::string range = text.substr(colon + 1);
    const size_t dash = range.find('-');
    // w.last still holds the region's upper limit here and bounds both numbers, so it must not be
    // overwritten before they are parsed. "port:0x3c0-0x3df" gives 0x3c0 to 0x3df; "port:0x3c0"
    // gives that one port.
    w.first = Number(range.substr(0, dash), text, w.last);
    w.last = dash == std::string::npos ? w.first : Number(range.substr(dash + 1), text, w.last);
    if (w.last < w.first) {
      throw std::invalid_argument(fmt::format("trace window \"{}\": the range runs backwards", text));
    }
  }
  return w;
}

uint64_t ParseTraceTime(const std::string& text, const std::string& option) {
  const std::optional<uint64_t> v = ParseNumber(text);
  if (!v) {
    throw std::invalid_argument(fmt::format(
        "{} \"{}\": expected a virtual time in ns, 0 to {} (hex with 0x, or decimal)", option, text,
        UINT64_MAX));
  }
  return *v;
}

void StartTrace(sim::Machine& machine, const TraceRequest& request) {
  sim::AccessLog& log = machine.Log();
  if (request.windows.empty()) {
    log.RecordAll();
  } else {
    for (const sim::AddressWindow& w : request.windows) log.RecordWindow(w);
  }
  // One bound is enough: a missing start means 0 and a missing end the largest time.
  if (request.fromNs || request.toNs) {
    log.RecordTimeWindow(request.fromNs.value_or(0), request.toNs.value_or(UINT64_MAX));
  }
}

TraceFile::TraceFile(const std::filesystem::path& path) : path_(path.string()) {
  if (std::filesystem::is_directory(path)) {
    throw std::runtime_error(fmt::format("{}: is a directory, not a trace file", path_));
  }
  file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) throw std::runtime_error(fmt::format("{}: cannot write the trace file", path_));
  // The 1 MiB buffer has to be set before the first write to the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1u << 20);
}

TraceFile::~TraceFile() {
  // Errors are dropped here, as a destructor should not throw. After Close the pointer is null and
  // nothing is closed twice.
  if (file_ != nullptr) std::fclose(file_);
}

void TraceFile::Line(const std::string& text) {
  // After one failed write all later lines are dropped, so the file has no gap in its middle.
  if (file_ == nullptr || failed_) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputc('\n', file_) == EOF) {
    failed_ = true;
  }
}

void TraceFile::OnAccess(const sim::Access& access) { Line(sim::DescribeAccess(access)); }
void TraceFile::OnEvent(const sim::Event& event) { Line(sim::DescribeEvent(event)); }
void TraceFile::OnSignal(const sim::Signal& signal) { Line(sim::DescribeSignal(signal)); }

void TraceFile::OnEventRepeats(const sim::Event& e) {
  Line(fmt::format("{:>12} ns [{}] {} (repeated {} more times since {} ns)", e.lastNs, e.source,
                   e.text, e.repeats, e.timeNs));
}

void TraceFile::OnSignalRepeats(const sim::Signal& s) {
  // The copy is a single signal at the time the run ended; the count and the first time come from
  // the original.
  sim::Signal last = s;
  last.timeNs = s.lastNs;
  last.repeats = 0;
  Line(sim::DescribeSignal(last) + fmt::format(" (repeated {} more times since {} ns)", s.repeats, s.timeNs));
}

void TraceFile::Close() {
  if (file_ == nullptr) return;
  // Buffered text may fail to reach the disk only now, so both results count. The pointer is
  // cleared before the throw to keep the destructor off the closed stream.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !flushed || !closed) {
    throw std::runtime_error(fmt::format("{}: the trace could not be written whole", path_));
  }
}

}  // namespace tools
