// `firstlight run --set-mode` as a user runs it: every example that lights
// nothing at boot lights its external output with it; the screenshot of
// the monitor behind the dock's DP-to-VGA branch is the saved framebuffer;
// the test card drawn through the set-mode's graphics output reaches that
// monitor; --json carries the mode set and every display; a combination or
// mode that does not exist is refused in words. And where the screenshots
// of several lit displays go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tools/png_io.h"
#include "tools/screenshots.h"

namespace {

using testing_support::RunProgram;
using testing_support::ScratchDir;

const std::string kExamples = std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/";

TEST(ProgramSetMode, EveryExampleRefusedAtBootLightsItsOutput) {
  struct Case {
    const char* example;
    const char* setMode;
    const char* lit;  // the display line
  };
  const Case cases[] = {
      {"desktop-monitors.toml", "DP1", "port B, DP monitor: lit, 1920x1080 at 60.00 Hz (through the panel fitter, unscaled)"},
      {"desktop-monitors.toml", "1", "port D, HDMI monitor: lit, 1920x1080 at 60.00 Hz"},
      {"desktop-gen1-analog.toml", "CRT1:0", "port E, analog monitor: lit, 1920x1080 at 60.00 Hz"},
      {"docking-dp-vga.toml", "DP1", "port B, analog monitor behind a DP-to-VGA branch: lit, 1920x1080 at 60.00 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " --set-mode " + c.setMode);
    const auto r = RunProgram("run " + kExamples + c.example + " --set-mode " + c.setMode);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find(c.lit), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  ApplyMode 0x00000000 (success), "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;
  }
}

TEST(ProgramSetMode, TheDockedMonitorShowsTheFramebufferAndTheTestCard) {
  ScratchDir dir("set-mode-dock");
  const std::string scenario = kExamples + "docking-dp-vga.toml";
  const auto r = RunProgram("run " + scenario + " --set-mode DP1 --json --screenshot " + dir.Path("dock.png"));
  ASSERT_EQ(r.exit, 0) << r.out;
  // One display lit: one file, under the name given.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("dock-port-B.png")));
  const tools::RgbaImage shot = tools::ReadPng(dir.Path("dock.png"));
  const tools::RgbaImage saved = tools::ReadPng(kExamples + "notebook-desktop.png");
  ASSERT_EQ(shot.width, saved.width);
  ASSERT_EQ(shot.height, saved.height);
  EXPECT_TRUE(shot.rgba == saved.rgba);

  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["set_mode"]["name"], "DP1");
  EXPECT_EQ(j["set_mode"]["combination"], 1);
  EXPECT_EQ(j["set_mode"]["ports"], nlohmann::json::array({"B"}));
  EXPECT_EQ(j["set_mode"]["modes"][0]["width"], 1920);
  EXPECT_EQ(j["set_mode"]["status"], 0);
  ASSERT_EQ(j["displays"].size(), 2u);
  // The panel, not in the combination, stays dark and says why.
  EXPECT_EQ(j["displays"][0]["port"], "A");
  EXPECT_EQ(j["displays"][0]["lit"], false);
  EXPECT_NE(j["displays"][0]["reason"], "");
  EXPECT_EQ(j["displays"][1]["port"], "B");
  EXPECT_EQ(j["displays"][1]["lit"], true);
  EXPECT_EQ(j["displays"][1]["link_rate_khz"], 270000);
  EXPECT_EQ(j["displays"][1]["lanes"], 2);

  // Mode 2 of the list, 640x480: the monitor still takes its own timing,
  // the fitter scales the smaller source up to it.
  const auto small = nlohmann::json::parse(RunProgram("run " + scenario + " --set-mode DP1:2 --json").out);
  EXPECT_EQ(small["set_mode"]["modes"][2]["width"], 640);
  EXPECT_EQ(small["displays"][1]["lit"], true);
  EXPECT_EQ(small["displays"][1]["width"], 1920);
  EXPECT_EQ(small["displays"][1]["source_width"], 640);
  EXPECT_EQ(small["displays"][1]["source_height"], 480);

  // The test card is drawn through the graphics output the mode was set on,
  // and the monitor shows it.
  const auto card = RunProgram("run " + scenario + " --set-mode DP1 --test-card --screenshot " + dir.Path("card.png"));
  ASSERT_EQ(card.exit, 0) << card.out;
  EXPECT_NE(card.out.find("read back: every pixel as drawn"), std::string::npos) << card.out;
  const tools::RgbaImage drawn = tools::ReadPng(dir.Path("card.png"));
  ASSERT_EQ(drawn.width, 1920u);
  // The first colour bar (white) at the top left, the background below.
  EXPECT_EQ(drawn.rgba[0], 255);
  EXPECT_EQ(drawn.rgba[1], 255);
  EXPECT_EQ(drawn.rgba[2], 255);
  const size_t below = (size_t(1080 * 3 / 5 + 4) * 1920 + 4) * 4;
  EXPECT_EQ(drawn.rgba[below], 32);
}

TEST(ProgramSetMode, WhatCannotBeSetIsRefusedInWords) {
  struct Case {
    std::string args;
    const char* says;
  };
  const std::string dock = kExamples + "docking-dp-vga.toml";
  const Case cases[] = {
      {"--set-mode VGA1",
       "not applied: no output combination \"VGA1\" (the bring-up built [0] \"EDP1\", [1] \"DP1\", [2] \"EDP1 + DP1\")"},
      {"--set-mode 3", "no output combination \"3\""},
      {"--set-mode DP1:6", "not applied: mode 6 is out of range: \"DP1\" has 6 modes (0 to 5)"},
      {"--set-mode DP1:x", "--set-mode DP1:x: the mode \"x\" is not a number"},
      {"--set-mode :1", "--set-mode :1: name an output combination"},
      {"--set-mode DP1 --image " + dock, "--set-mode runs the host build's graphics output operations"},
      // The two displays of the dock's combination share the saved pipe:
      // a pipe feeds one transcoder, so the panel lights and the dock does
      // not, and the run says so.
      {"--set-mode 'EDP1 + DP1'",
       "problem: set-mode \"EDP1 + DP1\": ApplyMode 0x00000000 (success), port B: analog monitor behind a DP-to-VGA "
       "branch dark: pipe A is scanned out by transcoder eDP, not by transcoder A that drives the display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunProgram("run " + dock + " " + c.args);
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST(ProgramSetMode, SeveralLitDisplaysGiveOneScreenshotEach) {
  ScratchDir dir("set-mode-shots");
  auto picture = [](uint32_t port, bool lit, uint32_t width) {
    sim::OutputPicture p;
    p.port = port;
    p.display = "display";
    p.lit = lit;
    p.width = width;
    p.height = 2;
    p.rgba.assign(size_t(width) * 2 * 4, uint8_t(port));
    return p;
  };
  const std::string shot = dir.Path("shot.png");
  EXPECT_EQ(tools::WriteScreenshots({picture(0, false, 4), picture(1, true, 3), picture(4, true, 5)}, shot),
            (std::vector<std::string>{dir.Path("shot-port-B.png"), dir.Path("shot-port-E.png")}));
  EXPECT_FALSE(std::filesystem::exists(shot));
  EXPECT_EQ(tools::ReadPng(dir.Path("shot-port-E.png")).width, 5u);
  EXPECT_EQ(tools::ReadPng(dir.Path("shot-port-B.png")).rgba[0], 1);
  // One lit: its picture under the name given; none lit: the first display's.
  EXPECT_EQ(tools::WriteScreenshots({picture(0, false, 4), picture(3, true, 3)}, shot), std::vector<std::string>{shot});
  EXPECT_EQ(tools::ReadPng(shot).width, 3u);
  EXPECT_EQ(tools::WriteScreenshots({picture(0, false, 4), picture(3, false, 3)}, shot), std::vector<std::string>{shot});
  EXPECT_EQ(tools::ReadPng(shot).width, 4u);
}

}  // namespace
