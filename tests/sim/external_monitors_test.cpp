// The machine's external monitors judge what they receive from the
// hardware alone: a DP monitor and an HDMI monitor lit by the module stay
// lit until one register breaks the chain, and then name that condition;
// a monitor takes a timing by its EDID; the infoframe registers decode the
// AVI frame and flag loads that a sink could tear.
#include <gtest/gtest.h>

#include <functional>

#include "sim/devices/monitor_timing.h"
#include "tests/encoders/external_fixture.h"

namespace {

using external::ExternalScreen;

// One way to break a lit chain. Each entry is tried on a screen of its own, so its change never
// has to be undone and cannot hide the next one.
struct Break {
  const char* what;
  std::function<void(ExternalScreen&)> apply;
  // Searched for as a substring, so an entry may pin the whole sentence or just its telling part,
  // as "data M/N" does.
  const char* reason;  // a part of the view's reason
};

// Writes to the simulated register file directly, past the module's code, so what the monitor
// reports afterwards comes from the hardware state alone.
void Write(ExternalScreen& s, uint32_t offset, uint32_t value) { s.machine.Gfx().Mmio().Write32(offset, value); }
// Clears first, then sets, leaving the other bits as they were. To replace a field, clear its full
// mask: clear 0xE with set 0x2 turns a four-lane width into two lanes, whereas set alone would
// merge old and new bits.
void Modify(ExternalScreen& s, uint32_t offset, uint32_t clear, uint32_t set) {
  Write(s, offset, (s.Reg(offset) & ~clear) | set);
}

// Runs light, then one break, on a new machine per entry. The ASSERT returns from this helper, so
// if the chain does not light, the remaining entries are skipped as well.
void ExpectEachBreakNamed(const std::function<void(ExternalScreen&)>& light, const std::vector<Break>& breaks) {
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    light(s);
    // The chain must be driven before the break; otherwise an earlier failure could pass for the
    // effect of the register under test.
    ASSERT_TRUE(s.View().driven) << s.View().reason;
    b.apply(s);
    const sim::ExternalSinkView view = s.View();
    EXPECT_FALSE(view.driven);
    EXPECT_NE(view.reason.find(b.reason), std::string::npos) << view.reason;
  }
}

TEST(DpMonitorView, NamesTheFirstBrokenLinkOfTheChain) {
  const auto light = [](ExternalScreen& s) {
    sim::DpMonitorConfig c;
    c.edid = testing_side::SharedEdid("digital-00-DELA097");
    s.PlugDp(c);
    s.Light();
  };
  // Some values, worked out. 0x05450437 holds counts less one: 0x437 is 1079, so 1080 active
  // lines, and 0x545 is 1349, so 1350 lines in all, which no longer fits the monitor's timing.
  // Narrowing the buffer to two lanes leaves lanes 0 and 1 running, so lane 2 is the first one
  // reported lost.
  ExpectEachBreakNamed(
      light,
      {
          {"hot-plug low", [](ExternalScreen& s) { s.machine.Display().Ports().SetHotPlug(PORT_B, false); },
           "port B hot-plug line low: the DP monitor does not signal"},
          {"second transcoder on the port", [](ExternalScreen& s) { Write(s, 0x61400, 0x92000000u); },
           "transcoders A and B both drive port B"},
          {"DDI mode HDMI", [](ExternalScreen& s) { Modify(s, 0x60400, 0x7000000u, 0); },
           "transcoder A drives port B in HDMI mode, not DP"},
          {"transport idle", [](ExternalScreen& s) { Modify(s, 0x64140, 0x700u, 0x200u); },
           "port B transport sends the idle pattern"},
          {"port clock at another rate", [](ExternalScreen& s) { Write(s, 0x46104, 0x40000000u); },
           "link trained at 270000 kHz, port B's clock (LCPLL 162000 kHz) runs at 162000 kHz"},
          {"port narrower than the link", [](ExternalScreen& s) { Modify(s, 0x64100, 0xEu, 0x2u); },
           "link lane 2 lost its clock recovery"},
          {"DDI function narrower", [](ExternalScreen& s) { Modify(s, 0x60400, 0xEu, 0x2u); },
           "transcoder A sends on 2 lanes, the link has 4"},
          {"data M for another depth", [](ExternalScreen& s) { Modify(s, 0x60030, 0x01FFFFFFu, 0x00400000u); },
           "data M/N"},
          {"MSA depth", [](ExternalScreen& s) { Modify(s, 0x60410, 0xE0u, 0x00u); },
           "the MSA of transcoder A announces 18 bits per pixel, it sends 24"},
          {"a timing the monitor refuses", [](ExternalScreen& s) { Write(s, 0x6000C, 0x05450437u); },
           "the monitor does not take the timing"},
          {"transcoder off", [](ExternalScreen& s) { Modify(s, 0x70008, 0x80000000u, 0); },
           "transcoder A drives port B but is not enabled"},
      });

  // Neither plugged nor lit: the view has to give a reason for an empty port too, rather than need
  // a sink.
  ExternalScreen empty(OUTPUT_TYPE_DP, PORT_C);
  EXPECT_EQ(empty.View().reason, "nothing is plugged into port C");
}

// Both kinds get the same EDID and stream, so only the branch can make the difference. At 24 bits,
// 241500 kHz needs 724500 kB/s; four lanes at 270000 kHz carry 1080000, two only 540000.
TEST(DpMonitorView, ABranchToDviCarriesSingleLinkClocksOnly) {
  // 2560 x 1440 at 241500 kHz trains on four lanes at 270000 kHz, but a
  // DP-to-DVI branch has one TMDS link behind it.
  for (sim::DpMonitorKind kind : {sim::DpMonitorKind::DpToDvi, sim::DpMonitorKind::DpToHdmi}) {
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    sim::DpMonitorConfig c;
    c.kind = kind;
    c.edid = testing_side::SharedEdid("hdmi-04-DELD06F");
    s.PlugDp(c);
    // Replaces the record's timing before Light runs. The totals are 2560 + 160 = 2720 by 1440 +
    // 41 = 1481, which at 241500 kHz gives about 59.95 Hz.
    s.record.Timing = {241500, 2560, 160, 48, 32, 1440, 41, 3, 5, 0, 2, 1};
    s.Light(2560, 1440);
    const sim::ExternalSinkView view = s.View();
    if (kind == sim::DpMonitorKind::DpToDvi) {
      EXPECT_EQ(view.reason, "the DP-to-DVI branch carries at most 165000 kHz, the stream runs at 241500 kHz");
    } else {
      EXPECT_TRUE(view.driven) << view.reason;
    }
  }
}

TEST(HdmiMonitorView, NamesTheFirstBrokenLinkOfTheChain) {
  const auto light = [](ExternalScreen& s) {
    // The shared helper builds each screen as DP, so the output type has to be switched before the
    // screen is lit.
    s.record.OutputType = OUTPUT_TYPE_HDMI;
    s.PlugHdmi("hdmi-00-SAM0D2C");
    s.Light();
  };
  // The YCbCr word keeps its checksum right: 0x40 added in the colour byte is taken off the
  // checksum, 0x6C to 0x2C, so the colour format is what gets refused. The word ending in 0x6D
  // changes the checksum alone.
  ExpectEachBreakNamed(
      light,
      {
          {"DP mode", [](ExternalScreen& s) { Modify(s, 0x60400, 0x7000000u, 0x2000000u); },
           "transcoder A drives port B in DP mode, not TMDS (HDMI or DVI)"},
          {"30 bits per pixel", [](ExternalScreen& s) { Modify(s, 0x60400, 0x700000u, 0x100000u); },
           "transcoder A sends 30 bits per pixel, the monitor takes 24"},
          {"no AVI infoframe", [](ExternalScreen& s) { Modify(s, 0x60200, 0x1000u, 0); },
           "transcoder A sends HDMI without an AVI infoframe"},
          {"AVI checksum", [](ExternalScreen& s) { Write(s, 0x60224, 0x0003006Du); },
           "AVI infoframe checksum 0x6d is wrong"},
          {"AVI announces YCbCr", [](ExternalScreen& s) { Write(s, 0x60224, 0x0003402Cu); },
           "announces YCbCr 4:4:4, the transcoder sends RGB"},
          {"pixel clock off by 2 %", [](ExternalScreen& s) { Modify(s, 0x46040, 0xFF0000u, 34u << 16);
             // New dividers drop the lock, and without this wait the view would meet an unlocked
             // PLL instead of a wrong frequency. The clock follows the divider at 4500 kHz a step:
             // 33 gives 148500, 34 gives 153000.
             s.machine.Stall(100);  // it relocks
           },
           "its 1920x1080 (total 2200x1125) timing runs at 148500 kHz, it receives 153000 kHz"},
          {"buffer off", [](ExternalScreen& s) { Modify(s, 0x64100, 0x80000000u, 0); }, "port B DDI buffer off"},
          {"transcoder clock from another port", [](ExternalScreen& s) { Write(s, 0x46140, 0x60000000u); },
           "transcoder A has no clock (port C has no clock"},
      });
}

TEST(HdmiMonitorView, WhatTheMonitorAndItsAdaptorTake) {
  // A DVI monitor cannot take HDMI mode's data islands.
  ExternalScreen dvi(OUTPUT_TYPE_HDMI, PORT_B);
  // The output type stays HDMI although this EDID belongs to a DVI monitor, which is how the
  // mismatch arises.
  dvi.PlugHdmi("digital-00-DELA097");
  dvi.Light();
  EXPECT_EQ(dvi.View().reason, "transcoder A drives port B in HDMI mode: a DVI monitor takes no data islands");

  // 2560 x 1080 at 181250 kHz: beyond a type 1 adaptor's 165000 kHz,
  // within a type 2 adaptor's 300000.
  for (sim::DualModeAdaptorType adaptor : {sim::DualModeAdaptorType::Type1, sim::DualModeAdaptorType::Type2}) {
    ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
    s.PlugHdmi("hdmi-02-GSM7714", 5, adaptor);
    s.record.Timing = {181250, 2560, 160, 48, 32, 1080, 31, 3, 10, 0, 2, 1};
    s.Light(2560, 1080);
    if (adaptor == sim::DualModeAdaptorType::Type1) {
      // Compared whole, so the clock, the PLL it comes from and the adaptor's limit must all be
      // right.
      EXPECT_EQ(s.View().reason,
                "port B TMDS clock 181250 kHz (WRPLL 1) is beyond the 165000 kHz the HDMI monitor behind its "
                "adaptor takes");
    } else {
      EXPECT_TRUE(s.View().driven) << s.View().reason;
    }
  }
}

TEST(MonitorTakesTiming, DetailedTimingsAtTheirClockOtherwiseTheRangeLimits) {
  const std::vector<uint8_t> tv = testing_side::SharedEdid("hdmi-10-ACI24FA");  // range 50-75 Hz, 30-83 kHz, 190 MHz
  struct Case {
    const char* what;
    sim::ReceivedTiming timing;
    std::string verdict;  // "" taken, else a part of the reason
  };
  // A timing that matches a detailed one is held to that clock and does not fall back on the
  // ranges: 149985 kHz over 2200 x 1125 is 60.6 Hz, well within 50 to 75, yet refused. The
  // tolerance lies between the accepted 0.4 % and the refused 1 %. The last case runs at about
  // 59.9 Hz and 74.6 kHz, so only its pixel clock is out of range.
  const Case cases[] = {
      {"its preferred timing", {1920, 1080, 2200, 1125, false, 148500}, ""},
      {"within the tolerance", {1920, 1080, 2200, 1125, false, 148500 * 1.004}, ""},
      {"its timing 1 % fast",
       {1920, 1080, 2200, 1125, false, 149985},
       "its 1920x1080 (total 2200x1125) timing runs at 148500 kHz, it receives 149985 kHz"},
      {"its interlaced timing from the extension", {1920, 1080, 2200, 1124, true, 74250}, ""},
      {"another timing in range", {1600, 900, 1800, 1000, false, 108000}, ""},
      {"another timing at 85 Hz",
       {1280, 1024, 1728, 1072, false, 157500},
       "1280x1024 (total 1728x1072) at 85.0 Hz is outside its vertical range 50 to 75 Hz"},
      {"beyond its pixel clock",
       {1920, 1200, 2592, 1245, false, 193250},
       "1920x1200 (total 2592x1245) at 193250 kHz is beyond its maximum pixel clock 190000 kHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string verdict = sim::MonitorTakesTiming(tv, c.timing);
    // Acceptance needs an exact comparison, because find with an empty text succeeds on any string
    // and would let a refusal pass.
    if (c.verdict.empty()) {
      EXPECT_EQ(verdict, "");
    } else {
      EXPECT_NE(verdict.find(c.verdict), std::string::npos) << verdict;
    }
  }
  // Without an EDID: 50 to 76 Hz.
  EXPECT_EQ(sim::MonitorTakesTiming({}, {1024, 768, 1344, 806, false, 65000}), "");
  // 94500 kHz over 1376 x 808 is 85 Hz; the accepted timing above, 65000 kHz over 1344 x 806, is
  // 60 Hz.
  EXPECT_NE(sim::MonitorTakesTiming({}, {1024, 768, 1376, 808, false, 94500}).find("outside the 50 to 76 Hz"),
            std::string::npos);
}

TEST(VideoDips, DecodeTheAviFrameAndFlagTornLoads) {
  std::array<uint8_t, 32> bytes{};
  // Type, version, length, a gap byte, the checksum, then the payload from PB1 on. The sum is 0x82
  // + 0x02 + 0x0D + 0x6C + 0x03 = 0x100, which is 0 in a byte.
  const uint8_t frame[] = {0x82, 0x02, 0x0D, 0x00, 0x6C, 0x00, 0x03, 0x00};
  std::copy(std::begin(frame), std::end(frame), bytes.begin());
  sim::AviInfoframe avi = sim::DecodeAviInfoframe(bytes);
  EXPECT_TRUE(avi.valid) << avi.problem;
  EXPECT_EQ(avi.Describe(), "AVI v2, RGB, VIC 0");
  // The first three changes upset the sum as well, yet the header field is what gets named, so the
  // header is checked before the checksum. Index 17 is PB13, the last byte that counts.
  for (const auto& [at, value, problem] :
       std::vector<std::tuple<size_t, uint8_t, std::string>>{
           {0, 0x81, "infoframe type 0x81 is not AVI (0x82)"},
           {1, 0x01, "AVI infoframe version 1 is neither 2 nor 3"},
           {2, 0x0C, "AVI infoframe length 12 is not 13"},
           {17, 0x01, "AVI infoframe checksum 0x6c is wrong (the bytes sum to 0x01, not 0)"},
       }) {
    std::array<uint8_t, 32> bad = bytes;
    bad[at] = value;
    EXPECT_EQ(sim::DecodeAviInfoframe(bad).problem, problem);
  }
  // Byte 3 is not part of the packet; byte 18 (past PB13) neither.
  std::array<uint8_t, 32> padded = bytes;
  // Counted in, the two bytes would add 0xAA to the sum, so a valid result shows that both are
  // left out.
  padded[3] = 0x55;
  padded[18] = 0x55;
  EXPECT_TRUE(sim::DecodeAviInfoframe(padded).valid);

  // A data register loaded while the frame is sent is a violation.
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
  // The same frame as above, packed least significant byte first. Both words go in before the
  // enable bit at 0x61200, the order that raises no violation.
  Write(s, 0x61220, 0x000D0282u);
  Write(s, 0x61224, 0x0003006Cu);
  Write(s, 0x61200, 0x1000u);
  EXPECT_TRUE(s.machine.Display().Infoframes().Avi(1).valid);
  EXPECT_TRUE(s.machine.Display().Infoframes().Violations().empty());
  // Data register 2, since (0x61228 - 0x61220) / 4 = 2. A zero leaves the checksum right, so it is
  // the moment of the write that counts, not its content.
  Write(s, 0x61228, 0);
  ASSERT_EQ(s.machine.Display().Infoframes().Violations().size(), 1u);
  EXPECT_EQ(s.machine.Display().Infoframes().Violations()[0],
            "transcoder B AVI data register 2 written while the infoframe is sent: the sink may take a torn frame");
}

}  // namespace
