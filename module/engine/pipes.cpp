/*
 * Programs the primary plane, pipe, transcoder, DDI function and MSA registers of the display path
 * that the context's CurrentPipe and CurrentTranscoder select. Nothing is stored here: the
 * settings live in the registers, and most writes change one field and keep the rest. An index out
 * of range skips the writes that depend on it. When the save state asks for reuse, the surface
 * address, tiled offset and palette come from the saved display state. Plane changes are followed
 * by a surface rewrite where they must take effect at once, and colour depths pass through one
 * table so that the registers agree.
 */
#include "pipes.h"

#include "../include/save_state.h"
#include "../platform/hw_access.h"
#include "../platform/le_bytes.h"
#include "assigned_output.h"
#include "pipe_regs.h"

namespace {

constexpr UINT32 GENERATION_1 = 1;
constexpr UINT32 GENERATION_2 = 2;
constexpr UINT32 PALETTE_FLAG_LOAD = 1u << 0;

bool PipeValid(const DriverContext* context) { return context->CurrentPipe < PIPE_COUNT; }
bool TranscoderValid(const DriverContext* context) {
  return context->CurrentTranscoder < TRANSCODER_COUNT;
}

bool InStateMode2(const DriverContext* context) {
  return context->SaveStateHeader != nullptr &&
         SaveStateMode(context->SaveStateHeader) == STATE_MODE_REUSE_SAVED;
}

// The saved display state's fields; the walker hands out only display
// state records that hold the whole layout.
UINT32 SavedWord(const DriverContext* context, UINT32 offset) {
  // DisplayState is not tested here, so callers must have ruled out null. The offset is in bytes.
  return ReadLe32(context->DisplayState + offset);
}

// Shared by LoadPalette and SetPlanePixelFormat, so that the plane's gamma bit is set under the
// same condition that loads the palette.
bool SavedPaletteWanted(const DriverContext* context) {
  return InStateMode2(context) && context->DisplayState != nullptr &&
         (SavedWord(context, SS_DS_PALETTE_FLAG) & PALETTE_FLAG_LOAD) != 0;
}

UINT32 PlaneFormatField(UINT32 savedCode) {
  static constexpr UINT8 FIELD[12] = {2, 5, 6, 6, 14, 14, 8, 8, 10, 10, 9, 12};
  // Saved codes 1 to 12 go through the table, so 7 becomes 8. Other codes are used directly, cut
  // to four bits to stay inside the format field.
  return savedCode >= 1 && savedCode <= 12 ? FIELD[savedCode - 1] : savedCode & 0xF;
}

// One colour depth in the encodings of three registers. The codes differ, so a value for one
// register must not be written to another: 24 bits is 0 in the first two but 0x20 in MSA misc.
struct DepthCodes {
  UINT32 DdiFunction;
  UINT32 PipeMisc;
  UINT32 MsaMisc;
};

DepthCodes DepthCodesFor(UINT32 bitsPerPixel) {
  switch (bitsPerPixel) {
    case 18: return {0x200000, 0x40, 0x00};
    case 24: return {0x000000, 0x00, 0x20};
    case 30: return {0x100000, 0x20, 0x40};
    default: return {0, 0, 0};
  }
}

UINT32 TimingRegister(const DriverContext* context, UINT32 which) {
  return TRANSCODER_TIMINGS[context->CurrentTranscoder] + which;
}

UINT32 DdiFunctionControl(const DriverContext* context) {
  return DDI_FUNCTION_CONTROL[context->CurrentTranscoder];
}

void ProgramTranscoderTimings(const DriverContext* context, const DeviceTiming* t) {
  // Vertical values of an interlaced timing count one field, while the registers take the whole
  // frame, so they are doubled.
  const UINT32 scale = (t->Interlace & 0xFF) != 0 ? 2 : 1;
  const UINT32 ha = t->HActive, hb = t->HBlank, hso = t->HSyncOffset, hsw = t->HSyncWidth;
  const UINT32 va = t->VActive * scale, vb = t->VBlank * scale;
  const UINT32 vso = t->VSyncOffset * scale, vsw = t->VSyncWidth * scale;
  // Registers hold positions counted from 0, the end in the high half and the start in the low
  // half. 1920 active with 280 blank gives 2199 and 1919. The blanking register takes the same
  // pair, because blanking starts where the active area ends and lasts to the end of the line.
  const UINT32 htotal = ((ha + hb - 1) << TIMING_END_SHIFT) | (ha - 1);
  // With 1920 active, a sync offset of 88 and a width of 44, sync runs from 2007 to 2051.
  const UINT32 hsync = ((ha - 1 + hso + hsw) << TIMING_END_SHIFT) | (ha - 1 + hso);
  const UINT32 vtotal = ((va - 1 + vb) << TIMING_END_SHIFT) | (va - 1);
  const UINT32 vsync = ((va - 1 + vso + vsw) << TIMING_END_SHIFT) | (va - 1 + vso);
  GfxMmioWrite32(TimingRegister(context, TIMING_HTOTAL), htotal);
  GfxMmioWrite32(TimingRegister(context, TIMING_HBLANK), htotal);
  GfxMmioWrite32(TimingRegister(context, TIMING_HSYNC), hsync);
  GfxMmioWrite32(TimingRegister(context, TIMING_VTOTAL), vtotal);
  GfxMmioWrite32(TimingRegister(context, TIMING_VBLANK), vtotal);
  GfxMmioWrite32(TimingRegister(context, TIMING_VSYNC), vsync);
  const UINT32 configuration = TRANSCODER_CONFIGURATION[context->CurrentTranscoder];
  if (scale == 2) {
    // The second field's vertical sync is displaced by half a line, measured from the start of
    // horizontal sync: 2007 - (2199 >> 1) = 908 for the timing above.
    GfxMmioWrite32(TimingRegister(context, TIMING_VSYNC_SHIFT),
                   (ha - 1 + hso) - ((ha + hb - 1) >> 1));
    GfxMmioModify32(configuration, TRANSCODER_INTERLACED, TRANSCODER_INTERLACE_MASK);
  } else {
    // Written for progressive modes too, so that an interlace setting from an earlier mode does
    // not survive.
    GfxMmioModify32(configuration, TRANSCODER_PROGRESSIVE, TRANSCODER_INTERLACE_MASK);
  }
  // Written back with their own values, in order, to latch them.
  for (UINT32 i = 0; i < TIMING_REGISTERS; ++i) {
    // Covers the six registers from +0x00 to +0x14; the sync shift at +0x28 is not among them.
    const UINT32 reg = TimingRegister(context, 4 * i);
    GfxMmioWrite32(reg, GfxMmioRead32(reg));
  }
}

void LoadPalette(const DriverContext* context) {
  if (!SavedPaletteWanted(context)) return;
  UINT32 palette;
  if (context->CurrentTranscoder < PIPE_COUNT) {
    palette = LEGACY_PALETTE[context->CurrentTranscoder];
  } else if (context->CurrentTranscoder == TRANSCODER_EDP && PipeValid(context)) {
    // The palette table has no entry for the eDP transcoder, so the palette of the pipe that feeds
    // it is used.
    palette = LEGACY_PALETTE[context->CurrentPipe];
  } else {
    return;
  }
  // The first pass of the loop replaces this value with the saved entry 0.
  GfxMmioWrite32(palette, LEGACY_PALETTE_FIRST_VALUE);
  for (UINT32 i = 0; i < LEGACY_PALETTE_ENTRIES; ++i) {
    GfxMmioWrite32(palette + 4 * i, SavedWord(context, SS_DS_PALETTE + 4 * i));
  }
}

void SetDdiBitsPerColour(const DriverContext* context, UINT32 bitsPerPixel) {
  if (!TranscoderValid(context)) return;
  GfxMmioModify32(DdiFunctionControl(context), DepthCodesFor(bitsPerPixel).DdiFunction,
                  DDI_FUNCTION_BPC_MASK);
}

void SetPanelDithering(const DriverContext* context, const DisplayDevice* record,
                       UINT32 bitsPerPixel) {
  // Dithering is set for internal panels only. Generation 1 keeps the dither fields in the
  // transcoder configuration; generation 2 keeps them in pipe misc, next to the depth field, which
  // is therefore written there as well.
  if (record->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL) return;
  if (context->Generation == GENERATION_1 && TranscoderValid(context)) {
    const UINT32 configuration = TRANSCODER_CONFIGURATION[context->CurrentTranscoder];
    GfxMmioModify32(configuration, 0, DITHER_TYPE_MASK);
    GfxMmioModify32(configuration, DITHER_ENABLE, DITHER_ENABLE);
  } else if (context->Generation == GENERATION_2 && PipeValid(context)) {
    const UINT32 misc = PIPE_MISC[context->CurrentPipe];
    GfxMmioModify32(misc, DepthCodesFor(bitsPerPixel).PipeMisc, PIPE_MISC_BPC_MASK);
    GfxMmioModify32(misc, 0, DITHER_TYPE_MASK);
    GfxMmioModify32(misc, DITHER_ENABLE, DITHER_ENABLE);
  }
}

// The mode field's code for the record; false when the field is not written.
bool DdiModeFor(const DisplayDevice* record, UINT32* mode) {
  switch (record->DeviceClass) {
    case DEVICE_CLASS_ANALOG: *mode = DDI_MODE_FDI; return true;
    case DEVICE_CLASS_INTERNAL_PANEL: *mode = DDI_MODE_EDP; return true;
    case DEVICE_CLASS_EXTERNAL:
      switch (record->OutputType) {
        case OUTPUT_TYPE_HDMI: *mode = DDI_MODE_HDMI; return true;
        case OUTPUT_TYPE_DVI: *mode = DDI_MODE_DVI; return true;
        case OUTPUT_TYPE_DP: *mode = DDI_MODE_DP; return true;
        // An unknown output type reports false, and EnableDdiFunction then leaves the mode field
        // as it was.
        default: return false;
      }
    default: return false;
  }
}

}  // namespace

void FlushPlaneSurface(const DriverContext* context) {
  if (!PipeValid(context)) return;
  const UINT32 surface = PLANE_SURFACE[context->CurrentPipe];
  // Plane registers are double buffered and taken up on a write to the surface address. Rewriting
  // the same address therefore applies pending control, stride and offset changes without moving
  // the image.
  GfxMmioWrite32(surface, GfxMmioRead32(surface));
}

void EnablePrimaryPlane(const DriverContext* context) {
  if (!PipeValid(context)) return;
  GfxMmioModify32(PLANE_CONTROL[context->CurrentPipe], PLANE_ENABLE, PLANE_ENABLE);
  FlushPlaneSurface(context);
}

void DisablePrimaryPlane(const DriverContext* context) {
  if (PipeValid(context)) {
    GfxMmioModify32(PLANE_CONTROL[context->CurrentPipe], 0, PLANE_ENABLE);
    FlushPlaneSurface(context);
  }
  // The VGA display goes off whatever the pipe.
  VgaPortWrite8(VGA_SEQUENCER_INDEX, VGA_SEQ_CLOCKING_MODE);
  // The clocking mode register is read first so that only the screen-off bit changes. The index
  // write before it must stay directly ahead, since it selects the register behind the data port.
  const UINT8 clocking = VgaPortRead8(VGA_SEQUENCER_DATA);
  VgaPortWrite8(VGA_SEQUENCER_DATA, (UINT8)(clocking | VGA_SEQ_SCREEN_OFF));
  // The screen-off bit gets 100 us to act before the VGA display itself is disabled.
  Stall(context, VGA_SCREEN_OFF_SETTLE_US);
  GfxMmioModify32(VGA_CONTROL, VGA_DISPLAY_DISABLE, VGA_DISPLAY_DISABLE);
}

void SetupPrimaryPlane(const DriverContext* context, UINT32 strideBytes) {
  if (!PipeValid(context)) return;
  const UINT32 pipe = context->CurrentPipe;
  GfxMmioWrite32(PLANE_STRIDE[pipe], strideBytes);
  GfxMmioWrite32(PLANE_LINEAR_OFFSET[pipe], 0);
  FlushPlaneSurface(context);
  // Without a saved state to reuse, the plane keeps the surface address it already has.
  if (InStateMode2(context) && context->DisplayState != nullptr) {
    GfxMmioWrite32(PLANE_SURFACE[pipe], SavedWord(context, SS_DS_SURFACE_ADDRESS));
    GfxMmioWrite32(PLANE_TILED_OFFSET[pipe], SavedWord(context, SS_DS_TILED_OFFSET));
  }
}

void SetPlanePixelFormat(const DriverContext* context) {
  // The saved format is applied in any save state mode as long as a display state exists; only the
  // gamma bit below also needs the reuse mode. No flush follows, so the change waits for the next
  // surface write.
  if (!PipeValid(context) || context->DisplayState == nullptr) return;
  const UINT32 control = PLANE_CONTROL[context->CurrentPipe];
  GfxMmioModify32(control, PlaneFormatField(SavedWord(context, SS_DS_PIXEL_FORMAT))
                               << PLANE_FORMAT_SHIFT,
                  PLANE_FORMAT_MASK);
  if (SavedPaletteWanted(context)) GfxMmioModify32(control, PLANE_GAMMA, PLANE_GAMMA);
}

void SetPipeSourceSize(const DriverContext* context, UINT32 width, UINT32 height) {
  if (!PipeValid(context)) return;
  // Both sizes are stored minus one: 1920x1080 becomes 0x077F0437.
  GfxMmioWrite32(PIPE_SOURCE_SIZE[context->CurrentPipe],
                 ((width - 1) << PIPE_SOURCE_WIDTH_SHIFT) | (height - 1));
}

void EnableTranscoder(const DriverContext* context) {
  if (!TranscoderValid(context)) return;
  GfxMmioModify32(TRANSCODER_CONFIGURATION[context->CurrentTranscoder], TRANSCODER_ENABLE,
                  TRANSCODER_ENABLE);
}

EFI_STATUS DisableTranscoder(const DriverContext* context) {
  // With no valid transcoder there is nothing to stop, which counts as success.
  if (!TranscoderValid(context)) return EFI_SUCCESS;
  const UINT32 configuration = TRANSCODER_CONFIGURATION[context->CurrentTranscoder];
  GfxMmioModify32(configuration, 0, TRANSCODER_ENABLE);
  for (UINT32 poll = 0; poll < TRANSCODER_STOP_POLLS; ++poll) {
    // The enable bit is only the request; the state bit tells when the transcoder has really
    // stopped. The wait lasts about 21 ms (42 x 500 us) before it ends in a device error.
    if ((GfxMmioRead32(configuration) & TRANSCODER_STATE) == 0) return EFI_SUCCESS;
    Stall(context, TRANSCODER_STOP_POLL_US);
  }
  return EFI_DEVICE_ERROR;
}

void ProgramTimingGroup(const DriverContext* context, const DisplayDevice* record,
                        const DeviceTiming* timing, UINT32 bitsPerPixel) {
  if (record == nullptr || timing == nullptr) return;
  // ProgramTranscoderTimings indexes its tables unchecked, so the test is made here. The helpers
  // below check their own indexes.
  if (TranscoderValid(context)) ProgramTranscoderTimings(context, timing);
  LoadPalette(context);
  SetDdiBitsPerColour(context, bitsPerPixel);
  SetPanelDithering(context, record, bitsPerPixel);
}

void EnableDdiFunction(const DriverContext* context, const DisplayDevice* record, UINT32 lanes,
                       const ModeDescriptor* mode, const DeviceTiming* timing) {
  if (!TranscoderValid(context) || record == nullptr) return;
  const UINT32 control = DdiFunctionControl(context);
  // Other port indexes leave the port field untouched.
  if (record->PortIndex >= PORT_B && record->PortIndex <= PORT_E) {
    GfxMmioModify32(control, record->PortIndex << DDI_FUNCTION_PORT_SHIFT, DDI_FUNCTION_PORT_MASK);
  }
  UINT32 ddiMode = 0;
  if (DdiModeFor(record, &ddiMode)) {
    if (record->DeviceClass == DEVICE_CLASS_INTERNAL_PANEL) {
      // A missing mode or timing counts as not native. Only a mode of exactly the panel's size
      // takes the always-on input; otherwise the input follows the current pipe.
      const bool native = mode != nullptr && timing != nullptr && mode->Width == timing->HActive &&
                          mode->Height == timing->VActive;
      if (native) {
        GfxMmioModify32(EDP_DDI_FUNCTION_CONTROL, EDP_INPUT_ALWAYS_ON, DDI_FUNCTION_EDP_INPUT_MASK);
      } else {
        SelectEdpInput(context, 0);
      }
    }
    GfxMmioModify32(control, ddiMode, DDI_FUNCTION_MODE_MASK);
  }
  switch (lanes) {
    case 1: GfxMmioModify32(control, DDI_FUNCTION_WIDTH_1, DDI_FUNCTION_WIDTH_MASK); break;
    case 2: GfxMmioModify32(control, DDI_FUNCTION_WIDTH_2, DDI_FUNCTION_WIDTH_MASK); break;
    case 4: GfxMmioModify32(control, DDI_FUNCTION_WIDTH_4, DDI_FUNCTION_WIDTH_MASK); break;
    // Other lane counts keep the width already in the register.
    default: break;
  }
  // Enabled last, so that the function starts with its port, mode and width in place.
  GfxMmioModify32(control, DDI_FUNCTION_ENABLE, DDI_FUNCTION_ENABLE);
}

void SetSyncPolarity(const DriverContext* context, const DeviceTiming* timing) {
  if (!TranscoderValid(context) || timing == nullptr) return;
  // One unknown polarity leaves both bits alone, so a half-known pair is not applied.
  if (timing->HPolarity == SYNC_POLARITY_NOT_GIVEN || timing->VPolarity == SYNC_POLARITY_NOT_GIVEN) {
    return;
  }
  const UINT32 control = DdiFunctionControl(context);
  GfxMmioModify32(control, timing->HPolarity == SYNC_POLARITY_POSITIVE ? DDI_FUNCTION_HSYNC_HIGH : 0,
                  DDI_FUNCTION_HSYNC_HIGH);
  GfxMmioModify32(control, timing->VPolarity == SYNC_POLARITY_POSITIVE ? DDI_FUNCTION_VSYNC_HIGH : 0,
                  DDI_FUNCTION_VSYNC_HIGH);
}

void DisableDdiFunction(const DriverContext* context) {
  if (!TranscoderValid(context)) return;
  const UINT32 control = DdiFunctionControl(context);
  GfxMmioModify32(control, 0, DDI_FUNCTION_ENABLE_AND_PORT);
  // The enable bit is raised once more with the port field already zero, then dropped. Mode and
  // width keep their values throughout.
  GfxMmioModify32(control, DDI_FUNCTION_ENABLE, DDI_FUNCTION_ENABLE);
  GfxMmioModify32(control, 0, DDI_FUNCTION_ENABLE);
}

void SetMsaMisc(const DriverContext* context, const DisplayDevice* record) {
  if (!TranscoderValid(context) || record == nullptr) return;
  const PanelConfig* panel = PanelConfigOf(record);
  // Displays without a panel configuration are described as 24 bits per pixel, code 0x20.
  const UINT32 bitsPerPixel = panel != nullptr ? panel->ColourDepth : 24;
  const UINT32 misc = MSA_MISC[context->CurrentTranscoder];
  GfxMmioModify32(misc, DepthCodesFor(bitsPerPixel).MsaMisc, MSA_MISC_DEPTH_MASK);
  GfxMmioModify32(misc, MSA_MISC_SYNC_CLOCK, MSA_MISC_SYNC_CLOCK);
}

// Changes the depth field alone; the synchronous clock bit that SetMsaMisc sets is kept.
void SetMsaColourDepth(const DriverContext* context, UINT32 bitsPerPixel) {
  if (!TranscoderValid(context)) return;
  GfxMmioModify32(MSA_MISC[context->CurrentTranscoder], DepthCodesFor(bitsPerPixel).MsaMisc,
                  MSA_MISC_DEPTH_MASK);
}

void SelectEdpInput(const DriverContext* context, UINT8 alwaysOn) {
  UINT32 value;
  // Only the value 1 forces the always-on input; any other value selects by pipe.
  if (alwaysOn == 1) {
    value = EDP_INPUT_ALWAYS_ON;
  } else if (context->CurrentPipe == PIPE_A) {
    // On pipe A only generation 1 has its input changed here; otherwise the field stays as it is.
    if (context->Generation != GENERATION_1) return;
    value = EDP_INPUT_PIPE_A;
  } else if (context->CurrentPipe == PIPE_B) {
    value = EDP_INPUT_PIPE_B;
  } else if (context->CurrentPipe == PIPE_C) {
    value = EDP_INPUT_PIPE_C;
  } else {
    return;
  }
  // The target is the eDP transcoder's register whatever CurrentTranscoder says, so no transcoder
  // check is needed.
  GfxMmioModify32(EDP_DDI_FUNCTION_CONTROL, value, DDI_FUNCTION_EDP_INPUT_MASK);
}
