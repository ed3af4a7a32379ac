/*
 * Turns a device timing into the PCH transcoder's timing registers, and starts and stops that
 * transcoder. The registers hold positions less one, so the helpers convert active, blank and sync
 * lengths into start and end positions. Stopping needs a wait because the state bit can stay set
 * after the enable is cleared.
 */
#include "pch_transcoder.h"

#include "../platform/hw_access.h"
#include "pch_transcoder_regs.h"

namespace {

// (end - 1) << 16 | (start - 1) of a span from 0 to `end`.
UINT32 TotalWord(UINT32 active, UINT32 blank) {
  // 1920 active and 280 blank give 2199 in the high half and 1919 in the low half.
  return ((active + blank - 1) << PCH_TIMING_END_SHIFT) | (active - 1);
}

UINT32 SyncWord(UINT32 active, UINT32 offset, UINT32 width) {
  // 1920 active, offset 88 and width 44 give a start of 2007 and an end of 2051.
  const UINT32 start = active - 1 + offset;
  return ((start + width) << PCH_TIMING_END_SHIFT) | start;
}

}  // namespace

void ProgramPchTranscoderTimings(const DeviceTiming* timing) {
  if (timing == nullptr) return;
  const UINT32 scale = (timing->Interlace & 0xFF) != 0 ? 2 : 1;
  const UINT32 htotal = TotalWord(timing->HActive, timing->HBlank);
  GfxMmioWrite32(PCH_TRANSCODER_HTOTAL, htotal);
  // Blanking runs from the end of active to the end of the line, so it takes the same word as the
  // total.
  GfxMmioWrite32(PCH_TRANSCODER_HBLANK, htotal);
  GfxMmioWrite32(PCH_TRANSCODER_HSYNC,
                 SyncWord(timing->HActive, timing->HSyncOffset, timing->HSyncWidth));
  const UINT32 va = timing->VActive * scale;
  const UINT32 vtotal = TotalWord(va, timing->VBlank * scale);
  GfxMmioWrite32(PCH_TRANSCODER_VTOTAL, vtotal);
  GfxMmioWrite32(PCH_TRANSCODER_VBLANK, vtotal);
  GfxMmioWrite32(PCH_TRANSCODER_VSYNC,
                 SyncWord(va, timing->VSyncOffset * scale, timing->VSyncWidth));
}

void EnablePchTranscoder() {
  GfxMmioModify32(PCH_TRANSCODER_CHICKEN, PCH_TRANSCODER_CHICKEN_BIT, PCH_TRANSCODER_CHICKEN_BIT);
  GfxMmioModify32(PCH_TRANSCODER_CONFIGURATION, PCH_TRANSCODER_ENABLE, PCH_TRANSCODER_ENABLE);
}

EFI_STATUS DisablePchTranscoder(const DriverContext* context) {
  GfxMmioWrite32(PCH_TRANSCODER_CONFIGURATION, 0);
  for (UINT32 poll = 0; poll < PCH_TRANSCODER_STOP_POLLS; ++poll) {
    if ((GfxMmioRead32(PCH_TRANSCODER_CONFIGURATION) & PCH_TRANSCODER_STATE) == 0) {
      return EFI_SUCCESS;
    }
    Stall(context, PCH_TRANSCODER_STOP_POLL_US);
  }
  return EFI_DEVICE_ERROR;
}
