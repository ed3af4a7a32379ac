// The AVI infoframe an HDMI output sends on its transcoder.
#include "../platform/hw_access.h"
#include "hdmi.h"
#include "video_dip_regs.h"

namespace {

// Type 0x82, version 2, length 13, then the checksum 0x6C and the payload
// (no colorimetry or aspect information, RGB), least significant byte
// first: the bytes sum to 0 modulo 256.
constexpr UINT32 AVI_INFOFRAME[VIDEO_DIP_AVI_WORDS] = {0x000D0282, 0x0003006C, 0, 0, 0, 0, 0, 0};

}  // namespace

void WriteAviInfoframe(DriverContext* context) {
  const UINT32 t = context->CurrentTranscoder;
  if (t >= VIDEO_DIP_TRANSCODERS) return;
  GfxMmioModify32(VIDEO_DIP_CONTROL[t], 0, VIDEO_DIP_AVI_ENABLE);
  for (UINT32 i = 0; i < VIDEO_DIP_AVI_WORDS; ++i) {
    GfxMmioWrite32(VIDEO_DIP_AVI_DATA[t] + 4 * i, AVI_INFOFRAME[i]);
  }
  GfxMmioModify32(VIDEO_DIP_CONTROL[t], VIDEO_DIP_AVI_ENABLE, VIDEO_DIP_AVI_ENABLE);
}

void StopAviInfoframe(DriverContext* context) {
  const UINT32 t = context->CurrentTranscoder;
  if (t >= VIDEO_DIP_TRANSCODERS) return;
  GfxMmioModify32(VIDEO_DIP_CONTROL[t], 0, VIDEO_DIP_AVI_ENABLE);
}
