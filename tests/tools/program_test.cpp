// The program itself: `firstlight run` on the example, build and decode of
// a save state, and a dumped blob booted with --save-state.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"

namespace {

using Result = testing_support::ProgramResult;

Result Program(const std::string& args) { return testing_support::RunProgram(args); }

const std::string kExample = std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/notebook.toml";

TEST(ProgramCli, RunPrintsEachServiceAndItsResults) {
  const Result r = Program("run " + kExample);
  ASSERT_EQ(r.exit, 0) << r.out;
  for (const char* line : {"InitializeGraphics         0x00000000 (success)", "display lit: yes",
                           "save state at 0x10000000", "translation table: count 0",
                           "framebuffer: count 1", "[0] 0x7c000000 + 0x7e9000", "virtual time:",
                           "pool: 5688 bytes in 19 allocations", "mem-write=32774",
                           "display devices from the VBT: 4",
                           "[0] internal panel, eDP, DDI A, connector 0; 24 bpp",
                           "[2] external connector, HDMI, DDI B", "dual-mode HDMI yes",
                           "detected devices: 0", "output combinations: 0"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST(ProgramCli, StateMode2ExampleReportsTheTableBelowStolenMemory) {
  const Result r = Program("run " + std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/desktop-gen1-mode2.toml");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("translation table: count 1\n      [0] 0x7ee00000 + 0x200000"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[0] 0x00000000 + 0x408000"), std::string::npos) << r.out;  // 1032 pages
}

TEST(ProgramCli, JsonMirrorsTheReport) {
  const Result r = Program("run --json");
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["scenario"], "notebook");
  EXPECT_EQ(j["display_lit"], true);
  EXPECT_EQ(j["framebuffer_ranges"]["count"], 1);
  EXPECT_EQ(j["framebuffer_ranges"]["ranges"][0]["base"], 0x7C000000u);
  EXPECT_EQ(j["accesses"]["mem-write"], 32774);
  EXPECT_EQ(j["services"].size(), 4u);
  EXPECT_EQ(j["devices"]["display_devices"].size(), 4u);
  EXPECT_EQ(j["devices"]["display_devices"][0]["configuration"]["colour_depth"], 24);
}

TEST(ProgramCli, BuildDecodeAndBootADumpedBlob) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("firstlight-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string blob = (dir / "state.bin").string();
  Result r = Program("build savestate " + kExample + " -o " + blob);
  ASSERT_EQ(r.exit, 0) << r.out;
  r = Program("decode savestate " + blob);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("type 4 (display state)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1920x1080 at 32 bits per pixel"), std::string::npos) << r.out;
  r = Program("run --save-state " + blob);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("display lit: yes"), std::string::npos) << r.out;

  // A damaged blob still boots, and the run says what is wrong and fails.
  {
    FILE* f = fopen(blob.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 0x54, SEEK_SET);
    const unsigned char four[4] = {4, 0, 0, 0};
    fwrite(four, 1, 4, f);
    fclose(f);
  }
  r = Program("run --save-state " + blob);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: save state: record[0] at 0x50: length 4 is below"), std::string::npos)
      << r.out;
  r = Program("decode savestate " + blob);
  EXPECT_EQ(r.exit, 1) << r.out;
  std::filesystem::remove_all(dir);
}

TEST(ProgramCli, BadInputsExitNonZeroNamingTheCause) {
  const std::filesystem::path bad = std::filesystem::temp_directory_path() /
                                    ("firstlight-bad-" + std::to_string(getpid()) + ".toml");
  {
    FILE* f = fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[save_state.display]\nwidth = \"wide\"\n", f);
    fclose(f);
  }
  Result r = Program("run " + bad.string());
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("save_state.display.width: expected an integer"), std::string::npos) << r.out;
  r = Program("run --save-state /no/such/blob");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("/no/such/blob: cannot read"), std::string::npos) << r.out;
  std::filesystem::remove(bad);
}

}  // namespace
