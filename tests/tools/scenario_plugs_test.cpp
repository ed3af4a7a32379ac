// The scenario's plug-in sections: sinks on AUX channels, I2C devices on
// GMBUS pin pairs and faults, read from TOML and attached to the machine,
// then seen by the module; and errors that name the field.
#include <gtest/gtest.h>

#include <cstring>

#include "module/encoders/aux_channel.h"
#include "module/engine/gmbus.h"
#include "tools/scenario.h"
#include "tools/scenario_plugs.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

// Edid file names in the scenario texts are looked up in this directory. The expected bytes come
// from SharedEdid, which takes the same names without ".bin".
const std::filesystem::path kEdidDir = std::filesystem::path(FIRSTLIGHT_SHARED_DIR) / "edid";

// The name "test.toml" only labels the text as its source. The scenario itself comes from the
// string.
tools::Scenario Parse(const std::string& text) {
  return tools::ParseScenario(text, "test.toml", kEdidDir);
}

TEST(ScenarioPlugs, SinksAndDdcDevicesReachTheModule) {
  const tools::Scenario s = Parse(R"(
[[dp_sink]]
port = "C"
edid = "hdmi-00-SAM0D2C.bin"
[dp_sink.dpcd]
"0x000" = [0x11, 0x0A, 0x82]
"0x202" = 0x77

[[dp_sink]]
port = 1
listening = false

[[ddc]]
pin_pair = 2
edid = "analog-00-GSM4BA6.bin"
dual_mode_adaptor = true
)");
  // This counts setup steps, not devices: the text describes two sinks and one DDC device, yet two
  // steps are expected.
  ASSERT_EQ(s.machineSetup.size(), 2u);
  SideChannelMachine m;
  // Parsing only records what to attach. The steps have to run on the machine before the module
  // reads, or it would find none of the described devices.
  for (const auto& step : s.machineSetup) step(m.machine);

  // The channel registers are 0x100 apart by port: 0xE4110 for B, 0xE4210 for C, 0xE4310 for D.
  AuxSetupPchChannel(&m.context, 0xE4210);
  UINT8 caps[3] = {};
  // An array in the dpcd table fills consecutive addresses from its key, so one 3-byte read at
  // 0x000 returns all of it. The entry at 0x202 uses the other form, a single integer.
  EXPECT_EQ(AuxRead(0xE4210, 0x000, AUX_NATIVE_WRITE, 3, caps), EFI_SUCCESS);
  EXPECT_EQ(caps[0], 0x11);
  EXPECT_EQ(caps[1], 0x0A);
  EXPECT_EQ(caps[2], 0x82);
  UINT8 status = 0;
  EXPECT_EQ(AuxRead(0xE4210, 0x202, AUX_NATIVE_WRITE, 1, &status), EFI_SUCCESS);
  EXPECT_EQ(status, 0x77);
  UINT8 block[128];
  EXPECT_EQ(AuxReadEdid(0xE4210, block, 128), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, testing_side::SharedEdid("hdmi-00-SAM0D2C").data(), 128), 0);

  AuxSetupPchChannel(&m.context, 0xE4110);  // the sink on B does not listen
  EXPECT_EQ(AuxRead(0xE4110, 0x000, AUX_NATIVE_WRITE, 1, &status), EFI_DEVICE_ERROR);

  // 0xA0 is the EDID address 0x50 in its 8-bit form. The buffer still holds the HDMI sink's block,
  // so the compare below passes only if this read replaced it with the other EDID.
  EXPECT_EQ(GmbusRead(2, 0xA0, 128, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, testing_side::SharedEdid("analog-00-GSM4BA6").data(), 128), 0);
  UINT8 id[16];
  // The adaptor answers on the same pin pair at 0x80, next to the EDID at 0xA0. Its ID is 15
  // characters plus the byte 0x04, which makes the 16 bytes asked for, with no terminator read.
  EXPECT_EQ(GmbusRead(2, 0x80, 16, 0, id), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(id, "DP-HDMI ADAPTOR\x04", 16), 0);
}

TEST(ScenarioPlugs, Faults) {
  // Both sinks carry two faults. On D the native and I2C faults are kept apart by "on", and "after
  // = 1" lets the first I2C request through. A count of 0 does not switch a fault off, since the
  // EDID read below still fails.
  const tools::Scenario s = Parse(R"(
[[dp_sink]]
port = "D"
edid = "panel-03-BOE08A6.bin"
[[dp_sink.fault]]
kind = "defer"
count = 2
on = "native"
[[dp_sink.fault]]
kind = "no_reply"
count = 0
on = "i2c"
after = 1

[[dp_sink]]
port = "B"
[[dp_sink.fault]]
kind = "defer"
for_us = 1000
on = "native"
[[dp_sink.fault]]
kind = "short"

[gmbus]
semaphore_held = true
)");
  SideChannelMachine m;
  for (const auto& step : s.machineSetup) step(m.machine);
  AuxSetupPchChannel(&m.context, 0xE4310);
  UINT8 byte = 0;
  EXPECT_EQ(AuxRead(0xE4310, 0x000, AUX_NATIVE_WRITE, 1, &byte), EFI_SUCCESS);
  // The scenario gives this sink no dpcd table, so 0x12 is the simulated sink's own default for
  // address 0x000.
  EXPECT_EQ(byte, 0x12);
  // Sinks are indexed by port with A as 0, so 3 is port D.
  sim::DpSink* sink = m.machine.Display().Aux().Sink(3);
  ASSERT_NE(sink, nullptr);
  // One AuxRead call made all three requests, so the module retries a DEFER itself. The count has
  // to be taken here, before the EDID read adds its own requests.
  EXPECT_EQ(sink->Requests(), 3u);  // two defers, then the read
  UINT8 block[8];
  EXPECT_EQ(AuxReadEdid(0xE4310, block, 8), EFI_DEVICE_ERROR);  // offset written, reads time out
  EXPECT_EQ(GmbusRead(3, 0xA0, 8, 0, block), EFI_DEVICE_ERROR);

  // The sink on B DEFERs for 1 ms, then gives 1 of the 2 bytes asked.
  AuxSetupPchChannel(&m.context, 0xE4110);
  // 0xEE marks bytes the module has not written. After the short reply caps[0] holds the received
  // 0x12 and caps[1] still holds 0xEE, so a failed read can leave a partly filled buffer.
  UINT8 caps[2] = {0xEE, 0xEE};
  const uint64_t before = m.machine.Clock().Now();
  EXPECT_EQ(AuxRead(0xE4110, 0x000, AUX_NATIVE_WRITE, 2, caps), EFI_DEVICE_ERROR);
  // The clock counts nanoseconds, so for_us = 1000 is 1,000,000 here. It is a lower bound because
  // the requests themselves take time as well.
  EXPECT_GE(m.machine.Clock().Now() - before, 1'000'000u);
  EXPECT_EQ(caps[0], 0x12);
  EXPECT_EQ(caps[1], 0xEE);
}

TEST(ScenarioPlugs, AttachFromARootTable) {
  // This takes the path without a Scenario: ParsePlugs reads the sections straight from a TOML
  // root table and AttachPlugs puts them on the machine.
  const toml::table root = toml::parse(R"(
[[ddc]]
pin_pair = 5
edid = "digital-00-DELA097.bin"
[gmbus]
nak_after_bytes = 4
)");
  const tools::SideChannelPlugs plugs = tools::ParsePlugs(root, kEdidDir);
  ASSERT_EQ(plugs.ddc.size(), 1u);
  EXPECT_TRUE(plugs.sinks.empty());
  SideChannelMachine m;
  tools::AttachPlugs(plugs, m.machine);
  UINT8 block[16];
  // With the NAK after 4 bytes, block[0] to block[3] hold EDID data and block[4] keeps the fill.
  // An EDID starts 00 FF FF FF, so the 0xEE fill cannot pass for received data.
  std::memset(block, 0xEE, sizeof block);
  EXPECT_EQ(GmbusRead(5, 0xA0, 16, 0, block), EFI_DEVICE_ERROR);
  EXPECT_EQ(std::memcmp(block, testing_side::SharedEdid("digital-00-DELA097").data(), 4), 0);
  EXPECT_EQ(block[4], 0xEE);
}

TEST(ScenarioPlugs, ErrorsNameTheFieldAndTheReason) {
  struct Case {
    const char* toml;
    const char* message;
  };
  // Indexes in a path count from 0 within their own array, so the second sink is dp_sink[1]. Port
  // "A" and port 0 are the same port and clash. 0x100000 is the first address beyond the 20 bits
  // of a DPCD address. Where the edid is "x" and pin_pair is 0 or missing, the message names
  // pin_pair, so that check comes before the file is looked for.
  const Case cases[] = {
      {"[[dp_sink]]\nport = \"E\"", "dp_sink[0].port: \"E\" is not a port with an AUX channel"},
      {"[[dp_sink]]\nedid = \"a.bin\"", "dp_sink[0].port: missing"},
      {"[[dp_sink]]\nport = 4", "dp_sink[0].port: 4 is out of range"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink]]\nport = 0", "dp_sink[1].port: port A already has a sink"},
      {"[[dp_sink]]\nport = \"A\"\nedid = \"missing.bin\"", "dp_sink[0].edid: "},
      {"[[dp_sink]]\nport = \"A\"\ncolour = 1", "dp_sink[0]"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"zz\" = 1", "dp_sink[0].dpcd.zz: expected a DPCD address"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"010\" = 1", "dp_sink[0].dpcd.010: expected a DPCD address"},
      // Digits only: no space, sign or "-0" in front.
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\" 5\" = 1", "dp_sink[0].dpcd. 5: expected a DPCD address"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"+5\" = 1", "dp_sink[0].dpcd.+5: expected a DPCD address"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"-0\" = 1", "dp_sink[0].dpcd.-0: expected a DPCD address"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"0x\" = 1", "dp_sink[0].dpcd.0x: expected a DPCD address"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"0x100000\" = 1", "dp_sink[0].dpcd.0x100000: expected"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"0x100\" = 300", "dp_sink[0].dpcd.0x100: expected a byte"},
      {"[[dp_sink]]\nport = \"A\"\n[dp_sink.dpcd]\n\"0x100\" = [1, -1]", "dp_sink[0].dpcd.0x100[1]: expected a byte"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink.fault]]\nkind = \"sulk\"", "dp_sink[0].fault[0].kind: \"sulk\" is not a fault"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink.fault]]\nkind = \"defer\"\nfor_us = 0", "dp_sink[0].fault[0].for_us: 0 lasts no time"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink.fault]]\nkind = \"defer\"\nfor_us = 5\ncount = 2", "dp_sink[0].fault[0].for_us: answers every request for that time"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink.fault]]\nkind = \"defer\"\nfor_us = 10000001", "dp_sink[0].fault[0].for_us: 10000001 is out of range"},
      {"[[dp_sink]]\nport = \"A\"\n[[dp_sink.fault]]\nkind = \"nack\"\non = \"usb\"", "dp_sink[0].fault[0].on: \"usb\""},
      {"dp_sink = 3", "dp_sink: expected a table or an array of tables"},
      {"[[ddc]]\npin_pair = 0\nedid = \"x\"", "ddc[0].pin_pair: 0 selects no pins"},
      {"[[ddc]]\npin_pair = 8", "ddc[0].pin_pair: 8 is out of range"},
      {"[[ddc]]\npin_pair = 3", "ddc[0]: puts nothing on the pin pair"},
      {"[[ddc]]\nedid = \"x\"", "ddc[0].pin_pair: missing"},
      {"[[ddc]]\npin_pair = 3\ndual_mode_adaptor = true\n[[ddc]]\npin_pair = 3\ndual_mode_adaptor = true",
       "ddc[1].pin_pair: pin pair 3 is already described"},
      {"[gmbus]\nsemaphore_held = 1", "gmbus.semaphore_held: expected true or false"},
      {"gmbus = 1", "gmbus: expected a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    try {
      Parse(c.toml);
      // This records the failure without leaving the loop, so one run reports each text that was
      // wrongly accepted.
      ADD_FAILURE() << "no error";
    } catch (const tools::ScenarioError& e) {
      // The expected text may stand anywhere in the message, because the source name comes before
      // it. Another exception type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
