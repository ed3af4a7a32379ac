#include "dp_output.h"

#include "../engine/assigned_output.h"
#include "../engine/clocks.h"
#include "../engine/fitter.h"
#include "../engine/gmbus.h"
#include "../engine/pipes.h"
#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "aux_channel.h"
#include "ddi_buffers.h"
#include "ddi_regs.h"
#include "dpcd.h"
#include "link_training.h"

namespace {

// What the enable reads of the sink's link at each enable.
struct DpLink {
  UINT32 RateKhz;
  UINT32 RateCode;  // LINK_BW_SET
  UINT32 Lanes;
  bool EnhancedFraming;
};

// The port's configuration as the probe writes it (the use-down-spread flag).
ExternalConfig* WritableExternalConfig(DisplayDevice* record) {
  return (ExternalConfig*)ExternalConfigOf(record);
}

// One native read of a DPCD byte: its status, the byte 0 when the read
// brought nothing.
EFI_STATUS ReadDpcdByte(UINT32 aux, UINT32 address, UINT8* value) {
  *value = 0;
  return AuxRead(aux, address, AUX_NATIVE_WRITE, 1, value);
}

// Idles the transport and switches it off when a previous attempt left it
// running.
void StopTransport(const DriverContext* context, UINT32 transport) {
  const UINT32 t = GfxMmioRead32(transport);
  if ((t & DP_TRANSPORT_ENABLE) == 0) return;
  const UINT32 idle = (t & ~DP_TRANSPORT_PATTERN_BIT_8) | DP_TRANSPORT_PATTERN_BIT_9;
  GfxMmioWrite32(transport, idle);
  Stall(context, TRAINING_IDLE_US);
  GfxMmioWrite32(transport, idle & ~DP_TRANSPORT_ENABLE);
}

// One attempt to light the link at the chosen rate: clocks, M/N, the pipe
// and transcoder, the transport in training pattern 1, the buffer, then
// the training. A port PLL that does not lock ends the attempt before
// anything else is programmed: the link cannot come up without its clock.
EFI_STATUS LightLink(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                     const DeviceTiming* timing, const DpLink& link, UINT32 bitsPerPixel) {
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  const UINT32 transport = DpTransportControlRegister(record->PortIndex);
  const UINT32 pixelClock = timing->PixelClockKhz;

  StopTransport(context, transport);
  const EFI_STATUS pll = EnablePortPll(context, record, link.RateKhz, pixelClock);
  if (EfiError(pll)) return pll;
  SetDpLinkMN(context, pixelClock, link.RateKhz, link.Lanes, bitsPerPixel);
  ProgramTimingGroup(context, record, timing, bitsPerPixel);
  SelectPortClock(context, record, link.RateKhz);
  SelectTranscoderClock(context, record);

  SetPipeSourceSize(context, mode->Width, mode->Height);
  EnablePrimaryPlane(context);
  PanelFitterOn(context, mode, timing);
  EnableDdiFunction(context, record, link.Lanes, mode, timing);
  SetSyncPolarity(context, timing);
  SetMsaMisc(context, record);
  // The MSA tells the sink the colour depth of the stream: when the fit
  // lowered it, the sink must hear the depth actually sent.
  if (bitsPerPixel != DP_DEFAULT_BITS_PER_PIXEL) SetMsaColourDepth(context, bitsPerPixel);
  EnableTranscoder(context);

  GfxMmioModify32(transport, link.EnhancedFraming ? DP_TRANSPORT_ENHANCED_FRAMING : 0,
                  DP_TRANSPORT_LINK_SETUP_MASK);
  GfxMmioModify32(transport, DP_TRANSPORT_ENABLE, DP_TRANSPORT_ENABLE);
  GfxMmioModify32(buffer, DDI_BUFFER_ENABLE | ((link.Lanes - 1) << DDI_BUFFER_PORT_WIDTH_SHIFT),
                  DDI_BUFFER_ENABLE | DDI_BUFFER_PORT_WIDTH_MASK);
  Stall(context, DP_BUFFER_SETTLE_US);
  return TrainDpLink(context, record, link.RateCode);
}

// The rate the link starts at and the lanes it uses, from MAX_LINK_RATE and
// MAX_LANE_COUNT; false when they give no link (nothing is then lit).
bool DpLinkFromCapabilities(UINT8 maxLinkRate, UINT8 maxLaneCount, DpLink* link) {
  switch (maxLinkRate) {
    case DPCD_LINK_RATE_162: *link = {LINK_RATE_162000, DPCD_LINK_RATE_162, 0, false}; break;
    // A sink that takes 540000 kHz takes 270000 too: this output's
    // ladder starts there.
    case DPCD_LINK_RATE_270:
    case DPCD_LINK_RATE_540: *link = {LINK_RATE_270000, DPCD_LINK_RATE_270, 0, false}; break;
    default: *link = {0, 0, 0, false}; return false;
  }
  // A link has 1, 2 or 4 lanes: a count between them is taken down to the
  // one below, a count above 4 as 4.
  const UINT32 lanes = maxLaneCount & DPCD_LANE_COUNT_MASK;
  link->Lanes = lanes >= 4 ? 4 : lanes == 3 ? 2 : lanes;
  link->EnhancedFraming = (maxLaneCount & DPCD_ENHANCED_FRAMING) != 0;
  return link->Lanes != 0;
}

}  // namespace

EFI_STATUS ProbeDpPort(DisplayDevice* record, DriverContext* context) {
  const UINT32 aux = AuxChannelForPort(record->PortIndex);
  if (context->RestrictedPackage != 0 && record->PortIndex == PORT_D) return EFI_UNSUPPORTED;
  EnablePortHotPlug(record);
  EFI_STATUS status = PortStrapPresent(record);
  if (EfiError(status)) return status;
  status = PortHotPlugLive(record);
  if (EfiError(status)) return status;

  AuxSetupPchChannel(context, aux);
  status = AuxWrite(aux, DPCD_SET_POWER, AUX_NATIVE_WRITE, 1, DPCD_SET_POWER_D0);
  LoadPchDpBlock();

  ExternalConfig* config = WritableExternalConfig(record);
  if (config != nullptr) {
    config->DownspreadInUse = 0;
    if (config->DpSpreadAllowed != 0) {
      UINT8 downstream = 0;
      status = ReadDpcdByte(aux, DPCD_DOWNSTREAMPORT_PRESENT, &downstream);
      if ((downstream & DPCD_BRANCH_PRESENT) == 0 || config->DpSpreadAllowedDongle != 0) {
        UINT8 spread = 0;
        status = ReadDpcdByte(aux, DPCD_MAX_DOWNSPREAD, &spread);
        // Only bit 0 says the sink takes a down-spread clock; the other
        // bits of the register are other capabilities.
        config->DownspreadInUse = (spread & DPCD_DOWNSPREAD_0_5) != 0 ? 1 : 0;
      }
    }
  }
  LoadTranslationTable(record->PortIndex, DDI_TABLE_DP);
  return status;
}

UINT8 DpSinkPresent(DisplayDevice* record) {
  const UINT32 aux = AuxChannelForPort(record->PortIndex);
  UINT8 header[EDID_HEADER_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (!EfiError(AuxReadEdid(aux, header, EDID_HEADER_SIZE)) && !EfiError(CheckEdidHeader(header))) {
    return 1;
  }
  // A branch to an analog monitor may have no EDID of its own.
  UINT8 downstream = 0;
  if (EfiError(ReadDpcdByte(aux, DPCD_DOWNSTREAMPORT_PRESENT, &downstream))) return 0;
  return (downstream & DPCD_BRANCH_PRESENT) != 0 &&
                 (downstream & DPCD_DOWNSTREAM_TYPE_MASK) == DPCD_DOWNSTREAM_TYPE_VGA
             ? 1
             : 0;
}

void EnableDpOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                    const DeviceTiming* timing) {
  if (record == nullptr || mode == nullptr || timing == nullptr) return;
  const UINT32 aux = AuxChannelForPort(record->PortIndex);
  if (aux == 0 || DdiBufferControlRegister(record->PortIndex) == 0) return;

  UINT8 revision = 0;
  (void)ReadDpcdByte(aux, DPCD_REVISION, &revision);
  if (revision == DPCD_REVISION_1_2) (void)AuxWrite(aux, DPCD_MSTM_CTRL, AUX_NATIVE_WRITE, 1, 0);
  UINT8 maxLinkRate = 0;
  UINT8 maxLaneCount = 0;
  (void)ReadDpcdByte(aux, DPCD_MAX_LINK_RATE, &maxLinkRate);
  (void)ReadDpcdByte(aux, DPCD_MAX_LANE_COUNT, &maxLaneCount);

  DpLink link;
  if (!DpLinkFromCapabilities(maxLinkRate, maxLaneCount, &link)) return;
  UINT32 bitsPerPixel = DP_DEFAULT_BITS_PER_PIXEL;
  if (EfiError(FitColourDepth(&bitsPerPixel, timing->PixelClockKhz, link.Lanes, link.RateKhz))) {
    return;  // the mode does not fit the link: nothing is programmed
  }
  if (!EfiError(LightLink(context, record, mode, timing, link, bitsPerPixel))) return;

  if (link.RateKhz != LINK_RATE_162000) {
    link.RateKhz = LINK_RATE_162000;
    link.RateCode = DPCD_LINK_RATE_162;
    if (!EfiError(FitColourDepth(&bitsPerPixel, timing->PixelClockKhz, link.Lanes, link.RateKhz))) {
      // A PLL of the output's own is stopped before its dividers change.
      DisablePortPll(record);
      if (!EfiError(LightLink(context, record, mode, timing, link, bitsPerPixel))) return;
    }
  }
  // No rate trained: the output does not stay programmed on an untrained link.
  DisableDpOutput(context, record);
}

void DisableDpOutput(DriverContext* context, DisplayDevice* record) {
  if (record == nullptr) return;
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  const UINT32 transport = DpTransportControlRegister(record->PortIndex);
  DisablePrimaryPlane(context);
  (void)DisableTranscoder(context);
  DisableDdiFunction(context);
  PanelFitterOff(context);
  TranscoderClockOff(context);
  Stall(context, DP_DISABLE_SETTLE_US);
  if (buffer != 0) GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  PortClockOff(record);
  if (buffer != 0) GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  if (transport != 0) GfxMmioModify32(transport, 0, DP_TRANSPORT_ENABLE);
  DisablePortPll(record);
  Stall(context, DP_DISABLE_SETTLE_US);
}
