/*
 * Drives a CRT through port E: pixels leave the CPU pipe and transcoder, cross the FDI link, and
 * reach the PCH transcoder and the DAC. The probe prepares the FDI receiver and loads the port's
 * translation table, which the later enable does not load itself. Enabling works from the link
 * towards the DAC; disabling stops the pixel source first and the link's clocks last. The
 * functions share DAC_CONTROL and FDI_RX_CONTROL, so most updates are masked and leave the other
 * bits as they were.
 */
#include "analog.h"

#include "../engine/assigned_output.h"
#include "../engine/clocks.h"
#include "../engine/fitter.h"
#include "../engine/pipes.h"
#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "dac_regs.h"
#include "ddi_buffers.h"
#include "ddi_regs.h"
#include "fdi_link.h"
#include "fdi_regs.h"
#include "pch_transcoder.h"
#include "pch_transcoder_regs.h"
#include "sideband.h"
#include "sideband_regs.h"

EFI_STATUS ProbeAnalogPort(DisplayDevice* record, DriverContext* context) {
  if (context->RestrictedPackage != 0) return EFI_UNSUPPORTED;
  // A record without an analog configuration is still probed; only the hot-plug and polarity steps
  // are skipped.
  const AnalogConfig* config = AnalogConfigOf(record);
  if (config != nullptr && config->HotPlugDetection != 0) {
    // A cleared mask bit lets the event through, so the event is unmasked and enabled before the
    // DAC starts detecting.
    GfxMmioModify32(SOUTH_DISPLAY_INTERRUPT_MASK, 0, SOUTH_INTERRUPT_ANALOG_HOTPLUG);
    GfxMmioModify32(SOUTH_DISPLAY_INTERRUPT_ENABLE, SOUTH_INTERRUPT_ANALOG_HOTPLUG,
                    SOUTH_INTERRUPT_ANALOG_HOTPLUG);
    GfxMmioModify32(DAC_CONTROL, DAC_HOTPLUG_DETECTION, DAC_HOTPLUG_DETECTION);
  }
  if ((GfxMmioRead32(SOUTH_FUSE_STRAP) & SOUTH_FUSE_STRAP_ANALOG_FUSED_OFF) != 0) {
    return EFI_DEVICE_ERROR;
  }
  GfxMmioWrite32(ANALOG_PROBE_SETTING, ANALOG_PROBE_SETTING_VALUE);
  GfxMmioModify32(FDI_RX_MISC, FDI_RX_MISC_PROBE_VALUE, FDI_RX_MISC_PROBE_MASK);
  SetFdiReceiverIdle();
  if (config != nullptr && config->FdiRxPolarityInverted != 0) {
    GfxMmioModify32(FDI_RX_CONTROL, FDI_RX_POLARITY_INVERTED, FDI_RX_POLARITY_INVERTED);
  }
  LoadTranslationTable(PORT_E, DDI_TABLE_FDI);
  return EFI_SUCCESS;
}

// The DAC is switched off while the detection runs, so calling this on a lit output interrupts its
// picture until the saved control value is written back.
UINT8 AnalogMonitorPresent(const DriverContext* context) {
  const UINT32 original = GfxMmioRead32(DAC_CONTROL);
  GfxMmioModify32(DAC_CONTROL, 0, DAC_ENABLE);
  GfxMmioModify32(DAC_CONTROL, DAC_FORCE_DETECT, DAC_FORCE_DETECT);
  bool finished = false;
  for (UINT32 poll = 0; poll < DAC_FORCE_DETECT_POLLS; ++poll) {
    // The hardware clears the force bit itself when the detection ends, so reading it as 0 is the
    // completion signal.
    if ((GfxMmioRead32(DAC_CONTROL) & DAC_FORCE_DETECT) == 0) {
      finished = true;
      break;
    }
    Stall(context, DAC_FORCE_DETECT_POLL_US);
  }
  // Restored on a timeout too, which brings back the enable and hot-plug bits as they were on
  // entry.
  GfxMmioWrite32(DAC_CONTROL, original);
  // The detection raised the analog hot-plug event: acknowledge it alone
  // (the identity bits clear by writing 1, so the other events stay).
  GfxMmioWrite32(SOUTH_DISPLAY_INTERRUPT_IDENTITY, SOUTH_INTERRUPT_ANALOG_HOTPLUG);
  // A detection that never finished has found nothing.
  if (!finished) return 0;
  return (GfxMmioRead32(DAC_CONTROL) & DAC_MONITOR_DETECTED_MASK) != 0 ? 1 : 0;
}

void EnableAnalogOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                        const DeviceTiming* timing) {
  // Checked before the first register access, so a missing argument leaves the hardware untouched.
  if (record == nullptr || mode == nullptr || timing == nullptr) return;
  const UINT32 pixelClock = timing->PixelClockKhz;
  const UINT32 lanes = FdiLanesFor(pixelClock);
  const UINT32 buffer = DdiBufferControlRegister(PORT_E);

  // The port clock of the FDI link; a PLL that does not lock leaves the
  // link untrained, which the rest of the sequence does not depend on.
  (void)EnablePortPll(context, record, FDI_LINK_KHZ, pixelClock);
  SetFdiLinkMN(context, pixelClock, lanes);
  // The receiver's PLL gets time to settle before the receiver is moved onto the PCD clock; the
  // disable path undoes the two in the opposite order.
  GfxMmioModify32(FDI_RX_CONTROL, FDI_RX_PLL_ENABLE, FDI_RX_PLL_ENABLE);
  Stall(context, FDI_RECEIVER_CLOCK_SETTLE_US);
  GfxMmioModify32(FDI_RX_CONTROL, FDI_RX_PCD_CLOCK, FDI_RX_PCD_CLOCK);
  Stall(context, FDI_RECEIVER_CLOCK_SETTLE_US);
  SelectPortClock(context, record, FDI_LINK_KHZ);
  GfxMmioModify32(FDI_RX_F0018, 0, FDI_RX_F0018_CLEARED);
  GfxMmioModify32(FDI_RX_CONTROL, lanes >= 2 ? FDI_RX_LANES_2 : 0, FDI_RX_LANES_MASK);
  GfxMmioModify32(buffer, FDI_BUFFER_WIDTH_TWO_LANES, DDI_BUFFER_PORT_WIDTH_MASK);
  (void)TrainFdiLink(context);

  // The pipe side is programmed only after link training, and the transcoder starts once its
  // clock, timings and DDI function are set.
  SelectTranscoderClock(context, record);
  SetPipeSourceSize(context, mode->Width, mode->Height);
  EnablePrimaryPlane(context);
  PanelFitterOn(context, mode, timing);
  ProgramTimingGroup(context, record, timing, 24);
  EnableDdiFunction(context, record, lanes, mode, timing);
  EnableTranscoder(context);

  (void)ProgramAnalogPixelClock(context, pixelClock);
  ProgramPchTranscoderTimings(timing);
  EnablePchTranscoder();
  // Both polarities must be known, otherwise the DAC keeps its current bits. With positive
  // horizontal and negative vertical sync, the value is DAC_HSYNC_ACTIVE_HIGH alone, and the mask
  // clears the vertical bit.
  if (timing->HPolarity != SYNC_POLARITY_NOT_GIVEN &&
      timing->VPolarity != SYNC_POLARITY_NOT_GIVEN) {
    const UINT32 polarity =
        (timing->HPolarity == SYNC_POLARITY_POSITIVE ? DAC_HSYNC_ACTIVE_HIGH : 0) |
        (timing->VPolarity == SYNC_POLARITY_POSITIVE ? DAC_VSYNC_ACTIVE_HIGH : 0);
    GfxMmioModify32(DAC_CONTROL, polarity, DAC_SYNC_POLARITY_MASK);
  }
  // Last, so the DAC starts with its pixel clock, timings and sync polarity already programmed.
  GfxMmioModify32(DAC_CONTROL, DAC_ENABLE, DAC_ENABLE);
}

void DisableAnalogOutput(DriverContext* context, DisplayDevice* record) {
  const UINT32 buffer = DdiBufferControlRegister(PORT_E);
  const UINT32 transport = DpTransportControlRegister(PORT_E);

  // The plane goes before the transcoder that carries it, and the transcoder's clock is removed
  // only after the blocks using it.
  DisablePrimaryPlane(context);
  (void)DisableTranscoder(context);
  DisableDdiFunction(context);
  PanelFitterOff(context);
  TranscoderClockOff(context);

  GfxMmioModify32(DAC_CONTROL, 0, DAC_ENABLE);
  // A PCH transcoder that does not stop in time is left as it is.
  (void)DisablePchTranscoder(context);
  GfxMmioModify32(PCH_TRANSCODER_CHICKEN, 0, PCH_TRANSCODER_CHICKEN_BIT);
  GfxMmioModify32(PCH_PIXEL_CLOCK_GATE, 0, PCH_PIXEL_CLOCK_RUNNING);
  (void)SidebandClockUpdate(SBI_ANALOG_CONTROL, SBI_ANALOG_PATH_DISABLED, SBI_ANALOG_PATH_DISABLED);
  Stall(context, ANALOG_DISABLE_SETTLE_US);

  GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  GfxMmioModify32(transport, 0, FDI_TRANSPORT_ENABLE);
  Stall(context, ANALOG_DISABLE_SETTLE_US);
  // The port loses its clock here, but its PLL runs on until the receiver is down.
  PortClockOff(record);

  GfxMmioModify32(FDI_RX_CONTROL, 0, FDI_RX_ENABLE);
  SetFdiReceiverIdle();
  // The receiver leaves the PCD clock before the PLL behind that clock is stopped.
  GfxMmioModify32(FDI_RX_CONTROL, 0, FDI_RX_PCD_CLOCK);
  GfxMmioModify32(FDI_RX_CONTROL, 0, FDI_RX_PLL_ENABLE);
  DisablePortPll(record);
  Stall(context, ANALOG_DISABLE_SETTLE_US);
}
