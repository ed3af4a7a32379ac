// The VBT builder's bytes, checked at their offsets one by one: the display
// tests build their tables with it, so a field it put in the wrong place
// would agree with a module that reads the wrong place.
#include <gtest/gtest.h>

#include <map>

#include "tools/builders/vbt_builder.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t(Le16(p + 2)) << 16; }

TEST(VbtBuilder, FieldsAtTheirOffsets) {
  tools::VbtDescription v;
  v.bdbVersion = 0xA5;
  v.analogPresent = v.crtHotPlug = v.fdiRxPolarityInverted = v.dpSpreadDongle = true;
  v.crtDdcPin = 0x21;
  v.internalPanelKind = 2;
  v.panelIndex = 2;
  v.panelEdid = true;
  v.children[3] = {0x20, 0x68D6, 9, 0x33, 0x4A, 0x05, true};
  tools::VbtPanel& p = v.panels[2];
  p.powerUp = 0x1111;
  p.powerOnToBacklight = 0x2222;
  p.backlightOffToPowerDown = 0x3333;
  p.powerDown = 0x4444;
  p.powerCycle = 0x5555;
  p.colourDepthCode = 2;
  p.waitHotPlug = p.clockSpread = p.backlightInverted = true;
  p.backlightType = 2;
  p.pwmFrequencyHz = 0x1234;
  p.initialBacklightLevel = 0x99;
  p.timing.pixelClockKhz = 100000;
  p.identification = {"BOE", 0x0ABC, 0, 0, 2020};
  v.combinations = {{0x01, 0x08}, {0x20, 0}};

  const std::vector<uint8_t> image = tools::BuildVbt(v);
  EXPECT_EQ(Le16(&image[0x18]), image.size());
  EXPECT_EQ(Le16(&image[0x40]), 0xA5);
  std::map<uint8_t, const uint8_t*> data;
  for (const tools::VbtBlockInfo& b : tools::WalkVbt(image).blocks) {
    data[b.id] = image.data() + b.offset + 3;
  }
  ASSERT_EQ(data.size(), 8u);
  EXPECT_EQ(image[0x46], 1);  // the first block follows the headers

  const uint8_t* gf = data[1];
  EXPECT_EQ(gf[1], 0x80);
  EXPECT_EQ(gf[2], 0x08);
  EXPECT_EQ(gf[4], 0x21);
  const uint8_t* gd = data[2];
  EXPECT_EQ(gd[0], 0x21);
  const uint8_t* child = gd + 5 + 33 * 3;
  EXPECT_EQ(Le16(child + 0), 0x20);
  EXPECT_EQ(Le16(child + 2), 0x68D6);
  EXPECT_EQ(child[5], 0x4A);
  EXPECT_EQ(child[6], 0x05);
  EXPECT_EQ(child[0x10], 9);
  EXPECT_EQ(child[0x13], 0x33);
  EXPECT_EQ(child[0x17], 1);
  EXPECT_EQ(Le16(data[12] + 7), 0x1000);
  const uint8_t* edp = data[27];
  EXPECT_EQ(Le16(edp + 20 + 0), 0x1111);
  EXPECT_EQ(Le16(edp + 20 + 2), 0x2222);
  EXPECT_EQ(Le16(edp + 20 + 4), 0x3333);
  EXPECT_EQ(Le16(edp + 20 + 6), 0x4444);
  EXPECT_EQ(Le16(edp + 20 + 8), 0x5555);
  EXPECT_EQ(Le32(edp + 0xA0), 2u << 4);
  EXPECT_EQ(Le32(edp + 0xCC), 1u << 2);
  const uint8_t* po = data[40];
  EXPECT_EQ(po[0], 2);
  EXPECT_EQ(po[2], 0x40);
  EXPECT_EQ(Le16(po + 8), 1u << 2);
  const uint8_t* pd = data[42] + 66 * 2;
  EXPECT_EQ(Le16(pd + 38), 10000);                // pixel clock, 10 kHz units
  EXPECT_EQ(pd[56], 0x09);                        // "BOE" big-endian: 0x09E5
  EXPECT_EQ(pd[57], 0xE5);
  EXPECT_EQ(Le16(pd + 58), 0x0ABC);
  EXPECT_EQ(pd[65], 30);
  const uint8_t* bl = data[43];
  EXPECT_EQ(bl[1 + 6 * 2], 0x06);
  EXPECT_EQ(Le16(bl + 2 + 6 * 2), 0x1234);
  EXPECT_EQ(bl[97 + 2], 0x99);
  const uint8_t* comb = data[253];
  EXPECT_EQ(comb[1], 0x01);
  EXPECT_EQ(comb[2], 0x08);
  EXPECT_EQ(comb[4], 0x20);
  EXPECT_EQ(comb[5], 0);
  EXPECT_EQ(Le16(comb + 0x30), 2);
}

}  // namespace
