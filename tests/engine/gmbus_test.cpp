// GMBUS reads through the machine's GMBUS controller and the I2C devices
// on its pin pairs: command words, counts, the pin pair 2 empty cycle, no
// acknowledge, the semaphore, and the EDID header check.
#include <gtest/gtest.h>

#include <cstring>

#include "module/engine/gmbus.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

constexpr uint32_t kGmbus0 = 0xC5100, kGmbus1 = 0xC5104, kGmbus2 = 0xC5108, kGmbus3 = 0xC510C,
                   kIndex = 0xC5120;

struct GmbusMachine : SideChannelMachine {
  std::vector<uint8_t> edid = testing_side::SharedEdid("hdmi-02-GSM7714");
  explicit GmbusMachine(uint32_t pinPair = 3) {
    machine.Display().Gmbus().Bus(pinPair).AttachEdid(edid);
    machine.Display().Gmbus().Bus(pinPair).Attach(0x40, sim::MakeDualModeAdaptor());
    machine.Log().RecordAll();
  }
};

TEST(GmbusRead, EdidBlockCommandWordsInOrder) {
  GmbusMachine m;
  UINT8 block[128] = {};
  const uint64_t before = m.machine.Clock().Now();
  EXPECT_EQ(GmbusRead(3, 0xA0, 128, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 128), 0);
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(),
                              {sim::MmioRead(kGmbus2), sim::MmioWrite(kGmbus0, 3),
                               sim::MmioWrite(kIndex, 0), sim::MmioWrite(kGmbus1, 0x460000A0u),
                               sim::MmioWrite(kIndex, 0), sim::MmioWrite(kGmbus1, 0x4E8000A1u),
                               sim::MmioRead(kGmbus3), sim::MmioWrite(kGmbus1, 0x480000A0u),
                               sim::MmioWrite(kGmbus0, 0), sim::MmioWrite(kGmbus2, 0x8000u)}),
            "");
  EXPECT_EQ(m.WritesOf(kGmbus1),
            (std::vector<uint32_t>{0x460000A0u, 0x4E8000A1u, 0x480000A0u}));
  EXPECT_EQ(m.ReadsOf(kGmbus3), 32u);
  EXPECT_FALSE(m.machine.Display().Gmbus().SemaphoreTaken());
  // 128 bytes of 9 bits at 100 kHz.
  EXPECT_GE(m.machine.Clock().Now() - before, 128u * 90'000u);
  // No command was written while a cycle was still on the wires.
  for (const sim::Event& e : m.Log().Events()) {
    if (e.source == "gmbus") {
      EXPECT_EQ(e.text.find("ignored"), std::string::npos) << e.text;
    }
  }
}

TEST(GmbusRead, Counts) {
  struct Case {
    uint32_t count;
    uint32_t command;
    size_t dataReads;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {0, 0x4E0000A1u, 0, EFI_SUCCESS},
      {1, 0x4E0100A1u, 1, EFI_SUCCESS},
      {8, 0x4E0800A1u, 2, EFI_SUCCESS},
      {508, 0x4FFC00A1u, 127, EFI_SUCCESS},
      // Cut to 508 without STOP: the 508 bytes come, then no group is ever
      // ready again, and the read fails rather than take filler.
      {509, 0x47FC00A1u, 127, EFI_DEVICE_ERROR},
      {600, 0x47FC00A1u, 127, EFI_DEVICE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    GmbusMachine m;
    std::vector<UINT8> buffer(c.count + 1, 0xEE);
    EXPECT_EQ(GmbusRead(3, 0xA0, c.count, 0, buffer.data()), c.status);
    EXPECT_EQ(m.WritesOf(kGmbus1)[1], c.command);
    EXPECT_EQ(m.ReadsOf(kGmbus3), c.dataReads);
    const size_t filled = std::min<size_t>(c.count, 508);
    for (size_t i = 0; i < filled; ++i) ASSERT_EQ(buffer[i], m.edid[i % 256]) << i;
    for (size_t i = filled; i <= c.count; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    EXPECT_FALSE(m.machine.Display().Gmbus().SemaphoreTaken());
  }
}

TEST(GmbusRead, OffsetAndDualModeAdaptor) {
  GmbusMachine m;
  UINT8 id[16] = {};
  EXPECT_EQ(GmbusRead(3, 0x80, 16, 0, id), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(id, "DP-HDMI ADAPTOR\x04", 16), 0);
  UINT8 byte = 0;
  EXPECT_EQ(GmbusRead(3, 0xA0, 1, 0x81, &byte), EFI_SUCCESS);
  EXPECT_EQ(byte, m.edid[0x81]);
  EXPECT_EQ(m.WritesOf(kGmbus1)[4], 0x4E0181A1u);
}

TEST(GmbusRead, PinPairTwoStartsWithAnEmptyCycle) {
  // The pin pair is its low three bits, for the empty cycle too.
  for (uint32_t pin : {2u, 0x0Au, 5u}) {
    SCOPED_TRACE(pin);
    GmbusMachine m(pin & 7);
    UINT8 header[8] = {};
    EXPECT_EQ(GmbusRead(UINT8(pin), 0xA0, 8, 0, header), EFI_SUCCESS);
    EXPECT_EQ(CheckEdidHeader(header), EFI_SUCCESS);
    std::vector<uint32_t> expected = {0x460000A0u, 0x4E0800A1u, 0x480000A0u};
    if ((pin & 7) == 2) expected.insert(expected.begin(), 0x4A0000A0u);
    EXPECT_EQ(m.WritesOf(kGmbus1), expected);
  }
}

TEST(GmbusRead, NothingOnThePinPair) {
  GmbusMachine m(3);
  UINT8 block[128];
  std::memset(block, 0xEE, sizeof block);
  EXPECT_EQ(GmbusRead(4, 0xA0, 128, 0, block), EFI_DEVICE_ERROR);
  EXPECT_EQ(block[0], 0xEE);
  EXPECT_EQ(m.ReadsOf(kGmbus3), 0u);
  // The clear sequence, then STOP, deselect and release.
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(),
                              {sim::MmioWrite(kGmbus1, 0x4E8000A1u),
                               sim::MmioWrite(kGmbus1, 0x80000000u), sim::MmioWrite(kGmbus1, 0),
                               sim::MmioWrite(kGmbus1, 0x480000A0u), sim::MmioWrite(kGmbus0, 0),
                               sim::MmioWrite(kGmbus2, 0x8000u)}),
            "");
  EXPECT_FALSE(m.machine.Display().Gmbus().SemaphoreTaken());
  EXPECT_EQ(m.Mmio().Peek(kGmbus0), 0u);
  // The next reader on a populated pin pair is not hurt by what was left.
  EXPECT_EQ(GmbusRead(3, 0xA0, 128, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 128), 0);
}

TEST(GmbusRead, SlaveStopsAcknowledgingMidRead) {
  GmbusMachine m;
  m.machine.Display().Gmbus().NakAfterBytes(10);
  UINT8 block[128];
  std::memset(block, 0xEE, sizeof block);
  EXPECT_EQ(GmbusRead(3, 0xA0, 128, 0, block), EFI_DEVICE_ERROR);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 8), 0);  // the bytes before the failure stay
  EXPECT_EQ(block[8], 0xEE);
  EXPECT_EQ(m.WritesOf(kGmbus1).back(), 0x480000A0u);
  EXPECT_EQ(m.WritesOf(kGmbus2), (std::vector<uint32_t>{0x8000u}));
  EXPECT_FALSE(m.machine.Display().Gmbus().SemaphoreTaken());
}

TEST(GmbusRead, SemaphoreHeldElsewhereAbortsUntouched) {
  GmbusMachine m;
  m.machine.Display().Gmbus().HoldSemaphoreElsewhere(true);
  UINT8 block[8] = {};
  EXPECT_EQ(GmbusRead(3, 0xA0, 8, 0, block), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.ReadsOf(kGmbus2), 3840u);
  for (const sim::Access& a : m.MmioRecords()) EXPECT_NE(a.kind, sim::AccessKind::MemWrite);
}

TEST(GmbusRead, NoAcknowledgeLeftPendingIsClearedFirst) {
  GmbusMachine m;
  // Another agent left a no-acknowledge behind on an empty pin pair.
  m.Mmio().Write32(kGmbus0, 4);
  m.Mmio().Write32(kGmbus1, 0x460000A0u);
  m.machine.Stall(1000);
  m.Log().Clear();
  m.Log().RecordAll();
  UINT8 block[8] = {};
  EXPECT_EQ(GmbusRead(3, 0xA0, 8, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 8), 0);
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(),
                              {sim::MmioWrite(kGmbus0, 3), sim::MmioRead(kGmbus2),
                               sim::MmioWrite(kGmbus1, 0x80000000u), sim::MmioWrite(kGmbus1, 0),
                               sim::MmioWrite(kGmbus1, 0x460000A0u)}),
            "");
}

TEST(GmbusRead, PinPairTakesItsLowThreeBits) {
  GmbusMachine m;
  UINT8 header[8] = {};
  EXPECT_EQ(GmbusRead(0x0B, 0xA0, 8, 0, header), EFI_SUCCESS);
  EXPECT_EQ(CheckEdidHeader(header), EFI_SUCCESS);
  EXPECT_EQ(m.WritesOf(kGmbus0), (std::vector<uint32_t>{3u, 0u}));
}

TEST(GmbusRead, EveryWaitEndsAfter3840Reads) {
  // A status register that always reads the same: which waits run to their
  // bound shows in the number of GMBUS2 reads of an 8-byte read (two data
  // groups). In use is always clear, so the semaphore is taken at once.
  struct Case {
    const char* name;
    uint32_t status;
    EFI_STATUS result;
    size_t statusReads;
  };
  constexpr size_t N = 3840;  // reads of GMBUS2 in a wait
  const Case cases[] = {
      // semaphore 1, no-ack 1; index: ready 1, no-ack 1, wait phase 1;
      // data: 2 x (ready 1, no-ack 1); active after the data N, after STOP N
      {"active never clears", 0x4A00u, EFI_SUCCESS, 2 + 3 + 4 + 2 * N},
      // index: the wait phase wait runs out; active reads clear at once
      {"wait phase never comes", 0x0800u, EFI_SUCCESS, 2 + (2 + N) + 4 + 1 + 1},
      // index: ready and wait phase run out; data: the first ready runs
      // out and ends the read (GMBUS3 is not read), clear, STOP
      {"hardware ready never comes", 0x0000u, EFI_DEVICE_ERROR, 2 + (N + 1 + N) + N + 1 + 1},
      // clear at the start (its active wait N), index without the wait
      // phase, the data loop ends on no-ack, clear (N), STOP (N)
      {"no acknowledge and active stay set", 0x0E00u, EFI_DEVICE_ERROR, 2 + N + 2 + 2 + N + N},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GmbusMachine m;
    m.Mmio().Hook(kGmbus2, sim::RegisterHook{[&c](uint32_t, uint32_t) { return c.status; },
                                             [](uint32_t, uint32_t, uint32_t&) {}});
    UINT8 block[8] = {};
    EXPECT_EQ(GmbusRead(3, 0xA0, 8, 0, block), c.result);
    EXPECT_EQ(m.ReadsOf(kGmbus2), c.statusReads);
    EXPECT_EQ(m.ReadsOf(kGmbus3), c.result == EFI_SUCCESS ? 2u : 0u);
    EXPECT_EQ(m.WritesOf(kGmbus2), (std::vector<uint32_t>{0x8000u}));
  }
}

TEST(GmbusRead, AnIndexLeftInTheIndexRegisterIsCleared) {
  // Another agent left a two-byte index (enable bit 31, index 0x1200): a
  // cycle started over it would address offset 0x12.
  GmbusMachine m;
  m.Mmio().Write32(kIndex, 0x80001200u);
  m.Log().Clear();
  m.Log().RecordAll();
  UINT8 block[128] = {};
  EXPECT_EQ(GmbusRead(3, 0xA0, 128, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 128), 0);
  EXPECT_EQ(m.WritesOf(kIndex), (std::vector<uint32_t>{0, 0}));
}

TEST(GmbusRead, TransfersAreLogged) {
  GmbusMachine m;
  UINT8 block[8];
  ASSERT_EQ(GmbusRead(3, 0xA0, 8, 0, block), EFI_SUCCESS);
  ASSERT_EQ(GmbusRead(6, 0xA0, 8, 0, block), EFI_DEVICE_ERROR);
  std::string all;
  for (const sim::Event& e : m.Log().Events()) {
    if (e.source == "gmbus") all += e.text + "\n";
  }
  EXPECT_NE(all.find("pin pair 3: read 0xa1 index 0x00 count 8, stop, wait: ACK, 8 bytes from EDID EEPROM"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("pin pair 6: write 0xa0 index 0x00 count 0, wait: no acknowledge"),
            std::string::npos)
      << all;
}

TEST(CheckEdidHeader, ExactEightBytes) {
  const UINT8 good[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(CheckEdidHeader(good), EFI_SUCCESS);
  for (int i = 0; i < 8; ++i) {
    UINT8 bad[8];
    std::memcpy(bad, good, 8);
    bad[i] ^= 0x01;
    EXPECT_EQ(CheckEdidHeader(bad), EFI_DEVICE_ERROR) << i;
  }
}

}  // namespace
