// The machine's GMBUS controller, driven register by register: what sets
// and clears hardware-ready, the two-byte index register, and the E-DDC
// segment pointer of a monitor on a pin pair.
#include <gtest/gtest.h>

#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::kMmioBase;
using testing_side::SideChannelMachine;

constexpr uint32_t kGmbus0 = 0xC5100, kGmbus1 = 0xC5104, kGmbus2 = 0xC5108, kGmbus3 = 0xC510C,
                   kGmbus5 = 0xC5120;
constexpr uint32_t kReady = 1u << 11, kNoAck = 1u << 10, kWaitPhase = 1u << 14;

struct GmbusModel : SideChannelMachine {
  std::vector<uint8_t> edid = testing_side::FourBlockEdid();
  GmbusModel() {
    machine.Display().Gmbus().Bus(3).AttachEdid(edid);
    W(kGmbus0, 3);
  }
  void W(uint32_t offset, uint32_t value) { machine.PhysWrite32(kMmioBase + offset, value); }
  uint32_t R(uint32_t offset) { return machine.PhysRead32(kMmioBase + offset); }
  // A command, and time for it to cross the wires (a 4-byte group at
  // 100 kHz takes 360 us).
  uint32_t Command(uint32_t value) {
    W(kGmbus1, value);
    machine.Stall(1000);
    return R(kGmbus2);
  }
  bool Logged(const std::string& text) {
    for (const sim::Event& e : Log().Events()) {
      if (e.source == "gmbus" && e.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(GmbusModel, HardwareReadyPerGroupNotAfterTheLastNorOnANak) {
  GmbusModel m;
  // Read of 8 at offset 0 with STOP: two groups.
  EXPECT_EQ(m.Command(0x4E0800A1u) & (kReady | kNoAck), kReady);
  EXPECT_EQ(m.R(kGmbus3), 0xFFFFFF00u);  // 00 FF FF FF, least significant first
  m.machine.Stall(1000);
  EXPECT_EQ(m.R(kGmbus2) & kReady, kReady);
  const uint32_t last = m.R(kGmbus3);
  m.machine.Stall(1000);
  EXPECT_EQ(m.R(kGmbus2) & kReady, 0u);  // the count is done
  EXPECT_EQ(m.R(kGmbus3), last);         // nothing new, and said so
  EXPECT_TRUE(m.Logged("GMBUS3 read with no data ready"));

  // Nothing on pin pair 4: no acknowledge, and no hardware-ready with it.
  m.W(kGmbus0, 4);
  EXPECT_EQ(m.Command(0x460000A0u) & (kReady | kNoAck | kWaitPhase), kNoAck);
}

TEST(GmbusModel, TwoByteIndexTakesThePlaceOfTheIndexByte) {
  GmbusModel m;
  // Bit 31 on: the index bytes 0x00 0x12 (the EEPROM takes the first as its
  // offset) instead of GMBUS1's 0x40. Bit 31 off: GMBUS1's index.
  struct Case {
    uint32_t gmbus5;
    uint8_t offset;
  };
  for (const Case& c : {Case{0x80001200u, 0x12}, Case{0x00001200u, 0x40}}) {
    SCOPED_TRACE(c.gmbus5);
    m.W(kGmbus5, c.gmbus5);
    EXPECT_EQ(m.Command(0x4E0440A1u) & kReady, kReady);  // read 4 at index 0x40
    const uint32_t word = m.R(kGmbus3);
    for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(uint8_t(word >> (8 * b)), m.edid[c.offset + b]) << b;
    m.machine.Stall(1000);
  }
  EXPECT_TRUE(m.Logged("two-byte index 0x1200"));
}

TEST(GmbusModel, EddcSegmentPointerUntilTheStop) {
  GmbusModel m;
  // Segment 1 written to 0x30 (address byte 0x60) with the bus held, then
  // a read of 4 at offset 0x80 after a repeated START: block 3.
  EXPECT_EQ(m.Command(0x46000160u) & (kReady | kNoAck | kWaitPhase), kReady | kWaitPhase);
  EXPECT_EQ(m.Command(0x4E0480A1u) & kReady, kReady);
  EXPECT_EQ(m.R(kGmbus3), 0x33323130u);
  m.machine.Stall(1000);
  // The read ended in STOP: the same read now comes from segment 0.
  EXPECT_EQ(m.Command(0x4E0480A1u) & kReady, kReady);
  const uint32_t word = m.R(kGmbus3);
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(uint8_t(word >> (8 * b)), m.edid[0x80 + b]) << b;

  // A monitor with the EEPROM alone does not answer at 0x30.
  m.machine.Display().Gmbus().Bus(5).Attach(0x50, sim::MakeEdidEeprom(m.edid));
  m.machine.Stall(1000);
  m.W(kGmbus0, 5);
  EXPECT_EQ(m.Command(0x46000160u) & (kReady | kNoAck), kNoAck);
}

}  // namespace
