// The report's side-channel decoder, fed the register accesses of the
// module's own AUX and GMBUS operations on the machine: requests, replies
// and outcomes rebuilt from the bus, and the EDID read over each.
#include <gtest/gtest.h>

#include "module/encoders/aux_channel.h"
#include "module/engine/gmbus.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/side_channel_decoder.h"

namespace {

using testing_side::SideChannelMachine;

// The decoder has to turn accesses at this register block back into port 'B'; the tests below
// check that mapping.
constexpr uint32_t kCtlB = 0xE4110;

// Machine with a DisplayPort sink plugged in and its channel already set up. The log is emptied
// last, so the first transaction decoded belongs to the test's own first operation, which is why
// tests may index Aux()[0].
struct AuxBus : SideChannelMachine {
  sim::DpSink& sink;
  std::vector<uint8_t> edid = testing_side::SharedEdid("hdmi-00-SAM0D2C");
  AuxBus() : sink(machine.Display().Aux().Plug(1)) {
    AuxSetupPchChannel(&context, kCtlB);
    // Each DPCD byte tells its own address: 0x00 holds 0xC0 and 0x1F holds 0xDF, so a reply read
    // from a shifted address cannot match.
    for (uint32_t i = 0; i < 0x20; ++i) sink.SetDpcd(i, uint8_t(0xC0 + i));
    sink.SetEdid(edid);
    machine.Stall(100);  // the set-up's empty message ends
    // Clearing comes after the stall; done earlier, the tail of the set-up message would land in
    // the log and shift the indices.
    machine.Log().Clear();
    machine.Log().RecordAll();
  }
  // Call it after the operations under test: it replays the whole log from the start into a new
  // decoder.
  tools::SideChannelDecoder Decode() {
    tools::SideChannelDecoder d;
    tools::ReplayLog(machine.Log(), d);
    d.Finish();
    return d;
  }
};

TEST(SideChannelDecoder, NativeReadAndEdidOverAux) {
  AuxBus m;
  UINT8 dpcd[16] = {};
  ASSERT_EQ(AuxRead(kCtlB, 0x000, AUX_NATIVE_WRITE, 16, dpcd), EFI_SUCCESS);
  std::vector<UINT8> block(128);
  ASSERT_EQ(AuxReadEdid(kCtlB, block.data(), 128), EFI_SUCCESS);
  const tools::SideChannelDecoder d = m.Decode();

  ASSERT_GE(d.Aux().size(), 2u);
  const tools::AuxTransaction& first = d.Aux()[0];
  EXPECT_EQ(first.port, 'B');
  EXPECT_TRUE(first.native);
  EXPECT_TRUE(first.read);
  EXPECT_EQ(first.address, 0u);
  EXPECT_EQ(first.length, 16u);
  EXPECT_EQ(first.dpcdName, "DPCD_REV .. ADAPTER_CAP");
  EXPECT_EQ(first.outcome, "ACK");
  // 16 data bytes plus the one reply command byte in front of them.
  EXPECT_EQ(first.replySize, 17u);
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < 16; ++i) expected.push_back(uint8_t(0xC0 + i));
  EXPECT_EQ(first.replyData, expected);
  // The header carries native read (9) in the top nibble, a 20-bit address of 0, and the length
  // less one: 16 becomes 0x0F.
  EXPECT_EQ(first.request, (std::vector<uint8_t>{0x90, 0x00, 0x00, 0x0F}));
  for (const tools::AuxTransaction& t : d.Aux()) {
    EXPECT_GT(t.endNs, t.startNs) << t.Describe();  // the wire time, from the span
  }
  // The EDID: an I2C write of offset 0 to 0x50, then reads of it.
  const tools::AuxTransaction& offset = d.Aux()[1];
  EXPECT_FALSE(offset.native);
  EXPECT_FALSE(offset.read);
  EXPECT_EQ(offset.address, 0x50u);
  ASSERT_EQ(d.EdidReads().size(), 1u);
  const tools::EdidRead& e = d.EdidReads()[0];
  EXPECT_EQ(e.channel, "aux/port B");
  EXPECT_EQ(e.offset, 0u);
  EXPECT_EQ(e.segment, 0u);
  ASSERT_GE(e.bytes.size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(e.bytes.begin(), e.bytes.begin() + 128),
            std::vector<uint8_t>(m.edid.begin(), m.edid.begin() + 128));
}

TEST(SideChannelDecoder, OutcomeOfEachReplyKind) {
  struct Case {
    sim::AuxFaultKind kind;
    // Picks both the scope of the fault and the operation that runs into it.
    bool i2c;
    const char* outcome;
  };
  const Case cases[] = {
      {sim::AuxFaultKind::Defer, false, "DEFER"},
      {sim::AuxFaultKind::Nack, false, "NACK"},
      {sim::AuxFaultKind::NoReply, false, "timeout"},
      {sim::AuxFaultKind::ReceiveError, false, "receive error"},
      {sim::AuxFaultKind::Defer, true, "I2C DEFER"},
      {sim::AuxFaultKind::Nack, true, "I2C NACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    // A new machine for each case keeps one case's fault and log out of the next.
    AuxBus m;
    m.sink.AddFault(sim::AuxFault{c.kind, 1, c.i2c ? sim::AuxFaultScope::I2c : sim::AuxFaultScope::Native});
    UINT8 byte = 0;
    if (c.i2c) {
      std::vector<UINT8> block(128);
      AuxReadEdid(kCtlB, block.data(), 128);
    } else {
      AuxRead(kCtlB, 0x001, AUX_NATIVE_WRITE, 1, &byte);
    }
    const tools::SideChannelDecoder d = m.Decode();
    ASSERT_FALSE(d.Aux().empty());
    // Only the first transaction is judged, so retries after the fault do not matter, nor does the
    // status of the call above.
    EXPECT_EQ(d.Aux()[0].outcome, c.outcome) << d.Aux()[0].Describe();
    EXPECT_TRUE(d.Aux()[0].replyData.empty());
  }
}

TEST(SideChannelDecoder, GmbusEdidReadAndNak) {
  SideChannelMachine m;
  const std::vector<uint8_t> edid = testing_side::SharedEdid("hdmi-00-SAM0D2C");
  m.machine.Display().Gmbus().Bus(3).AttachEdid(edid);
  m.Log().RecordAll();
  std::vector<UINT8> block(128);
  // GmbusRead takes the address in 8-bit form and the decoder reports 7 bits: 0xA0 >> 1 is 0x50,
  // and 0xA4 >> 1 is 0x52.
  ASSERT_EQ(GmbusRead(3, 0xA0, 128, 0, block.data()), EFI_SUCCESS);
  EXPECT_NE(GmbusRead(3, 0xA4, 8, 0, block.data()), EFI_SUCCESS);  // nothing at 0x52

  tools::SideChannelDecoder d;
  tools::ReplayLog(m.Log(), d);
  d.Finish();
  ASSERT_GE(d.Gmbus().size(), 3u);
  const tools::GmbusTransaction& read = d.Gmbus()[1];
  EXPECT_EQ(read.pinPair, 3u);
  EXPECT_EQ(read.address, 0x50u);
  EXPECT_TRUE(read.read);
  EXPECT_EQ(read.count, 128u);
  EXPECT_EQ(read.index, 0u);
  EXPECT_FALSE(read.nak);
  EXPECT_EQ(read.data, std::vector<uint8_t>(edid.begin(), edid.begin() + 128));
  // The refused read at 0x52 must not add a second EDID read.
  ASSERT_EQ(d.EdidReads().size(), 1u);
  EXPECT_EQ(d.EdidReads()[0].channel, "gmbus/pin 3");
  EXPECT_EQ(d.EdidReads()[0].bytes, read.data);
  bool nak = false;
  for (const tools::GmbusTransaction& t : d.Gmbus()) nak |= t.address == 0x52 && t.nak;
  EXPECT_TRUE(nak);
}

}  // namespace
