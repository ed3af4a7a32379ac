// The Perfetto export: every file it writes is a valid trace-event file
// (the fields each phase requires, slices that nest, times in order per
// track), spans left open are closed at the end, stalls are slices
// whatever the windows, and register writes follow --trace's windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tools/perfetto_trace.h"

namespace {

using nlohmann::json;

json ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// What is wrong with a trace in the Chrome trace-event format, or empty.
std::string TraceEventProblems(const json& trace) {
  if (!trace.is_object() || !trace.contains("traceEvents") || !trace["traceEvents"].is_array()) {
    return "no traceEvents array";
  }
  std::map<int, std::vector<std::string>> open;  // per thread: names of the open slices
  std::map<int, double> lastTs;                  // per thread
  std::map<std::string, double> lastCounterTs;   // per counter
  std::set<int> named;
  size_t k = 0;
  for (const json& e : trace["traceEvents"]) {
    const std::string at = "event " + std::to_string(k++) + " " + e.dump() + ": ";
    if (!e.contains("ph") || !e["ph"].is_string() || !e.contains("pid") || !e["pid"].is_number_integer()) {
      return at + "no ph or pid";
    }
    if (!e.contains("name") || !e["name"].is_string()) return at + "no name";
    const std::string ph = e["ph"];
    if (ph == "M") {
      if (!e.contains("args") || !e["args"].is_object()) return at + "metadata without args";
      if (e["name"] == "thread_name") named.insert(e["tid"].get<int>());
      continue;
    }
    if (!e.contains("ts") || !e["ts"].is_number() || e["ts"].get<double>() < 0) return at + "no ts";
    const double ts = e["ts"];
    if (ph == "C") {
      if (!e.contains("args") || !e["args"].is_object() || e["args"].empty()) return at + "counter without values";
      for (const auto& [key, v] : e["args"].items()) {
        if (!v.is_number()) return at + "counter value " + key + " is not a number";
      }
      const std::string name = e["name"];
      if (lastCounterTs.count(name) && ts < lastCounterTs[name]) return at + "counter time goes back";
      lastCounterTs[name] = ts;
      continue;
    }
    if (!e.contains("tid") || !e["tid"].is_number_integer()) return at + "no tid";
    const int tid = e["tid"];
    if (!named.count(tid)) return at + "thread has no thread_name before its first event";
    if (lastTs.count(tid) && ts < lastTs[tid]) return at + "time goes back on its thread";
    lastTs[tid] = ts;
    if (ph == "B") {
      open[tid].push_back(e["name"]);
    } else if (ph == "E") {
      if (open[tid].empty()) return at + "E without an open slice";
      if (open[tid].back() != e["name"].get<std::string>()) return at + "E closes another slice";
      open[tid].pop_back();
    } else if (ph == "X") {
      if (!e.contains("dur") || !e["dur"].is_number() || e["dur"].get<double>() < 0) return at + "X without dur";
      // An X slice covers its duration: the thread's time moves to its end
      // for what follows only if it nests; stalls have a thread of their own.
    } else if (ph == "i") {
      if (!e.contains("s") || (e["s"] != "t" && e["s"] != "p" && e["s"] != "g")) return at + "instant without scope";
    } else {
      return at + "unknown phase";
    }
  }
  for (const auto& [tid, names] : open) {
    if (!names.empty()) return "thread " + std::to_string(tid) + " ends with slice " + names.back() + " open";
  }
  return {};
}

std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("firstlight-" + std::to_string(::getpid()) + "-" + name);
}

sim::Access Write(uint64_t t, uint32_t offset, uint32_t value) {
  return sim::Access{t, sim::AccessKind::MemWrite, 4, sim::RegionId::GfxMmio, 0xE0000000u + offset, offset, value};
}

TEST(PerfettoTrace, SpansStallsCountersAndWindows) {
  const std::filesystem::path path = TempFile("unit.json");
  {
    tools::AccessWindows windows;
    windows.windows.push_back(sim::AddressWindow{sim::RegionId::GfxMmio, 0x45400, 0x45400});
    tools::PerfettoTrace trace(path, sim::GttLayoutOf(2), windows);
    trace.OnSignal({1000, "panel/supply", sim::SignalKind::Level, 1, "on"});
    trace.OnAccess(Write(1500, 0x45400, 0x80000000u));  // in the window
    trace.OnAccess(Write(1600, 0x64010, 0x12345678u));  // outside it
    trace.OnSignal({2000, "training/port A", sim::SignalKind::Begin, 0, "session"});
    trace.OnSignal({2100, "training/port A", sim::SignalKind::Begin, 0, "clock recovery"});
    trace.OnSignal({2500, "training/port A", sim::SignalKind::End, 0, "done"});
    trace.OnSignal({2600, "training/port A", sim::SignalKind::Instant, 0, "status read"});
    // A stall of 100 us ending at 102600 ns: in no address window, kept.
    trace.OnAccess(sim::Access{102600, sim::AccessKind::Stall, 0, sim::RegionId::None, 0, 0, 100});
    trace.OnEvent({103000, "panel", "power on"});
    trace.OnSignal({104000, "aux/port A", sim::SignalKind::End, 0, "stray"});  // its Begin never came
    trace.Close(200000);  // the session is still open
  }
  const json trace = ReadJson(path);
  EXPECT_EQ(TraceEventProblems(trace), "");
  std::map<int, std::string> threads;
  for (const json& e : trace["traceEvents"]) {
    if (e["ph"] == "M" && e["name"] == "thread_name") threads[e["tid"]] = e["args"]["name"];
  }
  std::vector<std::string> registers;
  bool stall = false, counter = false, neverEnded = false, event = false;
  for (const json& e : trace["traceEvents"]) {
    if (e["ph"] == "M") continue;
    const std::string thread = e.contains("tid") ? threads[e["tid"]] : "";
    if (thread.rfind("registers/", 0) == 0) registers.push_back(thread + " " + e["name"].get<std::string>());
    if (e["ph"] == "X") {
      stall = thread == "stall" && e["ts"] == 2.6 && e["dur"] == 100.0;
    }
    if (e["ph"] == "C") counter = e["name"] == "panel/supply" && e["args"]["value"] == 1;
    if (e["ph"] == "E" && e.contains("args") && e["args"].contains("never_ended")) {
      neverEnded = e["name"] == "session" && e["ts"] == 200.0;
    }
    if (e["ph"] == "i" && thread == "events/panel") event = e["name"] == "power on";
  }
  EXPECT_EQ(registers, std::vector<std::string>{"registers/power POWER_WELL_CTL"});
  EXPECT_TRUE(stall);
  EXPECT_TRUE(counter);
  EXPECT_TRUE(neverEnded);
  EXPECT_TRUE(event);
  std::filesystem::remove(path);
}

TEST(PerfettoTrace, CheckerRefusesBrokenTraces) {
  // The format check itself: each fault it must see.
  const json base = json::parse(R"({"traceEvents":[
      {"ph":"M","name":"thread_name","pid":1,"tid":1,"args":{"name":"t"}},
      {"ph":"B","name":"a","ts":1,"pid":1,"tid":1},
      {"ph":"E","name":"a","ts":2,"pid":1,"tid":1}]})");
  EXPECT_EQ(TraceEventProblems(base), "");
  json unnested = base;
  unnested["traceEvents"][2]["name"] = "b";
  EXPECT_NE(TraceEventProblems(unnested), "");
  json backwards = base;
  backwards["traceEvents"][2]["ts"] = 0.5;
  EXPECT_NE(TraceEventProblems(backwards), "");
  json open = base;
  open["traceEvents"].erase(2);
  EXPECT_NE(TraceEventProblems(open), "");
  json noTs = base;
  noTs["traceEvents"][1].erase("ts");
  EXPECT_NE(TraceEventProblems(noTs), "");
}

TEST(PerfettoTrace, ProgramWritesAValidTraceOfTheNotebook) {
  const std::filesystem::path path = TempFile("notebook.json");
  const testing_support::ProgramResult r =
      testing_support::RunProgram("run --perfetto " + path.string());
  ASSERT_EQ(r.exit, 0) << r.out;
  const json trace = ReadJson(path);
  EXPECT_EQ(TraceEventProblems(trace), "");
  std::set<std::string> threads;
  for (const json& e : trace["traceEvents"]) {
    if (e["ph"] == "M" && e["name"] == "thread_name") threads.insert(e["args"]["name"].get<std::string>());
  }
  for (const char* t : {"registers/power", "registers/gtt", "registers/pci", "events/power", "power/well"}) {
    EXPECT_TRUE(threads.count(t)) << t;
  }
  // The panel's first light, the machine's, is an instant of its own.
  const auto boot = nlohmann::json::parse(testing_support::RunProgram("run --json").out);
  const uint64_t lightNs = boot["displays"][0]["first_light"]["at_ns"];
  size_t lights = 0;
  for (const json& e : trace["traceEvents"]) {
    if (e["ph"] == "i" && e["name"] == "first light: eDP panel") {
      EXPECT_DOUBLE_EQ(e["ts"].get<double>(), double(lightNs) / 1000) << e.dump();
      ++lights;
    }
  }
  EXPECT_EQ(lights, 1u);
  // With a window, only that register's writes are instants.
  const testing_support::ProgramResult windowed =
      testing_support::RunProgram("run --perfetto " + path.string() + " --trace-window mmio:0x45400");
  ASSERT_EQ(windowed.exit, 0) << windowed.out;
  size_t writes = 0;
  const json windowedTrace = ReadJson(path);
  EXPECT_EQ(TraceEventProblems(windowedTrace), "");
  for (const json& e : windowedTrace["traceEvents"]) {
    if (e["ph"] == "i" && e.contains("args") && e["args"].contains("offset")) {
      EXPECT_EQ(e["args"]["offset"], "0x45400") << e.dump();
      ++writes;
    }
  }
  EXPECT_EQ(writes, 1u);
  std::filesystem::remove(path);
}

}  // namespace

namespace {

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PerfettoTrace, TextTraceKeepsItsWindowsBesideTheExports) {
  // The exporters make the log record everything; the text trace must
  // still hold exactly what its windows ask for.
  const std::filesystem::path alone = TempFile("alone.txt"), beside = TempFile("beside.txt");
  const std::filesystem::path trace = TempFile("beside.json"), report = TempFile("beside-report");
  const std::string windows = " --trace-window mmio:0x45400 --trace-window port:0xcf8 --trace-to 266900000";
  ASSERT_EQ(testing_support::RunProgram("run --trace " + alone.string() + windows).exit, 0);
  ASSERT_EQ(testing_support::RunProgram("run --trace " + beside.string() + windows + " --perfetto " +
                                        trace.string() + " --report " + report.string())
                .exit,
            0);
  const std::string text = FileText(alone);
  EXPECT_NE(text.find("mmio+0x045400"), std::string::npos);
  const std::string besideText = FileText(beside);
  EXPECT_TRUE(text == besideText) << "the trace beside the exports has " << besideText.size()
                                  << " bytes, alone " << text.size();
  for (const auto& p : {alone, beside, trace}) std::filesystem::remove(p);
  std::filesystem::remove_all(report);
}

}  // namespace

namespace {

// A notebook with 1 GB of stolen memory in state mode 1: the module maps
// every page, half a million writes. The Perfetto trace (an instant per
// write) and the report (bounded lists, the table fill one row) are
// written as the boot goes and take no memory of their own.
TEST(PerfettoTrace, ALongBootKeepsMemoryFlat) {
  if (testing_support::kSanitized) GTEST_SKIP() << "resident-set figures mean nothing under the sanitizers";
  testing_support::ScratchDir dir("perfetto-long");
  const std::string scenario = testing_support::OneGigabyteNotebook(dir);
  ASSERT_FALSE(scenario.empty());
  const auto r = testing_support::RunProgram("run " + scenario + " --perfetto " + dir.Path("big.json") +
                                             " --report " + dir.Path("report"));
  ASSERT_EQ(r.exit, 0) << r.out;
  // Every page of the gigabyte is mapped: half a million writes at least.
  const size_t at = r.out.find("mem-write=");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_GE(std::stoull(r.out.substr(at + 10)), 262144u * 2) << r.out;
  EXPECT_LT(r.maxRssKb, r.inheritedRssKb + 64 * 1024) << r.out;
  EXPECT_GT(std::filesystem::file_size(dir.Path("big.json")), 50u << 20);  // every write is in it
  EXPECT_LT(std::filesystem::file_size(dir.Path("report/index.html")), 1u << 20);
}

}  // namespace
