// The AUX channel through the machine's AUX controllers and a DP sink:
// message bytes in the data registers, chunking, the retry rules, the EDID
// read over I2C-over-AUX, and the bounded waits.
#include <gtest/gtest.h>

#include <cstring>

#include "module/encoders/aux_channel.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

constexpr uint32_t kCtlB = 0xE4110;
constexpr uint32_t kCtlA = 0x64010;

struct AuxMachine : SideChannelMachine {
  sim::DpSink& sink;
  AuxMachine() : sink(machine.Display().Aux().Plug(1)) {
    AuxSetupPchChannel(&context, kCtlB);
    for (uint32_t i = 0; i < 0x40; ++i) sink.SetDpcd(i, uint8_t(0xC0 + i));
    sink.SetDpcd(0x105, 0x5A);
    // The set-up's send bit started a message of size 0, which ends at once
    // with a receive error; let it finish.
    machine.Stall(100);
    machine.Log().Clear();
    machine.Log().RecordAll();
  }
  // A one-byte write of 0x0A to DPCD 0x100, or a read of DPCD 0x001.
  EFI_STATUS WriteOrRead(bool write, UINT8* byte) {
    return write ? AuxWrite(kCtlB, 0x100, AUX_NATIVE_WRITE, 1, 0x0A)
                 : AuxRead(kCtlB, 0x001, AUX_NATIVE_WRITE, 1, byte);
  }
  // Message-size fields of every start of channel B.
  std::vector<uint32_t> Starts() {
    std::vector<uint32_t> sizes;
    for (uint32_t v : WritesOf(kCtlB)) {
      if (v & 0x80000000u) sizes.push_back((v >> 20) & 0x1F);
    }
    return sizes;
  }
};

TEST(AuxChannelForPort, ControlRegisterPerPort) {
  const uint32_t expected[] = {0x64010, 0xE4110, 0xE4210, 0xE4310, 0, 0};
  for (uint32_t port = 0; port < 6; ++port) EXPECT_EQ(AuxChannelForPort(port), expected[port]);
  EXPECT_EQ(AuxChannelForPort(0xFFFFFFFFu), 0u);
}

TEST(AuxSetup, CpuChannelWrittenWholePchChannelModified) {
  SideChannelMachine m;
  m.Log().RecordAll();
  AuxSetupCpuChannel(&m.context);  // generation 2, 450 MHz
  m.context.Generation = 1;
  m.context.CdClockMhz = 337;
  AuxSetupCpuChannel(&m.context);
  EXPECT_EQ(m.WritesOf(kCtlA), (std::vector<uint32_t>{0x040300E1u, 0x000300A8u}));

  // PCH: divider, precharge and send from the set-up, every other bit kept.
  m.Mmio().Poke(0xE4210, 0x0C50F000u);
  m.context.PchRawClockMhz = 24;
  AuxSetupPchChannel(&m.context, 0xE4210);
  EXPECT_EQ(m.WritesOf(0xE4210), (std::vector<uint32_t>{0x8C54F00Cu}));
  m.context.PchRawClockMhz = 125;
  AuxSetupPchChannel(&m.context, 0xE4210);
  EXPECT_EQ(m.WritesOf(0xE4210).back() & 0x800F07FFu, 0x8004003Eu);
}

TEST(AuxRead, NativeRequestBytesAndReply) {
  AuxMachine m;
  m.sink.SetDpcd(0x202, {0x11, 0x22});
  UINT8 buffer[2] = {};
  EXPECT_EQ(AuxRead(kCtlB, 0x202, AUX_NATIVE_WRITE, 2, buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[1], 0x22);
  // Header: native read 0x9, address 0x0202, length 2 - 1; a 4-byte message.
  EXPECT_EQ(m.WritesOf(kCtlB + 4), (std::vector<uint32_t>{0x90020201u}));
  EXPECT_EQ(m.Starts(), (std::vector<uint32_t>{4}));
  // Divider and precharge of the set-up survive the start.
  EXPECT_EQ(m.WritesOf(kCtlB).back() & 0x000F07FFu, 0x0004003Eu);
}

TEST(AuxRead, NativeChunksOfSixteenAdvanceTheAddress) {
  AuxMachine m;
  UINT8 buffer[21];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(AuxRead(kCtlB, 0x010, AUX_NATIVE_WRITE, 20, buffer), EFI_SUCCESS);
  EXPECT_EQ(m.WritesOf(kCtlB + 4), (std::vector<uint32_t>{0x9000100Fu, 0x90002003u}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[i], 0xD0 + i) << i;  // DPCD 0x010 to 0x023
  EXPECT_EQ(buffer[20], 0xEE);
  // Sixteen bytes take all five data registers; four take two.
  EXPECT_EQ(m.ReadsOf(kCtlB + 0x14), 1u);
}

TEST(AuxRead, AShortReplyGivesWhatCameAndFails) {
  struct Case {
    const char* name;
    uint32_t address, length;
    uint32_t after;     // requests answered in full first
    uint32_t received;  // bytes the read keeps
  };
  const Case cases[] = {
      {"16 asked, 8 come", 0x010, 16, 0, 8},
      {"second request: 4 asked, 2 come", 0x010, 20, 1, 16 + 2},
      {"1 asked, none comes", 0x001, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuxMachine m;
    m.sink.AddFault({sim::AuxFaultKind::ShortReply, 1, sim::AuxFaultScope::Any, c.after});
    UINT8 buffer[21];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(AuxRead(kCtlB, c.address, AUX_NATIVE_WRITE, c.length, buffer), EFI_DEVICE_ERROR);
    for (uint32_t i = 0; i < c.received; ++i) EXPECT_EQ(buffer[i], 0xC0 + c.address + i) << i;
    for (uint32_t i = c.received; i < 21; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
    EXPECT_EQ(m.sink.Requests(), c.after + 1u);  // the short request is not repeated
  }
}

TEST(AuxWrite, LeastSignificantByteFirst) {
  AuxMachine m;
  EXPECT_EQ(AuxWrite(kCtlB, 0x103, AUX_NATIVE_WRITE, 2, 0xCCDDBBAAu), EFI_SUCCESS);
  EXPECT_EQ(m.WritesOf(kCtlB + 4), (std::vector<uint32_t>{0x80010301u}));
  EXPECT_EQ(m.WritesOf(kCtlB + 8), (std::vector<uint32_t>{0xAABBDDCCu}));
  EXPECT_EQ(m.Starts(), (std::vector<uint32_t>{6}));
  EXPECT_EQ(m.sink.Dpcd(0x103), 0xAA);
  EXPECT_EQ(m.sink.Dpcd(0x104), 0xBB);
  EXPECT_EQ(m.sink.Dpcd(0x105), 0x5A);  // only the two bytes counted
}

TEST(AuxReadWrite, EmptyAndOversizedTouchNothing) {
  AuxMachine m;
  UINT8 buffer[1] = {0x5A};
  EXPECT_EQ(AuxRead(kCtlB, 0, AUX_NATIVE_WRITE, 0, buffer), EFI_SUCCESS);
  EXPECT_EQ(AuxWrite(kCtlB, 0, AUX_NATIVE_WRITE, 0, 0x12), EFI_SUCCESS);
  EXPECT_EQ(AuxWrite(kCtlB, 0, AUX_NATIVE_WRITE, 5, 0x12), EFI_DEVICE_ERROR);
  EXPECT_TRUE(m.MmioRecords().empty());
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(m.sink.Requests(), 0u);
}

TEST(AuxReadWrite, NoChannelTouchesNothing) {
  SideChannelMachine m;
  m.Log().RecordAll();
  const UINT32 none = AuxChannelForPort(PORT_E);
  UINT8 buffer[8] = {};
  EXPECT_EQ(AuxRead(none, 0x000, AUX_NATIVE_WRITE, 1, buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ(AuxWrite(none, 0x100, AUX_NATIVE_WRITE, 1, 0x0A), EFI_DEVICE_ERROR);
  EXPECT_EQ(AuxReadEdid(none, buffer, 8), EFI_DEVICE_ERROR);
  // Length and count 0 are still success without hardware.
  EXPECT_EQ(AuxRead(none, 0x000, AUX_NATIVE_WRITE, 0, buffer), EFI_SUCCESS);
  EXPECT_EQ(AuxWrite(none, 0x100, AUX_NATIVE_WRITE, 0, 0), EFI_SUCCESS);
  EXPECT_TRUE(m.MmioRecords().empty());
}

TEST(AuxTransfer, RetryRules) {
  // A request's budget, 10 x 3 starts, outlasts the DEFERs a sink may
  // give: seven in a row, and an I2C read DEFERred while the sink fetches
  // 16 bytes at 100 kbit/s (1.6 ms). One that DEFERs longer is given up.
  struct Case {
    const char* name;
    sim::AuxFault fault;
    bool write;
    EFI_STATUS status;
    uint64_t requests;  // what reached the sink; 0: not counted (a stretch of time)
  };
  using K = sim::AuxFaultKind;
  using S = sim::AuxFaultScope;
  const Case cases[] = {
      {"defer twice: third start of the first request", {K::Defer, 2}, false, EFI_SUCCESS, 3},
      {"defer three times: second request", {K::Defer, 3}, false, EFI_SUCCESS, 4},
      {"defer always: 10 requests of 3 starts", {K::Defer, 0}, false, EFI_DEVICE_ERROR, 30},
      {"no reply always: timeouts", {K::NoReply, 0}, false, EFI_DEVICE_ERROR, 30},
      {"receive errors always", {K::ReceiveError, 0}, false, EFI_DEVICE_ERROR, 30},
      {"nack: refused, not repeated", {K::Nack, 0}, false, EFI_DEVICE_ERROR, 1},
      {"write nack: refused, not repeated", {K::Nack, 0}, true, EFI_DEVICE_ERROR, 1},
      {"write deferred five times: second request", {K::Defer, 5}, true, EFI_SUCCESS, 6},
      {"write deferred always: 10 requests of 3 starts", {K::Defer, 0}, true, EFI_DEVICE_ERROR, 30},
      {"write timeout once", {K::NoReply, 1}, true, EFI_SUCCESS, 2},
      {"write deferred for 1 ms", {K::Defer, 0, S::Native, 0, 1'000'000}, true, EFI_SUCCESS, 0},
      {"read deferred for 1.6 ms", {K::Defer, 0, S::Native, 0, 1'600'000}, false, EFI_SUCCESS, 0},
      {"read deferred for 2.4 ms", {K::Defer, 0, S::Native, 0, 2'400'000}, false, EFI_SUCCESS, 0},
      {"read deferred for 10 ms: given up", {K::Defer, 0, S::Native, 0, 10'000'000}, false,
       EFI_DEVICE_ERROR, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuxMachine m;
    m.sink.AddFault(c.fault);
    UINT8 byte = 0;
    const uint64_t before = m.machine.Clock().Now();
    EXPECT_EQ(m.WriteOrRead(c.write, &byte), c.status);
    if (c.requests != 0) {
      EXPECT_EQ(m.sink.Requests(), c.requests);
      EXPECT_EQ(m.Starts().size(), c.requests);
    }
    if (c.fault.kind == K::NoReply && c.fault.count == 0) {
      // Each start waits out the controller's 400 us reply timer.
      EXPECT_GE(m.machine.Clock().Now() - before, c.requests * 400'000);
    }
    if (c.status == EFI_SUCCESS) {
      EXPECT_GE(m.machine.Clock().Now() - before, c.fault.forNs);  // the DEFERs were waited out
    }
    if (c.write) {
      EXPECT_EQ(m.sink.Dpcd(0x100), c.status == EFI_SUCCESS ? 0x0A : 0x00);
    } else {
      EXPECT_EQ(byte, c.status == EFI_SUCCESS ? 0xC1 : 0x00);
    }
  }
}

TEST(AuxTransfer, AReplyWithoutItsCodeIsNotAReply) {
  // Done without an error but a received size of 0: data register 1 still
  // holds the request, which must not be read as the reply.
  AuxMachine m;
  m.Mmio().Hook(kCtlB, sim::RegisterHook{[](uint32_t, uint32_t) { return 0x4004003Eu; },
                                         [](uint32_t, uint32_t, uint32_t&) {}});
  EXPECT_EQ(AuxWrite(kCtlB, 0x50, AUX_I2C_WRITE, 1, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.Starts().size(), 30u);
}

TEST(AuxTransfer, FailedAttemptClearsDoneAndErrorsBeforeTheRepeat) {
  AuxMachine m;
  m.sink.AddFault({sim::AuxFaultKind::NoReply, 1});
  UINT8 byte = 0;
  ASSERT_EQ(AuxRead(kCtlB, 0x001, AUX_NATIVE_WRITE, 1, &byte), EFI_SUCCESS);
  // The set-up's refused message left a receive error, cleared first (no
  // send); then the start, the failed attempt's write (done and both errors
  // written 1, no send), and the second start.
  const std::vector<uint32_t> writes = m.WritesOf(kCtlB);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0] & 0x92000000u, 0x12000000u);
  EXPECT_EQ(writes[1] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(writes[2] & 0xD2000000u, 0x52000000u);
  EXPECT_EQ(writes[2] & 0x000F07FFu, 0x0004003Eu);  // the rest as read
  EXPECT_EQ(writes[3] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(byte, 0xC1);
}

TEST(AuxTransfer, ErrorBitsLeftSetAreClearedFirst) {
  AuxMachine m;
  m.Mmio().Poke(kCtlB, m.Mmio().Peek(kCtlB) | 0x12000000u);
  UINT8 byte = 0;
  EXPECT_EQ(AuxRead(kCtlB, 0, AUX_NATIVE_WRITE, 1, &byte), EFI_SUCCESS);
  const std::vector<uint32_t> writes = m.WritesOf(kCtlB);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0] & 0x92000000u, 0x12000000u);  // both error bits written 1, no start
  EXPECT_EQ(m.Mmio().Peek(kCtlB) & 0x12000000u, 0u);
}

TEST(AuxTransfer, WaitsAreBounded) {
  // A controller that stays busy, and one that never signals done.
  struct Case {
    uint32_t reads;  // what the control register always reads
    size_t expectedControlReads;
  };
  const Case cases[] = {{0x80000000u, 1 + 4000},
                        {0x00000000u, 2 + 4000}};
  for (const Case& c : cases) {
    AuxMachine m;
    m.Mmio().Hook(kCtlB, sim::RegisterHook{[&c](uint32_t, uint32_t) { return c.reads; },
                                           [](uint32_t, uint32_t, uint32_t&) {}});
    EXPECT_EQ(AuxTransfer(kCtlB, 4), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.ReadsOf(kCtlB), c.expectedControlReads);
  }
}

TEST(AuxTransfer, NothingPluggedInTimesOut) {
  SideChannelMachine m;
  AuxSetupPchChannel(&m.context, 0xE4310);
  UINT8 byte;
  EXPECT_EQ(AuxRead(0xE4310, 0, AUX_NATIVE_WRITE, 1, &byte), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.machine.Display().Aux().Messages(3), 1u + 30u);  // the set-up's start, then 30
}

struct EdidOverAux : AuxMachine {
  std::vector<uint8_t> edid = testing_side::SharedEdid("panel-00-BOE07AF");
  EdidOverAux() { sink.SetEdid(edid); }
};

TEST(AuxReadEdid, ThreeRequests) {
  EdidOverAux m;
  UINT8 buffer[8] = {};
  EXPECT_EQ(AuxReadEdid(kCtlB, buffer, 8), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(buffer, m.edid.data(), 8), 0);
  // I2C write (MOT) of the offset 0 to 0x50, I2C read (MOT) of 7, final read of 1.
  EXPECT_EQ(m.WritesOf(kCtlB + 4),
            (std::vector<uint32_t>{0x40005000u, 0x50005006u, 0x10005000u}));
  EXPECT_EQ(m.WritesOf(kCtlB + 8), (std::vector<uint32_t>{0}));
  EXPECT_EQ(m.Starts(), (std::vector<uint32_t>{5, 4, 4}));
  EXPECT_FALSE(m.sink.I2cTransactionOpen());
}

TEST(AuxReadEdid, FullBlockAndLengthOne) {
  EdidOverAux m;
  UINT8 block[128] = {};
  EXPECT_EQ(AuxReadEdid(kCtlB, block, 128), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, m.edid.data(), 128), 0);
  EXPECT_EQ(m.WritesOf(kCtlB + 4).size(), 1u + 8u + 1u);  // 127 = 7 x 16 + 15

  EdidOverAux one;
  UINT8 first = 0x77;
  EXPECT_EQ(AuxReadEdid(kCtlB, &first, 1), EFI_SUCCESS);
  EXPECT_EQ(first, 0x00);
  EXPECT_EQ(one.WritesOf(kCtlB + 4), (std::vector<uint32_t>{0x40005000u, 0x10005000u}));
  EXPECT_EQ(AuxReadEdid(kCtlB, &first, 0), EFI_INVALID_PARAMETER);
}

TEST(AuxReadEdid, I2cDeferIsRepeated) {
  // I2C DEFER (reply code 0x80) on the first two starts of the middle read
  // and on the first start of the final read.
  EdidOverAux m;
  m.sink.AddFault({sim::AuxFaultKind::Defer, 2, sim::AuxFaultScope::I2c, 1});
  m.sink.AddFault({sim::AuxFaultKind::Defer, 1, sim::AuxFaultScope::I2c, 1});
  UINT8 buffer[8] = {};
  EXPECT_EQ(AuxReadEdid(kCtlB, buffer, 8), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(buffer, m.edid.data(), 8), 0);
  EXPECT_EQ(m.Starts(), (std::vector<uint32_t>{5, 4, 4, 4, 4, 4}));
  // Every start of a request carries the request, not the DEFER reply.
  EXPECT_EQ(m.WritesOf(kCtlB + 4),
            (std::vector<uint32_t>{0x40005000u, 0x50005006u, 0x50005006u, 0x50005006u,
                                   0x10005000u, 0x10005000u}));

  // The offset is written, then the reads DEFER for 1.6 ms, as while the
  // sink's I2C master fetches 16 bytes at 100 kbit/s.
  EdidOverAux slow;
  slow.sink.AddFault({sim::AuxFaultKind::Defer, 0, sim::AuxFaultScope::I2c, 1, 1'600'000});
  UINT8 block[128] = {};
  EXPECT_EQ(AuxReadEdid(kCtlB, block, 128), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, slow.edid.data(), 128), 0);
}

TEST(AuxReadEdid, FailuresOfTheSteps) {
  {  // the offset write fails: nothing else is sent
    EdidOverAux m;
    m.sink.AddFault({sim::AuxFaultKind::NoReply, 0});
    UINT8 buffer[8] = {};
    EXPECT_EQ(AuxReadEdid(kCtlB, buffer, 8), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.sink.Requests(), 30u);
  }
  {  // only the final read fails: its status, and a last byte of 0
    EdidOverAux m;
    m.sink.AddFault({sim::AuxFaultKind::NoReply, 0, sim::AuxFaultScope::I2c, 2});
    UINT8 buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(AuxReadEdid(kCtlB, buffer, 8), EFI_DEVICE_ERROR);
    EXPECT_EQ(std::memcmp(buffer, m.edid.data(), 7), 0);
    EXPECT_EQ(buffer[7], 0x00);
  }
  {  // nothing at 0x50: the offset write's I2C NACK ends the read
    AuxMachine m;
    UINT8 buffer[8] = {};
    EXPECT_EQ(AuxReadEdid(kCtlB, buffer, 8), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.sink.Requests(), 1u);
    EXPECT_FALSE(m.sink.I2cTransactionOpen());
  }
}

TEST(AuxChannel, RequestsAndRepliesAreLogged) {
  EdidOverAux m;
  UINT8 buffer[2];
  ASSERT_EQ(AuxReadEdid(kCtlB, buffer, 2), EFI_SUCCESS);
  std::vector<std::string> texts;
  for (const sim::Event& e : m.Log().Events()) {
    if (e.source == "aux") texts.push_back(e.text);
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("AUX B: I2C write (MOT) 0x50 length 1"), std::string::npos) << texts[0];
  EXPECT_NE(texts[2].find("I2C read 0x50 length 1"), std::string::npos) << texts[2];
  EXPECT_NE(texts[2].find("ACK, 1 bytes"), std::string::npos) << texts[2];
}

}  // namespace
