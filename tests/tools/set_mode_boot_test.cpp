// A mode set on an external output after the boot, as `run --set-mode`
// does it, and what each display then shows, composed by the machine from
// the hardware state: a DP monitor, an HDMI monitor and a DVI monitor from
// real EDIDs, the analog monitor behind the FDI link and the one behind a
// DP-to-VGA branch show the saved framebuffer pixel for pixel; an output
// that cannot light names why.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sim/output/output_picture.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/boot.h"
#include "tools/png_io.h"
#include "tools/scenario.h"

namespace {

const std::filesystem::path kExamples = std::filesystem::path(FIRSTLIGHT_SOURCE_DIR) / "examples";

// The notebook's saved framebuffer for the desktops, which carry none:
// placed at graphics address 0 (where their planes scan), in the byte
// order of the graphics output's pixels (pixel format 3, as the notebook's).
const std::pair<std::string, std::string> kDesktopImage = {
    "[vbt]\n", "[[save_state.aperture]]\noffset = 0x0\nimage = \"notebook-desktop.png\"\n\n[vbt]\n"};
const std::pair<std::string, std::string> kBgrxPixels = {"pixel_format = 6", "pixel_format = 3"};

using Edits = std::vector<std::pair<std::string, std::string>>;

std::string Edited(const std::string& example, const Edits& edits) {
  std::ifstream in(kExamples / example);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error(example + " has no " + from);
    text.replace(at, from.size(), to);
  }
  return text;
}

struct SetModeRun {
  tools::BootReport report;
  std::vector<sim::OutputPicture> pictures;  // after the machine ran on
};

// Boots the example with its edits, sets the mode, lets `after` change the
// machine, and composes every display.
SetModeRun BootAndSetMode(const std::string& example, const Edits& edits, const std::string& setMode,
               std::function<void(sim::Machine&)> after = {}) {
  tools::Scenario scenario = tools::ParseScenario(Edited(example, edits), example, kExamples);
  tools::BootOptions options;
  options.setMode = tools::ParseSetModeRequest(setMode);
  SetModeRun run;
  run.report = tools::BootScenario(
      scenario, nullptr, {},
      [&](sim::Machine& m) {
        if (after) after(m);
        run.pictures = sim::ComposeOutputs(m);
      },
      nullptr, options);
  return run;
}

const sim::OutputPicture* OnPort(const SetModeRun& run, uint32_t port) {
  for (const sim::OutputPicture& p : run.pictures) {
    if (p.port == port) return &p;
  }
  return nullptr;
}

std::string Describe(const SetModeRun& run) {
  std::string out;
  for (const sim::OutputPicture& p : run.pictures) {
    out += fmt::format("port {} {}: {}\n", char('A' + p.port), p.display, p.Describe());
  }
  for (const std::string& problem : run.report.problems) out += "problem: " + problem + "\n";
  return out;
}

TEST(SetModeBoot, EachKindOfMonitorShowsTheSavedFramebufferPixelForPixel) {
  struct Case {
    const char* name;
    const char* example;
    Edits edits;
    const char* setMode;
    uint32_t port;
    const char* display;
    uint32_t linkRateKhz, lanes;  // the DP link, 0 for none
    const char* signal;           // the start of what it receives
  };
  const Case cases[] = {
      {"DP monitor", "desktop-monitors.toml", {kDesktopImage, kBgrxPixels}, "DP1", 1, "DP monitor", 270000, 4,
       "DP 270000 kHz x4, 24 bpp, 1920x1080 at 60.00 Hz"},
      {"HDMI TV from a real EDID", "desktop-monitors.toml", {kDesktopImage, kBgrxPixels}, "HDMI2", 3,
       "HDMI monitor", 0, 0, "HDMI 148500 kHz, 1920x1080 at 60.00 Hz, AVI v2, RGB"},
      // The HDMI connector with a digital monitor of the shared set, which
      // has no CEA extension: the module drives it as DVI.
      {"DVI monitor",
       "desktop-monitors.toml",
       {kDesktopImage, kBgrxPixels,
        {"edid = \"tv-SAM0D2C.bin\"", "edid = \"" + testing_side::SharedEdidPath("digital-01-HWP3074.bin") + "\""}},
       "DVI2", 3, "DVI monitor", 0, 0, "DVI 148500 kHz, 1920x1080 at 60.00 Hz"},
      {"analog monitor over FDI", "desktop-gen1-analog.toml", {kDesktopImage, kBgrxPixels}, "CRT1",
       sim::kAnalogPort, "analog monitor", 0, 0, "analog over FDI x2, 148581 kHz, 1920x1080 at 60.03 Hz, +hsync +vsync"},
      {"analog monitor behind a DP-to-VGA branch", "docking-dp-vga.toml", {}, "DP1", 1,
       "analog monitor behind a DP-to-VGA branch", 270000, 2, "DP 270000 kHz x2, 24 bpp, 1920x1080 at 60.00 Hz"},
  };
  const tools::RgbaImage saved = tools::ReadPng(kExamples / "notebook-desktop.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetModeRun run = BootAndSetMode(c.example, c.edits, c.setMode);
    ASSERT_TRUE(run.report.setMode && run.report.setMode->Applied()) << Describe(run);
    EXPECT_EQ(run.report.setMode->status, 0u);
    EXPECT_TRUE(run.report.Succeeded()) << Describe(run);
    const sim::OutputPicture* p = OnPort(run, c.port);
    ASSERT_NE(p, nullptr) << Describe(run);
    EXPECT_EQ(p->display, c.display);
    ASSERT_TRUE(p->lit) << Describe(run);
    EXPECT_EQ(p->linkRateKhz, c.linkRateKhz);
    EXPECT_EQ(p->lanes, c.lanes);
    EXPECT_EQ(p->signal.rfind(c.signal, 0), 0u) << p->signal;
    ASSERT_EQ(p->width, saved.width);
    ASSERT_EQ(p->height, saved.height);
    ASSERT_EQ(p->rgba.size(), saved.rgba.size());
    size_t differ = 0;
    std::string first;
    for (size_t i = 0; i < saved.rgba.size(); i += 4) {
      for (size_t ch = 0; ch < 3; ++ch) {
        if (p->rgba[i + ch] != saved.rgba[i + ch] && differ++ == 0) first = fmt::format("pixel {}", i / 4);
      }
    }
    EXPECT_EQ(differ, 0u) << "first at " << first;
    // Every other display is dark, and says why.
    for (const sim::OutputPicture& other : run.pictures) {
      if (other.port == c.port) continue;
      EXPECT_FALSE(other.lit) << other.display;
      EXPECT_FALSE(other.reason.empty()) << other.display;
    }
  }
}

// A monitor, unlike a panel, takes any timing its EDID allows and shows the
// frame whole at the size it arrives: the TV (range 48 to 72 Hz, 30 to 82
// kHz) given the saved 1280x1024 at 60 Hz, which it does not list.
TEST(SetModeBoot, AMonitorShowsATimingItsRangeAllowsAtThatSize) {
  const SetModeRun run = BootAndSetMode(
      "desktop-monitors.toml",
      {kDesktopImage, kBgrxPixels, {"stolen_ram = true", "stolen_ram = true\ngtt_mapped = true"},
       {"state_mode = 1", "state_mode = 2"}, {"pipe = \"A\"", "pipe = \"A\"\nscaling_mode = \"full\""},
       {"width = 1920", "width = 1280"},
       {"height = 1080", "height = 1024"}, {"pixel_clock_khz = 148500", "pixel_clock_khz = 108000"},
       {"h_active = 1920", "h_active = 1280"}, {"h_blank = 280", "h_blank = 408"},
       {"h_sync_offset = 88", "h_sync_offset = 48"}, {"h_sync_width = 44", "h_sync_width = 112"},
       {"v_active = 1080", "v_active = 1024"}, {"v_blank = 45", "v_blank = 42"},
       {"v_sync_offset = 4", "v_sync_offset = 1"}, {"v_sync_width = 5", "v_sync_width = 3"}},
      "HDMI2");
  const sim::OutputPicture* p = OnPort(run, 3);
  ASSERT_NE(p, nullptr) << Describe(run);
  ASSERT_TRUE(p->lit) << Describe(run);
  ASSERT_TRUE(p->native);
  EXPECT_EQ(p->native->hActive, 1920u);
  EXPECT_EQ(p->width, 1280u);
  EXPECT_EQ(p->height, 1024u);
  ASSERT_EQ(p->rgba.size(), size_t(1280) * 1024 * 4);
  EXPECT_NEAR(p->scanout->refreshHz, 60.02, 0.01);
  // The first row of the saved framebuffer, as far as the 1280 pixels go.
  const tools::RgbaImage saved = tools::ReadPng(kExamples / "notebook-desktop.png");
  EXPECT_TRUE(std::equal(p->rgba.begin(), p->rgba.begin() + 1280 * 4, saved.rgba.begin()));
}

// A VGA monitor without DDC behind the dock's branch: no EDID, so the mode
// list is the saved mode and every built-in one, a mode is driven at its
// built-in timing, and the saved 1920x1080, which has none, drives nothing.
TEST(SetModeBoot, AVgaMonitorWithoutDdcTakesTheBuiltInTimings) {
  const Edits noDdc = {{"edid = \"crt-GSM76F3.bin\"\n", ""}};
  const SetModeRun saved = BootAndSetMode("docking-dp-vga.toml", noDdc, "DP1:0");
  const sim::OutputPicture* dark = OnPort(saved, 1);
  ASSERT_NE(dark, nullptr) << Describe(saved);
  EXPECT_EQ(saved.report.setMode->modes.size(), 7u);
  EXPECT_EQ(dark->Describe(), "dark: transcoder A pixel clock is 0");
  EXPECT_FALSE(dark->native);
  EXPECT_EQ(dark->width, 640u);
  EXPECT_EQ(dark->height, 480u);

  const SetModeRun xga = BootAndSetMode("docking-dp-vga.toml", noDdc, "DP1:3");
  const sim::OutputPicture* lit = OnPort(xga, 1);
  ASSERT_NE(lit, nullptr);
  ASSERT_TRUE(lit->lit) << Describe(xga);
  EXPECT_EQ(lit->width, 1024u);
  EXPECT_EQ(lit->height, 768u);
  EXPECT_NEAR(lit->scanout->pixelClockKhz, 65000, 65);
  EXPECT_TRUE(xga.report.Succeeded()) << Describe(xga);
}

TEST(SetModeBoot, AnOutputThatCannotLightNamesWhy) {
  struct Case {
    const char* name;
    const char* example;
    Edits edits;
    const char* setMode;
    std::function<void(sim::Machine&)> after;
    uint32_t port;
    const char* reason;  // the start of the first unmet condition
    const char* cause;   // the start of what the machine saw before ("" none)
  };
  const Case cases[] = {
      // The module tries 270000 and 162000 kHz, then switches the output
      // off again: what is left is a port without a buffer.
      {"DP sink that never trains", "desktop-monitors.toml",
       {{"\n[[dp_monitor.fault]]\n", "\n[dp_monitor.training]\nfail = \"clock_recovery\"\n\n[[dp_monitor.fault]]\n"}}, "DP1",
       {}, 1, "port B DDI buffer off",
       "the last link training failed: link not trained at 162000 kHz, lane 0 clock recovery failed"},
      // Its cable pulled once the mode is set.
      {"analog monitor whose load is gone", "desktop-gen1-analog.toml", {}, "CRT1",
       [](sim::Machine& m) { m.Display().AnalogMonitor().SetLoad(false); }, sim::kAnalogPort,
       "the monitor presents no load on the DAC outputs", ""},
      {"FDI link that never locks", "desktop-gen1-analog.toml", {{"\n[fdi]\n", "\n[fdi]\nnever_locks = true\n"}}, "CRT1", {},
       sim::kAnalogPort, "FDI link not trained", ""},
      // The saved 1920x1080 timing at 75 Hz (state mode 2 keeps it), which
      // the TV's EDID neither lists nor allows (48 to 72 Hz).
      {"HDMI TV whose EDID has no timing for the mode", "desktop-monitors.toml",
       {{"state_mode = 1", "state_mode = 2"}, {"pixel_clock_khz = 148500", "pixel_clock_khz = 185625"}}, "HDMI2",
       {}, 3, "the monitor does not take the timing: its 1920x1080 (total 2200x1125) timing runs at 148500 kHz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetModeRun run = BootAndSetMode(c.example, c.edits, c.setMode, c.after);
    ASSERT_TRUE(run.report.setMode && run.report.setMode->Applied()) << Describe(run);
    const sim::OutputPicture* p = OnPort(run, c.port);
    ASSERT_NE(p, nullptr) << Describe(run);
    EXPECT_FALSE(p->lit);
    EXPECT_EQ(p->reason.rfind(c.reason, 0), 0u) << p->Describe();
    EXPECT_EQ(p->cause.rfind(c.cause, 0), 0u) << p->Describe();
    if (std::string(c.cause).empty()) {
      EXPECT_EQ(p->cause, "");
    }
    // A dark display is black at its native size.
    ASSERT_EQ(p->rgba.size(), size_t(p->width) * p->height * 4);
    EXPECT_EQ(p->rgba[0] | p->rgba[1] | p->rgba[2], 0);
    // The run fails and names the display and why, with ApplyMode's status.
    if (!c.after) {
      EXPECT_FALSE(run.report.Succeeded());
      ASSERT_FALSE(run.report.problems.empty());
      EXPECT_NE(run.report.problems.back().find("ApplyMode 0x00000000 (success), port " +
                                                std::string(1, char('A' + c.port)) + ": " + p->display +
                                                " dark: " + p->reason),
                std::string::npos)
          << run.report.problems.back();
    }
  }
}

}  // namespace
