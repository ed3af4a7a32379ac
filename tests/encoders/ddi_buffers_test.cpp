// DDI buffers through the machine's DDI port model: the translation
// tables at their registers, the drive-level map and its overrides, the
// lane drive bytes at DPCD 0x103, and port strap and hot-plug.
#include <gtest/gtest.h>

#include "module/encoders/aux_channel.h"
#include "module/encoders/ddi_buffers.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

// The record points at the config inside the same object, so a test can change config after
// construction and the driver sees it on the next call. Config starts zeroed: the redriver pairs
// are not present and the hot-plug interrupt flag is off until a test sets them.
struct DdiMachine : SideChannelMachine {
  ExternalConfig config{};
  DisplayDevice record{};
  DdiMachine(UINT32 port = PORT_B, UINT32 type = OUTPUT_TYPE_DP) {
    record.DeviceClass = DEVICE_CLASS_EXTERNAL;
    record.OutputType = type;
    record.PortIndex = port;
    record.OutputConfig = &config;
    record.OutputConfigSize = sizeof config;
  }
  sim::DdiPorts& Ports() { return machine.Display().Ports(); }
};

// The tables as the hardware documentation gives them: entry k, word 1 and 2.
constexpr uint32_t kDp[9][2] = {{0x00FFFFFF, 0x0006000E}, {0x00D75FFF, 0x0005000A},
                                {0x00C30FFF, 0x00040006}, {0x80AAAFFF, 0x000B0000},
                                {0x00FFFFFF, 0x0005000A}, {0x00D75FFF, 0x000C0004},
                                {0x80C30FFF, 0x000B0000}, {0x00FFFFFF, 0x00040006},
                                {0x80D75FFF, 0x000B0000}};
constexpr uint32_t kEdp[9][2] = {{0x00FFFFFF, 0x00000012}, {0x00EBAFFF, 0x00020011},
                                 {0x00C71FFF, 0x0006000F}, {0x00FFFFFF, 0x00020011},
                                 {0x00DB6FFF, 0x0005000F}, {0x00BEEFFF, 0x000A000C},
                                 {0x00FFFFFF, 0x0005000F}, {0x00DB6FFF, 0x000A000C},
                                 {0x00FFFFFF, 0x000A000C}};
constexpr uint32_t kFdi[9][2] = {{0x00FFFFFF, 0x0007000E}, {0x00D75FFF, 0x000F000A},
                                 {0x00C30FFF, 0x00060006}, {0x00AAAFFF, 0x001E0000},
                                 {0x00FFFFFF, 0x000F000A}, {0x00D75FFF, 0x00160004},
                                 {0x00C30FFF, 0x001E0000}, {0x00FFFFFF, 0x00060006},
                                 {0x00D75FFF, 0x001E0000}};

// Each case loads one table on a fresh machine and matches the MMIO log exactly, so an extra,
// missing or reordered write fails. Port A appears with both the eDP and the DP table: the
// caller's table argument decides what is loaded, not the port.
TEST(TranslationTables, EntriesAtEachPortsRegisters) {
  struct Case {
    UINT32 port;
    DdiTranslationTable table;
    // Bases are 0x60 apart and an entry takes 8 bytes. Port B's entry 8 therefore sits at 0x64E60
    // + 0x40 = 0x64EA0, with its second word at 0x64EA4.
    uint32_t base;
    const uint32_t (*words)[2];
  };
  const Case cases[] = {{PORT_A, DDI_TABLE_EDP, 0x64E00, kEdp}, {PORT_B, DDI_TABLE_DP, 0x64E60, kDp},
                        {PORT_C, DDI_TABLE_DP, 0x64EC0, kDp},   {PORT_D, DDI_TABLE_EDP, 0x64F20, kEdp},
                        {PORT_E, DDI_TABLE_FDI, 0x64F80, kFdi}, {PORT_A, DDI_TABLE_DP, 0x64E00, kDp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " table " << c.table);
    DdiMachine m;
    m.Log().RecordAll();
    LoadTranslationTable(c.port, c.table);
    std::vector<sim::Expect> writes;
    for (uint32_t e = 0; e < 9; ++e) {
      writes.push_back(sim::MmioWrite(c.base + 8 * e, c.words[e][0]));
      writes.push_back(sim::MmioWrite(c.base + 8 * e + 4, c.words[e][1]));
      EXPECT_TRUE(m.Ports().Translation(c.port, e).Loaded());
    }
    EXPECT_EQ(sim::MatchExactly(m.MmioRecords(), writes), "");
    // A table load covers entries 0 to 8 only. Entry 9 belongs to the separate HDMI load and must
    // stay untouched here.
    EXPECT_FALSE(m.Ports().Translation(c.port, 9).Loaded());
  }
  DdiMachine m;
  m.Log().RecordAll();
  // A port number beyond the ports above must be ignored, not turned into an address past the last
  // table.
  LoadTranslationTable(5, DDI_TABLE_DP);
  EXPECT_TRUE(m.MmioRecords().empty());
}

TEST(TranslationTables, HdmiEntryAndPchDpBlock) {
  DdiMachine m;
  m.Log().RecordAll();
  // The HDMI entry is entry 9, at the port's base + 0x48: for port B 0x64E60 + 0x48 = 0x64EA8. No
  // DP table is loaded first, so the entry does not depend on one.
  for (UINT32 port : {PORT_B, PORT_C, PORT_D}) LoadHdmiTranslationEntry(port);
  LoadPchDpBlock();
  EXPECT_EQ(sim::MatchExactly(
                m.MmioRecords(),
                {sim::MmioWrite(0x64EA8, 0x00FFFFFF), sim::MmioWrite(0x64EAC, 0x00040006),
                 sim::MmioWrite(0x64F08, 0x00FFFFFF), sim::MmioWrite(0x64F0C, 0x00040006),
                 sim::MmioWrite(0x64F68, 0x00FFFFFF), sim::MmioWrite(0x64F6C, 0x00040006),
                 sim::MmioWrite(0xE4F00, 0x0100030C), sim::MmioWrite(0xE4F04, 0x00B8230C),
                 sim::MmioWrite(0xE4F08, 0x06F8930C), sim::MmioWrite(0xE4F0C, 0x09F8E38E),
                 sim::MmioWrite(0xE4F10, 0x00B8030C), sim::MmioWrite(0xE4F14, 0x0B78830C),
                 sim::MmioWrite(0xE4F18, 0x0FF8D3CF), sim::MmioWrite(0xE4F1C, 0x01E8030C),
                 sim::MmioWrite(0xE4F20, 0x0FF863CF), sim::MmioWrite(0xE4F24, 0x0FF803CF)}),
            "");
  EXPECT_TRUE(m.Ports().PchDpBlockLoaded());
  EXPECT_TRUE(m.Ports().Translation(PORT_C, 9).Loaded());
}

TEST(SourceDriveLevel, MapOfSwingAndPreEmphasis) {
  // Translation select by request (swing + 4 x pre-emphasis in a nibble);
  // -1: the select is left as it was.
  const int expected[4][4] = {{0, 1, 2, 3}, {4, 5, 6, -1}, {7, 4, -1, -1}, {-1, -1, -1, -1}};
  for (UINT32 s = 0; s < 4; ++s) {
    for (UINT32 p = 0; p < 4; ++p) {
      SCOPED_TRACE(testing::Message() << "swing " << s << " pre-emphasis " << p);
      DdiMachine m;
      // Select 13 is not a value the map yields, so a select left alone can be told from one that
      // was written.
      m.Mmio().Poke(0x64100, 0x8D00000Eu);  // enabled, 4 lanes, select 13
      m.Log().RecordAll();
      // The nibbles above the first are filled with ones to show that only the lowest one, lane
      // 0's, chooses the source level. Swing 1 with pre-emphasis 2 gives nibble 9 and select 6, so
      // the register becomes 0x8600000E.
      SetSourceDriveLevel(&m.context, &m.record, 0x64100, s | (p << 2) | 0xFFF0u);
      const int e = expected[s][p];
      EXPECT_EQ(m.Mmio().Peek(0x64100), e < 0 ? 0x8D00000Eu : 0x8000000Eu | (uint32_t(e) << 24));
      // The value alone cannot tell an untouched register from one rewritten with the same
      // contents, so the log is checked too.
      if (e < 0) {
        EXPECT_TRUE(m.WritesOf(0x64100).empty());
      }
    }
  }
}

TEST(SourceDriveLevel, OverridePairsAndTheSelector) {
  struct Case {
    const char* name;
    UINT32 type;
    UINT8 routing;
    UINT32 selector;
    // A setting carries the select from bit 2 up: 0x24 >> 2 = 9, 0x08 >> 2 = 2 and 0x3C >> 2 = 15.
    // The request plays no part once a pair applies.
    UINT8 dockPresent, dockSetting, boardPresent, boardSetting;
    uint32_t select;  // translation select after a request of swing 0, pre-emphasis 1
  };
  const Case cases[] = {
      {"routing, selector 0: on-dock pair", OUTPUT_TYPE_DP, 1, 0, 1, 0x24, 1, 0x08, 9},
      {"routing, selector 1: on-board pair", OUTPUT_TYPE_DP, 1, 1, 1, 0x24, 1, 0x08, 2},
      {"no routing: on-board pair", OUTPUT_TYPE_DP, 0, 0, 1, 0x24, 1, 0x3C, 15},
      {"pair not present: the map", OUTPUT_TYPE_DP, 1, 0, 0, 0x24, 1, 0x08, 1},
      {"eDP ignores both pairs", OUTPUT_TYPE_EDP, 1, 0, 1, 0x24, 1, 0x08, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdiMachine m(PORT_B, c.type);
    m.context.DpSwingOverride = c.selector;
    m.config.DockRouting = c.routing;
    m.config.OnDockRedriverPresent = c.dockPresent;
    m.config.OnDockRedriverSetting = c.dockSetting;
    m.config.OnBoardRedriverPresent = c.boardPresent;
    m.config.OnBoardRedriverSetting = c.boardSetting;
    SetSourceDriveLevel(&m.context, &m.record, 0x64100, 0x4);
    // The shift keeps the whole top byte, so this also checks that setting a level does not turn
    // on the buffer's enable bit 31.
    EXPECT_EQ(m.Mmio().Peek(0x64100) >> 24, c.select);
  }
}

// The base class is built first, so the machine exists by the time the sink is plugged into it.
// The lane bytes are filled with 0xEE, which no case sends, so a byte the driver did not write
// stays recognisable.
struct SinkMachine : DdiMachine {
  sim::DpSink& sink;
  SinkMachine() : sink(machine.Display().Aux().Plug(1)) {
    AuxSetupPchChannel(&context, 0xE4110);
    machine.Stall(100);
    for (uint32_t a = 0x103; a <= 0x106; ++a) sink.SetDpcd(a, 0xEE);
  }
};

TEST(SinkLaneDrive, BytesForTheLanesOfLaneCountSet) {
  struct Case {
    uint8_t laneCountSet;
    // One nibble per lane, lane 0 lowest: swing in bits 1:0, pre-emphasis in bits 3:2. The DPCD
    // byte moves pre-emphasis to bits 4:3, so nibble 6 (swing 2, pre-emphasis 1) becomes 0x02 +
    // 0x08 = 0x0A, and nibble 9 becomes 0x11.
    UINT32 request;
    std::vector<uint8_t> bytes;  // 0x103 to 0x106 after
  };
  const Case cases[] = {
      {0x82, 0x0096, {0x0A, 0x11, 0xEE, 0xEE}},
      {0x01, 0x000F, {0x1B, 0xEE, 0xEE, 0xEE}},
      {0x84, 0x4321, {0x01, 0x02, 0x03, 0x08}},
      {0x00, 0x4321, {0xEE, 0xEE, 0xEE, 0xEE}},  // nothing sent
      {0x05, 0x4321, {0xEE, 0xEE, 0xEE, 0xEE}},  // five bytes refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lanes " << int(c.laneCountSet) << " request " << c.request);
    SinkMachine m;
    // The call takes no lane count, so the driver gets it from the sink. Bit 7 of this register is
    // not part of the count: 0x82 means two lanes.
    m.sink.SetDpcd(0x101, c.laneCountSet);
    SetSinkLaneDrive(0xE4110, c.request);
    for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(m.sink.Dpcd(0x103 + n), c.bytes[n]) << n;
  }
  SinkMachine m;
  // 0x206 holds lanes 0 and 1, 0x207 lanes 2 and 3. Joined low byte first they give 0x4321, the
  // same nibble layout SetSinkLaneDrive takes.
  m.sink.SetDpcd(0x206, {0x21, 0x43});
  EXPECT_EQ(ReadAdjustRequest(0xE4110), 0x4321u);
  m.sink.SetResponsive(false);
  EXPECT_EQ(ReadAdjustRequest(0xE4110), 0u);  // what a failed read did not bring
}

TEST(PortStrapAndHotPlug, PresenceLiveStateAndEnable) {
  struct Case {
    UINT32 port;
    uint32_t strap;      // south fuse strap bit
    uint32_t enable;     // south hot-plug control bit
    uint32_t interrupt;  // interrupt status, mask and enable bit
  };
  // Strap bits run downwards from port B to D, while the enable bits rise by eight and the
  // interrupt bits by one, so no single shift serves all three.
  const Case ports[] = {{PORT_B, 1u << 2, 1u << 4, 1u << 21},
                        {PORT_C, 1u << 1, 1u << 12, 1u << 22},
                        {PORT_D, 1u << 0, 1u << 20, 1u << 23}};
  for (const Case& c : ports) {
    SCOPED_TRACE(c.port);
    DdiMachine m(c.port);
    EXPECT_EQ(PortStrapPresent(&m.record), EFI_DEVICE_ERROR);
    m.Ports().SetStrapPresent(c.port, true);
    EXPECT_EQ(m.Mmio().Peek(0xC2014), c.strap);
    EXPECT_EQ(PortStrapPresent(&m.record), EFI_SUCCESS);

    // The line is high, but live only once detection is enabled.
    m.Ports().SetHotPlug(c.port, true);
    EXPECT_EQ(PortHotPlugLive(&m.record), EFI_DEVICE_ERROR);
    // Starting from all ones shows that only this port's mask bit is cleared: port B leaves
    // 0xFFDFFFFF.
    m.Mmio().Poke(0xC4004, 0xFFFFFFFFu);
    m.config.HotPlugInterruptEnable = 1;
    EnablePortHotPlug(&m.record);
    EXPECT_EQ(m.Mmio().Peek(0xC4030), c.enable);
    EXPECT_EQ(m.Mmio().Peek(0xC4004), ~c.interrupt);
    EXPECT_EQ(m.Mmio().Peek(0xC400C), c.interrupt);
    // The status bit is set although the line went high before detection was enabled.
    EXPECT_EQ(GfxMmioRead32(0xC4000), c.interrupt);
    EXPECT_EQ(PortHotPlugLive(&m.record), EFI_SUCCESS);
    m.Ports().SetHotPlug(c.port, false);
    EXPECT_EQ(PortHotPlugLive(&m.record), EFI_DEVICE_ERROR);
  }
  // Without the interrupt flag (or for an eDP panel's configuration) only
  // detection is enabled; ports A and E have neither.
  DdiMachine m(PORT_C);
  m.Log().RecordAll();
  // The first call has the interrupt flag off on an external device, the second has it on for an
  // internal panel, so each condition is shown to hold back the interrupt by itself.
  EnablePortHotPlug(&m.record);
  m.record.DeviceClass = DEVICE_CLASS_INTERNAL_PANEL;
  m.config.HotPlugInterruptEnable = 1;
  EnablePortHotPlug(&m.record);
  EXPECT_TRUE(m.WritesOf(0xC4004).empty());
  EXPECT_TRUE(m.WritesOf(0xC400C).empty());
  EXPECT_EQ(m.Mmio().Peek(0xC4030), 1u << 12);
  for (UINT32 port : {PORT_A, PORT_E}) {
    DdiMachine other(port);
    // Port B is strapped and live here, so code that fell back to its bits for port A or E would
    // wrongly report success.
    other.Ports().SetStrapPresent(PORT_B, true);
    other.Ports().SetHotPlug(PORT_B, true);
    other.Log().RecordAll();
    EnablePortHotPlug(&other.record);
    EXPECT_TRUE(other.MmioRecords().empty());
    EXPECT_EQ(PortStrapPresent(&other.record), EFI_DEVICE_ERROR);
    EXPECT_EQ(PortHotPlugLive(&other.record), EFI_DEVICE_ERROR);
  }
}

}  // namespace
