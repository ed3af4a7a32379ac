/*
 * Decides which accesses a consumer's windows admit, and merges a log's three separately kept
 * lists back into one stream.
 */
#include "tools/boot_stream.h"

namespace tools {

bool AccessWindows::Takes(const sim::Access& a, bool stallsAlways) const {
  // This comes before the time check, so a kept stall passes even outside fromNs and toNs, which
  // are themselves inclusive bounds.
  if (a.kind == sim::AccessKind::Stall && stallsAlways) return true;
  if ((fromNs && a.timeNs < *fromNs) || (toNs && a.timeNs > *toNs)) return false;
  if (windows.empty()) return true;
  for (const sim::AddressWindow& w : windows) {
    if (sim::InWindow(a, w.region, w.first, w.last)) return true;
  }
  return false;
}

void ReplayLog(const sim::AccessLog& log, BootStream& stream) {
  const auto& records = log.Records();
  const auto& events = log.Events();
  const auto& signals = log.Signals();
  size_t r = 0, e = 0, s = 0;
  while (r < records.size() || e < events.size() || s < signals.size()) {
    // A list that has run out stands at UINT64_MAX, so the lists with entries left go first.
    const uint64_t tr = r < records.size() ? records[r].timeNs : UINT64_MAX;
    const uint64_t te = e < events.size() ? events[e].timeNs : UINT64_MAX;
    const uint64_t ts = s < signals.size() ? signals[s].timeNs : UINT64_MAX;
    if (tr <= te && tr <= ts) {
      stream.OnAccess(records[r++]);
    } else if (te <= ts) {
      stream.OnEvent(events[e++]);
    } else {
      stream.OnSignal(signals[s++]);
    }
  }
}

}  // namespace tools
