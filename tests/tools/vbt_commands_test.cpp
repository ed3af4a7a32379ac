// firstlight build vbt, decode vbt and run --vbt, as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program.h"

namespace {

using testing_support::RunProgram;

const std::string kExample = std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/notebook.toml";

// GoogleTest builds a new fixture for each test, so the scratch directory lives as long as one
// test and its files can be shared by the commands within it.
class VbtCommands : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  testing_support::ScratchDir dir_{"vbt"};
};

TEST_F(VbtCommands, BuildDecodeAndBootTheNotebookTable) {
  const std::string vbt = Path("notebook.vbt");
  auto r = RunProgram("build vbt " + kExample + " -o " + vbt);
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("8 blocks"), std::string::npos) << r.out;

  r = RunProgram("decode vbt " + vbt);
  EXPECT_EQ(r.exit, 0) << r.out;
  // Block 2's 269 bytes are a 5-byte head and eight children of 33 bytes. It starts at 0x53
  // because the headers end at 0x46 and block 1 takes 13 bytes with its own header.
  for (const char* line :
       {"block   2 at 0x0053, 269 bytes", "block 253 at", "driver features: internal panel kind 1",
        "child 1: handle 0x0004, type 0x60d6 (DP/HDMI/DVI), port code 7, DDC pin pair 5",
        "panel  0 (selected):", "colour code 1", "combination table: count 3",
        "entry 2: 0x08 0x04"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  // The exit status alone would not show a problem line printed beside a success.
  EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;

  // The same table booted from the file gives the scenario's devices.
  r = RunProgram("run --vbt " + vbt);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("display devices from the VBT: 4"), std::string::npos) << r.out;
}

TEST_F(VbtCommands, DamagedTablesAreDecodedWithTheirProblemsAndStillBoot) {
  const std::string vbt = Path("notebook.vbt");
  ASSERT_EQ(RunProgram("build vbt " + kExample + " -o " + vbt).exit, 0);
  // 100 bytes keep the headers and block 1 but cut block 2: it starts at 83 and would need 3 + 269
  // bytes. One cut thus causes both problems checked below.
  std::filesystem::resize_file(vbt, 100);  // the size word claims more
  auto r = RunProgram("decode vbt " + vbt);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: image size field 1832 is beyond the 100 bytes present"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("problem: block 2 at offset 0x53 holds 269 bytes, past the end"),
            std::string::npos)
      << r.out;
  // The module still boots the damaged table; the run names the damage and
  // fails.
  r = RunProgram("run --vbt " + vbt);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("display devices from the VBT: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("problem: vbt: image size field 1832 is beyond the 100 bytes present"),
            std::string::npos)
      << r.out;
  // One file serves for both options, since only the clash between them is tested.
  r = RunProgram("run --vbt " + vbt + " --save-state " + vbt);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("give --save-state or --vbt, not both"), std::string::npos) << r.out;

  const std::string empty = Path("empty.vbt");
  // Opening and closing the stream leaves a file of zero bytes, the shortest input a user can
  // give.
  std::ofstream(empty).close();
  r = RunProgram("decode vbt " + empty);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("shorter than its headers"), std::string::npos) << r.out;
  r = RunProgram("run --vbt " + empty);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("display devices from the VBT: 0"), std::string::npos) << r.out;

  r = RunProgram("build vbt " + std::string(FIRSTLIGHT_SOURCE_DIR) +
                 "/examples/desktop-gen1-mode2.toml -o " + Path("none.vbt"));
  // Only the failing status is checked for this example, not its message.
  EXPECT_EQ(r.exit, 1) << r.out;

  // A table described damaged on purpose is written, its damage named.
  const std::string damaged = dir_.Write("damaged.toml", "[vbt]\npanel_index = 16\n");
  r = RunProgram("build vbt " + damaged + " -o " + Path("damaged.vbt"));
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: block 40: panel index 16 selects none"), std::string::npos) << r.out;
  // Exit status 1 does not mean that nothing was written: callers who need a damaged table get the
  // file along with the failure.
  EXPECT_TRUE(std::filesystem::exists(Path("damaged.vbt")));
}

}  // namespace
