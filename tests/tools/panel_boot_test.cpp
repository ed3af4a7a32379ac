// The notebook booted end to end and what its panel shows, composed by the
// machine from the hardware state: the saved framebuffer pixel for pixel,
// every panel EDID of the shared set lit at its own native timing (the
// saved mode fitted where the sizes differ), the chain's conditions that a
// boot can get wrong, and first light with how its time divides.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "sim/output/output_picture.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/boot.h"
#include "tools/png_io.h"
#include "tools/scenario.h"

namespace {

const std::filesystem::path kExamples = std::filesystem::path(FIRSTLIGHT_SOURCE_DIR) / "examples";

struct Booted {
  tools::BootReport report;
  sim::OutputPicture picture;       // the panel's, with its image
  uint32_t backlightPerMille = 0;   // the backlight model's own figure
  std::vector<sim::Signal> signals;
  std::vector<sim::TrainingSession> sessions;
};

// The default notebook, its text edited (each pair: the text, its
// replacement), with set-up steps of its own after the scenario's.
Booted BootNotebook(const std::vector<std::pair<std::string, std::string>>& edits = {},
                    std::function<void(sim::Machine&)> setUp = {}) {
  std::string text(tools::DefaultScenarioText());
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the notebook has no " + from);
    text.replace(at, from.size(), to);
  }
  tools::Scenario scenario = tools::ParseScenario(text, "edited notebook", kExamples);
  if (setUp) scenario.machineSetup.push_back(setUp);
  Booted b;
  b.report = tools::BootScenario(scenario, nullptr, {}, [&b](sim::Machine& m) {
    b.picture = sim::ComposeOutput(m, 0);
    b.backlightPerMille = m.Display().BacklightPwm().BrightnessPerMille();
    b.signals = m.Log().Signals();
    b.sessions = m.Display().Aux().Sink(0)->Training().Sessions();
  });
  return b;
}

uint8_t Dimmed(uint8_t v, uint32_t perMille) { return uint8_t((v * perMille + 500) / 1000); }

// The panel's picture at (x, y) against a colour of the notebook's
// picture, dimmed by the backlight.
std::string PixelIs(const Booted& b, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t bl) {
  const uint8_t* p = b.picture.rgba.data() + (size_t(y) * b.picture.width + x) * 4;
  const uint32_t d = b.backlightPerMille;
  if (p[0] == Dimmed(r, d) && p[1] == Dimmed(g, d) && p[2] == Dimmed(bl, d)) return "";
  return fmt::format("({}, {}) is {} {} {}, not {} {} {} dimmed to {}", x, y, p[0], p[1], p[2], r, g, bl, d);
}

TEST(NotebookBoot, ThePanelShowsTheSavedFramebufferPixelForPixel) {
  const Booted b = BootNotebook();
  ASSERT_TRUE(b.picture.lit) << b.picture.Describe();
  EXPECT_EQ(b.report.services.at(0).status, EFI_SUCCESS);
  EXPECT_TRUE(b.report.displayLit);
  // Level 200 of 255 through a PWM period of 24 MHz / 200 Hz / 128 units.
  EXPECT_NEAR(b.backlightPerMille, 784, 1);
  const tools::RgbaImage saved = tools::ReadPng(kExamples / "notebook-desktop.png");
  ASSERT_EQ(b.picture.width, saved.width);
  ASSERT_EQ(b.picture.height, saved.height);
  size_t differ = 0;
  std::string first;
  for (size_t i = 0; i < saved.rgba.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (b.picture.rgba[i + c] != Dimmed(saved.rgba[i + c], b.backlightPerMille)) {
        if (differ++ == 0) first = fmt::format("pixel {} channel {}", i / 4, c);
      }
    }
  }
  EXPECT_EQ(differ, 0u) << "first at " << first;
  // Trained as the panel offers: 2.7 Gbps on two lanes.
  EXPECT_EQ(b.picture.linkRateKhz, 270000u);
  EXPECT_EQ(b.picture.lanes, 2u);
  EXPECT_FALSE(b.picture.scanout->fitted);
}

// The panels of the shared set, on a panel that offers 5.4 Gbps on four
// lanes so that every one fits the link. Each lights at the preferred
// timing of its own EDID (decoded here from the descriptor's bytes); the
// saved 1920 x 1080 mode fills the panel through the fitter where it
// differs, so the picture's corner markers sit in the panel's corners.
TEST(NotebookBoot, EveryPanelEdidLightsAtItsNativeTiming) {
  const char* panels[] = {"panel-00-BOE07AF", "panel-01-LGD01AC", "panel-02-BOE069A", "panel-03-BOE08A6",
                          "panel-04-SHP14B9", "panel-05-LGD0000", "panel-06-AUO20EC", "panel-07-BOE0A6F",
                          "panel-08-AUO82ED", "panel-09-CSO076D", "panel-10-BOE0AA7", "panel-11-BOE082F",
                          "panel-12-LPL5000", "panel-13-LPL0000", "panel-14-CPT1415", "panel-15-BOE05B5"};
  for (const char* name : panels) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> edid = testing_side::SharedEdid(name);
    const uint8_t* d = edid.data() + 0x36;
    const uint32_t clockKhz = uint32_t(d[0] | d[1] << 8) * 10;
    const uint32_t width = d[2] | (d[4] >> 4) << 8, height = d[5] | (d[7] >> 4) << 8;
    const uint32_t total = (width + (d[3] | (d[4] & 0xF) << 8)) * (height + (d[6] | (d[7] & 0xF) << 8));
    const Booted b = BootNotebook({{"\"0x000\" = [0x12, 0x0A, 0x82, 0x01]", "\"0x000\" = [0x12, 0x14, 0x84, 0x01]"}},
                                  [edid](sim::Machine& m) { m.Display().Aux().Sink(0)->SetEdid(edid); });
    ASSERT_TRUE(b.picture.lit) << b.picture.Describe();
    ASSERT_TRUE(b.picture.scanout);
    const sim::Scanout& s = *b.picture.scanout;
    EXPECT_EQ(b.picture.width, width);
    EXPECT_EQ(b.picture.height, height);
    EXPECT_EQ(s.activeWidth, width);
    EXPECT_EQ(s.activeHeight, height);
    EXPECT_NEAR(s.pixelClockKhz, clockKhz, clockKhz * 0.001);
    EXPECT_NEAR(s.refreshHz, clockKhz * 1000.0 / total, 0.01);
    EXPECT_EQ(s.width, 1920u);
    EXPECT_EQ(s.height, 1080u);
    const bool native1080 = width == 1920 && height == 1080;
    EXPECT_EQ(s.fitted, !native1080);
    if (!native1080) {
      EXPECT_EQ(s.windowX, 0u);
      EXPECT_EQ(s.windowY, 0u);
      EXPECT_EQ(s.windowWidth, width);
      EXPECT_EQ(s.windowHeight, height);
    }
    // The 96-pixel corner markers, 2 % in from each corner of the panel.
    const uint32_t x0 = width / 50, y0 = height / 50, x1 = width - 1 - x0, y1 = height - 1 - y0;
    EXPECT_EQ(PixelIs(b, x0, y0, 255, 0, 0), "");
    EXPECT_EQ(PixelIs(b, x1, y0, 0, 255, 0), "");
    EXPECT_EQ(PixelIs(b, x0, y1, 0, 0, 255), "");
    EXPECT_EQ(PixelIs(b, x1, y1, 255, 255, 0), "");
    // The middle of the first colour bar (x 240 to 420 of 1920, y 640 to 840 of 1080).
    EXPECT_EQ(PixelIs(b, 330 * width / 1920, 740 * height / 1080, 192, 192, 192), "");
  }
}

// What a boot can leave wrong in front of a working panel, each named.
TEST(NotebookBoot, ConditionsOfThePanelChain) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::function<void(sim::Machine&)> setUp;
    const char* reason;  // empty: lit
  };
  const std::vector<uint8_t> small = testing_side::SharedEdid("panel-02-BOE069A");  // 1366 x 768
  const Case cases[] = {
      // The VBT's 1920 x 1080 timing is used (the panel's EDID not read),
      // but the panel is a 1366 x 768 one.
      {"VBT timing on a smaller panel", {{"panel_edid = true", "panel_edid = false"}},
       [small](sim::Machine& m) { m.Display().Aux().Sink(0)->SetEdid(small); },
       "transcoder eDP active area 1920x1080 is not the panel's native 1366x768"},
      // The VBT's clock against the panel's 141050 kHz: 0.3 % off is taken,
      // 5.3 % is not.
      {"VBT clock 0.3 % off", {{"panel_edid = true", "panel_edid = false"},
                               {"pixel_clock_khz = 138700, h_active = 1920, h_blank = 160",
                                "pixel_clock_khz = 141500, h_active = 1920, h_blank = 160"}},
       {}, ""},
      {"VBT clock 5.3 % off", {{"panel_edid = true", "panel_edid = false"},
                               {"pixel_clock_khz = 138700, h_active = 1920, h_blank = 160",
                                "pixel_clock_khz = 148500, h_active = 1920, h_blank = 160"}},
       {}, "pixel clock 148500 kHz is 5.3% off the panel's native 141050 kHz (it accepts 1.0%)"},
      {"backlight level 0", {{"initial_level = 200", "initial_level = 0"}}, {},
       "backlight PWM duty 0 (period 937, duty 0)"},
      {"no panel on the port", {}, [](sim::Machine& m) { m.Display().Ports().SetStrapPresent(0, false); },
       "panel supply off"},
      // A panel that answers but offers no link rate: no training, the
      // supply left forced on by the probe; nothing failed on its AUX channel.
      {"panel offering no link rate", {{"\"0x000\" = [0x12, 0x0A, 0x82, 0x01]", "\"0x000\" = [0x12, 0x00, 0x82, 0x01]"}},
       {}, "panel supply forced on, but the sequencer has not powered the panel on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Booted b = BootNotebook(c.edits, c.setUp);
    EXPECT_EQ(b.picture.lit, std::string(c.reason).empty());
    EXPECT_EQ(b.picture.reason, c.reason);
    EXPECT_EQ(b.picture.cause, "");
    // Dark: black at the panel's native size.
    if (!b.picture.lit) {
      EXPECT_EQ(b.picture.rgba.size(), size_t(b.picture.width) * b.picture.height * 4);
      EXPECT_EQ(b.picture.rgba[0] | b.picture.rgba[1] | b.picture.rgba[2], 0);
      EXPECT_EQ(b.picture.rgba[b.picture.rgba.size() / 2 + 1], 0);
    }
  }
}

// The link as the panel trained it must be what the port sends now.
TEST(PanelChain, LinkMustMatchThePortsClockAndLanes) {
  struct Case {
    const char* name;
    std::function<void(sim::Machine&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"port clock moved to 162 MHz", [](sim::Machine& m) { m.Gfx().Mmio().Poke(0x46100, 0x40000000u); },
       "link trained at 270000 kHz but port A is clocked at 162000 kHz"},
      {"port driving four lanes", [](sim::Machine& m) {
         sim::RegisterFile& mmio = m.Gfx().Mmio();
         mmio.Poke(0x64000, (mmio.Peek(0x64000) & ~0xEu) | 0x6);
       }, "link trained on 2 lanes but port A drives 4"},
      {"transport back to training pattern 1", [](sim::Machine& m) {
         sim::RegisterFile& mmio = m.Gfx().Mmio();
         mmio.Poke(0x64040, mmio.Peek(0x64040) & ~0x700u);
       }, "port A sends training pattern 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::Scenario scenario = tools::DefaultScenario();
    std::string reason;
    tools::BootScenario(scenario, nullptr, {}, [&](sim::Machine& m) {
      ASSERT_TRUE(sim::ComposeOutput(m, 0, sim::Compose::StateOnly).lit);
      c.change(m);
      reason = sim::ComposeOutput(m, 0, sim::Compose::StateOnly).reason;
    });
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(FirstLight, TheNotebookLightsWhenItsBacklightComesOn) {
  const Booted b = BootNotebook();
  ASSERT_EQ(b.report.outputs.size(), 1u);
  ASSERT_TRUE(b.report.outputs[0].firstLight);
  const sim::FirstLightBreakdown& light = *b.report.outputs[0].firstLight;
  // The moment the sequencer let the backlight reach the panel.
  uint64_t backlightAt = 0;
  for (const sim::Signal& s : b.signals) {
    if (s.track == "backlight/enable" && s.kind == sim::SignalKind::Level && s.value == 1) backlightAt = s.timeNs;
  }
  EXPECT_EQ(light.atNs, backlightAt);
  // The module returned before: the rest is the panel's own backlight delay.
  EXPECT_GT(light.atNs, b.report.virtualTimeNs);
  EXPECT_EQ(light.idleNs, 0u);
  // The panel's 80 ms from its supply to hot-plug: the 10 ms the supply
  // settles under VDD force and the first 70 ms of the probe's fixed 200 ms
  // wait, whose other 130 ms are the sequence's.
  EXPECT_EQ(light.hotPlugNs, 80000000u);
  bool fixedWait = false;
  for (const auto& s : light.stalls) {
    EXPECT_NE(s.microseconds, 10000u);  // all of it the panel's
    if (s.microseconds == 200000) {
      fixedWait = true;
      EXPECT_EQ(s.count, 1u);
      EXPECT_EQ(s.ns, 130000000u);
    }
  }
  EXPECT_TRUE(fixedWait);
  ASSERT_EQ(b.sessions.size(), 1u);
  EXPECT_GT(light.trainingNs, 0u);
  EXPECT_LE(light.trainingNs, b.sessions[0].endNs - b.sessions[0].startNs);
  EXPECT_GT(light.powerUpNs, 0u);
  EXPECT_GT(light.backlightDelayNs, 0u);
  // The accesses as the log counted them and priced them add up to the
  // time the stalls and waits leave.
  EXPECT_NEAR(double(light.portAccessNs + light.memoryAccessNs + light.flagAccessNs), double(light.accessNs),
              2000.0);
  EXPECT_EQ(light.StallNs() + light.PanelWaitNs() + light.idleNs + light.accessNs, light.atNs);

  // A panel that never lights has no first light.
  const Booted dark = BootNotebook({}, [](sim::Machine& m) { m.Display().Ports().SetStrapPresent(0, false); });
  ASSERT_EQ(dark.report.outputs.size(), 1u);
  EXPECT_FALSE(dark.report.outputs[0].firstLight);
}

}  // namespace
