#include "edp.h"

#include "../engine/clocks.h"
#include "../engine/fitter.h"
#include "../engine/pipes.h"
#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "aux_channel.h"
#include "ddi_buffers.h"
#include "ddi_regs.h"
#include "dpcd.h"
#include "edp_regs.h"
#include "link_training.h"
#include "panel_power.h"
#include "panel_power_regs.h"
#include "sideband_regs.h"

namespace {

PanelConfig* PanelOf(const DisplayDevice* record) {
  if (record == nullptr || record->OutputConfig == nullptr ||
      record->OutputConfigSize < sizeof(PanelConfig)) {
    return nullptr;
  }
  return (PanelConfig*)record->OutputConfig;
}

// Port A's hot-plug line as the generation reports it; port D's through the
// south display block.
bool HotPlugLive(const DriverContext* context, const DisplayDevice* record) {
  if (record->PortIndex == PORT_D) return !EfiError(PortHotPlugLive(record));
  if (context->Generation == 1) {
    return (GfxMmioRead32(DISPLAY_INTERRUPT_STATUS) & DISPLAY_INTERRUPT_PORT_A_LIVE) != 0;
  }
  return (GfxMmioRead32(DISPLAY_PORT_INTERRUPT_STATUS) & DISPLAY_PORT_INTERRUPT_PORT_A_LIVE) != 0;
}

UINT8 ReadDpcdByte(UINT32 aux, UINT32 address, EFI_STATUS* status) {
  UINT8 value = 0;
  const EFI_STATUS read = AuxRead(aux, address, AUX_NATIVE_WRITE, 1, &value);
  if (status != nullptr) *status = read;
  return EfiError(read) ? 0 : value;
}

// Waits for the panel after its supply came up: its hot-plug line, then an
// answer to a DPCD read. Status 0, or device error when it never comes.
EFI_STATUS WaitForPanel(const DriverContext* context, const DisplayDevice* record,
                        const PanelConfig* panel, UINT32 aux) {
  UINT32 polls = panel->PowerUpDelay / EDP_HOTPLUG_POLL_UNITS;
  // A power-up delay shorter than one poll gives no count of its own: the
  // panel gets the longest the eDP standard allows it (T1 + T3).
  if (polls == 0) polls = EDP_HOTPLUG_DEFAULT_POLLS;
  UINT32 failedReads = 0;
  const UINT32 hotPlugControl = record->PortIndex == PORT_D ? SOUTH_HOTPLUG_CONTROL
                                                            : CPU_HOTPLUG_CONTROL;
  for (;;) {
    if (!HotPlugLive(context, record)) {
      Stall(context, EDP_HOTPLUG_POLL_US);
      if (--polls == 0) return EFI_DEVICE_ERROR;
      continue;
    }
    GfxMmioWrite32(hotPlugControl, GfxMmioRead32(hotPlugControl));
    EFI_STATUS status = EFI_SUCCESS;
    (void)ReadDpcdByte(aux, DPCD_REVISION, &status);
    if (!EfiError(status)) return EFI_SUCCESS;
    // The line is up but the panel does not answer: a few more tries, each
    // with the AUX channel's own retries behind it, then it is given up.
    if (++failedReads == EDP_DPCD_READS_AFTER_HOTPLUG) return EFI_DEVICE_ERROR;
  }
}

// The port's presence and hot-plug detection, and its AUX channel set up.
EFI_STATUS PreparePort(DriverContext* context, const DisplayDevice* record, UINT32 aux) {
  if (record->PortIndex == PORT_A) {
    AuxSetupCpuChannel(context);
    GfxMmioModify32(CPU_HOTPLUG_CONTROL, CPU_HOTPLUG_ENABLE_PORT_A, CPU_HOTPLUG_ENABLE_PORT_A);
    if (context->RestrictedPackage != 0) {
      GfxMmioModify32(SOUTH_HOTPLUG_CONTROL, SOUTH_HOTPLUG_ENABLE_PORT_A,
                      SOUTH_HOTPLUG_ENABLE_PORT_A);
    }
    return (GfxMmioRead32(DdiBufferControlRegister(PORT_A)) & DDI_BUFFER_PORT_A_PRESENT) != 0
               ? EFI_SUCCESS
               : EFI_DEVICE_ERROR;
  }
  AuxSetupPchChannel(context, aux);
  EnablePortHotPlug(record);
  return PortStrapPresent(record);
}

// The probe's steps from the supply to the capability reads.
EFI_STATUS ProbePanel(DriverContext* context, DisplayDevice* record, PanelConfig* panel,
                      UINT32 aux) {
  EFI_STATUS status = PreparePort(context, record, aux);
  if (EfiError(status)) return status;

  if ((GfxMmioRead32(PANEL_POWER_CONTROL) & PANEL_POWER_CONTROL_VDD_FORCE) == 0) {
    GfxMmioModify32(PANEL_POWER_CONTROL, PANEL_POWER_CONTROL_VDD_FORCE,
                    PANEL_POWER_CONTROL_VDD_FORCE);
    Stall(context, EDP_VDD_SETTLE_US);
    if (panel->WaitHotPlugAtPowerUp == 0) {
      Stall(context, panel->PowerUpDelay * EDP_DELAY_UNIT_US);
    } else {
      status = WaitForPanel(context, record, panel, aux);
      if (EfiError(status)) return status;
    }
  }

  panel->DownspreadInUse = 0;
  if (panel->ClockSpreadAllowed != 0) {
    const UINT8 downspread = ReadDpcdByte(aux, DPCD_MAX_DOWNSPREAD, &status);
    if ((downspread & DPCD_DOWNSPREAD_0_5) != 0) panel->DownspreadInUse = 1;
  }
  context->EdpMaxLinkRate = ReadDpcdByte(aux, DPCD_MAX_LINK_RATE, nullptr);
  context->EdpMaxLaneCount = ReadDpcdByte(aux, DPCD_MAX_LANE_COUNT, nullptr);
  // The panel's highest rate is not spread.
  if (context->EdpMaxLinkRate == DPCD_LINK_RATE_540) panel->DownspreadInUse = 0;
  return status;
}

UINT32 LinkRateOfCode(UINT32 code) {
  switch (code) {
    case DPCD_LINK_RATE_162: return LINK_RATE_162000;
    case DPCD_LINK_RATE_270: return LINK_RATE_270000;
    case DPCD_LINK_RATE_540: return LINK_RATE_540000;
    default: return 0;
  }
}

// One attempt at lighting the panel at a link rate: clocks, pipe,
// transcoder, port, panel power and the link training. The training's status.
EFI_STATUS LightAtRate(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                       const DeviceTiming* timing, UINT32 rate, UINT32 code, UINT32 lanes,
                       UINT32 bitsPerPixel) {
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  const UINT32 transport = DpTransportControlRegister(record->PortIndex);

  const UINT32 running = GfxMmioRead32(transport);
  if ((running & DP_TRANSPORT_ENABLE) != 0) {
    const UINT32 idle = (running & ~DP_TRANSPORT_PATTERN_BIT_8) | DP_TRANSPORT_PATTERN_BIT_9;
    GfxMmioWrite32(transport, idle);
    Stall(context, TRAINING_IDLE_US);
    GfxMmioWrite32(transport, idle & ~DP_TRANSPORT_ENABLE);
  }

  // A PLL that does not lock leaves the port without a clock: the link
  // training below then fails and the next rate is tried.
  (void)EnablePortPll(context, record, rate, timing->PixelClockKhz);
  SelectPortClock(context, record, rate);
  if (record->PortIndex == PORT_D) SelectTranscoderClock(context, record);

  SetDpLinkMN(context, timing->PixelClockKhz, rate, lanes, bitsPerPixel);
  SetPipeSourceSize(context, mode->Width, mode->Height);
  ProgramTimingGroup(context, record, timing, bitsPerPixel);
  if (mode->Width != timing->HActive || mode->Height != timing->VActive) {
    PanelFitterOn(context, mode, timing);
  }

  EnablePrimaryPlane(context);
  EnableDdiFunction(context, record, lanes, mode, timing);
  SetSyncPolarity(context, timing);
  SetMsaMisc(context, record);
  EnableTranscoder(context);

  const UINT32 framing =
      (context->EdpMaxLaneCount & DPCD_ENHANCED_FRAMING) != 0 ? DP_TRANSPORT_ENHANCED_FRAMING : 0;
  GfxMmioModify32(transport, framing | DP_TRANSPORT_PATTERN_1, DP_TRANSPORT_LINK_SETUP_MASK);
  GfxMmioModify32(transport, DP_TRANSPORT_ENABLE, DP_TRANSPORT_ENABLE);

  const UINT32 width = DDI_BUFFER_ENABLE | ((lanes - 1) << DDI_BUFFER_PORT_WIDTH_SHIFT);
  if (lanes == 4) {
    GfxMmioModify32(buffer, width | DDI_BUFFER_FOUR_LANES, DDI_BUFFER_EDP_MASK_FOUR_LANES);
  } else {
    GfxMmioModify32(buffer, width, DDI_BUFFER_EDP_MASK);
  }

  (void)PanelPowerOn(context, record);
  Stall(context, EDP_POWER_ON_SETTLE_US);
  return TrainDpLink(context, record, code);
}

}  // namespace

EFI_STATUS ProbeEdpPanel(DriverContext* context, DisplayDevice* record) {
  PanelConfig* panel = PanelOf(record);
  if (context == nullptr || panel == nullptr ||
      (record->PortIndex != PORT_A && record->PortIndex != PORT_D)) {
    return EFI_DEVICE_ERROR;
  }
  const UINT32 aux = AuxChannelForPort(record->PortIndex);

  EFI_STATUS status = EFI_UNSUPPORTED;
  if (context->RestrictedPackage == 0 || record->PortIndex != PORT_D) {
    status = ProbePanel(context, record, panel, aux);
  }
  if (EfiError(status)) {
    GfxMmioModify32(PANEL_POWER_CONTROL, 0, PANEL_POWER_CONTROL_VDD_FORCE);
  } else {
    ProgramPanelPowerDelays(record, context);
    SetupBacklightPwm(record, context);
  }

  LoadTranslationTable(record->PortIndex, context->Generation == 2 ? DDI_TABLE_EDP : DDI_TABLE_DP);
  GfxMmioModify32(SOUTH_CHICKEN, SOUTH_CHICKEN_EDP_PROBED, SOUTH_CHICKEN_EDP_PROBED);
  return status;
}

EFI_STATUS EnableEdpOutput(DriverContext* context, DisplayDevice* record,
                           const ModeDescriptor* mode, const DeviceTiming* timing) {
  const PanelConfig* panel = PanelOf(record);
  if (context == nullptr || panel == nullptr || mode == nullptr || timing == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (record->PortIndex != PORT_A && record->PortIndex != PORT_D) return EFI_UNSUPPORTED;
  UINT32 bitsPerPixel = panel->ColourDepth;
  const UINT32 transcoder = context->CurrentTranscoder;

  UINT32 code = context->EdpMaxLinkRate & 0xFF;
  UINT32 rate = LinkRateOfCode(code);
  if (code == DPCD_LINK_RATE_540 && context->ReducedClockDevice != 0) {
    rate = LINK_RATE_270000;
    code = DPCD_LINK_RATE_270;
  }
  UINT32 lanes = context->EdpMaxLaneCount & DPCD_LANE_COUNT_MASK;
  if (lanes >= panel->MaxLaneCount) lanes = panel->MaxLaneCount;

  EFI_STATUS status = FitColourDepth(&bitsPerPixel, timing->PixelClockKhz, lanes, rate);
  if (EfiError(status)) return status;

  for (;;) {
    status = LightAtRate(context, record, mode, timing, rate, code, lanes, bitsPerPixel);
    if (!EfiError(status)) {
      BacklightOn(context, transcoder);
      GfxMmioModify32(PANEL_POWER_CONTROL, PANEL_POWER_CONTROL_BACKLIGHT,
                      PANEL_POWER_CONTROL_BACKLIGHT);
      return status;
    }
    // A lower rate helps a link that did not train, not a panel that no
    // longer answers its AUX channel (asked while it is still powered):
    // another attempt would only repeat the training's AUX timeouts.
    EFI_STATUS answer = EFI_SUCCESS;
    if (rate != LINK_RATE_162000) {
      (void)ReadDpcdByte(AuxChannelForPort(record->PortIndex), DPCD_REVISION, &answer);
    }
    DisableEdpOutput(context, record);
    if (rate == LINK_RATE_162000 || EfiError(answer)) return status;
    if (rate == LINK_RATE_540000) {
      rate = LINK_RATE_270000;
      code = DPCD_LINK_RATE_270;
    } else {
      rate = LINK_RATE_162000;
      code = DPCD_LINK_RATE_162;
    }
    status = FitColourDepth(&bitsPerPixel, timing->PixelClockKhz, lanes, rate);
    if (EfiError(status)) return status;
  }
}

void DisableEdpOutput(DriverContext* context, DisplayDevice* record) {
  if (context == nullptr || record == nullptr) return;
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  const UINT32 transport = DpTransportControlRegister(record->PortIndex);

  (void)BacklightOffAndPanelPowerOff(context, record);
  DisablePrimaryPlane(context);
  (void)DisableTranscoder(context);
  DisableDdiFunction(context);
  PanelFitterOff(context);
  Stall(context, EDP_DISABLE_SETTLE_US);

  if (buffer != 0) {
    GfxMmioWrite32(buffer, (GfxMmioRead32(buffer) & ~DDI_BUFFER_DISABLE_BIT_8) | DDI_BUFFER_DISABLE_BIT_9);
    GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  }
  PortClockOff(record);
  if (buffer != 0) GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  if (transport != 0) GfxMmioModify32(transport, 0, DP_TRANSPORT_ENABLE);
  DisablePortPll(record);
  Stall(context, EDP_DISABLE_SETTLE_US);
}
