// Damaged video BIOS tables: cut short at every length, with block sizes
// and bytes overwritten. Nothing is read past the image (the sanitizer
// build sees every byte outside it), and what is built stays within what a
// table can declare.
#include <random>

#include "module/platform/le_bytes.h"
#include "module/display/display_devices.h"
#include "tests/display/display_fixture.h"
#include "module/display/vbt.h"

namespace {

using fixture::DisplayFixture;
using fixture::ListOf;

tools::VbtDescription FullTable() {
  tools::VbtDescription v;
  v.analogPresent = true;
  v.internalPanelKind = 1;
  v.panelIndex = 15;
  v.children[0] = {0x08, 0, 10};
  v.children[1] = {0x04, 0x60D6, 1, 5};
  v.children[4] = {0x40, 0x68D6, 2, 4};
  v.children[7] = {0x20, 0x60D2, 3, 6};
  v.panels[15].colourDepthCode = 1;
  v.panels[15].powerCycle = 5000;
  v.combinations = {{0x08, 0}, {0x01, 0x08}, {0x04, 0x40}, {0x20, 0}};
  return v;
}

// Builds every record the table gives, detects all of them and combines
// them; checks the bounds of what came out.
void BuildAll(DisplayFixture& f, const std::vector<uint8_t>& image, const std::string& what) {
  for (const UINT8*& slot : f.context->VbtBlock) slot = nullptr;  // a fresh index
  InitializeListHead(&f.context->DetectedDeviceList);
  f.LoadVbt(image);
  IndexVbtBlocks(f.context);
  BuildDisplayDevices(f.context);
  const auto records = ListOf<DisplayDevice>(&f.context->DisplayDeviceList);
  // One analog output, one panel, three records from each of slots 1 to 7.
  EXPECT_LE(records.size(), 2u + 3u * 7u) << what;
  for (DisplayDevice* d : records) {
    EXPECT_NE(d->OutputConfig, nullptr) << what;
    EXPECT_LE(d->PortIndex, PORT_LVDS) << what;
    EXPECT_LE(d->ExternalConnectorIndex, 2u) << what;
    if (d->DeviceClass == DEVICE_CLASS_INTERNAL_PANEL && d->PortIndex != PORT_LVDS) {
      const auto* c = static_cast<const PanelConfig*>(d->OutputConfig);
      EXPECT_TRUE(c->ColourDepth == 0 || c->ColourDepth == 18 || c->ColourDepth == 24 ||
                  c->ColourDepth == 30)
          << what;
    }
    DisplayDevice* copy = CopyDisplayDevice(f.context, d);
    ASSERT_NE(copy, nullptr);
    InsertTailList(&f.context->DetectedDeviceList, &copy->Link);
  }
  BuildOutputCombinations(f.context);
  const auto combinations = ListOf<OutputCombination>(&f.context->OutputCombinationList);
  EXPECT_LE(combinations.size(), std::max<size_t>(records.size(), 15)) << what;
  if (!records.empty()) {
    EXPECT_FALSE(combinations.empty()) << what;
  }
  for (OutputCombination* c : combinations) {
    EXPECT_NE(c->First, nullptr) << what;
    EXPECT_EQ(c->Second != nullptr, c->Dual == 1) << what;
  }
}

TEST(VbtMalformed, EveryCutOfTheImage) {
  const std::vector<uint8_t> image = tools::BuildVbt(FullTable());
  DisplayFixture f;
  for (size_t length = 0; length <= image.size(); ++length) {
    // The record holds only the first `length` bytes; the size word still
    // claims the whole image.
    BuildAll(f, std::vector<uint8_t>(image.begin(), image.begin() + length),
             "cut at " + std::to_string(length));
  }
}

TEST(VbtMalformed, ShortBlocksAtTheImageEnd) {
  // Each block of the full table, cut to a few bytes and placed last, so
  // that a field read past the block's data is a read past the image.
  const std::vector<tools::VbtBlock> blocks = tools::VbtBlocks(FullTable());
  DisplayFixture f;
  for (const tools::VbtBlock& last : blocks) {
    for (size_t size : {0, 1, 2, 5, 9, 0x2F, 0x31}) {
      std::vector<tools::VbtBlock> image;
      for (const tools::VbtBlock& b : blocks) {
        if (b.id != last.id) image.push_back(b);
      }
      tools::VbtBlock cut = last;
      cut.data.resize(std::min(size, cut.data.size()));
      image.push_back(cut);
      BuildAll(f, tools::AssembleVbt(198, image),
               "block " + std::to_string(last.id) + " of " + std::to_string(size) + " bytes");
    }
  }
}

TEST(VbtMalformed, BlockSizesAndBytesOverwritten) {
  const std::vector<uint8_t> image = tools::BuildVbt(FullTable());
  const tools::DecodedVbt decoded = tools::WalkVbt(image);
  ASSERT_EQ(decoded.blocks.size(), 8u);
  DisplayFixture f;
  for (const tools::VbtBlockInfo& block : decoded.blocks) {
    for (uint16_t size : {0, 1, 2, 3, 7, 0x30, 0x31, 0xFFFF}) {
      std::vector<uint8_t> damaged = image;
      WriteLe16(damaged.data() + block.offset + 1, size);
      BuildAll(f, damaged, "block " + std::to_string(block.id) + " size " + std::to_string(size));
    }
  }
  std::mt19937 random(4);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> damaged = image;
    for (int k = 0; k < 8; ++k) {
      damaged[random() % damaged.size()] = uint8_t(random());
    }
    BuildAll(f, damaged, "round " + std::to_string(round));
  }
}

}  // namespace
