/*
 * Streams a run's accesses, events and signals to a file as trace-event JSON, one entry at a time,
 * so the trace is never held in memory. Each handler finds or creates the track for its source
 * through ThreadOf and writes through Emit, which places the commas and notes write failures in
 * failed_. Only Close ends the JSON and reports such a failure, so it must come after the last
 * handler call; handlers need the file open.
 */
#include "tools/perfetto_trace.h"

#include <fmt/format.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tools/report_timeline.h"

namespace tools {

namespace {

constexpr int kPid = 1;

// A JSON string literal of any bytes (bytes that are not UTF-8 replaced).
std::string Quote(const std::string& s) {
  // The replace handler matters: by default dump throws on bytes that are not UTF-8, and one odd
  // label would end the trace.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Trace-event times are microseconds; the virtual clock's nanoseconds
// are kept as three decimals.
std::string Micros(uint64_t ns) { return fmt::format("{}.{:03}", ns / 1000, ns % 1000); }

}  // namespace

// Opening fails with an exception, but a failed write only sets failed_, so that the run goes on
// and Close reports it.
PerfettoTrace::PerfettoTrace(const std::filesystem::path& path, const sim::GttLayout& gtt,
                             AccessWindows windows)
    : path_(path.string()), namer_(gtt), windows_(std::move(windows)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error(path_ + ": cannot open the file for writing");
  if (std::fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", file_) < 0) failed_ = true;
  Emit(fmt::format("{{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":{},\"tid\":0,"
                   "\"args\":{{\"name\":\"firstlight machine\"}}}}",
                   kPid));
}

// Reached with the file open only if Close was not called; the handle is released, but the JSON is
// left without its closing brackets.
PerfettoTrace::~PerfettoTrace() {
  if (file_ != nullptr) std::fclose(file_);
}

void PerfettoTrace::Emit(const std::string& json) {
  // The comma goes before every entry but the first, since JSON allows none after the last and the
  // writer cannot know which entry that will be.
  if (std::fputs(first_ ? "" : ",\n", file_) < 0 || std::fputs(json.c_str(), file_) < 0) failed_ = true;
  first_ = false;
}

PerfettoTrace::Thread& PerfettoTrace::ThreadOf(const std::string& name) {
  auto [it, added] = threads_.try_emplace(name);
  if (added) {
    // The size already counts the new entry, so tracks are numbered 1, 2, 3 in order of first use,
    // and 0 stays with the process entry. The sort index puts the rank first and the number
    // second: rank 2 with tid 5 gives 2005, which keeps ranks apart while there are fewer than
    // 1000 tracks.
    it->second.tid = int(threads_.size());
    Emit(fmt::format("{{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":{},\"tid\":{},\"args\":{{\"name\":{}}}}}",
                     kPid, it->second.tid, Quote(name)));
    // Tracks sort as in the report's timing diagram.
    Emit(fmt::format("{{\"ph\":\"M\",\"name\":\"thread_sort_index\",\"pid\":{},\"tid\":{},"
                     "\"args\":{{\"sort_index\":{}}}}}",
                     kPid, it->second.tid, TrackRank(name) * 1000 + it->second.tid));
  }
  return it->second;
}

// The name is quoted here, but args is inserted as it stands and must already be valid JSON, or
// empty to leave the key out.
void PerfettoTrace::Instant(Thread& t, uint64_t timeNs, const std::string& name, const std::string& args) {
  Emit(fmt::format("{{\"ph\":\"i\",\"s\":\"t\",\"name\":{},\"ts\":{},\"pid\":{},\"tid\":{}{}}}", Quote(name),
                   Micros(timeNs), kPid, t.tid, args.empty() ? "" : ",\"args\":" + args));
}

void PerfettoTrace::OnAccess(const sim::Access& a) {
  if (!windows_.Takes(a, true)) return;
  if (a.kind == sim::AccessKind::Stall) {
    const uint64_t lengthNs = uint64_t(a.value) * 1000;
    // A stall's time is treated as its end, so the slice starts one length earlier: 200 us ending
    // at 5000000 ns starts at 4800000 ns. The min stops the unsigned subtraction from wrapping
    // when the stall is longer than the time so far; the start is then 0.
    const uint64_t start = a.timeNs - std::min(a.timeNs, lengthNs);
    Thread& t = ThreadOf("stall");
    Emit(fmt::format("{{\"ph\":\"X\",\"name\":\"stall {} us\",\"cat\":\"stall\",\"ts\":{},\"dur\":{},"
                     "\"pid\":{},\"tid\":{}}}",
                     a.value, Micros(start), Micros(lengthNs), kPid, t.tid));
    return;
  }
  std::optional<NamedWrite> w = namer_.Name(a);
  // Accesses the namer gives no name for are left out of the trace.
  if (!w) return;
  Thread& t = ThreadOf("registers/" + w->name.block);
  Instant(t, a.timeNs, w->name.name,
          fmt::format("{{\"offset\":\"{:#x}\",\"value\":\"{:#010x}\"}}", w->where, a.value));
}

void PerfettoTrace::OnEvent(const sim::Event& e) {
  Thread& t = ThreadOf("events/" + e.source);
  Instant(t, e.timeNs, e.text, "");
}

void PerfettoTrace::OnSignal(const sim::Signal& s) {
  Thread& t = ThreadOf(s.track);
  switch (s.kind) {
    case sim::SignalKind::Level:
      // A counter entry carries no tid, because the format ties counters to the process and their
      // name. The instant that follows puts the same change on the signal's own track, with its
      // label.
      Emit(fmt::format("{{\"ph\":\"C\",\"name\":{},\"ts\":{},\"pid\":{},\"args\":{{\"value\":{}}}}}",
                       Quote(s.track), Micros(s.timeNs), kPid, s.value));
      Instant(t, s.timeNs, fmt::format("= {}{}", s.value, s.label.empty() ? "" : " " + s.label), "");
      break;
    case sim::SignalKind::Begin:
      // The name is remembered because the matching End may carry a different label or none. Open
      // slices form a stack, so an End closes the one begun last on its track.
      t.open.push_back(s.label.empty() ? s.track : s.label);
      Emit(fmt::format("{{\"ph\":\"B\",\"name\":{},\"ts\":{},\"pid\":{},\"tid\":{}}}", Quote(t.open.back()),
                       Micros(s.timeNs), kPid, t.tid));
      break;
    case sim::SignalKind::End:
      if (t.open.empty()) break;  // its Begin was never seen
      Emit(fmt::format("{{\"ph\":\"E\",\"name\":{},\"ts\":{},\"pid\":{},\"tid\":{}{}}}", Quote(t.open.back()),
                       Micros(s.timeNs), kPid, t.tid,
                       s.label.empty() ? "" : ",\"args\":{\"end\":" + Quote(s.label) + "}"));
      t.open.pop_back();
      break;
    case sim::SignalKind::Instant:
      Instant(t, s.timeNs, s.label.empty() ? s.track : s.label, "");
      break;
  }
}

void PerfettoTrace::OnEventRepeats(const sim::Event& e) {
  // Repeats are summed up as one instant at the time of the last one, rather than written one by
  // one.
  Instant(ThreadOf("events/" + e.source), e.lastNs, fmt::format("{} (repeated {} times)", e.text, e.repeats),
          "");
}

void PerfettoTrace::OnSignalRepeats(const sim::Signal& s) {
  // Begin and End are excluded, so a repeat summary never touches the stack of open slices.
  if (s.kind != sim::SignalKind::Instant && s.kind != sim::SignalKind::Level) return;
  Instant(ThreadOf(s.track), s.lastNs,
          fmt::format("{} (repeated {} times)", s.label.empty() ? s.track : s.label, s.repeats), "");
}

void PerfettoTrace::Close(uint64_t endNs) {
  if (file_ == nullptr) return;
  for (auto& [name, t] : threads_) {
    // Slices still open are ended at endNs, innermost first, and marked never_ended to tell them
    // from those that ended in the run.
    while (!t.open.empty()) {
      Emit(fmt::format("{{\"ph\":\"E\",\"name\":{},\"ts\":{},\"pid\":{},\"tid\":{},"
                       "\"args\":{{\"never_ended\":true}}}}",
                       Quote(t.open.back()), Micros(endNs), kPid, t.tid));
      t.open.pop_back();
    }
  }
  if (std::fputs("\n]}\n", file_) < 0) failed_ = true;
  // fclose flushes buffered data, so a full disk may show only here; its result counts as much as
  // the earlier writes. The handle is cleared before the throw, so that neither the destructor nor
  // a second Close closes it again.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) throw std::runtime_error(path_ + ": could not write the whole trace");
}

}  // namespace tools
