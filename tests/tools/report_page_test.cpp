// The report page: the timing diagram's tracks from the models' signals,
// the stall runs and write rows it folds, first light, the names it gives
// registers and DPCD addresses, and the page `run --report` writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tools/dpcd_names.h"
#include "tools/register_names.h"
#include "tools/report_collector.h"
#include "tools/report_page.h"
#include "tools/report_timeline.h"

namespace {

using tools::TimelineItem;

sim::Signal Sig(uint64_t t, const char* track, sim::SignalKind kind, int64_t value = 0, const char* label = "") {
  return sim::Signal{t, track, kind, value, label};
}

TEST(ReportTimeline, TracksFromSignalsInBootOrder) {
  using K = sim::SignalKind;
  const std::vector<sim::Signal> signals = {
      Sig(0, "panel/supply", K::Level, 0),
      Sig(100, "panel/supply", K::Level, 1, "on"),
      Sig(150, "zeta/new", K::Instant, 0, "x"),
      Sig(200, "aux/port A", K::Begin, 0, "native read"),
      Sig(300, "aux/port A", K::End, 0, "reply"),
      Sig(310, "aux/port A", K::End, 0, "stray"),  // no Begin: closes nothing
      Sig(400, "training/port A", K::Begin, 0, "session"),
      Sig(410, "training/port A", K::Begin, 0, "clock recovery"),
      Sig(450, "training/port A", K::End),
      Sig(500, "plane/A", K::Level, 1),
      Sig(600, "alpha/new", K::Level, 5),
  };
  const std::vector<tools::StallRun> stalls = {{700, 900, 100, 2}};
  const std::vector<tools::ServiceSpan> services = {{"InitializeGraphics", 0, 950, true, "device error"}};
  const auto tracks = tools::BuildTimeline(signals, stalls, services, 1000);
  std::vector<std::string> names;
  for (const auto& t : tracks) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"module/services", "panel/supply", "aux/port A", "training/port A",
                                             "plane/A", "stall", "alpha/new", "zeta/new"}));
  const auto& supply = tracks[1].items;
  ASSERT_EQ(supply.size(), 2u);
  EXPECT_EQ(supply[0].endNs, 100u);  // a level lasts until the next change
  EXPECT_EQ(supply[1].startNs, 100u);
  EXPECT_EQ(supply[1].endNs, 1000u);
  const auto& aux = tracks[2].items;
  ASSERT_EQ(aux.size(), 1u);
  EXPECT_EQ(aux[0].label, "native read -> reply");
  EXPECT_EQ(aux[0].endNs, 300u);
  const auto& training = tracks[3].items;
  ASSERT_EQ(training.size(), 2u);
  EXPECT_TRUE(training[0].open);  // the session never ended
  EXPECT_EQ(training[0].endNs, 1000u);
  EXPECT_EQ(training[1].depth, 1);
  EXPECT_EQ(training[1].endNs, 450u);
  EXPECT_FALSE(training[1].open);
  EXPECT_EQ(tracks[3].depths, 2);
  EXPECT_TRUE(tracks[0].items[0].failed);
  EXPECT_EQ(tracks[6].maxLevel, 5);
}

TEST(ReportTimeline, SvgCarriesTimesTitlesAndEscapedLabels) {
  using K = sim::SignalKind;
  const auto tracks = tools::BuildTimeline(
      {Sig(1000, "pll/WRPLL 1", K::Level, 2, "<locked> & \"ok\""), Sig(2000, "gmbus/pin 2", K::Instant, 0, "ignored")},
      {}, {}, 4000);
  const std::string svg = tools::TimelineSvg(tracks, 4000);
  EXPECT_NE(svg.find("data-track=\"pll/WRPLL 1\""), std::string::npos);
  EXPECT_NE(svg.find("data-track=\"gmbus/pin 2\""), std::string::npos);
  EXPECT_NE(svg.find("&lt;locked&gt; &amp; &quot;ok&quot;"), std::string::npos);
  EXPECT_EQ(svg.find("<locked>"), std::string::npos);
  EXPECT_NE(svg.find("data-a=\"1000\" data-b=\"4000\""), std::string::npos);
  EXPECT_NE(svg.find("<title>gmbus/pin 2: ignored at 2.000 us</title>"), std::string::npos);
  EXPECT_NE(svg.find("data-end=\"4000\""), std::string::npos);
}

TEST(ReportTimeline, RowsThatWhyItIsDarkNames) {
  using K = sim::SignalKind;
  auto tracks = tools::BuildTimeline({Sig(1, "pll/WRPLL 1", K::Level, 1), Sig(1, "pll/WRPLL 2", K::Level, 1),
                                      Sig(2, "plane/A", K::Level, 0), Sig(2, "plane/B", K::Level, 0),
                                      Sig(3, "transcoder/eDP", K::Level, 0), Sig(4, "panel/supply", K::Level, 0)},
                                     {}, {}, 10);
  const auto named = tools::BlameTracks(
      tracks, "plane A is on a stopped transcoder (transcoder eDP: WRPLL 1 not locked)");
  EXPECT_EQ(named, (std::vector<std::string>{"pll/WRPLL 1", "transcoder/eDP", "plane/A"}));
  EXPECT_NE(tools::TimelineSvg(tracks, 10).find("class=\"track b-pll blamed\" data-track=\"pll/WRPLL 1\""),
            std::string::npos);
  // "WRPLL 1" is not "WRPLL 10", nor "plane A" "plane AB".
  auto other = tools::BuildTimeline({Sig(1, "pll/WRPLL 1", K::Level, 1), Sig(1, "plane/A", K::Level, 1)}, {}, {}, 10);
  EXPECT_TRUE(tools::BlameTracks(other, "WRPLL 10 and plane AB").empty());
}

TEST(ReportTimeline, ABusyTrackIsDrawnUpToItsBound) {
  std::vector<sim::Signal> signals;
  for (uint64_t k = 0; k < 6000; ++k) signals.push_back(Sig(10 * k, "gmbus/pin 2", sim::SignalKind::Instant, 0, "x"));
  const std::string svg = tools::TimelineSvg(tools::BuildTimeline(signals, {}, {}, 60000), 60000);
  EXPECT_NE(svg.find("gmbus/pin 2 (+1000 not drawn)"), std::string::npos);
  size_t drawn = 0;
  for (size_t at = svg.find("class=\"in\""); at != std::string::npos; at = svg.find("class=\"in\"", at + 1)) ++drawn;
  EXPECT_EQ(drawn, 5000u);
}

sim::Access StallAccess(uint64_t endNs, uint32_t us) {
  return sim::Access{endNs, sim::AccessKind::Stall, 0, sim::RegionId::None, 0, 0, us};
}

sim::Access MmioWrite(uint64_t t, uint32_t offset, uint32_t value) {
  return sim::Access{t, sim::AccessKind::MemWrite, 4, sim::RegionId::GfxMmio, 0xE0000000u + offset, offset, value};
}

TEST(ReportCollector, FoldsPollingWaitsAndTableRuns) {
  tools::ReportCollector c(sim::GttLayoutOf(2));
  // A poll: 100 us stalls 1 us apart are one wait; a 50 us stall, and a
  // 100 us stall long after, are not part of it.
  c.OnAccess(StallAccess(100000, 100));
  c.OnAccess(StallAccess(201000, 100));
  c.OnAccess(StallAccess(302000, 100));
  c.OnAccess(StallAccess(353000, 50));
  c.OnAccess(StallAccess(900000, 100));
  ASSERT_EQ(c.Stalls().size(), 3u);
  EXPECT_EQ(c.Stalls()[0].count, 3u);
  EXPECT_EQ(c.Stalls()[0].startNs, 0u);
  EXPECT_EQ(c.Stalls()[0].endNs, 302000u);
  EXPECT_EQ(c.StallCount(), 5u);
  EXPECT_EQ(c.StalledNs(), 450000u);
  // Consecutive table entries are one row; a register write ends the run.
  for (uint32_t k = 0; k < 4; ++k) c.OnAccess(MmioWrite(1000 + k, 0x800000 + 8 * k, k));
  c.OnAccess(MmioWrite(2000, 0x45400, 0x80000000u));
  c.OnAccess(MmioWrite(2001, 0x800020, 9));
  c.OnAccess(MmioWrite(2002, 0x45400, 0x80000000u));  // registers never fold
  ASSERT_EQ(c.Writes().size(), 4u);
  EXPECT_EQ(c.Writes()[0].name, "GTT[0]");
  EXPECT_EQ(c.Writes()[0].count, 4u);
  EXPECT_EQ(c.Writes()[0].lastNs, 1003u);
  EXPECT_EQ(c.Writes()[1].name, "POWER_WELL_CTL");
  EXPECT_EQ(c.Writes()[2].count, 1u);
  EXPECT_EQ(c.Writes()[3].count, 1u);
}

TEST(ReportCollector, PciConfigurationWritesByTheAddressPort) {
  tools::ReportCollector c(sim::GttLayoutOf(2));
  auto port = [&](uint16_t p, uint32_t v, uint8_t width = 4) {
    c.OnAccess(sim::Access{0, sim::AccessKind::IoWrite, width, sim::RegionId::None, p, 0, v});
  };
  port(0xCF8, 0x80001010u);  // 0:2.0 register 0x10
  port(0xCFC, 0xE0000004u);
  port(0xCF8, 0x00001004u);  // configuration access not enabled: the data write goes nowhere
  port(0xCFC, 7);
  port(0xCF8, 0x8000F804u);  // 0:31.0 register 0x04
  port(0xCFE, 0x0006, 2);    // its upper half
  ASSERT_EQ(c.Writes().size(), 2u);
  EXPECT_EQ(c.Writes()[0].name, "02.0 BAR0");
  EXPECT_EQ(c.Writes()[0].value, 0xE0000004u);
  EXPECT_EQ(c.Writes()[1].name, "1f.0 COMMAND_STATUS");
  EXPECT_EQ(c.Writes()[1].where & 0xFF, 0x06u);
}

TEST(ReportNames, RegistersFromTheMachinesMaps) {
  const sim::GttLayout gtt = sim::GttLayoutOf(2);
  const struct {
    uint32_t offset;
    const char* block;
    const char* name;
  } cases[] = {
      {0x64010, "aux", "AUX_CTL A"},     {0xE4114, "aux", "AUX_DATA B 1"},
      {0xE4324, "aux", "AUX_DATA D 5"},  {0xC5104, "gmbus", "GMBUS1"},
      {0xC5120, "gmbus", "GMBUS5"},      {0x45400, "power", "POWER_WELL_CTL"},
      {0x46200, "engine", "CDCLK_FREQ"}, {0x800008, "gtt", "GTT[1]"},
      {0x80000C, "gtt", "GTT[1] high"},  {0x12344, "unnamed", "0x12344"},
      {0x46040, "pll", "WRPLL_CTL 1"},   {0x4610C, "clock", "PORT_CLK_SEL D"},
      {0x7019C, "plane", "PLANE_SURF A"}, {0x6F000, "transcoder", "HTOTAL eDP"},
      {0x7F008, "transcoder", "TRANS_CONF eDP"}, {0x61034, "transcoder", "DATA_N B"},
      {0x4A804, "pipe", "PALETTE B[1]"}, {0x69080, "fitter", "PF_CTL C"},
      {0xC7204, "panel", "PANEL_POWER_CONTROL"}, {0xC8254, "backlight", "PCH_PWM_PERIOD_DUTY"},
      {0x64100, "ddi", "DDI_BUFFER_CONTROL B"}, {0x64E68, "ddi", "DDI_TRANSLATION B[1] low"},
      {0xC6008, "sideband", "SIDEBAND_CONTROL"}, {0xE1100, "dac", "DAC_CONTROL"},
      {0xF000C, "fdi", "FDI_RX_CONTROL"},        {0x61224, "infoframe", "VIDEO_DIP_AVI B[1]"},        {0xE0004, "pch-transcoder", "PCH_HBLANK"},
  };
  for (const auto& c : cases) {
    const tools::RegisterName n = tools::MmioRegisterName(c.offset, gtt);
    EXPECT_EQ(n.block, c.block) << std::hex << c.offset;
    EXPECT_EQ(n.name, c.name) << std::hex << c.offset;
  }
  // Generation 1 keeps 32-bit entries at 0x200000.
  EXPECT_EQ(tools::MmioRegisterName(0x200008, sim::GttLayoutOf(1)).name, "GTT[2]");
}

TEST(ReportNames, DpcdAddressesAndRanges) {
  EXPECT_EQ(tools::DpcdName(0x000), "DPCD_REV");
  EXPECT_EQ(tools::DpcdName(0x202), "LANE0_1_STATUS");
  EXPECT_EQ(tools::DpcdName(0x401), "SINK_IEEE_OUI +1");
  EXPECT_EQ(tools::DpcdName(0x600), "SET_POWER");
  EXPECT_EQ(tools::DpcdName(0x1234), "");
  EXPECT_EQ(tools::DpcdRangeName(0x000, 16), "DPCD_REV .. ADAPTER_CAP");
  EXPECT_EQ(tools::DpcdRangeName(0x400, 3), "SINK_IEEE_OUI");
  EXPECT_EQ(tools::DpcdRangeName(0x102, 5), "TRAINING_PATTERN_SET .. TRAINING_LANE3_SET");
  EXPECT_EQ(tools::DpcdRangeName(0x1230, 4), "");
}

TEST(ReportFirstLight, BacklightDutyAboveZeroAndTheWayThere) {
  tools::ReportCollector c(sim::GttLayoutOf(2));
  using K = sim::SignalKind;
  c.OnSignal(Sig(1000, "panel/supply", K::Level, 1));
  c.OnAccess(MmioWrite(1100, 0xC7204, 1));  // 100 ns each
  c.OnAccess(sim::Access{1200, sim::AccessKind::IoRead, 4, sim::RegionId::None, 0xCFC, 0, 0});  // 1 us
  c.OnAccess(StallAccess(201000, 200));
  c.OnSignal(Sig(300000, "aux/port A", K::Begin, 0, "read"));
  c.OnSignal(Sig(400000, "aux/port A", K::End));
  c.OnSignal(Sig(500000, "backlight/duty", K::Level, 0));
  c.OnSignal(Sig(600000, "backlight/duty", K::Level, 800));
  c.OnSignal(Sig(700000, "plane/A", K::Level, 1));
  c.OnAccess(MmioWrite(700100, 0x7019C, 0));  // after first light: not counted
  const tools::FirstLight f = tools::FindFirstLight(c);
  ASSERT_TRUE(f.timeNs.has_value());
  EXPECT_EQ(*f.timeNs, 600000u);
  EXPECT_EQ(f.stalls, 1u);
  EXPECT_EQ(f.stalledNs, 200000u);
  EXPECT_EQ(f.auxNs, 100000u);
  EXPECT_EQ(f.accesses, 2u);
  EXPECT_EQ(f.accessNs, 1100u);
  ASSERT_EQ(f.steps.size(), 3u);  // supply, AUX, duty; nothing after first light
  EXPECT_EQ(f.steps[0].what, "panel/supply = 1");
  EXPECT_EQ(f.steps[2].timeNs, 600000u);

  tools::ReportCollector dark(sim::GttLayoutOf(2));
  dark.OnSignal(Sig(500000, "backlight/duty", K::Level, 0));
  EXPECT_FALSE(tools::FindFirstLight(dark).timeNs.has_value());
}

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every src= and href= of the page: what it would load.
std::vector<std::string> References(const std::string& html) {
  std::vector<std::string> out;
  for (const char* attr : {"src=\"", "href=\""}) {
    for (size_t at = html.find(attr); at != std::string::npos; at = html.find(attr, at + 1)) {
      const size_t start = at + std::strlen(attr);
      out.push_back(html.substr(start, html.find('"', start) - start));
    }
  }
  return out;
}

TEST(ReportPage, RunWritesASelfContainedPageWithItsData) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("firstlight-report-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const testing_support::ProgramResult r = testing_support::RunProgram("run --report " + dir.string());
  ASSERT_EQ(r.exit, 0) << r.out;
  const std::string html = ReadText(dir / "index.html");
  ASSERT_FALSE(html.empty());
  for (const std::string& ref : References(html)) {
    // In-page anchors and files beside the page only: nothing with a scheme.
    EXPECT_EQ(ref.find(':'), std::string::npos) << ref;
    if (ref[0] != '#') {
      EXPECT_TRUE(std::filesystem::exists(dir / ref)) << ref;
    }
  }
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const size_t start = html.find(open);
  ASSERT_NE(start, std::string::npos);
  const size_t end = html.find("</script>", start);
  const auto data = nlohmann::json::parse(html.substr(start + open.size(), end - start - open.size()));
  EXPECT_EQ(data["boot"]["scenario"], "notebook");
  const auto& writes = data["writes"];
  bool powerWell = false, gttRun = false;
  for (const auto& row : writes["rows"]) {
    const std::string name = writes["names"][row[3].get<size_t>()];
    if (name == "POWER_WELL_CTL" && row[5] == 0x80000000u) powerWell = true;
    if (name == "GTT[0]" && row[6] == 32768) gttRun = true;  // the table fill, one row
  }
  EXPECT_TRUE(powerWell);
  EXPECT_TRUE(gttRun);
  EXPECT_NE(html.find("data-track=\"module/services\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
