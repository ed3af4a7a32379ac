// `firstlight run` on the panel, as a user sees it: the reason a dark panel
// is dark, named for each way a notebook fails to light (and carried by
// --json, beside the module's own display-lit flag), the screenshot of a
// dark panel, and the test card drawn through Blt.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/dark_notebooks.h"
#include "tests/support/program.h"
#include "tools/png_io.h"

namespace {

using testing_support::RunProgram;
using testing_support::ScratchDir;

// The notebook example with edits, each of which must still apply.
std::string Notebook(const ScratchDir& dir, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& edits) {
  std::vector<std::string> missing;
  const std::string path = testing_support::EditedNotebook(dir, name, edits, &missing);
  EXPECT_TRUE(missing.empty()) << missing.front();
  return path;
}

TEST(ProgramPanel, EachDarkPanelIsNamed) {
  ScratchDir dir("dark-panel");
  for (const testing_support::DarkNotebook& c : testing_support::DarkNotebooks()) {
    SCOPED_TRACE(c.name);
    const std::string scenario = Notebook(dir, "dark.toml", c.edits);
    const auto r = RunProgram("run " + scenario);
    const std::string named = std::string("port A, eDP panel: dark: ") + c.reason +
                              (std::string(c.cause).empty() ? "\n" : std::string(" (") + c.cause + ")\n");
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.displayLitFlag ? "the module's display-lit flag: set - but the panel is dark"
                                          : "the module's display-lit flag: clear"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("first light"), std::string::npos);

    const auto j = RunProgram("run --json " + scenario);
    const auto report = nlohmann::json::parse(j.out);
    ASSERT_EQ(report["displays"].size(), 1u);
    EXPECT_EQ(report["displays"][0]["lit"], false);
    EXPECT_EQ(report["displays"][0]["reason"], c.reason);
    EXPECT_EQ(report["displays"][0]["cause"], c.cause);
    EXPECT_EQ(report["displays"][0]["first_light"], nullptr);
    EXPECT_EQ(report["display_lit"], c.displayLitFlag);
  }
}

TEST(ProgramPanel, ScreenshotOfADarkPanelIsBlackAtItsNativeSize) {
  ScratchDir dir("dark-shot");
  const std::string scenario = Notebook(dir, "dark.toml", {{"# fail = \"none\"", "fail = \"clock_recovery\""}});
  const auto r = RunProgram("run " + scenario + " --screenshot " + dir.Path("dark.png"));
  ASSERT_EQ(r.exit, 0) << r.out;
  const tools::RgbaImage shot = tools::ReadPng(dir.Path("dark.png"));
  EXPECT_EQ(shot.width, 1920u);
  EXPECT_EQ(shot.height, 1080u);
  size_t lit = 0;
  for (size_t i = 0; i < shot.rgba.size(); i += 4) lit += (shot.rgba[i] | shot.rgba[i + 1] | shot.rgba[i + 2]) != 0;
  EXPECT_EQ(lit, 0u);
}

// The card's layout on 1920 x 1080 (tools/test_card.h): eight bars over the
// top 648 rows, a 216-pixel gradient block at (240, 664) whose right half
// of a 432-pixel-wide buffer shows, its copy moved from (960, 664) to
// (1014, 718) over itself.
TEST(ProgramPanel, TestCardIsDrawnThroughBltAndShown) {
  ScratchDir dir("test-card");
  const auto r = RunProgram("run --test-card --json --screenshot " + dir.Path("card.png"));
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto report = nlohmann::json::parse(r.out);
  const auto& card = report["test_card"];
  EXPECT_EQ(card["drawn"], true);
  EXPECT_EQ(card["read_back_matches"], true) << card["mismatch"];
  EXPECT_EQ(card["calls"].size(), 14u);
  for (const auto& call : card["calls"]) EXPECT_EQ(call["status"], 0) << call["what"];
  // The fills share one row buffer: a screen-wide row, no more.
  EXPECT_EQ(card["pool_bytes"], 1920 * 4);

  const tools::RgbaImage shot = tools::ReadPng(dir.Path("card.png"));
  ASSERT_EQ(shot.width, 1920u);
  const uint32_t perMille = report["displays"][0]["brightness_per_mille"];
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = shot.rgba.data() + (size_t(y) * shot.width + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  auto dim = [&](int r, int g, int b) {
    return std::array<int, 3>{int((r * perMille + 500) / 1000), int((g * perMille + 500) / 1000),
                              int((b * perMille + 500) / 1000)};
  };
  const std::array<int, 3> bars[8] = {dim(255, 255, 255), dim(255, 255, 0), dim(0, 255, 255), dim(0, 255, 0),
                                      dim(255, 0, 255),   dim(255, 0, 0),   dim(0, 0, 255),   dim(0, 0, 0)};
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(at(k * 240, 0), bars[k]) << k;
    EXPECT_EQ(at(k * 240 + 239, 647), bars[k]) << k;
  }
  EXPECT_EQ(at(0, 648), dim(32, 32, 32));
  // The gradient's buffer column 216 + x, row y: red (216 + x) * 255 / 431,
  // green y * 255 / 215, blue 128.
  EXPECT_EQ(at(240, 664), dim(216 * 255 / 431, 0, 128));
  EXPECT_EQ(at(240 + 215, 664 + 215), dim(255, 255, 128));
  // The copy: its top-left corner still shows where the move did not cover
  // it, and the moved copy's corner is the block's.
  EXPECT_EQ(at(960, 664), dim(216 * 255 / 431, 0, 128));
  EXPECT_EQ(at(1014, 718), dim(216 * 255 / 431, 0, 128));
  EXPECT_EQ(at(1014 + 215, 718 + 215), dim(255, 255, 128));
  EXPECT_EQ(at(1014 + 216, 718), dim(32, 32, 32));
}

}  // namespace
