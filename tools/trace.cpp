#include "tools/trace.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tools {

namespace {

uint32_t Number(const std::string& text, const std::string& whole) {
  size_t used = 0;
  unsigned long long v = 0;
  try {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    v = std::stoull(text, &used, hex ? 16 : 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || v > 0xFFFFFFFFull) {
    throw std::invalid_argument(
        fmt::format("trace window \"{}\": \"{}\" is not a 32-bit number", whole, text));
  }
  return uint32_t(v);
}

}  // namespace

sim::AddressWindow ParseTraceWindow(const std::string& text) {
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
    w.first = Number(range.substr(0, dash), text);
    w.last = dash == std::string::npos ? w.first : Number(range.substr(dash + 1), text);
    if (w.last < w.first) {
      throw std::invalid_argument(fmt::format("trace window \"{}\": the range runs backwards", text));
    }
  }
  return w;
}

void StartTrace(sim::Machine& machine, const TraceRequest& request) {
  sim::AccessLog& log = machine.Log();
  if (request.windows.empty()) {
    log.RecordAll();
  } else {
    for (const sim::AddressWindow& w : request.windows) log.RecordWindow(w);
  }
  if (request.fromNs || request.toNs) {
    log.RecordTimeWindow(request.fromNs.value_or(0), request.toNs.value_or(UINT64_MAX));
  }
}

std::string FormatTrace(const sim::AccessLog& log) {
  std::string out;
  const auto& records = log.Records();
  const auto& events = log.Events();
  size_t r = 0, e = 0;
  while (r < records.size() || e < events.size()) {
    if (e < events.size() && (r == records.size() || events[e].timeNs < records[r].timeNs)) {
      out += fmt::format("{:>12} ns [{}] {}\n", events[e].timeNs, events[e].source,
                         events[e].text);
      ++e;
    } else {
      out += sim::DescribeAccess(records[r]) + "\n";
      ++r;
    }
  }
  return out;
}

}  // namespace tools
