// The boot trace: windows as users write them, and the trace file of a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/program.h"
#include "tools/trace.h"

namespace {

TEST(TraceWindow, ParsesRegionsAndRanges) {
  struct Case {
    const char* text;
    sim::RegionId region;
    uint32_t first, last;
  };
  // A bare region spans all its addresses, a single address gives first == last, and a range
  // includes both ends. Numbers without 0x are decimal, as in 1064-1067.
  const Case cases[] = {
      {"mmio", sim::RegionId::GfxMmio, 0, 0xFFFFFFFFu},
      {"mmio:0x45400", sim::RegionId::GfxMmio, 0x45400, 0x45400},
      {"port:0xcf8-0xcff", sim::RegionId::None, 0xCF8, 0xCFF},
      {"port", sim::RegionId::None, 0, 0xFFFF},
      {"chipset:1064-1067", sim::RegionId::Chipset, 1064, 1067},
  };
  for (const Case& c : cases) {
    const sim::AddressWindow w = tools::ParseTraceWindow(c.text);
    EXPECT_EQ(w.region, c.region) << c.text;
    EXPECT_EQ(w.first, c.first) << c.text;
    EXPECT_EQ(w.last, c.last) << c.text;
  }
  // The limits sit just past the valid range: 0x100000000 no longer fits 32 bits, and 65536 is
  // 0x10000, one beyond the last port. Signs and leading blanks are here because the C number
  // parsers would accept them.
  for (const char* bad : {"gpu", "mmio:", "mmio:0x10-0x8", "port:0xZZ", "mmio:0x100000000",
                          "mmio:+5", "mmio: 5", "mmio:-0", "port:0x10000", "port:0-65536"}) {
    EXPECT_THROW(tools::ParseTraceWindow(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(tools::ParseTraceWindow("port:0xffff").last, 0xFFFFu);
}

TEST(TraceWindow, TimesAreUnsignedNumbersInOrder) {
  EXPECT_EQ(tools::ParseTraceTime("0x10", "--trace-from"), 16u);
  // 2^64 - 1 is the largest time; the list below holds 2^64, which must be refused and not wrap to
  // 0.
  EXPECT_EQ(tools::ParseTraceTime("18446744073709551615", "--trace-to"), UINT64_MAX);
  for (const char* bad : {"-5", "+5", " 5", "", "18446744073709551616", "1e3", "07"}) {
    EXPECT_THROW(tools::ParseTraceTime(bad, "--trace-from"), std::invalid_argument) << bad;
  }
  // Each time is valid alone, so their order can only be checked once both options are known.
  const auto r = testing_support::RunProgram("run --trace /dev/null --trace-from 5000 --trace-to 2000");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("--trace-from 5000 is after --trace-to 2000"), std::string::npos) << r.out;
}

TEST(TraceFile, HoldsTheWindowsAskedForInTimeOrder) {
  // The process id keeps test runs going on at the same time from writing to one file.
  const std::string path = ::testing::TempDir() + "/trace-" + std::to_string(getpid()) + ".txt";
  const auto r = testing_support::RunProgram("run --trace " + path +
                                             " --trace-window mmio:0x45400 --trace-window port:0x3c2");
  ASSERT_EQ(r.exit, 0) << r.out;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string t = text.str();
  // The power well is requested, its state bit is seen set, and only then
  // is the VGA miscellaneous output written; nothing outside the windows.
  const size_t request = t.find("mem-write mmio+0x045400 (0xe0045400) = 0x80000000");
  // 0xc0000000 is the request bit 31 plus the state bit 30. The search takes the first such value
  // in the file, and the comparison below puts it after the request.
  const size_t powered = t.find("= 0xc0000000");
  const size_t vga = t.find("io-write 0x03c2 w1 = 0x00000067");
  ASSERT_NE(request, std::string::npos) << t;
  ASSERT_NE(powered, std::string::npos) << t;
  ASSERT_NE(vga, std::string::npos) << t;
  EXPECT_LT(request, powered);
  EXPECT_LT(powered, vga);
  // Port 0xCF8 lies in neither window, so its absence shows that accesses are filtered.
  EXPECT_EQ(t.find("0x0cf8"), std::string::npos) << t;
  // Events carry no address and are written whatever the windows are.
  EXPECT_NE(t.find("[power] display power well requested"), std::string::npos) << t;
  std::remove(path.c_str());

  const auto bad = testing_support::RunProgram("run --trace-window mmio");
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.out.find("go with --trace FILE"), std::string::npos) << bad.out;
}

// Events and signals go to the file as they come, a run of repeats as its
// first line and one line with its count, in time order.
TEST(TraceFile, WritesFoldedEventsAndSignalsAsTheyCome) {
  const std::string path = ::testing::TempDir() + "/trace-lines-" + std::to_string(getpid()) + ".txt";
  {
    sim::AccessLog log;
    tools::TraceFile file(path);
    log.RecordAll();
    log.StreamTo(&file);
    log.Note({1000, sim::AccessKind::IoWrite, 1, sim::RegionId::None, 0x80, 0, 1});
    // The events fall at 1500, 1501 and 1502. The first is written as it is; the other two fold
    // into one line that bears the last time, 1502, and a count of 3 - 1 = 2.
    for (int i = 0; i < 3; ++i) log.AddEvent(1500 + i, "memory", "cut");
    log.Level(2000, "panel/supply", 1, "on");
    log.Begin(2100, "aux/port A", "native read");
    log.End(2200, "aux/port A");
    // Detach before the block ends: the log was declared first and outlives the file object, so it
    // would be left with a pointer to a destroyed one.
    log.StreamTo(nullptr);
    file.Close();
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "        1000 ns io-write 0x0080 w1 = 0x00000001\n"
            "        1500 ns [memory] cut\n"
            "        1502 ns [memory] cut (repeated 2 more times since 1500 ns)\n"
            "        2000 ns <panel/supply> level 1 on\n"
            "        2100 ns <aux/port A> begin native read\n"
            "        2200 ns <aux/port A> end\n");
  std::remove(path.c_str());
  // A directory cannot be opened for writing, so the constructor itself has to throw.
  EXPECT_THROW(tools::TraceFile(::testing::TempDir()), std::runtime_error);
}

}  // namespace
