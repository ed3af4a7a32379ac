/*
 * Runs a TMDS output through probe, enable and disable. The enable works outwards from the clock:
 * PLL, port and transcoder clocks, pipe, plane and timings, then the DDI function, the transcoder
 * and the port buffer, with the infoframe last. The disable begins with the infoframe and plane
 * and ends with the port clock and PLL, so the clock sources outlast what they feed. Both act on
 * the context's current pipe and transcoder, which must therefore be the same for the two calls.
 */
#include "hdmi.h"

#include "../engine/assigned_output.h"
#include "../engine/clocks.h"
#include "../engine/fitter.h"
#include "../engine/pipes.h"
#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "ddi_buffers.h"
#include "ddi_regs.h"

namespace {

// TMDS outputs send 24 bits per pixel and take no lane count.
constexpr UINT32 HDMI_BITS_PER_PIXEL = 24;
constexpr UINT32 HDMI_LANES_NONE = 0;
// The port PLL follows the pixel clock.
constexpr UINT32 HDMI_LINK_RATE = 0;

bool IsExternalPort(UINT32 port) { return port >= PORT_B && port <= PORT_D; }

// A record that may have sent the AVI infoframe: HDMI, or one behind a
// dual-mode adaptor.
bool MaySendInfoframe(const DisplayDevice* record) {
  const ExternalConfig* config = ExternalConfigOf(record);
  return record->OutputType == OUTPUT_TYPE_HDMI || (config != nullptr && config->DualModeHdmi != 0);
}

}  // namespace

EFI_STATUS ProbeHdmiPort(DisplayDevice* record, DriverContext* context) {
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  if (context->RestrictedPackage != 0 && record->PortIndex == PORT_D) return EFI_UNSUPPORTED;
  if (!IsExternalPort(record->PortIndex)) return EFI_DEVICE_ERROR;
  // Comes after both port checks, so a refused port has none of its registers written.
  GfxMmioModify32(buffer, DDI_BUFFER_TMDS_FIELD, DDI_BUFFER_TMDS_FIELD_MASK);
  EnablePortHotPlug(record);
  // The strap decides only whether the translation entry is loaded; an unstrapped port still
  // returns its live state.
  if (!EfiError(PortStrapPresent(record))) {
    if (ExternalConfig* config = (ExternalConfig*)ExternalConfigOf(record)) config->DownspreadInUse = 0;
    LoadHdmiTranslationEntry(record->PortIndex);
  }
  return PortHotPlugLive(record);
}

void EnableHdmiOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                      const DeviceTiming* timing) {
  if (record == nullptr || mode == nullptr || timing == nullptr) return;
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  // A port without a buffer register gives 0. Leaving here keeps the PLL untouched and the later
  // buffer write away from offset 0.
  if (buffer == 0) return;
  if (EfiError(EnablePortPll(context, record, HDMI_LINK_RATE, timing->PixelClockKhz))) {
    DisablePortPll(record);
    return;
  }
  SelectPortClock(context, record, HDMI_LINK_RATE);
  SelectTranscoderClock(context, record);

  SetPipeSourceSize(context, mode->Width, mode->Height);
  EnablePrimaryPlane(context);
  PanelFitterOn(context, mode, timing);
  ProgramTimingGroup(context, record, timing, HDMI_BITS_PER_PIXEL);
  EnableDdiFunction(context, record, HDMI_LANES_NONE, mode, timing);
  SetSyncPolarity(context, timing);
  EnableTranscoder(context);
  GfxMmioModify32(buffer, DDI_BUFFER_ENABLE, DDI_BUFFER_ENABLE);

  const ExternalConfig* config = ExternalConfigOf(record);
  // The adaptor test reads over DDC, so it stands last and runs only for a configuration marked
  // dual-mode.
  if (config != nullptr && config->DualModeHdmi != 0 && DualModeAdaptorPresent(record)) {
    WriteAviInfoframe(context);
  }
  if (record->OutputType == OUTPUT_TYPE_HDMI) WriteAviInfoframe(context);
}

void DisableHdmiOutput(DriverContext* context, DisplayDevice* record) {
  if (record == nullptr) return;
  // Goes by the record alone and does not ask the adaptor again, since it may be unplugged by now.
  if (MaySendInfoframe(record)) StopAviInfoframe(context);
  DisablePrimaryPlane(context);
  (void)DisableTranscoder(context);
  DisableDdiFunction(context);
  PanelFitterOff(context);
  TranscoderClockOff(context);
  const UINT32 buffer = DdiBufferControlRegister(record->PortIndex);
  if (buffer != 0) GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
  Stall(context, HDMI_DISABLE_SETTLE_US);
  PortClockOff(record);
  Stall(context, HDMI_DISABLE_SETTLE_US);
  DisablePortPll(record);
}
