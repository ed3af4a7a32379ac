// The scenario file: the built-in notebook, the fields read into the
// machine and the save state, and errors that name the field.
#include <gtest/gtest.h>

#include "tests/support/program.h"
#include "tools/boot.h"
#include "tools/png_io.h"
#include "tools/save_state_decoder.h"
#include "tools/scenario.h"

namespace {

using tools::ParseScenario;
using tools::ScenarioError;

TEST(Scenario, DefaultIsTheExampleNotebook) {
  const tools::Scenario s = tools::DefaultScenario();
  EXPECT_EQ(s.name, "notebook");
  EXPECT_EQ(s.machine.gfxDeviceId, 0x1616);
  // The size code is 2, shifted up by 8 bits. The generation-1 device in the next test has its
  // code shifted by 3 instead, so the device ID decides how a size is encoded.
  EXPECT_EQ(s.machine.gfxControl, 0x0200);  // 64 MB from the generation-2 table
  EXPECT_TRUE(s.machine.stolenMemoryRam);
  EXPECT_EQ(s.saveStateAddress, 0x10000000u);
  // The optional parts are asserted before they are dereferenced, since reading an empty optional
  // is undefined.
  ASSERT_TRUE(s.saveState.pci.has_value());
  EXPECT_EQ(s.saveState.pci->mmioBase, 0xE0000000u);
  ASSERT_TRUE(s.saveState.aperture.has_value());
  // The desktop picture at the surface: 1080 rows of 1920 pixels, blue,
  // green, red, 0, with the white frame at the edge and the red marker in
  // from the corner.
  ASSERT_EQ(s.saveState.aperture->size(), 1u);
  const std::vector<uint8_t>& picture = s.saveState.aperture->at(0).data;
  // A row is 1920 * 4 = 7680 bytes, already a multiple of 64, so the picture has no row padding
  // and pixel offsets need only the width.
  ASSERT_EQ(picture.size(), 1920u * 4 * 1080);
  EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
  // Row 10, column 10: (19200 + 10) * 4 = byte 76840. Red is the third byte of a pixel, hence 0,
  // 0, 255, 0.
  const size_t marker = (1920 * 10 + 10) * 4;
  EXPECT_EQ(std::vector<uint8_t>(picture.begin() + marker, picture.begin() + marker + 4),
            (std::vector<uint8_t>{0, 0, 255, 0}));
  ASSERT_EQ(s.saveState.displays.size(), 1u);
  const tools::DisplayStateDescription& d = s.saveState.displays[0];
  EXPECT_EQ(d.pixelFormat, 3u);  // plane format 6: the pixels' byte order
  EXPECT_EQ(d.width, 1920u);
  EXPECT_EQ(d.timing.hBlank, 160u);
  EXPECT_EQ(d.scalingMode, 1);
  EXPECT_EQ(d.palette[255], 0xFFFFFFu);
}

TEST(Scenario, FieldsLandInTheBlobAtTheirOffsets) {
  // The text goes through ParseScenario, BuildSaveState and DecodeSaveState. The decoder locates
  // the records, while the field values are read from the raw bytes, so a mistake shared by writer
  // and decoder would still show. The empty aperture array differs from a missing one: it still
  // produces a record.
  const tools::Scenario s = ParseScenario(R"(
[machine]
gfx_device_id = 0x0416
stolen_mb = 1024
[save_state]
state_mode = 2
single_block = true
aperture = []
[save_state.pci]
mmio_base = 0xD0000000
gtt_range = { count = 1, base = 0x1000, length = 0x2000 }
[[save_state.display]]
width = 800
pipe = "B"
scaling_mode = "aspect"
timing = { h_blank = 100, v_sync_width = 1, h_sync_polarity = 2 }
[[save_state.display]]
surface_address = 0x12345000
)",
                                          "t");
  // Code 17 stands for 1024 MB on this generation-1 device.
  EXPECT_EQ(s.machine.gfxControl, 17 << 3);
  const std::vector<uint8_t> blob = tools::BuildSaveState(s.saveState);
  const tools::DecodedSaveState d = tools::DecodeSaveState(blob);
  EXPECT_TRUE(d.problems.empty());
  // One PCI record, one aperture record and one for each of the two displays. The count is
  // asserted because the checks below index up to records[3].
  ASSERT_EQ(d.records.size(), 4u);
  EXPECT_EQ(d.records[0].kind, "PCI resources");
  EXPECT_EQ(d.records[1].kind, "aperture restore");
  EXPECT_EQ(d.records[1].length, 16u);  // end marker only
  // Builds a little-endian word from single bytes, so the offset need not be aligned. The casts
  // come before the shifts because a byte promoted to int could be shifted into the sign bit by
  // 24. The offset is not checked against the blob's size.
  auto u32 = [&](size_t at) {
    return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16 |
           uint32_t(blob[at + 3]) << 24;
  };
  // state_mode = 2 supplies the 2 and single_block the 4, so the word is 6.
  EXPECT_EQ(u32(8), 2u | 4u);                 // option word
  EXPECT_EQ(u32(0x10), 1u);                   // marker defaults to 1 with the flag
  EXPECT_EQ(u32(0x58), 0xD0000000u);          // PCI payload
  EXPECT_EQ(u32(0x58 + 0x7C), 0x1000u);       // range list base
  // A record starts with an 8-byte header, and field offsets count from the payload behind it.
  const size_t display = d.records[2].offset + 8;
  EXPECT_EQ(u32(display + 0x4C), 800u);
  EXPECT_EQ(u32(display + 0x18), 99u);        // blank minus 1
  EXPECT_EQ(u32(display + 0x30), 0u);
  // The three fields checked here are single bytes. Reading them as words would pull in their
  // neighbours.
  EXPECT_EQ(blob[display + 0x3D], 2);
  EXPECT_EQ(blob[display + 0x60], 8);
  EXPECT_EQ(blob[display + 0x62], 1);
  // The second display has a record of its own, so its surface address must not turn up in the
  // first one.
  EXPECT_EQ(u32(d.records[3].offset + 8 + 0x106A), 0x12345000u);
}

TEST(Scenario, ErrorsNameTheFieldAndTheReason) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Regions clash when their ranges meet, not only when they start alike. A save state at
  // 0xDFFFF000 runs 16 MB to 0xE0FFF000, past the register window's start at 0xE0000000. Stolen
  // memory at 0xCF000000 starts in the last 16 MB of the aperture, which ends at 0xD0000000. For
  // aperture data, 16777216 - 16777112 = 104 bytes are already taken before the first block. With
  // two blocks the overhead is 112, so the second costs 8 more: 16777216 - 112 - 8388608 =
  // 8388496.
  const Case cases[] = {
      {"[machine]\ngfx_device_id = \"x\"", "machine.gfx_device_id: expected an integer"},
      {"[machine]\ngfx_device_id = 0x10000", "machine.gfx_device_id: 65536 is out of range"},
      {"[machine]\nstolen_mb = 100", "machine.stolen_mb: 100 MB is not in the generation-2 size table"},
      {"[machine]\ngfx_device_id = 0x0166\nstolen_mb = 64", "neither generation"},
      {"[machine]\nstolen_mb = 64\ngraphics_control = 2", "not both"},
      {"[machine]\nstolen_base_typo = 1", "machine.stolen_base_typo: unknown field"},
      {"[machine]\ncd_clock_selection = 4", "machine.cd_clock_selection: 4 is out of range"},
      {"[machine]\npower_well_dead = 1", "machine.power_well_dead: expected true or false"},
      {"[nonsense]\na = 1", "nonsense: unknown section"},
      {"[save_state]\nstate_mode = 4", "save_state.state_mode: 4 is out of range"},
      {"[save_state]\naddress = 0x123", "save_state.address: expected a non-zero, 4 KB aligned"},
      {"[machine]\nstolen_base = 0x10000000\nstolen_mb = 64\nstolen_ram = true",
       "save_state.address: 0x10000000: the save state's 16 MB overlap stolen memory"},
      {"[save_state]\naddress = 0xDFFFF000\n[save_state.pci]\nmmio_base = 0xE0000000",
       "overlap the register window (save_state.pci.mmio_base)"},
      {"[save_state]\naddress = 0xC8000000\n[save_state.pci]", "overlap the aperture"},
      {"[save_state]\naddress = 0xFED00000", "overlap the chipset registers"},
      {"[save_state]\naddress = 0xFF800000", "would reach past 4 GB"},
      // Every region against every other, and each below 4 GB.
      {"[machine]\nstolen_base = 0xFFF00000\nstolen_mb = 64",
       "machine.stolen_base: 0xfff00000: stolen memory's 64 MB would reach past 4 GB"},
      {"[machine]\nstolen_base = 0xE0000000\nstolen_mb = 64\n[save_state.pci]",
       "save_state.pci.mmio_base: 0xe0000000: the register window's 16 MB overlap stolen memory "
       "(machine.stolen_base) at 0xe0000000"},
      {"[machine]\nstolen_base = 0xCF000000\nstolen_mb = 32\n[save_state.pci]",
       "save_state.pci.aperture_base: 0xc0000000: the aperture's 256 MB overlap stolen memory"},
      {"[save_state.pci]\nmmio_base = 0xC0000000",
       "save_state.pci.aperture_base: 0xc0000000: the aperture's 256 MB overlap the register window "
       "(save_state.pci.mmio_base) at 0xc0000000"},
      {"[save_state.pci]\nmmio_base = 0x1E0000000",
       "save_state.pci.mmio_base: 0x1e0000000: the register window's 16 MB would reach past 4 GB"},
      {"[save_state.pci]\naperture_base = 0xF0000000\nmmio_base = 0xFE000000",
       "the register window's 16 MB overlap the chipset registers at 0xfed1f000"},
      {"[save_state.display]\npipe = \"D\"", "save_state.display.pipe: \"D\" is not a pipe"},
      {"[save_state.display]\nscaling_mode = \"zoom\"", "save_state.display.scaling_mode"},
      {"[save_state.display]\npalette = [1, \"x\"]", "save_state.display.palette[1]: expected a 32-bit"},
      {"[save_state.display.timing]\nh_blank = -1", "save_state.display.timing.h_blank: -1 is out of range"},
      {"[[save_state.aperture]]\nbytes = [1]", "save_state.aperture[0].offset: missing"},
      {"[[save_state.aperture]]\noffset = 0\nbytes = [300]", "save_state.aperture[0].bytes[0]: expected a byte"},
      {"[[save_state.aperture]]\noffset = 0\nfill = 1", "save_state.aperture[0].length: missing"},
      {"[[save_state.aperture]]\noffset = 0", "give exactly one of bytes, fill"},
      {"[[save_state.aperture]]\noffset = 0\nbytes = [1]\nimage = \"a.png\"", "give exactly one of bytes, fill"},
      {"[[save_state.aperture]]\noffset = 0\nimage = \"no-such.png\"",
       "save_state.aperture[0].image: no-such.png: cannot read"},
      {"[[save_state.aperture]]\noffset = 0\nfile = \"no-such-file.bin\"",
       "save_state.aperture[0].file: no-such-file.bin: cannot read"},
      {"[[save_state.aperture]]\noffset = 0\nfile = \".\"", "save_state.aperture[0].file: .: is a directory"},
      // Aperture data fits the 16 MB of the save state with the blocks
      // before it.
      {"[[save_state.aperture]]\noffset = 0\nfill = 1\nlength = 0x1000000",
       "save_state.aperture[0].length: 16777216 bytes do not fit: 16777112 bytes are left"},
      {"[[save_state.aperture]]\noffset = 0\nfill = 1\nlength = 0x800000\n"
       "[[save_state.aperture]]\noffset = 0x800000\nfill = 2\nlength = 0x800000",
       "save_state.aperture[1].length: 8388608 bytes do not fit: 8388496 bytes are left for it in the "
       "save state, which holds at most 16 MB"},
      {"[save_state]\npci = 3", "save_state.pci: expected a table, found an integer"},
      {"name = 3", "name: expected a string"},
      {"[machine\n", "t:1:"},
  };
  for (const Case& c : cases) {
    try {
      ParseScenario(c.text, "t");
      // The loop goes on after this, so one run lists each text that was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.text << "\n  gave: " << e.what();
      // With position 0, rfind can only match at the start, which makes it a prefix test. The last
      // case shows that a TOML syntax error also arrives as a ScenarioError, with the source name
      // and the line in front.
      EXPECT_EQ(std::string(e.what()).rfind("t", 0), 0u) << "source name first: " << e.what();
    }
  }
}

// A picture becomes the framebuffer's bytes: blue, green, red, 0 per pixel,
// each row padded with zeros to a multiple of 64 bytes.
TEST(Scenario, ApertureImageIsTheFramebufferOfAPicture) {
  testing_support::ScratchDir dir("scenario-image");
  tools::RgbaImage picture{3, 2, {}};
  // Each of the 24 bytes of colour and position can be told apart by pixel and channel: red 0x10 +
  // i, green 0x20 + i, blue 0x30 + i. Alpha is 0x80 rather than 0, so the expected 0 proves that
  // it is dropped and not copied.
  for (uint8_t i = 0; i < 6; ++i) {
    for (uint8_t v : {uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i), uint8_t(0x80)}) picture.rgba.push_back(v);
  }
  // The file must exist before the parse, because ParseScenario loads the image itself, relative
  // to the directory passed to it.
  tools::WritePng(dir.Path("p.png"), picture);
  const tools::Scenario s =
      ParseScenario("[[save_state.aperture]]\noffset = 0x2000\nimage = \"p.png\"\n", "t", dir.Dir());
  ASSERT_EQ(s.saveState.aperture->size(), 1u);
  EXPECT_EQ(s.saveState.aperture->at(0).offset, 0x2000u);
  // Three pixels are 12 bytes, padded to 64, and two rows make 128. Starting from zeros leaves the
  // padding already as expected.
  std::vector<uint8_t> want(128, 0);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      // For x = 2, y = 1 this gives i = 5, the same index the picture was filled with, so 0x35,
      // 0x25, 0x15, 0 are expected at offset 64 + 8 = 72.
      const uint8_t i = uint8_t(3 * y + x);
      const uint8_t bytes[4] = {uint8_t(0x30 + i), uint8_t(0x20 + i), uint8_t(0x10 + i), 0};
      std::copy(bytes, bytes + 4, want.begin() + 64 * y + 4 * x);
    }
  }
  EXPECT_EQ(s.saveState.aperture->at(0).data, want);

  dir.Write("bad.png", "not a picture");
  try {
    ParseScenario("[[save_state.aperture]]\noffset = 0\nimage = \"bad.png\"\n", "t", dir.Dir());
    ADD_FAILURE() << "accepted a file that is no PNG";
  } catch (const ScenarioError& e) {
    // Only the field's path is checked here, not the reason that follows it.
    EXPECT_NE(std::string(e.what()).find("save_state.aperture[0].image: "), std::string::npos) << e.what();
  }
}

// The display engine's platform facts reach the machine's models, and the
// module answers to them through a whole boot.
TEST(Scenario, EngineFactsReachTheMachine) {
  const std::string base = std::string(tools::DefaultScenarioText());
  // Boots the default scenario with extra machine keys. They go right behind the 10 characters of
  // the section header, so they belong to [machine] whatever follows. The default text must
  // contain that header and must not already set the same keys, since TOML refuses duplicates.
  // Each call edits its own copy of the text.
  auto boot = [&](const std::string& machineKeys) {
    std::string text = base;
    const size_t at = text.find("[machine]\n");
    text.insert(at + 10, machineKeys);
    return tools::BootScenario(ParseScenario(text, "t", FIRSTLIGHT_SOURCE_DIR "/examples"));
  };
  const tools::BootReport dead = boot("power_well_dead = true\n");
  // An empty service list would make the index below invalid, so the test stops here in that case.
  ASSERT_FALSE(dead.services.empty());
  EXPECT_EQ(dead.services[0].status, EFI_DEVICE_ERROR);
  EXPECT_FALSE(dead.displayLit);

  // A restricted package withholds 675 MHz on generation 2: no CD clock, so
  // the frequency register is written with 0.
  const tools::BootReport restricted = boot("restricted_package = true\ncd_clock_selection = 3\n");
  // The service still reports success without a CD clock, so the status cannot show the effect and
  // the event log has to.
  EXPECT_EQ(restricted.services[0].status, EFI_SUCCESS);
  bool zeroWritten = false;
  for (const std::string& e : restricted.events) {
    // The result is accumulated over the whole log, because the write may come at any point of the
    // boot.
    zeroWritten |= e.find("CD clock frequency register written with 0") != std::string::npos;
  }
  EXPECT_TRUE(zeroWritten) << "events did not show a CD clock frequency write of 0";
}

TEST(Scenario, MissingFileIsAnError) {
  // A file that cannot be opened is reported with the same exception type as a bad field, so a
  // caller needs only one handler.
  EXPECT_THROW(tools::LoadScenarioFile("/no/such/scenario.toml"), ScenarioError);
}

}  // namespace

namespace {

// The translation-table range list inside the PCI resource record has room
// for one entry: a larger count the writer stored is reported as such, and
// nothing past the entry is read as further ranges.
TEST(RunReport, TranslationTableListIsReadWithinItsOneEntry) {
  // The count claims three ranges while the scenario supplies one base and length.
  const tools::Scenario s = ParseScenario(R"(
[save_state]
state_mode = 1
[save_state.pci]
gtt_range = { count = 3, base = 0x1000, length = 0x2000 }
[[save_state.aperture]]
offset = 0
fill = 0x77
length = 64
)",
                                          "t");
  const tools::BootReport report = tools::BootScenario(s);
  ASSERT_TRUE(report.gttRange.has_value());
  // The count is reported as stored, 3, while the list of ranges stops at the one entry there is
  // room for. Code that walks the ranges must go by the list's size and not by the count.
  EXPECT_EQ(report.gttRange->count, 3);
  ASSERT_EQ(report.gttRange->ranges.size(), 1u);
  EXPECT_EQ(report.gttRange->ranges[0].base, 0x1000u);
  EXPECT_EQ(report.gttRange->ranges[0].length, 0x2000u);
  const std::string text = tools::FormatText(report);
  EXPECT_NE(text.find("translation table: count 3 (the list holds 1 entry)"), std::string::npos)
      << text;
}

}  // namespace

namespace {

// Aperture blocks the module passed over are counted in the report.
TEST(RunReport, ApertureBlocksOutsideTheApertureAreCounted) {
  // The aperture is 256 MB, so its last offset is 0x0FFFFFFF. The first block runs from 0x0FFFFFFC
  // to 0x10000004, 4 bytes past the end, and is skipped although it starts inside. The second
  // fits, which leaves a count of 1.
  const tools::Scenario s = ParseScenario(R"(
[save_state.pci]
aperture_base = 0xC0000000
[[save_state.aperture]]
offset = 0x0FFFFFFC
fill = 0x77
length = 8
[[save_state.aperture]]
offset = 0x100
fill = 0x77
length = 8
)",
                                          "t");
  const tools::BootReport report = tools::BootScenario(s);
  EXPECT_EQ(report.apertureBlocksSkipped, 1u);
  EXPECT_NE(tools::FormatText(report).find("aperture blocks skipped: 1 (not inside the aperture)"),
            std::string::npos);
  // The text and the JSON are separate outputs of the same report, so both are checked for the
  // count.
  EXPECT_EQ(tools::ToJson(report)["aperture_blocks_skipped"], 1);
}

}  // namespace
