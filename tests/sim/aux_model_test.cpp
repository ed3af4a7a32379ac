// The machine's AUX controller and DP sink, driven register by register:
// the reply lands in the data registers when it arrives on the virtual
// clock, a reply carries at most 16 data bytes, and the sink's I2C bus
// serves the E-DDC segment pointer.
#include <gtest/gtest.h>

#include <cstring>

#include "module/encoders/aux_channel.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::kMmioBase;
using testing_side::SideChannelMachine;

constexpr uint32_t kCtlB = 0xE4110;

struct AuxModel : SideChannelMachine {
  sim::DpSink& sink = machine.Display().Aux().Plug(1);
  AuxModel() {
    for (uint32_t i = 0; i < 0x40; ++i) sink.SetDpcd(i, uint8_t(i));
    W(kCtlB, 0x0004003Eu);  // divider 62, precharge 4, nothing sent
    machine.Log().Clear();
  }
  void W(uint32_t offset, uint32_t value) { machine.PhysWrite32(kMmioBase + offset, value); }
  uint32_t R(uint32_t offset) { return machine.PhysRead32(kMmioBase + offset); }
  // Sends the header in data register 1 as a 4-byte message.
  void Send(uint32_t header) {
    W(kCtlB + 4, header);
    W(kCtlB, 0x8044003Eu);
  }
};

TEST(AuxModel, TheReplyLandsWhenItArrives) {
  AuxModel m;
  const uint64_t start = m.machine.Clock().Now() + 200;  // the send write lands after two writes
  m.Send(0x90000500u);  // native read of DPCD 0x005, 1 byte
  m.W(kCtlB + 8, 0x12345678u);  // while the message is on the wire: logged
  // Request of 4 bytes (56 us) and reply of 2 (40 us) on the wire.
  m.machine.Stall(200);
  EXPECT_EQ(m.Mmio().Peek(kCtlB + 4), 0x00050000u);  // ACK, then DPCD 0x005
  EXPECT_EQ(m.Mmio().Peek(kCtlB) & 0xD1F00000u, 0x40200000u);  // done, 2 bytes received, not busy

  // A request written after the reply arrived is what the register holds.
  m.W(kCtlB + 4, 0x90000100u);
  EXPECT_EQ(m.R(kCtlB) & 0xC0000000u, 0x40000000u);
  EXPECT_EQ(m.R(kCtlB + 4), 0x90000100u);

  std::vector<sim::Signal> spans;
  for (const sim::Signal& s : m.Log().Signals()) {
    if (s.track == "aux/port B") spans.push_back(s);
  }
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].kind, sim::SignalKind::Begin);
  EXPECT_EQ(spans[0].timeNs, start);
  EXPECT_EQ(spans[1].kind, sim::SignalKind::Instant);
  EXPECT_NE(spans[1].label.find("0xe4118 written while a message is on the wire"),
            std::string::npos)
      << spans[1].label;
  EXPECT_EQ(spans[2].kind, sim::SignalKind::End);
  EXPECT_EQ(spans[2].timeNs, start + 56'000 + 40'000);
}

TEST(AuxModel, AReplyCarriesAtMostSixteenDataBytes) {
  AuxModel m;
  const std::vector<uint8_t> edid = testing_side::SharedEdid("panel-00-BOE07AF");
  m.sink.SetEdid(edid);
  struct Case {
    const char* name;
    uint32_t header;  // 20 bytes asked
    uint8_t sixteenth;
  };
  const Case cases[] = {{"native read of DPCD 0x010", 0x90001013u, 0x1F},
                        {"I2C read (MOT) of 0x50", 0x50005013u, edid[15]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.Send(c.header);
    m.machine.Stall(400);
    EXPECT_EQ((m.R(kCtlB) >> 20) & 0x1F, 17u);  // the code and 16 bytes
    EXPECT_EQ(m.R(kCtlB + 0x14) >> 24, c.sixteenth);
  }
  // The EEPROM gave only what the reply carried: the next read goes on at 16.
  m.Send(0x10005000u);  // I2C read of 1, ends the transaction
  m.machine.Stall(400);
  EXPECT_EQ((m.R(kCtlB + 4) >> 16) & 0xFF, edid[16]);
}

TEST(AuxModel, EddcSegmentPointerOverI2cOverAux) {
  AuxModel m;
  const std::vector<uint8_t> edid = testing_side::FourBlockEdid();
  m.sink.SetEdid(edid);
  // Segment 1, offset 0x80: block 3; the final read without MOT sends STOP.
  ASSERT_EQ(AuxWrite(kCtlB, 0x30, AUX_I2C_WRITE_MOT, 1, 1), EFI_SUCCESS);
  ASSERT_EQ(AuxWrite(kCtlB, 0x50, AUX_I2C_WRITE_MOT, 1, 0x80), EFI_SUCCESS);
  UINT8 bytes[17] = {};
  ASSERT_EQ(AuxRead(kCtlB, 0x50, AUX_I2C_WRITE_MOT, 16, bytes), EFI_SUCCESS);
  ASSERT_EQ(AuxRead(kCtlB, 0x50, AUX_I2C_WRITE, 1, bytes + 16), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(bytes, edid.data() + 0x180, 17), 0);
  // The STOP set the segment back to 0: a plain EDID read gets block 0.
  UINT8 block[128] = {};
  ASSERT_EQ(AuxReadEdid(kCtlB, block, 128), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, edid.data(), 128), 0);
  // A segment past the EDID reads 0xFF; the pointer itself cannot be read.
  ASSERT_EQ(AuxWrite(kCtlB, 0x30, AUX_I2C_WRITE_MOT, 1, 2), EFI_SUCCESS);
  ASSERT_EQ(AuxWrite(kCtlB, 0x50, AUX_I2C_WRITE_MOT, 1, 0), EFI_SUCCESS);
  ASSERT_EQ(AuxRead(kCtlB, 0x50, AUX_I2C_WRITE, 1, bytes), EFI_SUCCESS);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(AuxRead(kCtlB, 0x30, AUX_I2C_WRITE, 1, bytes), EFI_DEVICE_ERROR);
}

}  // namespace
