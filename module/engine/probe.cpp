/*
 * Decides whether a display device record's output is present and gets its EDID, and gives the
 * pixel clock limit per output type. ProbeDisplayDevice picks a probe by device class; each one
 * checks the port first, then sets Connected, and reads or builds an EDID only for a connected
 * output. The probes share state through the driver context: an analog probe must run before a DVI
 * probe for the DVI side to recognise a shared DDC pin pair.
 */
#include "probe.h"

#include "../display/edid.h"
#include "../encoders/analog.h"
#include "../encoders/dp_output.h"
#include "../encoders/edp.h"
#include "../encoders/hdmi.h"

namespace {

EFI_STATUS ProbeAnalog(DriverContext* context, DisplayDevice* record) {
  EFI_STATUS status = ProbeAnalogPort(record, context);
  if (EfiError(status)) return status;
  record->Connected = AnalogMonitorPresent(context);
  if (record->Connected == 0) return EFI_NOT_FOUND;
  (void)ReadEdid(context, record);
  // A DVI output on the same DDC wires would answer with this monitor's
  // EDID: note the pins so that its probe can tell.
  context->CrtDdcPinPair = ((const AnalogConfig*)record->OutputConfig)->DdcPinPair;
  context->CrtPresent = 1;
  // This is still the port probe's status: a failed EDID read does not make a detected monitor
  // absent.
  return status;
}

EFI_STATUS ProbeExternal(DriverContext* context, DisplayDevice* record) {
  const ExternalConfig* config = (const ExternalConfig*)record->OutputConfig;
  context->DpSwingOverride = 0;
  EFI_STATUS status = EFI_NOT_FOUND;
  switch (record->OutputType) {
    case OUTPUT_TYPE_HDMI:
      status = ProbeHdmiPort(record, context);
      if (!EfiError(status)) record->Connected = DdcEdidHeaderPresent(record);
      break;
    case OUTPUT_TYPE_DP:
      status = ProbeDpPort(record, context);
      if (!EfiError(status)) record->Connected = DpSinkPresent(record);
      break;
    case OUTPUT_TYPE_DVI:
      status = ProbeHdmiPort(record, context);
      if (EfiError(status)) break;
      // With CrtPresent 1 and both pin pairs equal, the EDID header is not even tested. With
      // different pairs, or no analog monitor noted, the header alone decides.
      if (context->CrtPresent == 1 && config->DdcPinPair == context->CrtDdcPinPair) {
        record->Connected = 0;  // the DDC answer is the analog monitor's
      } else {
        record->Connected = DdcEdidHeaderPresent(record);
      }
      break;
    default:
      break;
  }
  if (record->Connected == 0) return EFI_NOT_FOUND;

  record->EdidValid = 1;
  (void)ReadEdid(context, record);
  // The sink check needs the EDID just read. A mismatch returns not found while Connected stays
  // set, so the status is what tells the caller the result.
  if (record->OutputType == OUTPUT_TYPE_HDMI && EfiError(HdmiSinkCheck(record))) {
    return EFI_NOT_FOUND;  // a DVI monitor on an HDMI connector
  }
  if (record->OutputType == OUTPUT_TYPE_DVI && !EfiError(HdmiSinkCheck(record))) {
    return EFI_NOT_FOUND;  // an HDMI sink is not reported as DVI
  }
  return status;
}

EFI_STATUS ProbeInternalPanel(DriverContext* context, DisplayDevice* record) {
  // The default can only raise PanelPresent, never clear it. Port A takes Connected from this
  // marker after its probe succeeds; port D needs only the successful probe.
  if (context->InternalPanelPresentDefault != 0) context->PanelPresent = 1;
  EFI_STATUS status = EFI_NOT_FOUND;
  if (record->PortIndex == PORT_A) {
    status = ProbeEdpPanel(context, record);
    if (!EfiError(status)) record->Connected = context->PanelPresent == 1 ? 1 : 0;
  } else if (record->PortIndex == PORT_D) {
    status = ProbeEdpPanel(context, record);
    if (!EfiError(status)) record->Connected = 1;
  }
  if (record->Connected == 0) return EFI_NOT_FOUND;

  const PanelConfig* config = (const PanelConfig*)record->OutputConfig;
  // The read is tried only when the configuration says the panel has an EDID; a failed read falls
  // back to the synthesized one.
  if (config->PanelEdidAvailable != 0 && !EfiError(ReadEdid(context, record))) {
    UsePanelEdid(context, record);
  } else {
    (void)UseSynthesizedPanelEdid(context, record);
  }
  return status;
}

}  // namespace

EFI_STATUS ProbeDisplayDevice(DriverContext* context, DisplayDevice* record) {
  // Every probe reads the record's configuration: without one there is
  // nothing to probe.
  if (record->OutputConfig == nullptr) return EFI_NOT_FOUND;
  switch (record->DeviceClass) {
    case DEVICE_CLASS_ANALOG: return ProbeAnalog(context, record);
    case DEVICE_CLASS_EXTERNAL: return ProbeExternal(context, record);
    case DEVICE_CLASS_INTERNAL_PANEL: return ProbeInternalPanel(context, record);
    default: return EFI_NOT_FOUND;
  }
}

UINT32 MaxPixelClock(const DisplayDevice* record, const DriverContext* context) {
  switch (record->OutputType) {
    case OUTPUT_TYPE_CRT: return MAX_PIXEL_CLOCK_CRT;
    case OUTPUT_TYPE_EDP:
      // ReducedClockDevice matters only on a restricted package: there a nonzero value lowers the
      // limit from 40500 (405 MHz) to 30300 (303 MHz).
      if (context->RestrictedPackage == 0) return MAX_PIXEL_CLOCK_EDP;
      return context->ReducedClockDevice == 0 ? MAX_PIXEL_CLOCK_EDP_RESTRICTED
                                              : MAX_PIXEL_CLOCK_EDP_RESTRICTED_REDUCED;
    case OUTPUT_TYPE_HDMI: return MAX_PIXEL_CLOCK_HDMI;
    case OUTPUT_TYPE_DP: return MAX_PIXEL_CLOCK_DP;
    case OUTPUT_TYPE_DVI: return MAX_PIXEL_CLOCK_DVI;
    default: return 0;
  }
}
