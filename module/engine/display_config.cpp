/*
 * Carries out a mode set for two display slots, in a disable pass followed by an enable pass. The
 * context holds the requested and the lit display of each slot, and a display found unchanged in
 * its slot skips the full enable and has only its plane and pipe set up again. Each display's
 * output configuration records its transcoder, clock source and pipe, and these are copied into
 * the context as the current transcoder and pipe before the output routines run. Both displays of
 * a combination are given the same pipe, taken from the saved display state.
 */
#include "display_config.h"

#include "../display/display_devices.h"
#include "../encoders/analog.h"
#include "../encoders/dp_output.h"
#include "../encoders/edp.h"
#include "../encoders/hdmi.h"
#include "../encoders/sideband.h"
#include "../include/save_state.h"
#include "../platform/graphics_memory.h"
#include "../platform/hw_access.h"
#include "../platform/le_bytes.h"
#include "clocks.h"
#include "fitter.h"
#include "pipes.h"

namespace {

// Relies on the output configuration starting with this header, whatever the kind of output. Null
// is not checked: SetDisplayConfiguration puts a display in a current slot only if it has a
// configuration.
OutputConfigHeader* Assigned(DisplayDevice* display) {
  return (OutputConfigHeader*)display->OutputConfig;
}

// A display without an EDID (other than the internal panel, which always
// has one) may have been swapped for another monitor: it is set afresh.
bool SetAfreshEachTime(const DisplayDevice* display) {
  return display->Edid == nullptr && display->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL;
}

}  // namespace

// Use *pipe only after a true result: without a display state it is left untouched, and an
// out-of-range value is stored before false is returned.
bool SavedDisplayPipe(const DriverContext* context, UINT32* pipe) {
  if (context->DisplayState == nullptr) return false;
  *pipe = ReadLe16(context->DisplayState + SS_DS_PIPE);
  return *pipe < PIPE_COUNT;
}

EFI_STATUS SetDisplayConfiguration(DriverContext* context, OutputCombination* combination,
                                   const ModeDescriptor* mode) {
  UINT32 pipe = PIPE_NONE;
  if (mode != nullptr && !SavedDisplayPipe(context, &pipe)) return EFI_INVALID_PARAMETER;

  context->RequestedSlot[0] = mode != nullptr ? combination->First : nullptr;
  context->RequestedSlot[1] = mode != nullptr ? combination->Second : nullptr;

  // Both slots are switched off before either is lit, so PLLs released here can be chosen in the
  // enable pass. The comparison is per slot: a display that moves from slot 0 to slot 1 is
  // disabled and then enabled afresh.
  for (UINT32 slot = 0; slot < 2; ++slot) {
    DisplayDevice* current = context->CurrentSlot[slot];
    if (current == nullptr) continue;
    if (SetAfreshEachTime(current) || current != context->RequestedSlot[slot]) {
      DisableDisplay(context, current);
      context->CurrentSlot[slot] = nullptr;
    }
  }

  if (context->CurrentSlot[0] == nullptr && context->CurrentSlot[1] == nullptr) {
    // Nothing stays lit: the shared clock is shut; a sideband that does not
    // answer leaves it as it is, and the mode set goes on.
    (void)ShutPchDisplayClock(context);
  }

  for (UINT32 slot = 0; slot < 2; ++slot) {
    DisplayDevice* requested = context->RequestedSlot[slot];
    if (requested == nullptr) continue;
    context->RequestedSlot[slot] = nullptr;
    // A record without an output configuration has nothing to be lit with.
    if (requested->OutputConfig == nullptr) continue;
    // After the first pass a kept display still matches its slot and gives 0; one that was
    // switched off finds a null slot and gives 1.
    const UINT8 changed =
        (SetAfreshEachTime(requested) || requested != context->CurrentSlot[slot]) ? 1 : 0;
    EnableDisplay(context, requested, mode, changed, pipe);
    context->CurrentSlot[slot] = requested;
  }
  return EFI_SUCCESS;
}

UINT64 ScanoutProcessorAddress(const DriverContext* context, UINT64 frameBytes) {
  if (context->CurrentPipe >= PIPE_COUNT) return 0;
  const UINT32 surface =
      GfxMmioRead32(PLANE_SURFACE[context->CurrentPipe]) & PLANE_SURFACE_ADDRESS_MASK;
  const ApertureWindow aperture = CurrentAperture();
  // A frame that ends exactly at the aperture's end is accepted.
  if (aperture.Size == 0 || (UINT64)surface + frameBytes > aperture.Size) return 0;
  const UINT64 address = aperture.Base + surface;
  // The end may equal 4 GB but not pass it: address 0xFFF00000 with a frame of 0x200000 bytes ends
  // at 0x100100000 and returns 0.
  return address + frameBytes > 0x100000000ull ? 0 : address;
}

void DisableDisplay(DriverContext* context, DisplayDevice* display) {
  OutputConfigHeader* assigned = Assigned(display);
  // The current transcoder and pipe are set first because steps such as TranscoderClockOff act on
  // the context, not on the display.
  context->CurrentTranscoder = assigned->Transcoder;
  context->CurrentPipe = assigned->Pipe;
  switch (display->OutputType) {
    case OUTPUT_TYPE_CRT: DisableAnalogOutput(context, display); break;
    case OUTPUT_TYPE_EDP: DisableEdpOutput(context, display); break;
    case OUTPUT_TYPE_HDMI:
    case OUTPUT_TYPE_DVI: DisableHdmiOutput(context, display); break;
    case OUTPUT_TYPE_DP: DisableDpOutput(context, display); break;
    default: break;
  }
  // This clears the bits of every pipe, also those of a display that stays lit; EnableDisplay
  // marks that one again in the second pass.
  GfxMmioWrite32(ACTIVE_DISPLAY_BITS, 0);
  // Reset only after the output routine has run, since DisablePortPll finds the PLL to stop
  // through the clock source stored here.
  assigned->Transcoder = TRANSCODER_NONE;
  assigned->ClockSource = CLOCK_SOURCE_DISABLED;
  assigned->Pipe = PIPE_NONE;
}

void AssignPipeAndClock(DisplayDevice* display, UINT32 pipe) {
  OutputConfigHeader* assigned = Assigned(display);
  if (pipe < PIPE_COUNT) {
    // Port A takes the eDP transcoder on any pipe; other ports use the transcoder with the pipe's
    // number. An invalid pipe leaves both fields as they were, though a clock source is still
    // chosen.
    assigned->Transcoder = display->PortIndex == PORT_A ? TRANSCODER_EDP : pipe;
    assigned->Pipe = pipe;
  }
  assigned->ClockSource = ChooseClockSource(display);
}

void MarkActiveDisplay(const DisplayDevice* display) {
  const UINT32 pipe = ((const OutputConfigHeader*)display->OutputConfig)->Pipe;
  // For pipe 1 the shift is 8, so a handle of 0x04 becomes 0x0400. A pipe out of range falls into
  // the byte of pipe A. The OR below keeps the other display's bits.
  const UINT32 shift = pipe < PIPE_COUNT ? 8 * pipe : 0;
  const UINT32 bits = (UINT32)DeviceHandleOf(display) << shift;
  GfxMmioWrite32(ACTIVE_DISPLAY_BITS, GfxMmioRead32(ACTIVE_DISPLAY_BITS) | bits);
}

void EnableDisplay(DriverContext* context, DisplayDevice* display, const ModeDescriptor* mode,
                   UINT8 changed, UINT32 pipe) {
  // Must come before the header is read, because it fills in the transcoder and pipe used below.
  // An unchanged display keeps its earlier assignment and PLL.
  if (changed != 0) AssignPipeAndClock(display, pipe);
  const OutputConfigHeader* assigned = Assigned(display);
  const UINT32 transcoder = assigned->Transcoder;
  const UINT32 assignedPipe = assigned->Pipe;
  MarkActiveDisplay(display);
  context->CurrentTranscoder = transcoder;
  context->CurrentPipe = assignedPipe;
  // The row padded to a multiple of 64 bytes.
  SetupPrimaryPlane(context, (mode->BytesPerPixel * mode->Width + 63) & ~63u);
  SetPlanePixelFormat(context);
  if (changed == 0) {
    ReprogramPipeOnly(context, display, &display->Timing, mode);
    return;
  }
  switch (display->OutputType) {
    case OUTPUT_TYPE_CRT: EnableAnalogOutput(context, display, mode, &display->Timing); break;
    case OUTPUT_TYPE_EDP: (void)EnableEdpOutput(context, display, mode, &display->Timing); break;
    case OUTPUT_TYPE_HDMI:
    case OUTPUT_TYPE_DVI: EnableHdmiOutput(context, display, mode, &display->Timing); break;
    case OUTPUT_TYPE_DP: EnableDpOutput(context, display, mode, &display->Timing); break;
    default: break;
  }
}

// Changes the source size and scaling of a running pipe without touching its PLL or port. The
// plane is off while the fitter changes and comes back on last.
void ReprogramPipeOnly(DriverContext* context, DisplayDevice* display,
                       const DeviceTiming* timing, const ModeDescriptor* mode) {
  const bool edp = display->OutputType == OUTPUT_TYPE_EDP;
  if (edp) SelectEdpInput(context, 0);
  DisablePrimaryPlane(context);
  ResetPanelFitterPosition(context);
  SetPipeSourceSize(context, mode->Width, mode->Height);
  // An eDP mode equal to the panel's active size needs no scaling, so the fitter is switched off.
  // 1024x768 on a 1920x1080 panel takes the other branch, as does any output that is not eDP, and
  // waits 15000 us before the plane returns.
  if (edp && mode->Width == timing->HActive && mode->Height == timing->VActive) {
    PanelFitterOff(context);
    GfxMmioModify32(EDP_DDI_FUNCTION_CONTROL, EDP_INPUT_ALWAYS_ON, DDI_FUNCTION_EDP_INPUT_MASK);
  } else {
    PanelFitterOn(context, mode, timing);
    Stall(context, PANEL_FITTER_SETTLE_US);
  }
  EnablePrimaryPlane(context);
}
