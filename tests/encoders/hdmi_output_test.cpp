// The HDMI and DVI outputs of ports B to D against the machine's HDMI and
// DVI monitors (real EDIDs on the connector's DDC pins): the probe, the
// DDC checks with the CEA-861 walk, the dual-mode adaptor, the AVI
// infoframe, and enables and disables driven by the display
// configuration, judged by the monitor's own view of the hardware.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/encoders/external_fixture.h"

namespace {

using external::ExternalScreen;
using sim::DualModeAdaptorType;
using sim::MatchExactly;
using sim::MatchInOrder;
using sim::MmioWrite;
using sim::StallOf;

constexpr uint32_t kGmbus1 = 0xC5104;
constexpr uint32_t kDipControlA = 0x60200, kAviDataA = 0x60220;
constexpr uint32_t kDdiFunctionA = 0x60400;

// The offsets of the one-byte EDID reads (read commands of count 1 at
// address byte 0xA1) in the access records.
std::vector<uint32_t> EdidByteReads(ExternalScreen& s) {
  std::vector<uint32_t> out;
  for (uint32_t command : s.WritesOf(kGmbus1)) {
    if ((command & 0xFF) == 0xA1 && ((command >> 16) & 0x1FF) == 1) out.push_back((command >> 8) & 0xFF);
  }
  return out;
}

// A real HDMI EDID whose extension (block 1) is replaced from byte 1 on:
// tag 0x02, then the revision, the detailed-timing offset d and the data
// blocks given, the rest zero.
std::vector<uint8_t> CeaEdid(uint8_t revision, uint8_t d, std::vector<uint8_t> blocks) {
  std::vector<uint8_t> edid = testing_side::SharedEdid("hdmi-00-SAM0D2C");
  std::fill(edid.begin() + 129, edid.end(), 0);
  edid[129] = revision;
  edid[130] = d;
  std::copy(blocks.begin(), blocks.end(), edid.begin() + 132);
  return edid;
}

// The monitor answers on the pins, the record holds its base block as the
// probe's EDID read leaves it.
void Hold(ExternalScreen& s, const std::vector<uint8_t>& edid) {
  s.machine.Display().Gmbus().Bus(5).AttachEdid(edid);
  s.config.DdcPinPair = 5;
  s.heldEdid.assign(edid.begin(), edid.begin() + 128);
  s.record.Edid = s.heldEdid.data();
  s.record.EdidSize = 128;
}

// An EDID EEPROM that stops acknowledging when the offset given is written.
class DeafAt : public sim::I2cDevice {
 public:
  DeafAt(const std::vector<uint8_t>& edid, uint8_t offset) : eeprom_(sim::MakeEdidEeprom(edid)), offset_(offset) {}
  bool Start(bool read) override { return eeprom_->Start(read); }
  bool Write(uint8_t byte) override { return byte != offset_ && eeprom_->Write(byte); }
  uint8_t Read() override { return eeprom_->Read(); }
  void Stop() override { eeprom_->Stop(); }
  std::string Name() const override { return "EDID EEPROM deaf at one offset"; }

 private:
  std::unique_ptr<sim::EdidEeprom> eeprom_;
  uint8_t offset_;
};

TEST(ProbeHdmiPort, PresenceIsTheLiveHotPlugTheStrapOnlyLoadsTheEntry) {
  struct Case {
    const char* what;
    UINT32 port;
    bool restricted, strap, hotPlug;
    EFI_STATUS status;
    bool entryLoaded;
  };
  const Case cases[] = {
      {"strapped absent but live", PORT_C, false, false, true, EFI_SUCCESS, false},
      {"strapped and live", PORT_B, false, true, true, EFI_SUCCESS, true},
      {"strapped, nothing live", PORT_D, false, true, false, EFI_DEVICE_ERROR, true},
      {"restricted package, port C", PORT_C, true, true, true, EFI_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_HDMI, c.port);
    s.context->RestrictedPackage = c.restricted;
    s.machine.Display().Ports().SetStrapPresent(c.port, c.strap);
    s.machine.Display().Ports().SetHotPlug(c.port, c.hotPlug);
    s.config.DownspreadInUse = 1;
    EXPECT_EQ(s.Probe(), c.status);
    const uint32_t buffer = 0x64000 + 0x100 * c.port;
    EXPECT_EQ(s.Reg(buffer) & 0xC00u, 0x800u);  // bits 11:10 = 10b
    EXPECT_NE(s.Reg(0xC4030) & (1u << (4 + 8 * (c.port - 1))), 0u);  // detection enabled
    EXPECT_EQ(s.machine.Display().Ports().Translation(c.port, 9).Loaded(), c.entryLoaded);
    if (c.entryLoaded) {
      EXPECT_EQ(s.Reg(0x64E48 + 0x60 * c.port), 0x00FFFFFFu);  // entry 9: 0x64EA8 for port B
      EXPECT_EQ(s.Reg(0x64E4C + 0x60 * c.port), 0x00040006u);
    }
    EXPECT_EQ(s.config.DownspreadInUse, c.strap ? 0 : 1);
  }
}

TEST(ProbeHdmiPort, RefusedBeforeAnyRegisterIsTouched) {
  struct Case {
    UINT32 port;
    bool restricted;
    EFI_STATUS status;
  };
  for (const Case& c : {Case{PORT_D, true, EFI_UNSUPPORTED}, Case{PORT_A, false, EFI_DEVICE_ERROR},
                        Case{PORT_E, false, EFI_DEVICE_ERROR}}) {
    SCOPED_TRACE(c.port);
    ExternalScreen s(OUTPUT_TYPE_DVI, c.port);
    s.context->RestrictedPackage = c.restricted;
    s.machine.Log().RecordAll();
    EXPECT_EQ(s.Probe(), c.status);
    EXPECT_TRUE(s.machine.Log().Records().empty());
  }
}

TEST(DdcEdidHeaderPresent, AMonitorsEdidAnswersOnTheConnectorsPins) {
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
  s.PlugHdmi("hdmi-02-GSM7714", 4);
  EXPECT_EQ(DdcEdidHeaderPresent(&s.record), 1);
  s.config.DdcPinPair = 3;  // other pins: nobody there
  EXPECT_EQ(DdcEdidHeaderPresent(&s.record), 0);

  // Something at 0xA0 that is not an EDID.
  ExternalScreen other(OUTPUT_TYPE_HDMI, PORT_B);
  other.machine.Display().Gmbus().Bus(4).Attach(0x50, std::make_unique<sim::I2cMemory>(
                                                          "not an EDID", std::vector<uint8_t>(128, 0x00)));
  other.config.DdcPinPair = 4;
  EXPECT_EQ(DdcEdidHeaderPresent(&other.record), 0);

  // A dual-mode adaptor alone answers at 0x80, not 0xA0.
  ExternalScreen adaptor(OUTPUT_TYPE_HDMI, PORT_B);
  adaptor.machine.Display().Gmbus().Bus(4).Attach(0x40, sim::MakeDualModeAdaptor());
  adaptor.config.DdcPinPair = 4;
  EXPECT_EQ(DdcEdidHeaderPresent(&adaptor.record), 0);
}

TEST(HdmiSinkCheck, AnAudioBlockInARevision3CeaExtension) {
  struct Case {
    const char* what;
    std::vector<uint8_t> edid;
    EFI_STATUS status;
    std::vector<uint32_t> reads;
  };
  const std::vector<uint8_t> real = testing_side::SharedEdid("hdmi-00-SAM0D2C");
  // Its first data block is a video block (0x5?) of length real[0x84] & 0x1F.
  const uint32_t audioAt = 0x84 + (real[0x84] & 0x1F) + 1;
  std::vector<uint8_t> notCea = real;
  notCea[128] = 0x70;
  std::vector<uint8_t> farOffset = CeaEdid(3, 0xF0, std::vector<uint8_t>(120, 0x1F));
  const Case cases[] = {
      {"a real HDMI monitor", real, EFI_SUCCESS, {0x80, 0x81, 0x82, 0x84, audioAt}},
      {"no extension", testing_side::SharedEdid("digital-00-DELA097"), EFI_NOT_FOUND, {}},
      {"an extension that is not CEA-861", notCea, EFI_NOT_FOUND, {0x80}},
      {"revision 2 with an audio block", CeaEdid(2, 0x10, {0x23, 0x09, 0x07, 0x07}), EFI_NOT_FOUND,
       {0x80, 0x81}},
      // d = 4: no data blocks; the first detailed timing is never read as a header.
      {"no data blocks (d = 4)", CeaEdid(3, 4, {0x23, 0x09, 0x07, 0x07}), EFI_NOT_FOUND, {0x80, 0x81, 0x82}},
      {"video block of 5, then audio", CeaEdid(3, 0x20, {0x45, 16, 4, 31, 5, 1, 0x23, 0x09, 0x07, 0x07}),
       EFI_SUCCESS, {0x80, 0x81, 0x82, 0x84, 0x8A}},
      {"no audio block", CeaEdid(3, 0x0C, {0x45, 16, 4, 31, 5, 1, 0x62, 3, 12, 0}), EFI_NOT_FOUND,
       {0x80, 0x81, 0x82, 0x84, 0x8A}},
      // d past the block: the walk ends at the extension's checksum byte,
      // it never wraps to the base block.
      {"d beyond the block", farOffset, EFI_NOT_FOUND, {0x80, 0x81, 0x82, 0x84, 0xA4, 0xC4, 0xE4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
    Hold(s, c.edid);
    s.machine.Log().RecordAll();
    EXPECT_EQ(HdmiSinkCheck(&s.record), c.status);
    EXPECT_EQ(EdidByteReads(s), c.reads);
    if (c.reads.empty()) {
      EXPECT_FALSE(s.Wrote(kGmbus1));  // no DDC traffic at all
    }
  }
}

TEST(HdmiSinkCheck, AFailedReadIsNotTakenForABlockHeader) {
  // d = 0x24 has the audio tag's bits (001); the monitor then stops
  // answering at the first data block. Nothing read is nothing compared.
  std::vector<uint8_t> edid = CeaEdid(3, 0x24, {0x45, 16, 4, 31, 5, 1});
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
  Hold(s, edid);
  s.machine.Display().Gmbus().Bus(5).Attach(0x50, std::make_unique<DeafAt>(edid, 0x84));
  s.machine.Log().RecordAll();
  EXPECT_EQ(HdmiSinkCheck(&s.record), EFI_NOT_FOUND);
  EXPECT_EQ(EdidByteReads(s), (std::vector<uint32_t>{0x80, 0x81, 0x82, 0x84}));

  // No EDID held (the probe's read failed): nothing to walk.
  ExternalScreen none(OUTPUT_TYPE_HDMI, PORT_B);
  EXPECT_EQ(HdmiSinkCheck(&none.record), EFI_NOT_FOUND);
}

TEST(EnableHdmiOutput, TheDisplayConfigurationLightsAnHdmiMonitorFromItsRealEdid) {
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_D);
  s.PlugHdmi("hdmi-00-SAM0D2C");
  s.Light();
  const sim::ExternalSinkView view = s.View();
  ASSERT_TRUE(view.driven) << view.reason;
  EXPECT_EQ(view.sink, "HDMI monitor");
  EXPECT_EQ(view.tmdsMode, "HDMI");
  EXPECT_EQ(view.infoframe, "AVI v2, RGB, VIC 0");
  EXPECT_EQ(view.width, 1920u);
  EXPECT_NEAR(view.pixelClockKhz, 148500, 1);
  EXPECT_TRUE(s.PipeScanout().lit) << s.PipeScanout().reason;
  // WRPLL 1 at P 6, N2 33, R2 20 from the reference that needs no PCH
  // clock; the port on WRPLL 1, transcoder A on port D, HDMI mode.
  EXPECT_EQ(s.Reg(0x46040) & 0xBFFFFFFFu, 0xB0210614u);
  EXPECT_EQ(s.Reg(0x4610C), 0x80000000u);
  EXPECT_EQ(s.Reg(0x46140), 0x80000000u);
  EXPECT_EQ(s.Reg(kDdiFunctionA) & 0xFF7F000Eu, 0xB0030000u);
  EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                         {MmioWrite(0x70008), MmioWrite(0x64300), MmioWrite(kDipControlA, 0),
                          MmioWrite(kAviDataA, 0x000D0282u), MmioWrite(kDipControlA, 0x1000u)}),
            "");
}

TEST(EnableHdmiOutput, APortPllThatNeverLocksLightsNothing) {
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_D);
  s.machine.Display().Plls().SetNeverLock(sim::Pll::Wrpll1, true);
  s.PlugHdmi("hdmi-00-SAM0D2C");
  s.Light();
  EXPECT_EQ(s.Reg(0x46040) & 0x80000000u, 0u);  // WRPLL 1 given back
  EXPECT_FALSE(s.Wrote(0x70008));
  EXPECT_FALSE(s.EverSet(0x64300, 0x80000000u));
  EXPECT_FALSE(s.Wrote(kDipControlA));
  EXPECT_EQ(s.View().reason, "port D DDI buffer off");
}

TEST(WriteAviInfoframe, LoadsTheFrameWithTheEnableOffThenEnablesIt) {
  for (UINT32 transcoder : {0u, 2u, 3u}) {
    SCOPED_TRACE(transcoder);
    ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_B);
    s.context->CurrentTranscoder = transcoder;
    s.machine.Gfx().Mmio().Poke(0x60200 + 0x1000 * std::min(transcoder, 2u), 0x1000u);  // enabled before
    s.machine.Log().RecordAll();
    WriteAviInfoframe(s.context);
    if (transcoder == 3) {  // the eDP transcoder has no infoframes
      EXPECT_TRUE(s.MmioWrites().empty());
      continue;
    }
    const uint32_t control = 0x60200 + 0x1000 * transcoder, data = 0x60220 + 0x1000 * transcoder;
    std::vector<sim::Access> dip;
    for (const sim::Access& a : s.MmioWrites()) {
      if (a.offset >= control && a.offset < data + 32) dip.push_back(a);
    }
    EXPECT_EQ(MatchExactly(dip, {MmioWrite(control, 0), MmioWrite(data, 0x000D0282u),
                                 MmioWrite(data + 4, 0x0003006Cu), MmioWrite(data + 8, 0),
                                 MmioWrite(data + 12, 0), MmioWrite(data + 16, 0), MmioWrite(data + 20, 0),
                                 MmioWrite(data + 24, 0), MmioWrite(data + 28, 0),
                                 MmioWrite(control, 0x1000u)}),
              "");
    const sim::AviInfoframe avi = s.machine.Display().Infoframes().Avi(transcoder);
    EXPECT_TRUE(avi.enabled);
    EXPECT_TRUE(avi.valid) << avi.problem;
    EXPECT_TRUE(s.machine.Display().Infoframes().Violations().empty());
  }
}

TEST(EnableHdmiOutput, DviMonitorOnADviRecordGetsDviModeAndNoInfoframe) {
  ExternalScreen s(OUTPUT_TYPE_DVI, PORT_B);
  s.PlugHdmi("digital-05-DELA07A");  // 1920 x 1200 at 154000 kHz
  s.record.Timing = {154000, 1920, 160, 48, 32, 1200, 35, 3, 6, 0, 2, 1};
  s.Light(1920, 1200);
  const sim::ExternalSinkView view = s.View();
  ASSERT_TRUE(view.driven) << view.reason;
  EXPECT_EQ(view.sink, "DVI monitor");
  EXPECT_EQ(view.tmdsMode, "DVI");
  EXPECT_EQ((s.Reg(kDdiFunctionA) >> 24) & 7, 1u);
  EXPECT_FALSE(s.machine.Display().Infoframes().Avi(0).enabled);
  EXPECT_FALSE(s.Wrote(kDipControlA));
}

TEST(EnableHdmiOutput, TheDualModeAdaptorDecidesTheInfoframeOfADviRecord) {
  struct Case {
    const char* what;
    UINT8 dualModeFlag;
    DualModeAdaptorType adaptor;
    bool avi;
    bool asksTheAdaptor;
  };
  const Case cases[] = {
      {"flag and a type 2 HDMI adaptor", 1, DualModeAdaptorType::Type2, true, true},
      {"flag and a type 2 DVI adaptor", 1, DualModeAdaptorType::Type2Dvi, false, true},
      {"flag and a type 1 adaptor (silent)", 1, DualModeAdaptorType::Type1, false, true},
      {"no flag, type 2 HDMI adaptor", 0, DualModeAdaptorType::Type2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DVI, PORT_C);
    s.PlugHdmi("digital-00-DELA097", 5, c.adaptor);
    s.config.DualModeHdmi = c.dualModeFlag;
    s.Light();
    EXPECT_EQ(s.machine.Display().Infoframes().Avi(0).enabled, c.avi);
    bool asked = false;
    for (uint32_t command : s.WritesOf(kGmbus1)) asked = asked || (command & 0xFF) == 0x81;
    EXPECT_EQ(asked, c.asksTheAdaptor);
    // DVI mode sends no data islands: the monitor is lit either way.
    EXPECT_TRUE(s.View().driven) << s.View().reason;
  }

  // An HDMI record behind a recognised adaptor gets the frame written twice.
  ExternalScreen hdmi(OUTPUT_TYPE_HDMI, PORT_C);
  hdmi.PlugHdmi("hdmi-00-SAM0D2C", 5, DualModeAdaptorType::Type2);
  hdmi.config.DualModeHdmi = 1;
  hdmi.Light();
  EXPECT_EQ(hdmi.WritesOf(kAviDataA).size(), 2u);
  EXPECT_TRUE(hdmi.View().driven) << hdmi.View().reason;
}

TEST(DisableHdmiOutput, ClearsTheAviEnableOfItsTranscoderAndSwitchesOffInOrder) {
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_C);
  s.PlugHdmi("hdmi-08-PHLC156");
  s.Light();
  ASSERT_TRUE(s.View().driven) << s.View().reason;
  ASSERT_EQ(s.context->CurrentTranscoder, 0u);
  s.Off();
  EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                         {MmioWrite(kDipControlA, 0),        // AVI off on transcoder A
                          MmioWrite(0x70180, 0x18000000u),   // plane A off
                          MmioWrite(0x70008), MmioWrite(kDdiFunctionA), MmioWrite(0x68080, 0),
                          MmioWrite(0x46140, 0), MmioWrite(0x64200), StallOf(100),
                          MmioWrite(0x46108, 0xE0000000u), StallOf(100), MmioWrite(0x46040)}),
            "");
  EXPECT_FALSE(s.machine.Display().Infoframes().Avi(0).enabled);
  EXPECT_EQ(s.Reg(0x64200) & 0x80000000u, 0u);
  EXPECT_EQ(s.Reg(0x46040) & 0x80000000u, 0u);  // WRPLL 1 free again
  EXPECT_EQ(s.View().reason, "port C DDI buffer off");
}

}  // namespace
