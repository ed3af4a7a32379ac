/*
 * Sets up the panel fitter of the current pipe, the link and data M/N ratios of the current
 * transcoder, and the colour depth a DP link can carry. The context names the pipe and transcoder,
 * and its save state decides how PanelFitterOn gets its window: computed from a saved scaling
 * mode, derived from the position already in the register, or left as it is. The DP and FDI entry
 * points check their divisors and then share one M/N calculation. Results go straight to
 * registers, except the depth, which returns through the caller's pointer.
 */
#include "fitter.h"

#include "../include/save_state.h"
#include "../platform/hw_access.h"
#include "../platform/le_bytes.h"
#include "fitter_regs.h"
#include "pipe_regs.h"

namespace {

UINT32 StateMode(const DriverContext* context) {
  return context->SaveStateHeader != nullptr ? SaveStateMode(context->SaveStateHeader) : 0;
}

UINT32 Pack(UINT32 horizontal, UINT32 vertical) {
  return ((horizontal & FITTER_VALUE_MASK) << FITTER_HORIZONTAL_SHIFT) |
         (vertical & FITTER_VALUE_MASK);
}

struct Window {
  UINT32 X, Y, Width, Height;
};

// The window of a scaling mode for a W x H image on an HA x VA active area.
Window ScaledWindow(UINT32 scaling, UINT32 w, UINT32 h, UINT32 ha, UINT32 va) {
  switch (scaling) {
    case SCALING_CENTRED: return {ha / 2 - w / 2, va / 2 - h / 2, w, h};
    case SCALING_FULL:
    case SCALING_FULL_ALT: return {0, 0, ha, va};
    case SCALING_ASPECT: {
      UINT32 width, height;
      // Cross products compare the two aspect ratios without a division. For 1024x768 on
      // 1920x1080, 1474560 > 1105920, so the height is 1080, the width 1105920 / 768 = 1440, and X
      // becomes 240.
      if (h * ha > va * w) {  // limited by the height
        height = va;
        width = (va * w) / h;
        width += width & 1;
      } else {
        width = ha;
        height = (h * ha) / w;
        // Odd results are rounded up so that the halving below is exact: 1366x768 on 1920x1080
        // gives 1079, made 1080.
        height += height & 1;
      }
      return {ha / 2 - width / 2, va / 2 - height / 2, width, height};
    }
    default: return {0, 0, 0, 0};
  }
}

UINT32 SavedScalingMode(const DriverContext* context) {
  return ReadLe16(context->DisplayState + SS_DS_SCALING_MODE) & 0xFF;
}

void WriteLinkMN(UINT32 base, UINT32 pixelClockKhz, UINT32 linkRateKhz, UINT32 lanes,
                 UINT32 bitsPerPixel) {
  // The product needs 64 bits, as N alone is 2^19. 148500 kHz on a 270000 kHz link gives M =
  // 288358.
  const UINT32 linkM = (UINT32)(((UINT64)pixelClockKhz * MN_LINK_N_VALUE) / linkRateKhz);
  const UINT64 q = ((UINT64)pixelClockKhz * ((UINT64)bitsPerPixel * MN_DATA_N_VALUE)) /
                   ((UINT64)lanes * linkRateKhz);
  // Bits become bytes, since a lane carries one byte per link clock. 148500 kHz at 24 bits on four
  // 270000 kHz lanes gives 3460300, or 0.4125 of N.
  const UINT32 dataM = (UINT32)(q >> 3);
  GfxMmioWrite32(base + MN_DATA_M, MN_TRANSFER_UNIT | dataM);
  GfxMmioWrite32(base + MN_DATA_N, MN_DATA_N_VALUE);
  GfxMmioWrite32(base + MN_LINK_M, linkM);
  GfxMmioWrite32(base + MN_LINK_N, MN_LINK_N_VALUE);
}

}  // namespace

void PanelFitterOn(const DriverContext* context, const ModeDescriptor* mode,
                   const DeviceTiming* timing) {
  const UINT32 pipe = context->CurrentPipe;
  if (pipe >= FITTER_PIPES || mode == nullptr || timing == nullptr) return;
  const UINT32 stateMode = StateMode(context);
  const bool scaled = stateMode == STATE_MODE_REUSE_SAVED && context->DisplayState != nullptr;
  const UINT32 scaling = scaled ? SavedScalingMode(context) : 0;
  // Keeping the aspect divides by the mode's width or height: a zero size
  // programs nothing.
  if (scaled && scaling == SCALING_ASPECT && (mode->Width == 0 || mode->Height == 0)) return;

  GfxMmioModify32(FITTER_CONTROL[pipe], FITTER_ENABLE, FITTER_ENABLE);
  GfxMmioModify32(FITTER_CONTROL[pipe], pipe << FITTER_PIPE_SELECT_SHIFT, FITTER_PIPE_SELECT_MASK);
  const UINT32 kept = GfxMmioRead32(FITTER_WINDOW_POSITION[pipe]);
  if (scaled) {
    const Window w = ScaledWindow(scaling, mode->Width, mode->Height, timing->HActive,
                                  timing->VActive);
    GfxMmioWrite32(FITTER_WINDOW_POSITION[pipe], Pack(w.X, w.Y));
    GfxMmioWrite32(FITTER_WINDOW_SIZE[pipe], Pack(w.Width, w.Height));
  } else if (stateMode == STATE_MODE_MAP_STOLEN) {
    const UINT32 x = kept >> FITTER_HORIZONTAL_SHIFT;
    const UINT32 y = kept & FITTER_VALUE_MASK;
    // VActive counts one field of an interlaced mode, so the frame is twice as high.
    const UINT32 va = (timing->Interlace & 0xFF) != 0 ? 2 * timing->VActive : timing->VActive;
    // The kept position is a margin on both sides: 64 and 32 on 1920x1080 leave a window of
    // 1792x1016.
    GfxMmioWrite32(FITTER_WINDOW_SIZE[pipe], Pack(timing->HActive - 2 * x, va - 2 * y));
  }
}

void PanelFitterOff(const DriverContext* context) {
  const UINT32 pipe = context->CurrentPipe;
  if (pipe >= FITTER_PIPES) return;
  ResetPanelFitterPosition(context);
  GfxMmioWrite32(FITTER_CONTROL[pipe], 0);
  GfxMmioWrite32(FITTER_WINDOW_SIZE[pipe], 0);
}

void ResetPanelFitterPosition(const DriverContext* context) {
  if (context->CurrentPipe >= FITTER_PIPES) return;
  GfxMmioWrite32(FITTER_WINDOW_POSITION[context->CurrentPipe], 0);
}

void SetDpLinkMN(const DriverContext* context, UINT32 pixelClockKhz, UINT32 linkRateKhz,
                 UINT32 lanes, UINT32 bitsPerPixel) {
  if (context->CurrentTranscoder >= TRANSCODER_COUNT || lanes == 0 || linkRateKhz == 0) return;
  WriteLinkMN(TRANSCODER_TIMINGS[context->CurrentTranscoder], pixelClockKhz, linkRateKhz, lanes,
              bitsPerPixel);
}

void SetFdiLinkMN(const DriverContext* context, UINT32 pixelClockKhz, UINT32 lanes) {
  // The limit is PIPE_COUNT, which shuts out the eDP transcoder that SetDpLinkMN accepts.
  if (context->CurrentTranscoder >= PIPE_COUNT || lanes == 0) return;
  WriteLinkMN(TRANSCODER_TIMINGS[context->CurrentTranscoder], pixelClockKhz, FDI_LINK_RATE_KHZ,
              lanes, FDI_BITS_PER_PIXEL);
}

EFI_STATUS FitColourDepth(UINT32* bitsPerPixel, UINT32 pixelClockKhz, UINT32 lanes,
                          UINT32 linkRateKhz) {
  static constexpr UINT32 DEPTHS[3] = {30, 24, 18};
  UINT32 first = 3;
  for (UINT32 i = 0; i < 3; ++i) {
    if (*bitsPerPixel == DEPTHS[i]) first = i;
  }
  if (first == 3) return EFI_UNSUPPORTED;
  for (UINT32 i = first; i < 3; ++i) {
    *bitsPerPixel = DEPTHS[i];
    // Four lanes at 270000 kHz carry 288000 kHz at 30 bits and 360000 kHz at 24. If even 18 does
    // not fit, the caller's value is left at 18.
    if (pixelClockKhz <= (lanes * linkRateKhz * 8) / DEPTHS[i]) return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
