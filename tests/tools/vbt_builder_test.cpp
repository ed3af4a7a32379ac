// The VBT builder's bytes, checked at their offsets one by one: the display
// tests build their tables with it, so a field it put in the wrong place
// would agree with a module that reads the wrong place.
#include <gtest/gtest.h>

#include <map>

#include "tools/builders/vbt_builder.h"

namespace {

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t(Le16(p + 2)) << 16; }

// The values differ from field to field, so two swapped fields show up. Everything kept per panel
// is set for panel 2 only: at index 0 a wrong entry size would go unnoticed.
TEST(VbtBuilder, FieldsAtTheirOffsets) {
  tools::VbtDescription v;
  v.bdbVersion = 0xA5;
  v.analogPresent = v.crtHotPlug = v.fdiRxPolarityInverted = v.dpSpreadDongle = true;
  v.crtDdcPin = 0x21;
  v.internalPanelKind = 2;
  v.panelIndex = 2;
  v.panelEdid = true;
  // In order, these values land at bytes 0, 2, 0x10, 0x13, 5, 6 and 0x17 of the child entry.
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
  // Maps each block id to its data, past the 3-byte header of id and size. The pointers lead into
  // image, which must stay unchanged while they are used. A repeated id would overwrite its entry
  // and fail the count below.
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
  // Child entries are 33 bytes long after a 5-byte head, so child 3 starts at 5 + 99 = 104.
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
  // Five 16-bit delays make 10 bytes for each panel, so panel 2 starts at 20.
  EXPECT_EQ(Le16(edp + 20 + 0), 0x1111);
  EXPECT_EQ(Le16(edp + 20 + 2), 0x2222);
  EXPECT_EQ(Le16(edp + 20 + 4), 0x3333);
  EXPECT_EQ(Le16(edp + 20 + 6), 0x4444);
  EXPECT_EQ(Le16(edp + 20 + 8), 0x5555);
  // Two bits for each panel: code 2 for panel 2 is shifted by 4, giving 0x20. The word follows the
  // 16 delay entries, 16 * 10 = 0xA0.
  EXPECT_EQ(Le32(edp + 0xA0), 2u << 4);
  // One bit for each panel, so panel 2 alone gives 4.
  EXPECT_EQ(Le32(edp + 0xCC), 1u << 2);
  const uint8_t* po = data[40];
  EXPECT_EQ(po[0], 2);
  EXPECT_EQ(po[2], 0x40);
  EXPECT_EQ(Le16(po + 8), 1u << 2);
  // Panel entries are 66 bytes long, which puts panel 2 at 132.
  const uint8_t* pd = data[42] + 66 * 2;
  EXPECT_EQ(Le16(pd + 38), 10000);                // pixel clock, 10 kHz units
  // Five bits a letter with A as 1: B, O, E are 2, 15, 5, and 2 << 10 | 15 << 5 | 5 is 0x09E5.
  EXPECT_EQ(pd[56], 0x09);                        // "BOE" big-endian: 0x09E5
  EXPECT_EQ(pd[57], 0xE5);
  EXPECT_EQ(Le16(pd + 58), 0x0ABC);
  // The year is stored from 1990: 2020 becomes 30.
  EXPECT_EQ(pd[65], 30);
  const uint8_t* bl = data[43];
  // Entries of 6 bytes follow one leading byte. Type 2 plus the inverted bit, 4, gives 6.
  EXPECT_EQ(bl[1 + 6 * 2], 0x06);
  EXPECT_EQ(Le16(bl + 2 + 6 * 2), 0x1234);
  // One level byte for each panel comes after the 16 entries: 1 + 16 * 6 = 97.
  EXPECT_EQ(bl[97 + 2], 0x99);
  const uint8_t* comb = data[253];
  EXPECT_EQ(comb[1], 0x01);
  EXPECT_EQ(comb[2], 0x08);
  EXPECT_EQ(comb[4], 0x20);
  EXPECT_EQ(comb[5], 0);
  EXPECT_EQ(Le16(comb + 0x30), 2);
}

// The decoder names what the module would read wrongly or not at all.
TEST(VbtDecoder, NamesTheDamageTheModuleWouldMeet) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* problem;  // "" for none
  };
  // This table must decode without a problem, since each damaged copy below is expected to report
  // exactly one.
  tools::VbtDescription notebook;
  notebook.combinations = {{0x08, 0}};
  const std::vector<uint8_t> good = tools::BuildVbt(notebook);
  std::vector<uint8_t> signature = good;
  signature[0] = 0x1B, signature[1] = 0;
  std::vector<uint8_t> sizeWord = good;
  // 0x40 is 64, less than the 70 header bytes.
  sizeWord[0x18] = 0x40, sizeWord[0x19] = 0;
  tools::VbtDescription panel16 = notebook;
  // Panel indices run from 0 to 15, so 16 is the first bad one and 15 the last good one; the
  // counts below are paired in the same way.
  panel16.panelIndex = 16;
  tools::VbtDescription panel15 = notebook;
  panel15.panelIndex = 15;
  tools::VbtDescription count16 = notebook;
  // The count is set apart from the list, so the word can claim 16 while one combination is
  // described.
  count16.combinationCount = 16;
  tools::VbtDescription count15 = notebook;
  count15.combinationCount = 15;
  // The first block 40 starts at 0x46 and takes 3 + 10 bytes, the empty block 1 takes 3 from 0x53,
  // and so the second block 40 starts at 0x56.
  const std::vector<uint8_t> repeated =
      tools::AssembleVbt(198, {{40, std::vector<uint8_t>(10)}, {1, {}}, {40, std::vector<uint8_t>(10)}});
  // 0x31 bytes hold only the first byte of the 16-bit count at 0x30.
  const std::vector<uint8_t> shortTable = tools::AssembleVbt(198, {{253, std::vector<uint8_t>(0x31)}});
  const Case cases[] = {
      {"good", good, ""},
      {"signature", signature, "signature \"\\x1b\\x00BT\" does not begin with \"$VBT\""},
      {"size word", sizeWord, "image size field 64 is smaller than the headers (70 bytes)"},
      {"panel index 16", tools::BuildVbt(panel16), "block 40: panel index 16 selects none of the 16"},
      {"panel index 15", tools::BuildVbt(panel15), ""},
      {"count 16", tools::BuildVbt(count16), "block 253: combination count 16 is more than the 15 entries"},
      {"count 15", tools::BuildVbt(count15), ""},
      {"short table", shortTable, "block 253: 49 bytes leave no room for the entry count at 0x30"},
      {"repeated", repeated, "block 40 appears 2 times (at 0x46, 0x56); the module reads only the last"},
  };
  for (const Case& c : cases) {
    const tools::DecodedVbt d = tools::WalkVbt(c.image);
    std::string all;
    for (const std::string& p : d.problems) all += p + "\n";
    if (c.problem[0] == '\0') {
      EXPECT_TRUE(d.problems.empty()) << c.name << "\n" << all;
    } else {
      // Exactly one, so that a single damage is not reported twice under different names.
      EXPECT_EQ(d.problems.size(), 1u) << c.name << "\n" << all;
      EXPECT_NE(all.find(c.problem), std::string::npos) << c.name << "\n" << all;
    }
  }
  // The signature is shown with its bytes escaped: nothing reaches the
  // terminal raw, and a NUL cuts nothing.
  const std::string text = tools::DescribeVbt(signature);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("VBT \"\\x1b\\x00BT FIRSTLIGHT\""), std::string::npos) << text;
}

}  // namespace
