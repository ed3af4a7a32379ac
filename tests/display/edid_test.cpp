// EDID acquisition per device class and output type, its validation, the
// panel's use of its own EDID, and the EDID synthesised for a panel.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <utility>

#include "module/display/edid.h"
#include "module/encoders/aux_channel.h"
#include "module/platform/pool.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SharedEdid;
using testing_side::SideChannelMachine;

template <typename T>
T* NewRecord() {
  auto* record = static_cast<T*>(PoolAllocate(sizeof(T)));
  std::memset(record, 0, sizeof(T));
  return record;
}

DisplayDevice* NewDevice(UINT32 deviceClass, UINT32 outputType, UINT32 port, VOID* config) {
  auto* d = NewRecord<DisplayDevice>();
  d->Signature = DISPLAY_DEVICE_SIGNATURE;
  d->DeviceClass = deviceClass;
  d->OutputType = outputType;
  d->PortIndex = port;
  d->OutputConfig = config;
  return d;
}

TEST(ReadEdid, SourcePerClassAndOutputType) {
  const std::vector<uint8_t> edid = SharedEdid("digital-02-GSM566F");
  struct Case {
    const char* name;
    UINT32 deviceClass, outputType, port;
    UINT8 pinPair;     // GMBUS outputs
    int auxChannel;    // AUX outputs, else -1
  };
  const Case cases[] = {
      {"analog over GMBUS", DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, PORT_E, 2, -1},
      {"HDMI over GMBUS", DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, PORT_B, 5, -1},
      {"DVI over GMBUS", DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DVI, PORT_D, 6, -1},
      {"DP over AUX C", DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DP, PORT_C, 0, 2},
      {"eDP over AUX A", DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, PORT_A, 0, 0},
      {"eDP over AUX D", DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, PORT_D, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SideChannelMachine m;
    VOID* config;
    if (c.deviceClass == DEVICE_CLASS_ANALOG) {
      auto* a = NewRecord<AnalogConfig>();
      a->DdcPinPair = c.pinPair;
      config = a;
    } else if (c.deviceClass == DEVICE_CLASS_EXTERNAL) {
      auto* e = NewRecord<ExternalConfig>();
      e->DdcPinPair = c.pinPair;
      config = e;
    } else {
      config = NewRecord<PanelConfig>();
    }
    if (c.auxChannel < 0) {
      m.machine.Display().Gmbus().Bus(c.pinPair).AttachEdid(edid);
    } else {
      m.machine.Display().Aux().Plug(uint32_t(c.auxChannel)).SetEdid(edid);
      if (c.auxChannel == 0) {
        AuxSetupCpuChannel(&m.context);
      } else {
        AuxSetupPchChannel(&m.context, AuxChannelForPort(c.port));
      }
    }
    DisplayDevice* d = NewDevice(c.deviceClass, c.outputType, c.port, config);
    d->EdidValid = 1;
    EXPECT_EQ(ReadEdid(&m.context, d), EFI_SUCCESS);
    ASSERT_NE(d->Edid, nullptr);
    EXPECT_EQ(d->EdidSize, 128u);
    EXPECT_EQ(d->EdidValid, 1u);
    EXPECT_EQ(std::memcmp(d->Edid, edid.data(), 128), 0);
  }
}

TEST(ReadEdid, OtherOutputsReadNothing) {
  const std::pair<UINT32, UINT32> others[] = {{DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_LVDS},
                                              {DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_CRT},
                                              {DEVICE_CLASS_ANALOG + 1, OUTPUT_TYPE_HDMI}};
  for (const auto& [deviceClass, type] : others) {
    SideChannelMachine m;
    m.Log().RecordAll();
    DisplayDevice* d = NewDevice(deviceClass, type, PORT_B, NewRecord<PanelConfig>());
    d->EdidValid = 1;
    EXPECT_EQ(ReadEdid(&m.context, d), EFI_DEVICE_ERROR);
    EXPECT_EQ(d->EdidValid, 0u);
    EXPECT_TRUE(m.MmioRecords().empty());
  }
}

TEST(ReadEdid, DpWithoutAnAuxChannelTouchesNoRegister) {
  // A VBT that puts a DP connector on port E, which has no AUX channel.
  SideChannelMachine m;
  m.Log().RecordAll();
  DisplayDevice* d = NewDevice(DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DP, PORT_E,
                               NewRecord<ExternalConfig>());
  EXPECT_EQ(ReadEdid(&m.context, d), EFI_DEVICE_ERROR);
  EXPECT_EQ(d->EdidValid, 0u);
  EXPECT_EQ(d->Edid, nullptr);
  EXPECT_TRUE(m.MmioRecords().empty());
}

struct HdmiEdid : SideChannelMachine {
  DisplayDevice* device;
  std::vector<uint8_t> edid = SharedEdid("hdmi-05-BNQ7950");
  HdmiEdid() {
    auto* e = NewRecord<ExternalConfig>();
    e->DdcPinPair = 5;
    device = NewDevice(DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, PORT_B, e);
  }
  void Plug(const std::vector<uint8_t>& bytes) {
    machine.Display().Gmbus().Bus(5).AttachEdid(bytes);
  }
};

TEST(ReadEdid, RejectsBadHeaderOrChecksum) {
  struct Case {
    const char* name;
    size_t offset;
    bool fixChecksum;  // keep the sum right, so only the header is wrong
  };
  for (const Case& c : {Case{"header", 3, true}, Case{"last header byte", 7, true},
                        Case{"checksum", 0x7F, false}, Case{"body", 0x40, false}}) {
    SCOPED_TRACE(c.name);
    HdmiEdid m;
    std::vector<uint8_t> bad = m.edid;
    bad[c.offset] ^= 0x10;
    if (c.fixChecksum) {
      bad[0x7F] = UINT8(0x100 - (std::accumulate(bad.begin(), bad.begin() + 0x7F, 0) & 0xFF));
      ASSERT_EQ(std::accumulate(bad.begin(), bad.begin() + 128, 0) & 0xFF, 0);
    }
    m.Plug(bad);
    const uint32_t poolBefore = m.machine.Pei().PoolAllocations();
    EXPECT_EQ(ReadEdid(&m.context, m.device), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.device->Edid, nullptr);
    EXPECT_EQ(m.device->EdidSize, 0u);
    EXPECT_EQ(m.device->EdidValid, 0u);
    EXPECT_EQ(m.machine.Pei().PoolAllocations(), poolBefore + 1);  // allocated, then dropped
  }
}

TEST(ReadEdid, FailedReadOrAllocationLeavesTheRecord) {
  {
    HdmiEdid m;  // nothing on the pin pair
    UINT8 earlier[128] = {};
    m.device->Edid = earlier;
    m.device->EdidSize = 128;
    m.device->EdidValid = 1;
    EXPECT_EQ(ReadEdid(&m.context, m.device), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.device->Edid, earlier);
    EXPECT_EQ(m.device->EdidSize, 128u);
    EXPECT_EQ(m.device->EdidValid, 0u);
  }
  {
    HdmiEdid m;
    m.Plug(m.edid);
    m.machine.Pei().FailAllocation(1);
    EXPECT_EQ(ReadEdid(&m.context, m.device), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(m.device->Edid, nullptr);
    EXPECT_EQ(m.device->EdidSize, 0u);
    EXPECT_EQ(m.device->EdidValid, 0u);
  }
}

// Two reads straight after each other from one frame, so that the second
// read's local block lies where the first one's did, whatever the build
// (an assertion between them would write over that stack).
[[gnu::noinline]] std::pair<EFI_STATUS, EFI_STATUS> ReadBackToBack(DriverContext* context,
                                                                    DisplayDevice* first,
                                                                    DisplayDevice* second) {
  const EFI_STATUS a = ReadEdid(context, first);
  const EFI_STATUS b = ReadEdid(context, second);
  return {a, b};
}

TEST(ReadEdid, UnreadBytesAreNotTakenFromAnEarlierRead) {
  // A monitor EDID whose checksum byte is 0, read over GMBUS first. Then a
  // DP sink with the same EDID whose last 16-byte request of the middle
  // read never answers: the final one-byte read then gets the byte at
  // 0x70, also 0. The 15 bytes never received must not be completed from
  // what the earlier read left where the block is.
  std::vector<uint8_t> edid = SharedEdid("hdmi-05-BNQ7950");
  edid.resize(128);
  edid[0x7E] = 0;  // no extensions
  edid[0x7F] = 0;  // the checksum byte
  edid[0x10] = 0;  // the week makes the sum right
  edid[0x10] = UINT8(0x100 - (std::accumulate(edid.begin(), edid.end(), 0) & 0xFF));
  ASSERT_EQ(std::accumulate(edid.begin(), edid.end(), 0) & 0xFF, 0);
  ASSERT_EQ(edid[0x70], 0);
  // Zeros in place of 0x70 to 0x7E do not sum right.
  ASSERT_NE(std::accumulate(edid.begin() + 0x70, edid.begin() + 0x7F, 0) & 0xFF, 0);

  HdmiEdid m;
  m.Plug(edid);
  sim::DpSink& sink = m.machine.Display().Aux().Plug(2);
  sink.SetEdid(edid);
  // The offset write and seven requests of the middle read are answered;
  // the eighth request's 10 x 3 starts are not; the final read is.
  sink.AddFault({sim::AuxFaultKind::NoReply, 30, sim::AuxFaultScope::I2c, 1 + 7});
  AuxSetupPchChannel(&m.context, 0xE4210);
  DisplayDevice* dp = NewDevice(DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DP, PORT_C,
                                NewRecord<ExternalConfig>());

  const auto [gmbus, aux] = ReadBackToBack(&m.context, m.device, dp);
  EXPECT_EQ(gmbus, EFI_SUCCESS);
  EXPECT_EQ(aux, EFI_DEVICE_ERROR);
  EXPECT_EQ(dp->EdidValid, 0u);
  EXPECT_EQ(dp->Edid, nullptr);
  EXPECT_EQ(sink.Requests(), 1u + 7u + 30u + 1u);
}

struct PanelMachine : SideChannelMachine {
  PanelConfig* panel = NewRecord<PanelConfig>();
  DisplayDevice* device = NewDevice(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, PORT_A, panel);
};

TEST(UsePanelEdid, ColourDepthRuleAndTiming) {
  struct Case {
    UINT8 revision, videoInput;
    UINT32 depth;
  };
  const Case cases[] = {
      {4, 0x95, 18}, {4, 0xA5, 24}, {4, 0xB5, 30},  // codes 1 to 3
      {4, 0x85, 99}, {4, 0xC5, 99}, {4, 0xF5, 99},  // undefined and 12 bits and up: VBT's value
      {4, 0x25, 99},                                // analog input
      {3, 0xA5, 99},                                // revision 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << int(c.revision) << " input " << int(c.videoInput));
    PanelMachine m;
    m.panel->ColourDepth = 99;
    std::memset(m.panel->PanelTiming, 0x11, sizeof m.panel->PanelTiming);
    std::vector<uint8_t> edid = SharedEdid("panel-01-LGD01AC");
    edid[0x13] = c.revision;
    edid[0x14] = c.videoInput;
    m.device->Edid = edid.data();
    UsePanelEdid(&m.context, m.device);
    EXPECT_EQ(m.panel->ColourDepth, c.depth);
    EXPECT_EQ(std::memcmp(m.panel->PanelTiming, edid.data() + 0x36, 18), 0);
  }
  PanelMachine m;
  m.panel->ColourDepth = 24;
  UsePanelEdid(&m.context, m.device);  // no EDID: nothing changes
  EXPECT_EQ(m.panel->ColourDepth, 24u);
  EXPECT_EQ(m.panel->PanelTiming[0], 0);
}

// A detailed timing with the given clock field and totals (active 3/4 of each).
std::array<UINT8, 18> Timing(UINT32 clock, UINT32 hTotal, UINT32 vTotal) {
  const UINT32 ha = hTotal * 3 / 4, hb = hTotal - ha, va = vTotal * 3 / 4, vb = vTotal - va;
  return {UINT8(clock), UINT8(clock >> 8), UINT8(ha), UINT8(hb),
          UINT8(((ha >> 8) << 4) | (hb >> 8)), UINT8(va), UINT8(vb),
          UINT8(((va >> 8) << 4) | (vb >> 8)), 8, 32, 0x35, 0, 0x10, 0x20, 0x31, 0, 0, 0x1A};
}

std::vector<uint8_t> ExpectedSynthesized(const std::array<UINT8, 18>& timing,
                                         const UINT8 (&id)[10], UINT8 videoInput,
                                         std::array<UINT8, 5> rates) {
  std::vector<uint8_t> e(128, 0);
  const UINT8 head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(&e[0], head, 8);
  std::memcpy(&e[8], id, 10);
  e[0x12] = 1;
  e[0x13] = 3;
  e[0x14] = videoInput;
  e[0x17] = 0xFF;
  e[0x18] = 0x2F;
  const UINT8 chroma[] = {0x00, 0x00, 0xA0, 0x57, 0x49, 0x9B, 0x26, 0x10, 0x48, 0x4F};
  std::memcpy(&e[0x19], chroma, 10);
  for (int i = 0x26; i < 0x36; ++i) e[i] = 0x01;
  std::memcpy(&e[0x36], timing.data(), 18);
  e[0x4B] = 0xFC;
  std::memcpy(&e[0x4D], "NotebookPanel", 13);
  e[0x5D] = 0xFD;
  std::memcpy(&e[0x5F], rates.data(), 5);
  e[0x64] = 0x01;
  e[0x6F] = 0x10;
  e[0x7F] = UINT8(0x100 - (std::accumulate(e.begin(), e.begin() + 0x7F, 0) & 0xFF));
  return e;
}

TEST(SynthesizePanelEdid, ByteForByte) {
  const UINT8 id[10] = {0x09, 0xE5, 0xAF, 0x07, 0x01, 0x02, 0x03, 0x04, 0x10, 0x1C};
  struct Case {
    UINT32 clock, hTotal, vTotal;
    INT32 depth;
    UINT8 videoInput;
    std::array<UINT8, 5> rates;
  };
  const Case cases[] = {
      {14850, 2200, 1125, 24, 0x80, {60, 61, 67, 68, 15}},
      {6500, 1344, 806, 18, 0x80, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, 30, 0x80, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, 0, 0x81, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, 9, 0x81, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, 11, 0x81, {60, 61, 48, 49, 7}},  // 11 / 3 is 3: below 4
      {6500, 1344, 806, 12, 0x80, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, 14, 0x80, {60, 61, 48, 49, 7}},
      {6500, 1344, 806, -6, 0x81, {60, 61, 48, 49, 7}},
      {65535, 4095, 4095, 24, 0x80, {39, 40, 160, 161, 66}},  // 8-bit wraps of the rate bytes
      // Zero totals: no rate, and no division by zero.
      {14850, 0, 1125, 24, 0x80, {0, 1, 0, 1, 15}},
      {14850, 2200, 0, 24, 0x80, {0, 1, 67, 68, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " " << c.hTotal << "x" << c.vTotal << " depth "
                                    << c.depth);
    PanelMachine m;
    const auto timing = Timing(c.clock, c.hTotal, c.vTotal);
    EXPECT_EQ(SynthesizePanelEdid(&m.context, m.device, timing.data(), id, c.depth), EFI_SUCCESS);
    ASSERT_NE(m.device->Edid, nullptr);
    EXPECT_EQ(m.device->EdidValid, 1u);
    EXPECT_EQ(m.device->EdidSize, 128u);
    const std::vector<uint8_t> got(m.device->Edid, m.device->Edid + 128);
    EXPECT_EQ(got, ExpectedSynthesized(timing, id, c.videoInput, c.rates));
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0) & 0xFF, 0);
  }
}

TEST(UseSynthesizedPanelEdid, FromThePanelConfigurationAndOnRefusal) {
  PanelMachine m;
  const auto timing = Timing(14850, 2200, 1125);
  std::memcpy(m.panel->PanelTiming, timing.data(), 18);
  const UINT8 id[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::memcpy(m.panel->PanelIdentification, id, 10);
  m.panel->ColourDepth = 0;
  EXPECT_EQ(UseSynthesizedPanelEdid(&m.context, m.device), EFI_SUCCESS);
  ASSERT_NE(m.device->Edid, nullptr);
  const std::vector<uint8_t> got(m.device->Edid, m.device->Edid + 128);
  EXPECT_EQ(got, ExpectedSynthesized(timing, id, 0x81, {60, 61, 67, 68, 15}));

  PanelMachine refused;
  refused.machine.Pei().FailAllocation(1);
  EXPECT_EQ(UseSynthesizedPanelEdid(&refused.context, refused.device), EFI_SUCCESS);
  EXPECT_EQ(refused.device->Edid, nullptr);
  EXPECT_EQ(refused.device->EdidValid, 0u);
  EXPECT_EQ(SynthesizePanelEdid(&refused.context, refused.device, timing.data(), id, 24),
            EFI_SUCCESS);  // the next allocation is granted again
}

}  // namespace
