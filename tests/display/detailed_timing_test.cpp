// Detailed timing descriptors: the module's decoding of every field and
// flag, and of the real EDIDs of the shared collection against what the
// reference decoder edid-decode gives for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "module/display/detailed_timing.h"
#include "tools/edid_report.h"
#include "tests/support/side_channel_fixture.h"

namespace {

// Decodes hand-made 18-byte descriptors to pin down each field and flag, then compares the
// decoding of real EDID files with edid-decode. For the comparison, ReferenceText obtains the
// tool's text, ParseReference turns it into one Reference per detailed timing, and the last test
// pairs these with the module's timings by position. Both sides must therefore list the same
// timings in the same order.
TEST(DecodeDetailedTiming, EveryFieldWithItsHighBits) {
  // 1920x1080 at 148.5 MHz, with every upper-bit field non-zero.
  const UINT8 dtd[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40,
                         0x58, 0x2C, 0x45, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};
  DeviceTiming t{};
  DecodeDetailedTiming(dtd, &t);
  // The first two bytes are little-endian in units of 10 kHz: 0x3A02 is 14850, so 148500 kHz.
  EXPECT_EQ(t.PixelClockKhz, 148500u);
  // Byte 4 is 0x71: its upper nibble goes above the active width's 0x80, giving 0x780, and its
  // lower one above the blank's 0x18, giving 0x118.
  EXPECT_EQ(t.HActive, 0x780u);
  EXPECT_EQ(t.HBlank, 0x118u);
  EXPECT_EQ(t.VActive, 0x438u);
  EXPECT_EQ(t.VBlank, 0x02Du);
  EXPECT_EQ(t.HSyncOffset, 0x358u);  // b11 bits 7:6 = 3
  EXPECT_EQ(t.HSyncWidth, 0x32Cu);   // b11 bits 5:4 = 3
  EXPECT_EQ(t.VSyncOffset, 0x34u);   // b10 >> 4 | (b11 bits 3:2) << 4
  // The low nibble of byte 10 is 5, and bits 1:0 of byte 11 add 3 << 4.
  EXPECT_EQ(t.VSyncWidth, 0x35u);
  EXPECT_EQ(t.Interlace, 0u);
  UINT32 w = 0, h = 0;
  DetailedTimingSize(dtd, &w, &h);
  EXPECT_EQ(w, 1920u);
  EXPECT_EQ(h, 1080u);
}

TEST(DecodeDetailedTiming, FlagsGivePolarityAndInterlace) {
  struct Case {
    UINT8 flags;
    UINT32 h, v, interlace, heightFactor;
  };
  // Polarity counts only when bits 4:3 are both set; bit 2 is then vertical and bit 1 horizontal,
  // with 2 for positive and 1 for negative. So 0x1C gives horizontal 1 and vertical 2, while 0x0E
  // has both polarity bits set but gives 0 for each.
  const Case cases[] = {
      {0x1E, 2, 2, 0, 1}, {0x18, 1, 1, 0, 1}, {0x1C, 1, 2, 0, 1}, {0x1A, 2, 1, 0, 1},
      {0x9E, 2, 2, 0x80, 2},  // interlaced: frame height is twice the field's
      {0x10, 0, 0, 0, 1},     // digital composite: not given
      {0x06, 0, 0, 0, 1},     // analog
      {0x0E, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    UINT8 dtd[18] = {0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20};
    dtd[17] = c.flags;
    DeviceTiming t{};
    DecodeDetailedTiming(dtd, &t);
    EXPECT_EQ(t.HPolarity, c.h);
    EXPECT_EQ(t.VPolarity, c.v);
    EXPECT_EQ(t.Interlace, c.interlace);
    UINT32 w = 0, h = 0;
    DetailedTimingSize(dtd, &w, &h);
    EXPECT_EQ(w, 1280u);
    // Only the reported size is doubled for interlace: flags 0x9E turn 720 lines into 1440.
    EXPECT_EQ(h, 720u * c.heightFactor);
  }
}

// One detailed timing as edid-decode prints it.
struct Reference {
  // Blanking is kept in the three parts edid-decode prints; their sum is compared with the
  // module's single blank value.
  uint32_t width = 0, height = 0;
  bool interlaced = false;
  uint32_t clockKhz = 0;
  uint32_t hFront = 0, hSync = 0, hBack = 0, vFront = 0, vSync = 0, vBack = 0;
  // A question mark stays when no sync line was found for the timing.
  char hPol = '?', vPol = '?';
};

// The DTDs of the blocks below blockLimit in edid-decode's output.
std::vector<Reference> ParseReference(const std::string& text, int blockLimit) {
  std::vector<Reference> out;
  std::istringstream in(text);
  std::string line;
  int block = 0;
  bool inDetail = false;
  while (std::getline(in, line)) {
    int b = 0;
    if (std::sscanf(line.c_str(), "Block %d,", &b) == 1) {
      if (b < block) break;  // the conformity summary repeats block names
      block = b;
      continue;
    }
    // Blocks at or past the limit are passed over, while reading goes on to look for later block
    // lines.
    if (block >= blockLimit) continue;
    const char* p = line.c_str() + line.find_first_not_of(' ');
    Reference r;
    char after = 0;
    int front = 0, sync = 0, back = 0;
    char pol = 0;
    // The %c takes the character right behind the height, an i for interlaced timings and
    // something else otherwise. The suppressed DTD number is not counted, so a match returns 3.
    if (std::sscanf(p, "DTD %*d: %ux%u%c", &r.width, &r.height, &after) == 3) {
      r.interlaced = after == 'i';
      const size_t mhz = line.find(" MHz");
      // The clock is the number between the last space before the unit and the unit itself. It is
      // rounded rather than cut, so 148.5 becomes 148500 even if the product falls just below it.
      const size_t start = line.rfind(' ', mhz - 1);
      r.clockKhz = uint32_t(std::lround(std::stod(line.substr(start, mhz - start)) * 1000));
      out.push_back(r);
      inDetail = true;
    } else if (inDetail &&
               std::sscanf(p, "Hfront %d Hsync %d Hback %d Hpol %c", &front, &sync, &back, &pol) == 4) {
      // The sync lines do not name their timing, so they belong to the one pushed last.
      out.back().hFront = uint32_t(front);
      out.back().hSync = uint32_t(sync);
      out.back().hBack = uint32_t(back);
      out.back().hPol = pol;
    } else if (inDetail &&
               std::sscanf(p, "Vfront %d Vsync %d Vback %d Vpol %c", &front, &sync, &back, &pol) == 4) {
      out.back().vFront = uint32_t(front);
      out.back().vSync = uint32_t(sync);
      out.back().vBack = uint32_t(back);
      out.back().vPol = pol;
      // The vertical line completes a timing. Sync lines after it, until the next DTD line, belong
      // to something else and must not overwrite it.
      inDetail = false;
    }
  }
  return out;
}

// edid-decode's output for the blob: the tool when it is installed, else the
// output kept beside the blob.
std::string ReferenceText(const std::filesystem::path& bin) {
  std::string text;
  // Error output is discarded, so a missing tool leaves the text empty instead of filling it with
  // the shell's message.
  if (FILE* p = popen(("edid-decode '" + bin.string() + "' 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  // The tool's answer counts only if it contains a block heading; otherwise the kept text is used,
  // x.txt for x.bin.
  if (text.find("Block 0") != std::string::npos) return text;
  std::filesystem::path txt = bin;
  txt.replace_extension(".txt");
  const std::vector<uint8_t> bytes = testing_side::ReadFile(txt.string());
  return std::string(bytes.begin(), bytes.end());
}

TEST(DecodeDetailedTiming, RealEdidsAgreeWithTheReferenceDecoder) {
  const std::filesystem::path dir = std::filesystem::path(FIRSTLIGHT_SHARED_DIR) / "edid";
  size_t files = 0, compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".bin") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const std::vector<uint8_t> bytes = testing_side::ReadFile(entry.path().string());
    const tools::EdidReport report = tools::DecodeEdid(bytes);
    ASSERT_TRUE(report.isEdid);
    // An EDID block is 128 bytes, so this limits the reference to the blocks the file really
    // holds.
    const int blocks = int(bytes.size() / 128);
    const std::vector<Reference> expected = ParseReference(ReferenceText(entry.path()), blocks);
    // Without this, a missing tool together with a missing text file would leave nothing to
    // compare.
    ASSERT_FALSE(expected.empty());
    // Pairing is by index, so unequal counts must stop the test before the loop.
    ASSERT_EQ(report.detailedTimings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i + 1);
      const Reference& r = expected[i];
      const tools::EdidDetailedTiming& got = report.detailedTimings[i];
      const DeviceTiming& t = got.timing;
      EXPECT_EQ(got.width, r.width);
      EXPECT_EQ(got.height, r.height);
      EXPECT_EQ(t.Interlace != 0, r.interlaced);
      EXPECT_EQ(t.PixelClockKhz, r.clockKhz);
      EXPECT_EQ(t.HActive, r.width);
      EXPECT_EQ(t.HSyncOffset, r.hFront);
      EXPECT_EQ(t.HSyncWidth, r.hSync);
      // For example, a front porch of 88, a sync of 44 and a back porch of 148 make a blank of
      // 280.
      EXPECT_EQ(t.HBlank, r.hFront + r.hSync + r.hBack);
      EXPECT_EQ(t.VSyncOffset, r.vFront);
      EXPECT_EQ(t.VSyncWidth, r.vSync);
      EXPECT_EQ(t.VBlank, r.vFront + r.vSync + r.vBack);
      // Without digital separate sync the module reports no polarity, whatever the reference
      // printed.
      if (got.digitalSeparateSync) {
        EXPECT_EQ(t.HPolarity, r.hPol == 'P' ? SYNC_POLARITY_POSITIVE : SYNC_POLARITY_NEGATIVE);
        EXPECT_EQ(t.VPolarity, r.vPol == 'P' ? SYNC_POLARITY_POSITIVE : SYNC_POLARITY_NEGATIVE);
      } else {
        EXPECT_EQ(t.HPolarity, SYNC_POLARITY_NOT_GIVEN);
        EXPECT_EQ(t.VPolarity, SYNC_POLARITY_NOT_GIVEN);
      }
      ++compared;
    }
  }
  // The number of files is fixed so that a lost or partly copied collection fails; it has to
  // change when an EDID is added. More timings than files means that some file gave several.
  EXPECT_EQ(files, 48u);
  EXPECT_GT(compared, files);
}

}  // namespace
