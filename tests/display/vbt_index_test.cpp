// The VBT block index: which blocks land in which slot, and the bounds of
// the walk.
#include "module/platform/le_bytes.h"
#include "tests/display/display_fixture.h"
#include "module/display/display_devices.h"
#include "module/display/vbt.h"
#include "tools/scenario.h"

namespace {

using tools::VbtBlock;

TEST(VbtIndex, LaterBlockOfOneIdWinsAndAbsentBlocksStayNull) {
  fixture::DisplayFixture f;
  const std::vector<VbtBlock> blocks = {
      {1, std::vector<uint8_t>(8, 0x11)},  {99, std::vector<uint8_t>(4, 0)},
      {42, std::vector<uint8_t>(2, 0)},   {1, std::vector<uint8_t>(6, 0x22)},
      {253, std::vector<uint8_t>(0x32, 0)}};
  f.LoadVbt(tools::AssembleVbt(198, blocks));
  ASSERT_EQ(IndexVbtBlocks(f.context), EFI_SUCCESS);
  const UINT8* image = f.vbt.data();
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_IMAGE], image);
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_VERSION_BASE], image + 0x420);
  // headers 0x46, block 1 (3+8), block 99 (3+4), block 42 (3+2), block 1 again
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_BLOCK_1], image + 0x46 + 11 + 7 + 5);
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_BLOCK_42], image + 0x46 + 11 + 7);
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_BLOCK_253], image + 0x46 + 11 + 7 + 5 + 9);
  for (VbtSlot slot : {VBT_SLOT_BLOCK_2, VBT_SLOT_BLOCK_12, VBT_SLOT_BLOCK_27, VBT_SLOT_BLOCK_40,
                       VBT_SLOT_BLOCK_43}) {
    EXPECT_EQ(f.context->VbtBlock[slot], nullptr) << slot;
  }
  const VbtBlockView view = GetVbtBlock(f.context, VBT_SLOT_BLOCK_1);
  EXPECT_EQ(view.Size, 6u);
  EXPECT_EQ(VbtRead8(view, 5), 0x22);
  EXPECT_EQ(VbtRead8(view, 6), 0);  // past the block: reads nothing
  EXPECT_EQ(VbtRead16(view, 5), 0);
}

TEST(VbtIndex, WalkStopsAtTheImageEnd) {
  fixture::DisplayFixture f;
  std::vector<uint8_t> image =
      tools::AssembleVbt(198, {{2, std::vector<uint8_t>(10, 0)}, {12, std::vector<uint8_t>(10, 0)}});
  // Cut the image size so that block 12's data runs past it: the block is
  // not indexed, and bytes after the end are never looked at.
  WriteLe16(image.data() + 0x18, uint16_t(image.size() - 1));
  f.LoadVbt(image);
  IndexVbtBlocks(f.context);
  EXPECT_NE(f.context->VbtBlock[VBT_SLOT_BLOCK_2], nullptr);
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_BLOCK_12], nullptr);

  // An image whose size field ends inside the headers indexes nothing.
  fixture::DisplayFixture g;
  std::vector<uint8_t> tiny = tools::AssembleVbt(198, {{1, std::vector<uint8_t>(8, 0)}});
  WriteLe16(tiny.data() + 0x18, 0x40);
  g.LoadVbt(tiny);
  IndexVbtBlocks(g.context);
  EXPECT_EQ(g.context->VbtBlock[VBT_SLOT_BLOCK_1], nullptr);
  EXPECT_EQ(VbtBdbVersion(g.context), 0);  // the version word lies past the end
}

TEST(VbtIndex, SizeWordIsBoundedByTheRecordThatHoldsTheImage) {
  // The image claims 64 KB but its record holds only the headers and the
  // first block: the walk ends at the record, not at the claim.
  std::vector<uint8_t> image =
      tools::AssembleVbt(198, {{2, std::vector<uint8_t>(10, 0)}, {12, std::vector<uint8_t>(10, 0)}});
  WriteLe16(image.data() + 0x18, 0xFFFF);
  fixture::DisplayFixture f;
  f.LoadVbt(image);
  f.context->VbtRecordSize = 0x46 + 3 + 10;
  IndexVbtBlocks(f.context);
  EXPECT_NE(f.context->VbtBlock[VBT_SLOT_BLOCK_2], nullptr);
  EXPECT_EQ(f.context->VbtBlock[VBT_SLOT_BLOCK_12], nullptr);

  // A record too short for the size word itself holds no blocks and no version.
  fixture::DisplayFixture g;
  g.LoadVbt(image);
  g.context->VbtRecordSize = 0x10;
  IndexVbtBlocks(g.context);
  EXPECT_EQ(g.context->VbtBlock[VBT_SLOT_BLOCK_2], nullptr);
  EXPECT_EQ(VbtBdbVersion(g.context), 0);
}

TEST(VbtIndex, NoVbtLeavesEverySlotEmpty) {
  fixture::DisplayFixture f;
  ASSERT_EQ(IndexVbtBlocks(f.context), EFI_SUCCESS);
  for (UINT32 slot = 0; slot < VBT_SLOT_COUNT; ++slot) EXPECT_EQ(f.context->VbtBlock[slot], nullptr);
  EXPECT_EQ(GetVbtBlock(f.context, VBT_SLOT_BLOCK_2).Data, nullptr);
}

TEST(VbtIndex, BdbVersionComesFromTheDataBlockHeader) {
  fixture::DisplayFixture f;
  f.LoadVbt(tools::AssembleVbt(0xA5, {}));
  IndexVbtBlocks(f.context);
  EXPECT_EQ(VbtBdbVersion(f.context), 0xA5);
}

}  // namespace

namespace {

TEST(VbtScenario, NotebookScenarioBuildsItsVbtAndFieldErrorsNameTheField) {
  const tools::Scenario scenario = tools::DefaultScenario();
  ASSERT_TRUE(scenario.saveState.vbtImage.has_value());
  fixture::DisplayFixture f;
  f.LoadVbt(*scenario.saveState.vbtImage);
  IndexVbtBlocks(f.context);
  BuildDisplayDevices(f.context);
  EXPECT_EQ(fixture::ListOf<DisplayDevice>(&f.context->DisplayDeviceList).size(), 4u);
  try {
    tools::ParseScenario("[vbt]\n[[vbt.panel]]\npwm_hz = 70000\n", "test");
    FAIL() << "no error";
  } catch (const tools::ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("vbt.panel[0].pwm_hz"), std::string::npos) << e.what();
  }
}

}  // namespace
