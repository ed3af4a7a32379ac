// firstlight decode edid: the program's output for real, damaged and
// non-EDID files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "tools/edid_report.h"
#include "tests/support/program.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using ProgramRun = testing_support::ProgramResult;

ProgramRun Program(const std::string& args) { return testing_support::RunProgram(args); }

// The process id in the name keeps test processes that run side by side apart. Within one process
// the same name overwrites the earlier file, and the caller removes it when done.
std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("firstlight-" + std::to_string(getpid()) + "-" + name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the program under test opens the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path.string();
}

TEST(DecodeEdidCommand, JsonOfAnHdmiMonitor) {
  const ProgramRun run = Program("decode edid --json " +
                          testing_side::SharedEdidPath("hdmi-02-GSM7714.bin"));
  ASSERT_EQ(run.exit, 0) << run.out;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_TRUE(j["header_ok"].get<bool>());
  EXPECT_TRUE(j["checksum_ok"].get<bool>());
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["revision"], 3);
  EXPECT_EQ(j["extension_count"], 1);
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(j["detailed_timings"].size(), 4u);  // two in the base block, two in the extension
  // A braced list of string-first pairs becomes a JSON object, and the comparison is of whole
  // objects, so an extra or missing key fails as well as a wrong value. The figures fit together:
  // 2560 + 160 by 1080 + 31 is 2720 x 1111 pixels, which at 181250 kHz is just under 60 Hz.
  const nlohmann::json expected = {
      {"pixel_clock_khz", 181250}, {"h_active", 2560},    {"h_blank", 160},
      {"h_sync_offset", 48},       {"h_sync_width", 32},  {"v_active", 1080},
      {"v_blank", 31},             {"v_sync_offset", 3},  {"v_sync_width", 10},
      {"interlaced", 0},           {"h_polarity", 2},     {"v_polarity", 1}};
  EXPECT_EQ(j["detailed_timings"][0], expected);
  const nlohmann::json& cea = j["extensions"][0];
  EXPECT_EQ(cea["kind"], "CEA-861 extension");
  EXPECT_EQ(cea["revision"], 3);
  ASSERT_EQ(cea["data_blocks"].size(), 4u);
  EXPECT_EQ(cea["data_blocks"][1]["kind"], "video");
  EXPECT_EQ(cea["data_blocks"][3]["text"], "HDMI, physical address 1.0.0.0");
  // Index 3 is the last of the base block's four 18-byte slots. Two of those slots hold timings,
  // so the descriptor list has to keep an entry for a timing slot too, or this index would not
  // exist.
  EXPECT_EQ(j["descriptors"][3]["text"], "LG HDR WFHD");
  EXPECT_EQ(j["standard_timings"].size(), 8u);
}

// The timing keys are the module's device-timing words: an interlaced
// timing carries the interlace word 0x80, its height the field's.
TEST(DecodeEdidCommand, JsonInterlaceIsTheModulesWord) {
  const ProgramRun run = Program("decode edid --json " +
                                 testing_side::SharedEdidPath("hdmi-04-DELD06F.bin"));
  ASSERT_EQ(run.exit, 0) << run.out;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  // The three timings must exist before they are indexed. The progressive one at index 1 shows
  // that the interlace word is set per timing and not for the whole EDID.
  ASSERT_GE(j["detailed_timings"].size(), 3u);
  EXPECT_EQ(j["detailed_timings"][1]["interlaced"], 0);
  EXPECT_EQ(j["detailed_timings"][2]["interlaced"], 0x80);
  EXPECT_EQ(j["detailed_timings"][2]["h_active"], 1920);
  EXPECT_EQ(j["detailed_timings"][2]["v_active"], 540);
}

TEST(DecodeEdidCommand, TextOfAPanel) {
  // The text form is checked by fragments, so lines can be added or moved without breaking this
  // test. Each failure prints the whole output.
  const ProgramRun run = Program("decode edid " + testing_side::SharedEdidPath("panel-00-BOE07AF.bin"));
  ASSERT_EQ(run.exit, 0) << run.out;
  EXPECT_NE(run.out.find("header: ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("version 1.4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1920x1080, 342050 kHz"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("extension blocks: 0"), std::string::npos) << run.out;
}

TEST(DecodeEdidCommand, NotAnEdid) {
  // A good 128-byte base block is the starting point, so each case below differs from a valid EDID
  // in one respect.
  std::vector<uint8_t> edid = testing_side::SharedEdid("analog-01-SAM01B7");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  std::vector<uint8_t> badHeader = edid;
  // A valid header starts with 0x00, so one changed byte is enough. The change also upsets the
  // checksum, but the message has to name the header.
  badHeader[0] = 0x01;
  // The first two cases fail on length, since a base block needs 128 bytes and they have 0 and
  // 100. The third has the full length and fails on its content.
  const Case cases[] = {
      {"empty", {}, "not an EDID: 0 bytes"},
      {"short", std::vector<uint8_t>(edid.begin(), edid.begin() + 100), "not an EDID: 100 bytes"},
      {"header", badHeader, "not an EDID: the first 8 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile(c.name, c.bytes);
    const ProgramRun text = Program("decode edid " + path);
    EXPECT_EQ(text.exit, 1);
    EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
    const ProgramRun json = Program("decode edid --json " + path);
    EXPECT_EQ(json.exit, 1);
    // Even a refusal has to be parseable JSON on the output, with the verdict in is_edid and the
    // exit status still 1.
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_FALSE(j["is_edid"].get<bool>());
    EXPECT_FALSE(j["checksum_ok"].get<bool>());
    // The key has to be absent, not an empty list, so that a reader cannot take a refused file for
    // an EDID without timings.
    EXPECT_FALSE(j.contains("detailed_timings"));
    std::filesystem::remove(path);
  }
  // A path that cannot be opened gets its own message, distinct from that of an empty file, which
  // is read and found to have 0 bytes.
  EXPECT_NE(Program("decode edid /nonexistent/edid.bin").out.find("cannot read the file"),
            std::string::npos);
}

// An EDID the module would reject, or one with missing or broken blocks, is
// decoded as far as it goes, its damage named, and the command fails.
TEST(DecodeEdidCommand, DamageIsAProblemAndFails) {
  const std::vector<uint8_t> hdmi = testing_side::SharedEdid("hdmi-02-GSM7714");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
  };
  std::vector<uint8_t> checksum = hdmi;
  // The flipped bit was set, so the byte drops by one and the block's sum goes from 0 to 0xff, the
  // value the message below quotes.
  checksum[0x20] ^= 1;
  std::vector<uint8_t> extension = hdmi;
  // This is byte 240 of the file, inside the second block. The bit was clear, so that block's sum
  // rises to 0x01, while the base block's sum stays 0.
  extension[128 + 0x70] ^= 1;
  // The expected text of the last case starts with two spaces, because a problem of an extension
  // is printed indented under it. The missing case keeps just the first 128 bytes, so the
  // announced count of 1 has nothing behind it.
  const Case cases[] = {
      {"checksum", checksum, "problem: base block: the checksum is wrong (the bytes sum to 0xff, not 0); "
                             "the module rejects this EDID"},
      {"missing", std::vector<uint8_t>(hdmi.begin(), hdmi.begin() + 128),
       "problem: the base block announces 1 extension blocks, the file holds 0"},
      {"extension", extension, "  problem: the checksum is wrong (the bytes sum to 0x01, not 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile(c.name, c.bytes);
    const ProgramRun run = Program("decode edid " + path);
    EXPECT_EQ(run.exit, 1) << run.out;
    EXPECT_NE(run.out.find(c.problem), std::string::npos) << run.out;
    // The JSON form has to fail on the same damage, so a script that reads it can rely on the exit
    // status too.
    EXPECT_EQ(Program("decode edid --json " + path).exit, 1);
    std::filesystem::remove(path);
  }
}

// EDID 1.4 range limits: the offset flags add 255 to the maximum (code 2)
// or to both limits (code 3) of each rate; an earlier EDID has no flags.
TEST(DecodeEdid, RangeLimitOffsetsOfEdid14) {
  std::vector<uint8_t> edid = testing_side::SharedEdid("digital-00-DELA097");
  // 0x6C is the fourth descriptor slot: 54 + 3 x 18 = 108. Byte 3 of a slot is its tag, and the
  // edits below are meaningful just for tag 0xFD.
  ASSERT_EQ(edid[0x6C + 3], 0xFD);  // its range-limits descriptor
  edid[0x13] = 4;
  // The bytes are minimum and maximum vertical rate, then minimum and maximum horizontal rate.
  edid[0x6C + 5] = 40, edid[0x6C + 6] = 45, edid[0x6C + 7] = 10, edid[0x6C + 8] = 20;
  struct Case {
    uint8_t revision, flags;
    const char* text;
  };
  // Bits 0 and 1 of the flags are the vertical code, bits 2 and 3 the horizontal one. 0x0E is
  // therefore code 2 for vertical, 45 + 255 = 300, and code 3 for horizontal, 10 + 255 = 265 and
  // 20 + 255 = 275. The last case sets all four bits at revision 3, where they must change
  // nothing.
  const Case cases[] = {
      {4, 0x03, "vertical 295-300 Hz, horizontal 10-20 kHz"},
      {4, 0x02, "vertical 40-300 Hz, horizontal 10-20 kHz"},
      {4, 0x0E, "vertical 40-300 Hz, horizontal 265-275 kHz"},
      {4, 0x01, "vertical 40-45 Hz, horizontal 10-20 kHz"},  // reserved code: no offset
      {3, 0x0F, "vertical 40-45 Hz, horizontal 10-20 kHz"},
  };
  for (const Case& c : cases) {
    // The checksum is not brought up to date after these edits; the descriptors are decoded all
    // the same.
    edid[0x13] = c.revision;
    edid[0x6C + 4] = c.flags;
    const tools::EdidReport r = tools::DecodeEdid(edid);
    ASSERT_EQ(r.descriptors[3].kind, "range limits");
    // rfind from position 0 is a prefix test, so the description may go on after the limits.
    EXPECT_EQ(r.descriptors[3].text.rfind(c.text, 0), 0u)
        << int(c.revision) << " " << int(c.flags) << ": " << r.descriptors[3].text;
  }
}

// These cases call the decoder directly, where the problem lists and timings can be counted
// instead of searched for in printed text. Each block works on its own copy, so the damage does
// not add up from one block to the next.
TEST(DecodeEdid, DamagedBlocksDecodeWithinTheirBounds) {
  std::vector<uint8_t> edid = testing_side::SharedEdid("hdmi-02-GSM7714");
  {  // checksum wrong: still decoded, verdict given
    std::vector<uint8_t> b = edid;
    b[0x20] ^= 1;
    const tools::EdidReport r = tools::DecodeEdid(b);
    EXPECT_TRUE(r.isEdid);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_EQ(r.detailedTimings.size(), 4u);
  }
  {  // extension announced but cut off
    // 188 bytes are the base block and 60 bytes of the extension. The count stays as announced,
    // but the partial block is not decoded as an extension.
    const std::vector<uint8_t> b(edid.begin(), edid.begin() + 128 + 60);
    const tools::EdidReport r = tools::DecodeEdid(b);
    EXPECT_EQ(r.extensionCount, 1);
    EXPECT_TRUE(r.extensions.empty());
    EXPECT_EQ(r.problems.size(), 2u);
  }
  {  // a data block that runs past the data area, and a DTD offset past the block
    std::vector<uint8_t> b = edid;
    // The top three bits of 0x3F are the block type, 1, and the low five the length, 31. The block
    // would end at offset 4 + 1 + 31 = 36. The timings are found by their own offset, so all four
    // survive.
    b[128 + 4] = 0x3F;  // length 31 from offset 4 runs past the DTD offset
    tools::EdidReport r = tools::DecodeEdid(b);
    ASSERT_EQ(r.extensions.size(), 1u);
    // That problem, and the checksum the change broke.
    EXPECT_EQ(r.extensions[0].problems.size(), 2u);
    EXPECT_EQ(r.detailedTimings.size(), 4u);
    // 200 lies beyond the 128-byte block, so the extension's two timings are lost and the base
    // block's two remain.
    b[128 + 2] = 200;
    r = tools::DecodeEdid(b);
    EXPECT_EQ(r.detailedTimings.size(), 2u);
    EXPECT_EQ(r.extensions[0].problems.size(), 2u);
  }
  {  // a CEA block full of DTDs stops at the checksum byte
    std::vector<uint8_t> b = edid;
    b[128 + 2] = 4;
    // Offset 4 leaves no room for data blocks, and the nonzero fill makes each 18-byte stretch a
    // timing. Six of them end at 112; a seventh would reach 130, past the checksum at 127.
    for (int i = 4; i < 127; ++i) b[128 + i] = 0x11;
    const tools::EdidReport r = tools::DecodeEdid(b);
    EXPECT_EQ(r.detailedTimings.size(), 2u + 6u);  // (127 - 4) / 18
  }
}

}  // namespace
