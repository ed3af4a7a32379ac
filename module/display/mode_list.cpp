/*
 * Decides which modes an output combination offers and puts one of them on its displays.
 * BuildModeList settles a timing per display, takes the smallest size as the limit, drafts the
 * modes as a linked list and has FillModeArray flatten it. ApplyMode later indexes that array, so
 * the list has to be built first. It also relies on the timings settled then: displays with an
 * EDID keep theirs, and the others get a built-in timing at each mode set. The Mode record it
 * fills is kept in the context and reused.
 */
#include "mode_list.h"

#include "../engine/display_config.h"
#include "../engine/probe.h"
#include "../include/save_state.h"
#include "../platform/le_bytes.h"
#include "../platform/lists.h"
#include "../platform/pool.h"
#include "detailed_timing.h"
#include "detailed_timing_table.h"
#include "edid.h"

namespace {

// Being the largest 32-bit value, it lets every built-in mode through and is replaced by the first
// real size. A limit still equal to it means that no display gave a size.
inline constexpr UINT32 NO_LIMIT = 0xFFFFFFFFu;
inline constexpr UINT32 EDID_DESCRIPTOR_COUNT = 4;

struct Size {
  UINT32 Width;
  UINT32 Height;
};

UINT32 StateMode(const DriverContext* context) {
  return context->SaveStateHeader != nullptr ? SaveStateMode(context->SaveStateHeader) : 0;
}

// A missing display state reads as 0. ApplyMode counts on this, since 0 bits per pixel makes it
// refuse the mode.
UINT32 Saved32(const DriverContext* context, UINT32 offset) {
  return context->DisplayState != nullptr ? ReadLe32(context->DisplayState + offset) : 0;
}

// Only a stored 1 means negative; other values and a missing display state give positive.
UINT32 SavedPolarity(const DriverContext* context, UINT32 offset) {
  const UINT8 saved = context->DisplayState != nullptr ? context->DisplayState[offset] : 0;
  return saved == 1 ? SYNC_POLARITY_NEGATIVE : SYNC_POLARITY_POSITIVE;
}

// The previous boot's timing, as the display state record holds it (the
// blank and sync widths stored minus one).
Size UseSavedTiming(const DriverContext* context, DisplayDevice* display) {
  // Fields stored minus one get it back here, so a stored blank of 279 becomes 280. Without a
  // display state the active sizes are 0, and the returned 0 x 0 then limits nothing.
  DeviceTiming& t = display->Timing;
  t.PixelClockKhz = Saved32(context, SS_DS_PIXEL_CLOCK);
  t.HActive = Saved32(context, SS_DS_H_ACTIVE);
  t.HBlank = Saved32(context, SS_DS_H_BLANK) + 1;
  t.HSyncOffset = Saved32(context, SS_DS_H_SYNC_OFFSET);
  t.HSyncWidth = Saved32(context, SS_DS_H_SYNC_WIDTH) + 1;
  t.VActive = Saved32(context, SS_DS_V_ACTIVE);
  t.VBlank = Saved32(context, SS_DS_V_BLANK) + 1;
  t.VSyncOffset = Saved32(context, SS_DS_V_SYNC_OFFSET);
  t.VSyncWidth = Saved32(context, SS_DS_V_SYNC_WIDTH) + 1;
  t.Interlace = context->DisplayState != nullptr ? context->DisplayState[SS_DS_INTERLACE] : 0;
  t.HPolarity = SavedPolarity(context, SS_DS_H_POLARITY);
  t.VPolarity = SavedPolarity(context, SS_DS_V_POLARITY);
  return {t.HActive, t.VActive};
}

// The fastest of the EDID's detailed timings that the output carries (the
// earlier one on a tie), else the built-in timing its standard timings
// point at. The size stays 0 x 0 when the EDID is not a valid one.
Size UseEdidTiming(const DriverContext* context, DisplayDevice* display) {
  Size size{0, 0};
  // Four descriptors of 18 bytes from offset 0x36 end at byte 126, so a full base block covers all
  // the reads below.
  if (display->EdidSize < EDID_BLOCK_SIZE) return size;
  const UINT32 maxClock = MaxPixelClock(display, context);
  const UINT8* best = nullptr;
  for (UINT32 i = 0; i < EDID_DESCRIPTOR_COUNT; ++i) {
    const UINT8* d = display->Edid + EDID_DESCRIPTOR_1 + EDID_DETAILED_TIMING_SIZE * i;
    const UINT32 clock = DtdPixelClockField(d);
    // A zero clock marks a descriptor that is not a timing. With a maximum of 16500, clocks of
    // 14850, 0, 24150 and 7425 leave the first and last as candidates, and 14850 wins.
    if (clock == 0 || clock > maxClock) continue;
    if (best == nullptr || clock > DtdPixelClockField(best)) best = d;
  }
  // Standard timings are tried only for a valid EDID. If that fails, the pointer returns to null
  // so that nothing the call may have left in it is decoded.
  if (best == nullptr && display->EdidValid == 1 &&
      EfiError(PickStandardTiming(display->Edid, &best, maxClock))) {
    best = nullptr;
  }
  if (best == nullptr) return size;
  // An EDID whose valid flag is down can still supply the timing, but not a size. Such a display
  // is driven by it without narrowing the mode list. ReadEdid leaves this state when a transport
  // fails while an earlier EDID is on the record.
  if (display->EdidValid == 1) DetailedTimingSize(best, &size.Width, &size.Height);
  DecodeDetailedTiming(best, &display->Timing);
  return size;
}

// The count and the list grow together, so ModeCount is always the number of records to copy.
// False means that the record was not allocated and neither changed.
bool AppendMode(DriverContext* context, OutputCombination* combination, UINT32 width,
                UINT32 height, UINT32 bitsPerPixel) {
  ModeRecord* mode = (ModeRecord*)ContextAllocateZeroed(context, sizeof(ModeRecord));
  if (mode == nullptr) return false;
  mode->Signature = MODE_RECORD_SIGNATURE;
  mode->Width = width;
  mode->Height = height;
  mode->BitsPerPixel = bitsPerPixel;
  combination->ModeCount += 1;
  InsertTailList(&context->ModeList, &mode->Link);
  return true;
}

// The order of appending fixes the mode numbers: mode 0 is the saved mode, added without regard to
// the limit, mode 1 is the native size if there is one, and the built-in modes follow in table
// order.
bool AppendModes(DriverContext* context, OutputCombination* combination, Size limit,
                 bool nativeMode) {
  if (!AppendMode(context, combination, Saved32(context, SS_DS_WIDTH),
                  Saved32(context, SS_DS_HEIGHT), Saved32(context, SS_DS_BPP) & 0xFF)) {
    return false;
  }
  if (nativeMode && !AppendMode(context, combination, limit.Width, limit.Height,
                                BUILT_IN_MODE_BITS_PER_PIXEL)) {
    return false;
  }
  for (const BuiltInMode& m : BUILT_IN_MODES) {
    // Both dimensions must fit. Under a limit of 1366 x 768, a 1024 x 768 entry stays while 1280 x
    // 1024 is dropped for its height alone.
    if (m.Width > limit.Width || m.Height > limit.Height) continue;
    // The native mode already offers this size.
    if (nativeMode && m.Width == limit.Width && m.Height == limit.Height) continue;
    if (!AppendMode(context, combination, m.Width, m.Height, BUILT_IN_MODE_BITS_PER_PIXEL)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void BuildModeList(DriverContext* context, GraphicsOutputInstance* instance) {
  OutputCombination* combination = CombinationOfInstance(instance);
  // An existing array ends the call at once, so the display timings are not settled a second time
  // either.
  if (combination->ModeArray != nullptr) return;
  // An earlier attempt that ran out of memory may have left a partial count behind.
  combination->ModeCount = 0;

  // Each display with an EDID limits the modes to the size it settled on;
  // a display that settled on no size (0 x 0: state modes 0 and 3, or an
  // EDID without a usable timing) limits nothing.
  Size limit{NO_LIMIT, NO_LIMIT};
  bool everyDisplayHasEdid = true;
  DisplayDevice* displays[2] = {combination->First, combination->Second};
  for (UINT32 i = 0; i < 2; ++i) {
    DisplayDevice* display = displays[i];
    if (display == nullptr) continue;
    if (display->Edid == nullptr) {
      everyDisplayHasEdid = false;
      continue;
    }
    Size size{0, 0};
    const UINT32 stateMode = StateMode(context);
    // The second display uses its EDID whatever the state mode is; only the first can take over
    // the saved timing.
    if (i == 1 || stateMode == STATE_MODE_MAP_STOLEN) {
      size = UseEdidTiming(context, display);
    } else if (stateMode == STATE_MODE_REUSE_SAVED) {
      size = UseSavedTiming(context, display);
    }
    // Taking a zero size as a limit would shut out every built-in mode.
    if (size.Width == 0 || size.Height == 0) continue;
    // Width and height shrink independently. Displays of 1920 x 1080 and 1600 x 1200 give 1600 x
    // 1080, a size that neither of them reported.
    if (size.Width < limit.Width) limit.Width = size.Width;
    if (size.Height < limit.Height) limit.Height = size.Height;
  }
  const bool nativeMode =
      everyDisplayHasEdid && limit.Width != NO_LIMIT && limit.Height != NO_LIMIT;

  InitializeListHead(&context->ModeList);
  // After a refused allocation the array stays null, which QueryMode and ApplyMode treat as having
  // no modes. A later call can start over, because it resets both the count and the list head.
  if (!AppendModes(context, combination, limit, nativeMode)) return;
  FillModeArray(context, combination);
  // The records were only the array's draft: unlink them.
  while (!IsListEmpty(&context->ModeList)) RemoveEntryList(GetFirstNode(&context->ModeList));
}

void FillModeArray(DriverContext* context, OutputCombination* combination) {
  const UINTN bytes = (UINTN)combination->ModeCount * sizeof(ModeArrayEntry);
  ModeArrayEntry* array = (ModeArrayEntry*)ContextAllocateZeroed(context, bytes);
  if (array == nullptr) return;
  combination->ModeArray = array;
  ListEntry* head = &context->ModeList;
  UINT32 n = 0;
  // A record's place in the list becomes its mode number. Stopping at either the list end or the
  // count keeps the writes inside the array.
  for (ListEntry* link = GetFirstNode(head); link != head && n < combination->ModeCount;
       link = GetNextNode(head, link), ++n) {
    const ModeRecord* mode = RECORD_FROM_LINK(link, ModeRecord, Link);
    array[n].Width = mode->Width;
    array[n].Height = mode->Height;
    array[n].BitsPerPixel = mode->BitsPerPixel;
  }
}

EFI_STATUS ApplyMode(DriverContext* context, GraphicsOutputInstance* instance, UINT32 modeNumber) {
  OutputCombination* combination = CombinationOfInstance(instance);
  // Handled before the range check, which would otherwise refuse this number as an index. The
  // instance's Mode becomes null here if the context has no Mode record yet.
  if (modeNumber == MODE_NUMBER_OFF) {
    (void)SetDisplayConfiguration(context, combination, nullptr);
    instance->Mode = context->GraphicsOutputMode;
    return EFI_SUCCESS;
  }
  // Without a mode array (its allocation failed) there is no mode to read.
  if (combination->ModeArray == nullptr || modeNumber >= combination->ModeCount) {
    return EFI_NOT_FOUND;
  }
  // A saved depth of 32 gives 4 bytes. Depths below 8, and a missing display state, give 0 and are
  // refused before the division further down.
  const UINT32 bytesPerPixel = Saved32(context, SS_DS_BPP) >> 3;
  UINT32 pipe = 0;
  // Only the success of the pipe lookup matters here; the pipe number itself is not used.
  if (bytesPerPixel == 0 || !SavedDisplayPipe(context, &pipe)) return EFI_INVALID_PARAMETER;

  const ModeArrayEntry& entry = combination->ModeArray[modeNumber];
  const ModeDescriptor mode = {entry.Width, entry.Height, MODE_REFRESH_HZ, bytesPerPixel};

  // One record serves all mode sets of the context, so a caller that keeps the pointer sees its
  // contents change with the next mode.
  GraphicsOutputModeRecord* record = context->GraphicsOutputMode;
  if (record == nullptr) {
    record = (GraphicsOutputModeRecord*)ContextAllocateZeroed(context, sizeof(*record));
    if (record == nullptr) return EFI_OUT_OF_RESOURCES;
    GraphicsOutputModeInfo* info =
        (GraphicsOutputModeInfo*)ContextAllocateZeroed(context, sizeof(*info));
    if (info == nullptr) return EFI_OUT_OF_RESOURCES;
    info->Version = 0;
    info->PixelFormat = PIXEL_BLUE_GREEN_RED_RESERVED_8BIT;
    record->Info = info;
    record->SizeOfInfo = sizeof(*info);
    record->FrameBufferSize = (UINTN)context->StolenMemorySizeMb << 20;
    record->Mode = 0xFFFFFFFFu;
    // Linked only once both allocations succeeded, so a later call cannot find a record without
    // its Info.
    context->GraphicsOutputMode = record;
  }
  // At 4 bytes per pixel a width of 1366 takes 5464 bytes, padded to 5504, which is a pitch of
  // 1376 pixels. QueryMode computes the same figure for that depth.
  record->Info->HorizontalResolution = mode.Width;
  record->Info->VerticalResolution = mode.Height;
  // The row padded to a multiple of 64 bytes, counted in pixels.
  record->Info->PixelsPerScanLine = ((bytesPerPixel * mode.Width + 63) & ~63u) / bytesPerPixel;
  record->MaxMode = combination->ModeCount;
  record->Mode = modeNumber;

  DisplayDevice* displays[2] = {combination->First, combination->Second};
  for (DisplayDevice* display : displays) {
    // A display with an EDID keeps the timing BuildModeList settled, whatever mode is asked for.
    // For the others, a size without a built-in timing leaves the previous Timing in place.
    if (display == nullptr || display->Edid != nullptr) continue;
    const UINT8* dtd = nullptr;
    if (!EfiError(FindBuiltInTiming(mode.Width, mode.Height, MODE_REFRESH_HZ, &dtd))) {
      DecodeDetailedTiming(dtd, &display->Timing);
    }
  }

  (void)SetDisplayConfiguration(context, combination, &mode);
  // Blt writes where the panel reads.
  record->FrameBufferBase =
      (combination->First != nullptr || combination->Second != nullptr)
          ? ScanoutProcessorAddress(context, (UINT64)record->Info->PixelsPerScanLine *
                                                  BLT_BYTES_PER_PIXEL * mode.Height)
          : 0;
  // From here on SetMode and Blt accept the instance. A framebuffer base of 0 does not fail the
  // mode set, but Blt then answers EFI_UNSUPPORTED.
  instance->Mode = record;
  return EFI_SUCCESS;
}
