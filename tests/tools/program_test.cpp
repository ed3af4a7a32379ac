// The program itself: `firstlight run` on the example, build and decode of
// a save state, and a dumped blob booted with --save-state.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tools/builders/save_state_builder.h"
#include "tools/file_io.h"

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
                           "pool: 6432 bytes in 35 allocations", "mem-write=32945",
                           "display devices from the VBT: 4",
                           "[0] internal panel, eDP, DDI A, connector 0; 24 bpp",
                           "[2] external connector, HDMI, DDI B", "dual-mode HDMI yes",
                           "detected devices: 1", "output combinations: 1",
                           "port A, eDP panel: lit, 1920x1080 at 60.00 Hz, link 270000 kHz x 2 lanes",
                           "the module's display-lit flag: set\n", "first light at "}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST(ProgramCli, StateMode2ExampleReportsTheTableBelowStolenMemory) {
  const Result r = Program("run " + std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/desktop-gen1-mode2.toml");
  EXPECT_NE(r.out.find("translation table: count 1\n      [0] 0x7ee00000 + 0x200000"), std::string::npos)
      << r.out;
  // The table the earlier boot left maps stolen memory page by page: the
  // framebuffer (graphics address 0x100000) is one block 1 MB above the
  // stolen base, 1032 pages.
  EXPECT_NE(r.out.find("[0] 0x7f100000 + 0x408000"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit, 0) << r.out;
}

// The commented examples are where users learn the format: each one loads
// and boots cleanly. A machine whose detected displays are not one internal
// panel alone (a desktop, a notebook in a dock) boots as the module must: it
// describes the outputs and InitializeGraphics refuses to light anything
// (unsupported), which fails the run's status.
TEST(ProgramCli, EveryExampleBoots) {
  size_t examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() != ".toml") continue;
    ++examples;
    const Result r = Program("run " + entry.path().string());
    const size_t detected = r.out.find("detected devices: ");
    const std::string detectedList =
        detected == std::string::npos ? "" : r.out.substr(detected, r.out.find("output combinations:") - detected);
    const bool panelAlone = detectedList.find("detected devices: 1\n") != std::string::npos &&
                            detectedList.find("] internal panel,") != std::string::npos;
    const bool desktopRefused =
        r.out.find("InitializeGraphics         0x80000003 (unsupported)") != std::string::npos &&
        detectedList.find("detected devices: 0") == std::string::npos && !panelAlone;
    EXPECT_EQ(r.exit, desktopRefused ? 1 : 0) << entry.path() << "\n" << r.out;
    EXPECT_EQ(r.out.find("problem"), std::string::npos) << entry.path() << "\n" << r.out;
  }
  EXPECT_GE(examples, 3u);
}

TEST(ProgramCli, JsonMirrorsTheReport) {
  const Result r = Program("run --json");
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["scenario"], "notebook");
  EXPECT_EQ(j["display_lit"], true);
  EXPECT_EQ(j["framebuffer_ranges"]["count"], 1);
  EXPECT_EQ(j["framebuffer_ranges"]["ranges"][0]["base"], 0x7C000000u);
  EXPECT_EQ(j["accesses"]["mem-write"], 32945);
  EXPECT_EQ(j["displays"][0]["lit"], true);
  EXPECT_EQ(j["displays"][0]["width"], 1920);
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

// Every save state a run places is checked as `decode savestate` checks
// it: one the scenario builds, and a dumped one, whose PCI resource record
// is also checked against the scenario's memory.
TEST(ProgramCli, EverySaveStateARunPlacesIsChecked) {
  const testing_support::ScratchDir dir("checked");
  // The aperture data fits the save state alone, but the PCI record before
  // it pushes the record past the 16 MB the walk reads: the module would
  // boot nothing.
  const std::string scenario =
      dir.Write("full.toml", "[save_state.pci]\n[[save_state.aperture]]\noffset = 0\nfill = 1\nlength = 16777112\n");
  Result r = Program("run " + scenario);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: save state: record[1] at 0xe4: length 16777136 reaches past the "
                       "16777216 bytes a walk may read"),
            std::string::npos)
      << r.out;
  r = Program("build savestate " + scenario + " -o " + dir.Path("full.bin"));
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: record[1] at 0xe4"), std::string::npos) << r.out;

  // A dumped blob whose register window lands on the save state itself.
  tools::PciResourcesDescription pci;
  pci.mmioBase = 0x10000000;
  const std::vector<uint8_t> blob = tools::SaveStateBuilder().Header(1).PciResources(pci).End().Build();
  const std::string dumped = dir.Path("dumped.bin");
  tools::WriteBinaryFile(dumped, blob);
  r = Program("run --save-state " + dumped);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("problem: save state: record[0] at 0x50.mmio_base: 0x10000000: the register "
                       "window's 16 MB overlap the save state (save_state.address) at 0x10000000"),
            std::string::npos)
      << r.out;
}

// Inputs larger than their format allows (a device that never ends, here)
// and directories are refused by name, with exit status 1, before anything
// is read into memory.
TEST(ProgramCli, OversizedAndDirectoryInputsAreRefusedByName) {
  const testing_support::ScratchDir scratch("inputs");
  const std::filesystem::path& dir = scratch.Dir();
  const std::string scenario = scratch.Write("sink.toml", "[[dp_sink]]\nport = \"B\"\nedid = \"/dev/zero\"\n");
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"decode edid /dev/zero", "/dev/zero: more than 32768 bytes; an EDID holds at most 256 blocks"},
      {"decode vbt /dev/zero", "/dev/zero: more than 65536 bytes; a video BIOS table holds at most 64 KiB"},
      {"decode savestate /dev/zero", "/dev/zero: more than 16777216 bytes; a save state holds at most"},
      {"run --vbt /dev/zero", "/dev/zero: more than 65536 bytes"},
      {"run --save-state /dev/zero", "/dev/zero: more than 16777216 bytes"},
      {"run /dev/zero", "scenario: /dev/zero: more than 67108864 bytes"},
      {"decode ffs /dev/zero", "/dev/zero: more than 16777215 bytes; a firmware file's 24-bit size field"},
      {"run --image /dev/zero", "/dev/zero: more than 12582912 bytes; a module image the machine loads"},
      {"run " + scenario, "dp_sink[0].edid: /dev/zero: more than 32768 bytes"},
      {"run " + dir.string(), dir.string() + ": is a directory"},
      {"decode edid " + dir.string(), dir.string() + ": is a directory"},
      {"run --save-state " + dir.string(), dir.string() + ": is a directory"},
      {"run --trace " + dir.string(), dir.string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    const Result r = Program(c.args);
    EXPECT_EQ(r.exit, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_LT(r.out.size(), 1000u) << c.args;
  }
}

}  // namespace
