// Boots that flood the log or trace a great deal keep the program's memory
// flat: repeated events are folded, and the trace is written as it comes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program.h"

namespace {

using testing_support::RunProgram;

class ProgramMemory : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }
  testing_support::ScratchDir dir_{"mem"};
};

// 88 bytes: a valid header and one aperture record whose length claims
// nearly the whole 16 MB the walk may read: two million zeroed blocks
// (offset 0, length 0), each of which may leave the same event behind. The
// report stays short whatever the module makes of them.
TEST_F(ProgramMemory, AFloodingSaveStateKeepsTheReportShort) {
  std::string blob(80, '\0');
  blob.replace(0, 4, "DSSD");
  blob[8] = 1;   // state mode 1
  blob[12] = 1;  // valid
  const uint32_t length = (16u << 20) - 80;
  blob += std::string{3, 0, 0, 0};
  for (int i = 0; i < 4; ++i) blob += char(length >> (8 * i));
  ASSERT_EQ(blob.size(), 88u);
  const auto r = RunProgram("run --save-state " + Write("flood.bin", blob));
  EXPECT_EQ(r.exit, 1) << r.out.substr(0, 4000);
  EXPECT_LT(r.out.size(), 8000u) << r.out.substr(0, 4000);
  EXPECT_NE(r.out.find("problem: save state: record[0] at 0x50: length 16777136 runs past"),
            std::string::npos)
      << r.out.substr(0, 4000);
  if (!testing_support::kSanitized) {
    EXPECT_LT(r.maxRssKb, r.inheritedRssKb + 64 * 1024) << r.out.substr(0, 4000);
  }
}

// A notebook with 1 GB of stolen memory in state mode 1: the module maps
// every page, which makes a trace of some 6.8 million lines. Written as it
// comes, the trace costs no memory.
TEST_F(ProgramMemory, TheTraceOfAOneGigabyteBootIsWrittenAsItComes) {
  if (testing_support::kSanitized) GTEST_SKIP() << "resident-set figures mean nothing under the sanitizers";
  const std::string scenario = testing_support::OneGigabyteNotebook(dir_);
  ASSERT_FALSE(scenario.empty());
  const auto r = RunProgram("run " + scenario + " --trace /dev/null");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("mem-write=524465"), std::string::npos) << r.out;
  EXPECT_LT(r.maxRssKb, r.inheritedRssKb + 64 * 1024) << r.out;
}

}  // namespace
