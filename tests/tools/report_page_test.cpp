// The report page: the timing diagram's tracks from the models' signals,
// the stall runs and write rows it folds, first light, the names it gives
// registers and DPCD addresses, and the page `run --report` writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/support/dark_notebooks.h"
#include "tests/support/program.h"
#include "tools/png_io.h"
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
  const std::vector<tools::ServiceCall> services = {{"InitializeGraphics", 0, 950, true, "device error"}};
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

// The words the machine gives a dark output mark the rows they speak of,
// the port's own rows only for the output's port.
TEST(ReportTimeline, RowsThatWhyItIsDarkNames) {
  using K = sim::SignalKind;
  const std::vector<sim::Signal> signals = {
      Sig(1, "power/well", K::Level, 1),       Sig(1, "vga/display", K::Instant, 0, "x"),
      Sig(2, "panel/supply", K::Level, 1),     Sig(9, "panel/supply", K::Level, 0),
      Sig(2, "panel/power", K::Level, 0),      Sig(3, "aux/port A", K::Begin, 0, "read"),
      Sig(4, "aux/port A", K::End),            Sig(3, "aux/port B", K::Begin, 0, "read"),
      Sig(5, "training/port A", K::Begin, 0, "session"), Sig(7, "training/port A", K::End),
      Sig(5, "transport/port A", K::Level, 1), Sig(1, "pll/WRPLL 1", K::Level, 1),
      Sig(1, "pll/WRPLL 2", K::Level, 1),      Sig(2, "plane/A", K::Level, 0),
      Sig(2, "plane/B", K::Level, 0),          Sig(3, "transcoder/eDP", K::Level, 0),
      Sig(2, "backlight/duty", K::Level, 0),   Sig(2, "hotplug/port A", K::Level, 1)};
  struct Case {
    const char* text;
    uint32_t port;
    std::vector<std::string> marked;
  };
  const Case cases[] = {
      {"display power well requested but not powered; ", 0, {"power/well"}},
      {"WRPLL 1 not locked; ", 0, {"pll/WRPLL 1"}},
      {"panel supply off; the last link training failed: link not trained at 162000 kHz, lane 0 clock "
       "recovery failed",
       0, {"panel/supply", "training/port A"}},
      {"panel supply forced on, but the sequencer has not powered the panel on; the panel answered none "
       "of the 90 AUX requests sent to it",
       0, {"panel/supply", "panel/power", "aux/port A"}},
      // The same words for a panel on port B mark port B's AUX row.
      {"the panel answered none of the 90 AUX requests sent to it", 1, {"aux/port B"}},
      {"port A sends nothing (transport off)", 0, {"transport/port A"}},
      {"backlight PWM duty 0 (period 100, duty 0)", 0, {"backlight/duty"}},
      {"plane A is on a stopped transcoder (transcoder eDP: WRPLL 1 not locked)", 0,
       {"pll/WRPLL 1", "transcoder/eDP", "plane/A"}},
      // "WRPLL 1" is not "WRPLL 10", nor "plane A" "plane AB".
      {"WRPLL 10 and plane AB", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tracks = tools::BuildTimeline(signals, {}, {}, 10);
    std::vector<std::string> named;
    for (const tools::BlamedTrack& b : tools::BlameTracks(tracks, c.text, c.port)) named.push_back(b.track);
    EXPECT_EQ(named, c.marked);
  }
  // A marked row is drawn marked, with a marker where it last changed: a
  // level's start, a span's end.
  auto tracks = tools::BuildTimeline(signals, {}, {}, 10);
  const auto marked = tools::BlameTracks(tracks, "panel supply off; link not trained", 0);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0].lastChangeNs, 9u);
  EXPECT_EQ(marked[1].lastChangeNs, 7u);
  const std::string svg = tools::TimelineSvg(tracks, 10);
  EXPECT_NE(svg.find("class=\"track b-panel blamed\" data-track=\"panel/supply\""), std::string::npos);
  EXPECT_EQ(svg.find("class=\"track b-panel blamed\" data-track=\"panel/power\""), std::string::npos);
  EXPECT_NE(svg.find("<rect class=\"in wrong\" data-a=\"7\" data-b=\"7\""), std::string::npos);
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

// The way to the machine's first light: each track's first change up to
// it (not a level going to 0, nothing after it), and the AUX wire time.
TEST(ReportFirstLight, TheWayThereFromTheTimeline) {
  tools::ReportCollector c(sim::GttLayoutOf(2));
  using K = sim::SignalKind;
  c.OnSignal(Sig(1000, "panel/supply", K::Level, 1));
  c.OnSignal(Sig(2000, "panel/supply", K::Level, 0));
  c.OnSignal(Sig(300000, "aux/port A", K::Begin, 0, "read"));
  c.OnSignal(Sig(400000, "aux/port A", K::End));
  c.OnSignal(Sig(500000, "aux/port A", K::Begin, 0, "read"));
  c.OnSignal(Sig(550000, "backlight/duty", K::Level, 0));
  c.OnSignal(Sig(600000, "backlight/duty", K::Level, 800));
  c.OnSignal(Sig(700000, "aux/port A", K::End));
  c.OnSignal(Sig(700000, "plane/A", K::Level, 1));
  const tools::WayToFirstLight w = tools::TheWayTo(c, 600000);
  // The second message is on the wire up to first light for 100 us of its 200.
  EXPECT_EQ(w.auxNs, 200000u);
  EXPECT_EQ(w.gmbusNs, 0u);
  ASSERT_EQ(w.steps.size(), 3u);
  EXPECT_EQ(w.steps[0].what, "panel/supply = 1");
  EXPECT_EQ(w.steps[1].what, "aux/port A: read");
  EXPECT_EQ(w.steps[2].what, "backlight/duty = 800");
  EXPECT_EQ(w.steps[2].timeNs, 600000u);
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

// The page's data, the JSON blob inside it.
nlohmann::json PageData(const std::string& html) {
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const size_t start = html.find(open);
  if (start == std::string::npos) return {};
  const size_t end = html.find("</script>", start);
  return nlohmann::json::parse(html.substr(start + open.size(), end - start - open.size()));
}

TEST(ReportPage, RunWritesASelfContainedPageWithItsData) {
  testing_support::ScratchDir scratch("report");
  const std::filesystem::path dir = scratch.Dir() / "page";
  const testing_support::ProgramResult r = testing_support::RunProgram(
      "run --json --report " + dir.string() + " --screenshot " + scratch.Path("shot.png"));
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
  const auto data = PageData(html);
  ASSERT_TRUE(data.is_object());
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

  // The panel's picture is the one the machine composed, as --screenshot
  // takes it: the lit desktop at the panel's size.
  ASSERT_EQ(data["pictures"].size(), 1u);
  EXPECT_EQ(data["pictures"][0]["port"], "A");
  EXPECT_EQ(data["pictures"][0]["lit"], true);
  EXPECT_EQ(data["pictures"][0]["file"], "output-0.png");
  const tools::RgbaImage picture = tools::ReadPng(dir / "output-0.png");
  const tools::RgbaImage shot = tools::ReadPng(scratch.Path("shot.png"));
  EXPECT_EQ(picture.width, 1920u);
  EXPECT_EQ(picture.height, 1080u);
  EXPECT_TRUE(picture.rgba == shot.rgba);
  size_t black = 0;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) black += (picture.rgba[i] | picture.rgba[i + 1] | picture.rgba[i + 2]) == 0;
  EXPECT_LT(black, picture.rgba.size() / 4 / 10);
  EXPECT_NE(html.find("<img src=\"output-0.png\" width=\"1920\" height=\"1080\""), std::string::npos);

  // The summary: the module's flag beside what the machine sees, and the
  // machine's first light with its breakdown.
  EXPECT_NE(html.find("the module's flag: set</span>; <span class=\"ok\">the machine sees 1 of 1 displays lit"),
            std::string::npos);
  const auto boot = nlohmann::json::parse(r.out);
  const auto& light = boot["displays"][0]["first_light"];
  ASSERT_TRUE(light.is_object());
  EXPECT_NE(html.find(fmt::format("port A: eDP panel: <strong>{}</strong> of virtual time",
                                  tools::FormatNs(light["at_ns"].get<uint64_t>()))),
            std::string::npos);
  EXPECT_NE(html.find(fmt::format("<td>stalls of the sequence</td><td class=\"num\">{:.3f} ms</td>",
                                  light["stall_ns"].get<uint64_t>() / 1e6)),
            std::string::npos);
  // The diagram marks first light across its rows, and reaches it: it
  // comes after the services returned.
  EXPECT_NE(html.find(fmt::format("<rect class=\"in mark\" data-a=\"{0}\" data-b=\"{0}\"",
                                  light["at_ns"].get<uint64_t>())),
            std::string::npos);
  EXPECT_NE(html.find("<title>first light of port A: eDP panel at "), std::string::npos);
  ASSERT_GT(light["at_ns"].get<uint64_t>(), boot["virtual_time_ns"].get<uint64_t>());
  const size_t end = html.find("data-end=\"");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(std::stoull(html.substr(end + 10)), light["at_ns"].get<uint64_t>());
}

// The module's flag beside what the machine sees: the flag speaks for the
// built-in panel, so a lit monitor beside a dark panel does not make it
// true, and a flag left clear over a lit display stands out too.
TEST(ReportPage, TheModulesFlagBesideWhatTheMachineSees) {
  tools::ReportCollector empty(sim::GttLayoutOf(2));
  tools::OutputReport panel, monitor;
  panel.display = "eDP panel";
  panel.reason = "panel supply off";
  monitor.port = 1;
  monitor.display = "DP monitor";
  monitor.lit = true;
  struct Case {
    bool flag;
    std::vector<tools::OutputReport> outputs;
    const char* says;
  };
  const Case cases[] = {
      {true, {panel, monitor},
       "the machine sees 1 of 2 displays lit</span> <span class=\"warn\">- the flag says lit, but the panel is dark"},
      {false, {monitor}, "the machine sees 1 of 1 displays lit</span> <span class=\"warn\">- the flag says dark, the machine does not"},
      {false, {panel}, "the machine sees 0 of 1 displays lit</span></td>"},
      {true, {monitor}, "the machine sees 1 of 1 displays lit</span></td>"},
      // No display the machine composes: nothing to disagree with.
      {true, {}, "the machine composes no picture of a display</span></td>"},
  };
  for (const Case& c : cases) {
    tools::BootReport boot;
    boot.displayLit = c.flag;
    boot.outputs = c.outputs;
    tools::ReportInput in;
    in.boot = &boot;
    in.collected = &empty;
    const std::string html = tools::ReportHtml(in);
    EXPECT_NE(html.find(c.says), std::string::npos) << c.says;
  }
}

// The page of each dark notebook says why the panel is dark, beside the
// module's flag, and marks the diagram's rows where it went wrong.
TEST(ReportPage, ADarkPanelSaysWhyAndWhereItWentWrong) {
  const std::map<std::string, std::vector<std::string>> marked = {
      {"dead power well", {"power/well"}},
      {"PLL that never locks", {"pll/WRPLL 1"}},
      {"sink that never trains", {"panel/supply", "training/port A"}},
      // The sequencer never left off: no row of its own to mark.
      {"unresponsive panel", {"panel/supply", "aux/port A"}},
  };
  testing_support::ScratchDir scratch("dark-report");
  for (const testing_support::DarkNotebook& c : testing_support::DarkNotebooks()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> missing;
    const std::string scenario = testing_support::EditedNotebook(scratch, "dark.toml", c.edits, &missing);
    ASSERT_TRUE(missing.empty()) << missing.front();
    const std::filesystem::path dir = scratch.Dir() / "page";
    std::filesystem::remove_all(dir);
    const auto r = testing_support::RunProgram("run " + scenario + " --report " + dir.string());
    const std::string html = ReadText(dir / "index.html");
    ASSERT_FALSE(html.empty()) << r.out;
    EXPECT_NE(html.find(std::string("<span class=\"bad\">dark</span>: <span class=\"reason\">") + c.reason + "</span>"),
              std::string::npos);
    if (*c.cause != '\0') {
      EXPECT_NE(html.find(std::string("(<span class=\"cause\">") + c.cause + "</span>)"), std::string::npos);
    }
    EXPECT_NE(html.find(c.displayLitFlag ? "the module's flag: set" : "the module's flag: clear"), std::string::npos);
    EXPECT_EQ(html.find("but the panel is dark") != std::string::npos, c.displayLitFlag);
    EXPECT_NE(html.find("<span class=\"bad\">none</span>: no display showed a picture"), std::string::npos);
    const auto data = PageData(html);
    ASSERT_EQ(data["pictures"].size(), 1u);
    EXPECT_EQ(data["pictures"][0]["lit"], false);
    EXPECT_EQ(data["pictures"][0]["reason"], c.reason);
    std::vector<std::string> rows;
    const std::string blamed = " blamed\" data-track=\"";
    for (size_t at = html.find(blamed); at != std::string::npos; at = html.find(blamed, at + 1)) {
      const size_t start = at + blamed.size();
      rows.push_back(html.substr(start, html.find('"', start) - start));
    }
    EXPECT_EQ(rows, marked.at(c.name));
    for (const std::string& row : rows) {
      EXPECT_NE(html.find(row + " (last change "), std::string::npos) << row;
    }
  }
}

}  // namespace
