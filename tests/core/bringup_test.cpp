// The bring-up sequence: its stop rules and the choice of the record lit.
#include "module/core/bringup.h"
#include "module/display/display_devices.h"
#include "tests/display/display_fixture.h"
#include "module/display/graphics_output.h"
#include "tools/builders/save_state_builder.h"

namespace {

using fixture::DisplayFixture;
using fixture::ListOf;

// Detected devices and output combinations laid out by hand, as the probe
// and the combination table would leave them.
struct Layout {
  explicit Layout(DisplayFixture& f) : f(f) {}
  // The context's list links straight into the device, which this layout owns, so the layout has
  // to live as long as the list is walked. Holding it by pointer keeps its address fixed when the
  // vector grows.
  DisplayDevice* Detect(UINT32 deviceClass, UINT32 type) {
    devices.push_back(std::make_unique<DisplayDevice>());
    DisplayDevice* d = devices.back().get();
    d->Signature = DISPLAY_DEVICE_SIGNATURE;
    d->DeviceClass = deviceClass;
    d->OutputType = type;
    InsertTailList(&f.context->DetectedDeviceList, &d->Link);
    return d;
  }
  // One device makes a single record, two make a dual one. Records go to the tail, so the order of
  // the calls is the order of the list, which the choice of the last single record depends on.
  OutputCombination* Combine(DisplayDevice* first, DisplayDevice* second = nullptr) {
    outputs.push_back(std::make_unique<OutputCombination>());
    OutputCombination* o = outputs.back().get();
    o->Signature = OUTPUT_COMBINATION_SIGNATURE;
    o->First = first;
    o->Second = second;
    o->Dual = second != nullptr ? 1 : 0;
    InsertTailList(&f.context->OutputCombinationList, &o->Link);
    return o;
  }
  DisplayFixture& f;
  std::vector<std::unique_ptr<DisplayDevice>> devices;
  std::vector<std::unique_ptr<OutputCombination>> outputs;
};

// The record got the function table, and mode 0 was applied to it.
bool Lit(const OutputCombination* o) {
  // All four conditions have to hold, so a record that was only partly filled in does not count as
  // lit.
  return o->GraphicsOutput.SetMode == GRAPHICS_OUTPUT_FUNCTIONS.SetMode &&
         o->GraphicsOutput.QueryMode == GRAPHICS_OUTPUT_FUNCTIONS.QueryMode &&
         o->GraphicsOutput.Blt == GRAPHICS_OUTPUT_FUNCTIONS.Blt && o->GraphicsOutput.Mode != nullptr;
}

// A saved 1024 x 768 mode at 32 bits per pixel on the given pipe.
std::vector<uint8_t> SavedState(uint16_t pipe) {
  // The caller has to keep the returned vector: the context is given only a pointer to its bytes.
  tools::DisplayStateDescription d;
  d.width = 1024;
  d.height = 768;
  d.bitsPerPixel = 32;
  d.pipe = pipe;
  return tools::DisplayStatePayload(d);
}

// Both records name the same panel, so only their place in the list can tell them apart, and the
// later one has to win.
TEST(StartGraphicsOutput, LoneInternalPanelIsLitOnTheLastSingleRecord) {
  DisplayFixture f;
  Layout l(f);
  DisplayDevice* panel = l.Detect(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP);
  OutputCombination* earlier = l.Combine(panel);
  OutputCombination* later = l.Combine(panel);
  std::vector<uint8_t> saved = SavedState(0);
  f.context->DisplayState = saved.data();
  EXPECT_EQ(StartGraphicsOutput(f.context), EFI_SUCCESS);
  EXPECT_FALSE(Lit(earlier));
  EXPECT_TRUE(Lit(later));
  // Being passed over does not keep the earlier record from getting its device path.
  EXPECT_NE(earlier->DevicePath, nullptr);
  EXPECT_NE(later->NameTable, nullptr);
}

TEST(StartGraphicsOutput, DisplayStateWithoutAPipeLightsNothingAndSaysSo) {
  DisplayFixture f;
  Layout l(f);
  OutputCombination* o = l.Combine(l.Detect(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP));
  // The panel and its single record are fit to be lit, as in the test above; pipe 3 in place of 0
  // is what brings the error.
  std::vector<uint8_t> saved = SavedState(3);
  f.context->DisplayState = saved.data();
  EXPECT_EQ(StartGraphicsOutput(f.context), EFI_INVALID_PARAMETER);
  // The failure must leave no trace: the record, the context's mode pointer and its first slot all
  // stay null.
  EXPECT_EQ(o->GraphicsOutput.Mode, nullptr);
  EXPECT_EQ(f.context->GraphicsOutputMode, nullptr);
  EXPECT_EQ(f.context->CurrentSlot[0], nullptr);
}

TEST(StartGraphicsOutput, AnythingButOneInternalPanelIsUnsupported) {
  {
    DisplayFixture f;
    Layout l(f);
    DisplayDevice* panel = l.Detect(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP);
    DisplayDevice* hdmi = l.Detect(DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI);
    OutputCombination* a = l.Combine(panel);
    OutputCombination* b = l.Combine(hdmi);
    // Record a would do if the panel were the only device. That it stays dark shows that a second
    // detected device is enough to refuse them all.
    OutputCombination* c = l.Combine(panel, hdmi);
    EXPECT_EQ(StartGraphicsOutput(f.context), EFI_UNSUPPORTED);
    for (OutputCombination* o : {a, b, c}) {
      EXPECT_NE(o->DevicePath, nullptr);  // every record described
      EXPECT_FALSE(Lit(o));
    }
  }
  {
    DisplayFixture f;
    Layout l(f);
    // Here a single device is detected, but an external one, so being alone is not enough either.
    OutputCombination* o = l.Combine(l.Detect(DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_DP));
    EXPECT_EQ(StartGraphicsOutput(f.context), EFI_UNSUPPORTED);
    EXPECT_FALSE(Lit(o));
  }
}

// With the panel as the only detected device, having no record to light is not an error: an empty
// list and a list with just a dual record both end in success.
TEST(StartGraphicsOutput, NoRecordsOrNoSingleRecordForThePanel) {
  DisplayFixture empty;
  Layout none(empty);
  none.Detect(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP);
  EXPECT_EQ(StartGraphicsOutput(empty.context), EFI_SUCCESS);

  DisplayFixture f;
  Layout l(f);
  DisplayDevice* panel = l.Detect(DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP);
  // The second device is built by hand and never put on the detected list. Had it been added
  // through Detect, the panel would no longer be alone and the answer would be EFI_UNSUPPORTED, as
  // in the test above.
  DisplayDevice crt{};
  crt.DeviceClass = DEVICE_CLASS_ANALOG;
  OutputCombination* pair = l.Combine(panel, &crt);
  EXPECT_EQ(StartGraphicsOutput(f.context), EFI_SUCCESS);
  EXPECT_FALSE(Lit(pair));
  EXPECT_NE(pair->DevicePath, nullptr);
}

// Both bring-up tests load this same table, so the difference in their results does not come from
// it.
tools::VbtDescription NotebookVbt() {
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  v.children[0] = {0x08, 0, 10};
  v.children[1] = {0x04, 0x60D6, 1, 5};
  v.combinations = {{0x08, 0}};
  return v;
}

TEST(RunDisplayBringUp, RunsEveryStepOnTheMachine) {
  DisplayFixture f;
  f.OpenMmioWindow();
  f.context->Generation = 2;
  f.context->GfxDeviceId = 0x1616;
  f.LoadVbt(NotebookVbt());
  // The list head starts with a non-null link to itself, so the null found at the end shows that
  // the sequence got as far as clearing it.
  f.context->ModeList.Forward = &f.context->ModeList;
  EXPECT_EQ(RunDisplayBringUp(f.context), EFI_SUCCESS);
  EXPECT_NE(f.context->VbtBlock[VBT_SLOT_BLOCK_2], nullptr);
  EXPECT_EQ(f.context->PchVariant, 3u);
  EXPECT_TRUE(f.machine.Display().EngineInit().PowerWellPowered());
  EXPECT_EQ(ListOf<DisplayDevice>(&f.context->DisplayDeviceList).size(), 4u);
  // No output probe finds anything yet: nothing detected, nothing combined.
  EXPECT_TRUE(IsListEmpty(&f.context->DetectedDeviceList));
  EXPECT_TRUE(IsListEmpty(&f.context->OutputCombinationList));
  EXPECT_EQ(f.context->ModeList.Forward, nullptr);
  EXPECT_EQ(f.context->ModeList.Back, nullptr);
}

TEST(RunDisplayBringUp, EngineErrorStopsTheSequence) {
  DisplayFixture f;
  f.OpenMmioWindow();
  f.context->Generation = 2;
  f.LoadVbt(NotebookVbt());
  // The dead power well makes the engine step fail, with the window open and the table loaded as
  // in the test above.
  f.machine.Display().EngineInit().SetPowerWellDead(true);
  ListEntry* marker = &f.context->ModeList;
  f.context->ModeList.Forward = marker;
  EXPECT_EQ(RunDisplayBringUp(f.context), EFI_DEVICE_ERROR);
  EXPECT_TRUE(IsListEmpty(&f.context->DisplayDeviceList));  // enumeration never ran
  // The full run sets this link to null; finding the marker still there shows that the sequence
  // stopped before that step.
  EXPECT_EQ(f.context->ModeList.Forward, marker);
}

}  // namespace
