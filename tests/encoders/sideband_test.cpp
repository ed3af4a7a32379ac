// The PCH sideband through the machine's sideband model: the transactions'
// register sequences, the analog pixel clock divisors, the PCH reference
// clock with its mPHY steps, the display clock shutdown, and the bounded
// waits whose timeouts reach the caller.
#include <gtest/gtest.h>

#include "module/encoders/sideband.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

// The address, data and control registers are neighbours, so one record window from kAddress to
// kControl holds a whole transaction; the gate and the 0xC2004 register lie outside it.
constexpr uint32_t kAddress = 0xC6000, kData = 0xC6004, kControl = 0xC6008, kGate = 0xC6020,
                   kChicken = 0xC2004;

// Hands every test its own machine and a zeroed record of the external class. A test about another
// kind of output has to overwrite DeviceClass before it makes the call.
struct SidebandMachine : SideChannelMachine {
  sim::Sideband& Sideband() { return machine.Display().PchSideband(); }
  DisplayDevice record{};
  SidebandMachine() { record.DeviceClass = DEVICE_CLASS_EXTERNAL; }
  // The sideband offsets of the transactions started, with their control word.
  std::vector<std::pair<uint32_t, uint32_t>> Transactions() {
    // Replays the recorded writes: an address write latches the offset from its upper half, and
    // the next control write closes the pair. Writing 0x20080000 and then 0x10201 yields {0x2008,
    // 0x10201}. Only accesses still in the log count, so clear the log to leave out earlier
    // transactions.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t address = 0;
    for (const sim::Access& a : MmioRecords()) {
      // Reads are skipped because the busy polls read the control register too and would otherwise
      // look like further starts.
      if (a.kind != sim::AccessKind::MemWrite) continue;
      if (a.offset == kAddress) address = a.value >> 16;
      if (a.offset == kControl) out.emplace_back(address, a.value);
    }
    return out;
  }
};

TEST(Sideband, TransactionsAndTheirRegisterSequence) {
  SidebandMachine m;
  // All ones in the clock register and a mixed pattern in the mPHY one make a bit lost outside the
  // mask visible.
  m.Sideband().SetClock(0x060C, 0xFFFFFFFFu);
  m.Sideband().SetMphy(0x2008, 0x12345678u);
  m.Log().RecordWindow({sim::RegionId::GfxMmio, kAddress, kControl});
  EXPECT_EQ(SidebandClockUpdate(0x060C, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(m.Sideband().Clock(0x060C), 0xFFFFFFFEu);  // bit 0 cleared, the other 31 kept
  // An update is a read transaction (0x601) followed by a write transaction (0x701). Bit 0 of the
  // control word reads back set while the transaction runs, and the data register is read only
  // once it has cleared. The address is loaded again for the write, although it has not changed.
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(),
                              {sim::MmioWrite(kAddress, 0x060C0000u), sim::MmioRead(kControl),
                               sim::MmioWrite(kControl, 0x601), sim::MmioRead(kControl, 0x601),
                               sim::MmioRead(kControl, 0x600), sim::MmioRead(kData, 0xFFFFFFFFu),
                               sim::MmioWrite(kAddress, 0x060C0000u),
                               sim::MmioWrite(kData, 0xFFFFFFFEu), sim::MmioRead(kControl),
                               sim::MmioWrite(kControl, 0x701), sim::MmioRead(kControl, 0x700)}),
            "");
  // Drops the clock transactions, so that Transactions() below returns the mPHY pair alone.
  m.Log().Clear();
  EXPECT_EQ(SidebandMphyUpdate(0x2008, 0x00000800u, 0x00000800u), EFI_SUCCESS);
  // Only bit 11 is in the mask: 0x5678 with 0x0800 set becomes 0x5E78, and the upper half stays
  // 0x1234.
  EXPECT_EQ(m.Sideband().Mphy(0x2008), 0x12345E78u);
  EXPECT_EQ(m.Transactions(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x2008, 0x10201},
                                                                           {0x2008, 0x10301}}));
  EXPECT_EQ(m.Sideband().Clock(0x2008), 0u);  // the clock block is another destination
  EXPECT_EQ(m.Sideband().Violations(), 0u);
}

TEST(AnalogPixelClock, DivisorWordsAndThe20MhzBit) {
  struct Case {
    UINT32 khz;
    uint32_t divisor;
    bool bit4;
  };
  // The last three rows pin the edge at 20000 kHz. 19000 shares its divisor word but leaves 0x0610
  // alone, and 20001 already gets a word of its own, so the extra bit depends on an exact match
  // and not on a range.
  const Case cases[] = {{25175, 0x0FD3, false}, {65000, 0x224F, false}, {108000, 0x002F, false},
                        {148500, 0x0B21, false}, {20000, 0x207F, true},  {19000, 0x207F, false},
                        {20001, 0x3F09, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.khz);
    SidebandMachine m;
    // Starts ungated, so the write of 0 that opens the sequence is a real change.
    m.Mmio().Poke(kGate, 1);
    m.Log().RecordAll();
    EXPECT_EQ(ProgramAnalogPixelClock(&m.context, c.khz), EFI_SUCCESS);
    EXPECT_EQ(m.Sideband().Clock(0x0600), c.divisor);
    EXPECT_EQ(m.Sideband().Clock(0x0610), c.bit4 ? 0x10u : 0u);
    // 0x0610 is only touched for exactly 20000 kHz.
    bool touched610 = false;
    // Any transaction counts here, a read as well as a write, so even looking at 0x0610 for
    // another rate would fail the test.
    for (const auto& [offset, control] : m.Transactions()) touched610 |= offset == 0x0610;
    EXPECT_EQ(touched610, c.bit4);
    // Gated first, path disabled, divisor, path enabled, 500 us, ungated.
    EXPECT_EQ(sim::MatchInOrder(m.Log().Records(),
                                {sim::MmioWrite(kGate, 0), sim::MmioWrite(kAddress, 0x060C0000u),
                                 sim::MmioWrite(kData, 1), sim::MmioWrite(kAddress, 0x06000000u),
                                 sim::MmioWrite(kData, c.divisor), sim::MmioWrite(kAddress, 0x060C0000u),
                                 sim::MmioWrite(kData, 0), sim::StallOf(500), sim::MmioWrite(kGate, 1)}),
              "");
    EXPECT_TRUE(m.Sideband().AnalogPixelClockRunning());
  }
}

// The FDI mPHY settings, in their order.
struct MphySetting {
  // The bits of reg under mask are replaced by value, and the others must survive. Each value lies
  // wholly inside its mask.
  uint32_t reg, mask, value;
};
// Two single registers come first, then seven pairs that put the same setting into a 0x20xx
// register and its 0x21xx twin. The test compares the order too, so the rows must not be sorted.
constexpr MphySetting kFdiMphy[] = {
    {0x8008, 0xFF000000, 0x12000000}, {0x808C, 0x000000C1, 0x00000041}, {0x2008, 0x00000800, 0x00000800},
    {0x2108, 0x00000800, 0x00000800}, {0x206C, 0x01240000, 0x01240000}, {0x216C, 0x01240000, 0x01240000},
    {0x2080, 0x0000E000, 0x0000A000}, {0x2180, 0x0000E000, 0x0000A000}, {0x208C, 0x000000FF, 0x0000001C},
    {0x218C, 0x000000FF, 0x0000001C}, {0x2098, 0x00FF0000, 0x001C0000}, {0x2198, 0x00FF0000, 0x001C0000},
    {0x20C4, 0x08000000, 0x08000000}, {0x21C4, 0x08000000, 0x08000000}, {0x20EC, 0xF0000000, 0x40000000},
    {0x21EC, 0xF0000000, 0x40000000}};

TEST(PchReferenceClock, BufferRuleMphyStepsAndPackage) {
  struct Case {
    const char* name;
    UINT32 deviceClass;
    // Bit 0 set means the buffer is disabled. Enabling it writes the whole word to zero, which is
    // why 0xFF01 ends as 0 and not as 0xFF00, while a running buffer keeps its 0xFF00.
    uint32_t buffer;  // 0x020C before
    UINT8 restricted;
    size_t mphyTransactions;
    bool bufferWritten;
  };
  // The 32 mPHY transactions are sixteen settings with a read and a write each. The second row
  // shows that a buffer already running is left unwritten.
  const Case cases[] = {
      {"analog output, buffer disabled", DEVICE_CLASS_ANALOG, 0x0000FF01u, 0, 32, true},
      {"DP, buffer running", DEVICE_CLASS_EXTERNAL, 0x0000FF00u, 0, 0, false},
      {"panel, restricted package", DEVICE_CLASS_INTERNAL_PANEL, 0x1u, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidebandMachine m;
    m.record.DeviceClass = c.deviceClass;
    m.context.RestrictedPackage = c.restricted;
    m.Sideband().SetClock(0x020C, c.buffer);
    // The alternating pattern has ones and zeros in every byte, so a wrong mask shows in either
    // direction. For 0x8008 the result must be 0x12A5A5A5.
    for (const MphySetting& setting : kFdiMphy) m.Sideband().SetMphy(setting.reg, 0xA5A5A5A5u);
    m.Log().RecordAll();
    EXPECT_EQ(EnablePchReferenceClock(&m.context, &m.record), EFI_SUCCESS);

    size_t mphy = 0, bufferWrites = 0;
    for (const auto& [offset, control] : m.Transactions()) {
      // Bit 16 of the control word tells an mPHY transaction from a clock one; the comparison adds
      // 0 or 1 to the count.
      mphy += (control & 0x10000u) != 0;
      // Counts writes only, since the buffer register may be read to find out whether it is
      // disabled.
      bufferWrites += offset == 0x020C && control == 0x701;
    }
    EXPECT_EQ(mphy, c.mphyTransactions);
    EXPECT_EQ(bufferWrites, c.bufferWritten ? 1u : 0u);
    EXPECT_EQ(m.Sideband().Clock(0x020C), c.bufferWritten ? 0u : c.buffer);
    EXPECT_TRUE(m.Sideband().ReferenceBufferEnabled());
    // The package decides which register drives the output and with which word: 0xB01 in 0x1F00
    // when restricted, else 0xF01 in 0x2A00. The register not chosen must stay 0.
    EXPECT_EQ(m.Sideband().Clock(0x1F00), c.restricted ? 0xB01u : 0u);
    EXPECT_EQ(m.Sideband().Clock(0x2A00), c.restricted ? 0u : 0xF01u);
    EXPECT_TRUE(m.Sideband().ReferenceOutputOn());
    // The reset handshake runs for every output: request, acknowledge,
    // release; the reference output goes on last and settles.
    EXPECT_EQ(sim::MatchInOrder(m.Log().Records(),
                                {sim::StallOf(500), sim::MmioWrite(kChicken, 0x1000),
                                 sim::MmioRead(kChicken, 0x3000), sim::MmioWrite(kChicken, 0x2000),
                                 sim::MmioRead(kChicken, 0),
                                 sim::MmioWrite(kData, c.restricted ? 0xB01u : 0xF01u),
                                 sim::MmioWrite(kControl, 0x701), sim::StallOf(500)}),
                "");
    if (c.mphyTransactions != 0) {
      // The sixteen settings in their order, each a read then a write, the
      // mask applied to what was there; then 500 us before the output.
      std::vector<std::pair<uint32_t, uint32_t>> expected;
      for (const MphySetting& setting : kFdiMphy) {
        expected.emplace_back(setting.reg, 0x10201u);
        expected.emplace_back(setting.reg, 0x10301u);
        EXPECT_EQ(m.Sideband().Mphy(setting.reg), (0xA5A5A5A5u & ~setting.mask) | setting.value)
            << std::hex << setting.reg;
      }
      // Keeps the mPHY transactions in their recorded order and drops the clock ones around them,
      // so the comparison covers order, number and direction at once. The name hides the counter
      // declared above.
      std::vector<std::pair<uint32_t, uint32_t>> mphy;
      for (const auto& t : m.Transactions()) {
        if ((t.second & 0x10000u) != 0) mphy.push_back(t);
      }
      EXPECT_EQ(mphy, expected);
      EXPECT_EQ(m.Sideband().MphyRegisters().size(), 16u);
      EXPECT_EQ(sim::MatchInOrder(m.Log().Records(), {sim::MmioWrite(kControl, 0x10301u),
                                                      sim::StallOf(500), sim::MmioWrite(kData, 0xF01u)}),
                "");
    }
  }
}

TEST(PchReferenceClock, MphyResetPollsGiveUpSilentlyAfter99Reads) {
  // An acknowledge that never comes, and one that never goes.
  for (uint32_t ack : {0x0000u, 0x2000u}) {
    SCOPED_TRACE(ack);
    SidebandMachine m;
    // Every read returns the same word whatever was written, so the handshake can never make
    // progress.
    m.Mmio().Hook(kChicken, sim::RegisterHook{[ack](uint32_t, uint32_t) { return ack; }, nullptr});
    m.Log().RecordAll();
    // With 0x0000 the wait for the acknowledge uses up its 99 reads and the wait for its release
    // ends on the first; with 0x2000 it is the other way round. The total is therefore the same
    // for both.
    ResetFdiMphy(&m.context);
    // Two read-modify-writes and 99 + 1 polls, a microsecond apart.
    EXPECT_EQ(m.ReadsOf(kChicken), 2 + 99 + 1u);
    // The request bit is set and still withdrawn after a failed wait, so the second write happens
    // in both cases.
    EXPECT_EQ(m.WritesOf(kChicken), (std::vector<uint32_t>{ack | 0x1000, ack}));
    size_t stalls = 0, microsecond = 0;
    for (const sim::Access& a : m.Log().Records()) {
      stalls += a.kind == sim::AccessKind::Stall;
      microsecond += a.kind == sim::AccessKind::Stall && a.value == 1;
    }
    // 99 reads have 98 gaps: nothing is waited after the last one, and the poll that succeeds at
    // once adds no stall. Equal counts show that no stall of another length was made.
    EXPECT_EQ(stalls, 98u);
    EXPECT_EQ(microsecond, 98u);
  }
}

TEST(PchDisplayClock, ShutOutputThenDisableBuffer) {
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    SidebandMachine m;
    m.context.RestrictedPackage = restricted;
    // The output to shut is the one that the package uses, and only its bit 0 goes: 0xF01 becomes
    // 0xF00.
    const uint32_t output = restricted ? 0x1F00 : 0x2A00;
    m.Sideband().SetClock(output, 0xF01);
    m.Log().RecordAll();
    EXPECT_EQ(ShutPchDisplayClock(&m.context), EFI_SUCCESS);
    EXPECT_EQ(m.Sideband().Clock(output), 0xF00u);
    EXPECT_EQ(m.Sideband().Clock(0x020C), 1u);
    EXPECT_FALSE(m.Sideband().ReferenceOutputOn());
    // The output is off for 100 us before the buffer that feeds it is disabled.
    EXPECT_EQ(sim::MatchInOrder(m.Log().Records(), {sim::MmioWrite(kData, 0xF00), sim::StallOf(100),
                                                  sim::MmioWrite(kAddress, 0x020C0000u),
                                                  sim::MmioWrite(kData, 1), sim::StallOf(100)}),
              "");
  }
  // A buffer already disabled is not written again.
  SidebandMachine m;
  // Bit 0 marks the buffer disabled; the extra 0x80 checks that this bit alone is tested and not
  // the whole word.
  m.Sideband().SetClock(0x020C, 0x81);
  m.Log().RecordAll();
  EXPECT_EQ(ShutPchDisplayClock(&m.context), EFI_SUCCESS);
  size_t bufferWrites = 0;
  for (const auto& [offset, control] : m.Transactions()) bufferWrites += offset == 0x020C && control == 0x701;
  EXPECT_EQ(bufferWrites, 0u);
}

TEST(Sideband, BusyWaitsAreBoundedAndTheTimeoutReachesTheCaller) {
  SidebandMachine m;
  // A disabled buffer gives the enable something to do, and the stuck interface stops it at the
  // very first read.
  m.Sideband().SetClock(0x020C, 1);
  m.Sideband().SetStuck(true);
  m.Log().RecordAll();
  // The first transaction starts and never ends: the wait for its end
  // gives up after 1000 reads.
  EXPECT_EQ(EnablePchReferenceClock(&m.context, &m.record), EFI_DEVICE_ERROR);
  // A single start shows that the error ends the call: no write transaction follows the failed
  // read.
  EXPECT_EQ(m.WritesOf(kControl), (std::vector<uint32_t>{0x601}));
  // One read goes before the start and a thousand follow while waiting for the end.
  EXPECT_EQ(m.ReadsOf(kControl), 1 + 1000u);
  EXPECT_FALSE(m.Sideband().ReferenceOutputOn());
  // The next one finds the interface busy and starts nothing.
  m.Log().Clear();
  // A recognisable value shows that a failed read leaves the caller's variable untouched. The
  // calls from here on rely on the interface still being busy from the transaction above, so their
  // order matters.
  UINT32 value = 0xDEADu;
  EXPECT_EQ(SidebandClockRead(0x020C, &value), EFI_DEVICE_ERROR);
  EXPECT_EQ(value, 0xDEADu);
  EXPECT_TRUE(m.WritesOf(kControl).empty());
  EXPECT_EQ(m.ReadsOf(kControl), 1000u);
  EXPECT_EQ(SidebandClockWrite(0x2A00, 0xF01), EFI_DEVICE_ERROR);
  EXPECT_EQ(ProgramAnalogPixelClock(&m.context, 65000), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.Mmio().Peek(kGate) & 1, 0u);  // the clock stays gated
  EXPECT_EQ(ShutPchDisplayClock(&m.context), EFI_DEVICE_ERROR);
}

TEST(SidebandModel, LoadingOrStartingDuringATransactionIsAViolation) {
  SidebandMachine m;
  // 50 us of busy time lets all the raw writes below land inside the first transaction. They go
  // straight to the registers because the driver's own functions would wait for the interface
  // first.
  m.Sideband().SetBusyNs(50000);
  GfxMmioWrite32(kAddress, 0x020C0000u);
  GfxMmioWrite32(kControl, 0x601);
  GfxMmioWrite32(kData, 5);
  GfxMmioWrite32(kControl, 0x701);
  // One violation is for loading the data register while busy, the other for the second start.
  EXPECT_EQ(m.Sideband().Violations(), 2u);
  EXPECT_EQ(m.Sideband().Transactions(), 1u);
  m.machine.Stall(50);
  EXPECT_FALSE(m.Sideband().Busy());
  EXPECT_EQ(m.Sideband().Clock(0x020C), 0u);  // the second start was ignored
}

}  // namespace
