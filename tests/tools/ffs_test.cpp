// The firmware file the build writes for integrators: read here at the
// format's literal offsets, and by `firstlight decode ffs`, which must see
// the same and name every damage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/support/program.h"
#include "tools/ffs_decoder.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so each test checks the size
// before it indexes.
std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The bytes are promoted to int before the shifts, and 24 bits fit without touching the sign. The
// caller has to make sure that at + 2 is inside the vector.
uint32_t Le24(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16;
}

TEST(FirmwareFile, IsAPeimWithAnAlwaysDispatchingDependencyAndTheImage) {
  const std::vector<uint8_t> ffs = ReadFile(FIRSTLIGHT_FFS);
  const std::vector<uint8_t> image = ReadFile(FIRSTLIGHT_IMAGE);
  ASSERT_GT(ffs.size(), 24u);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(ffs[18], 0x06) << "file type PEIM";
  // The size field counts the 24-byte header as well as the data.
  EXPECT_EQ(Le24(ffs, 20), ffs.size());
  EXPECT_EQ(ffs[19] & 0x40, 0x40) << "the data checksum is in use";
  EXPECT_EQ((ffs[19] >> 3) & 7, 2) << "data aligned to 128 bytes";
  EXPECT_EQ(ffs[23], 0x07) << "header and data valid";
  uint8_t header = 0;
  // Bytes 17 and 23 are the data checksum and the state, which the format leaves out of the header
  // sum. The cast keeps the running sum modulo 256.
  for (size_t k = 0; k < 24; ++k) header = uint8_t(header + (k == 17 || k == 23 ? 0 : ffs[k]));
  EXPECT_EQ(header, 0) << "the header sums to 0 with the data checksum and the state as 0";
  // Starting from the stored checksum lets a correct file come out at exactly 0.
  uint8_t data = ffs[17];
  for (size_t k = 24; k < ffs.size(); ++k) data = uint8_t(data + ffs[k]);
  EXPECT_EQ(data, 0) << "the data and its checksum sum to 0";

  // The dependency section: TRUE END.
  EXPECT_EQ(Le24(ffs, 24), 6u);
  EXPECT_EQ(ffs[27], 0x1B);
  EXPECT_EQ(ffs[28], 0x06);
  EXPECT_EQ(ffs[29], 0x08);
  // A raw pad, then the PE32 section whose image starts 32 bytes into the
  // data, so the image's 32-byte sections stay aligned in flash.
  EXPECT_EQ(ffs[35], 0x19);
  // The dependency section takes 6 bytes from 24 and is padded to 32, where the pad section
  // starts. The PE32 section follows at 52, its 4-byte header puts the image at 56, and 56 - 24 is
  // 32.
  EXPECT_EQ(Le24(ffs, 52), image.size() + 4);
  EXPECT_EQ(ffs[55], 0x10);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), ffs.begin() + 56)) << "the image, unchanged";

  const tools::DecodedFfs decoded = tools::DecodeFfs(ffs);
  EXPECT_TRUE(decoded.problems.empty()) << tools::FormatFfs(decoded);
  EXPECT_TRUE(decoded.headerChecksumValid);
  EXPECT_TRUE(decoded.dataChecksumValid);
  ASSERT_EQ(decoded.sections.size(), 4u);
  EXPECT_EQ(decoded.sections[0].summary, "TRUE END (always dispatches)");
  EXPECT_EQ(decoded.sections[2].offset, 52u);
  EXPECT_EQ(decoded.sections[3].summary, "\"firstlight\"");
}

TEST(FirmwareFile, DecoderNamesEveryDamage) {
  const std::vector<uint8_t> good = ReadFile(FIRSTLIGHT_FFS);
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* problem;
  };
  // The section size case gives at least 0xFFF0 bytes, more than the file has left. In the opcode
  // case 0x06 becomes 0x42, which adds 0x3C, so the data checksum gives up 0x3C and still
  // verifies; the opcode is then the damage to be found. Byte 17 counts as 0 in the header sum, so
  // changing it leaves the header valid.
  const Case cases[] = {
      {"a byte of the image", [](auto& b) { b[200] ^= 1; }, "data checksum"},
      {"the file type", [](auto& b) { b[18] = 0x07; }, "header checksum"},
      {"cut short", [](auto& b) { b.erase(b.end() - 10, b.end()); }, "the file has"},
      {"a section size", [](auto& b) { b[52] = 0xF0; b[53] = 0xFF; b[17] = 0; }, "runs past"},
      {"a dependency opcode", [](auto& b) { b[28] = 0x42; b[17] = uint8_t(b[17] - 0x3C); },
       "dependency opcode 0x42"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    const tools::DecodedFfs d = tools::DecodeFfs(bytes);
    bool named = false;
    // One damage can cause further problems, so it is enough that some entry in the list names the
    // expected one.
    for (const std::string& p : d.problems) named |= p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ":\n" << tools::FormatFfs(d);
  }

  // The program says so and fails.
  const std::string path = ::testing::TempDir() + "/damaged-" + std::to_string(getpid()) + ".ffs";
  std::vector<uint8_t> damaged = good;
  damaged[200] ^= 1;
  // The temporary stream closes at the end of the statement, so the program reads a complete file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                              std::streamsize(damaged.size()));
  const auto bad = testing_support::RunProgram("decode ffs " + path);
  EXPECT_EQ(bad.exit, 1) << bad.out;
  EXPECT_NE(bad.out.find("data checksum 0x"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("WRONG"), std::string::npos) << bad.out;
  std::remove(path.c_str());
  // The undamaged file goes through the same command, to show that the failure above came from the
  // flipped byte.
  const auto ok = testing_support::RunProgram(std::string("decode ffs ") + FIRSTLIGHT_FFS);
  EXPECT_EQ(ok.exit, 0) << ok.out;
  EXPECT_NE(ok.out.find("header checksum 0x"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find(": verifies"), std::string::npos) << ok.out;
}

}  // namespace
