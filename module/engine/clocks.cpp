/*
 * Chooses a PLL for a display output, programs and enables it, and routes its clock to a DDI port
 * and from the port to a transcoder. ChooseClockSource returns a source without storing it; the
 * calls that program or route a clock read the source back from the record through ClockSourceOf,
 * so it must be stored there first. EnablePortPll works out the dividers, selects the reference,
 * sets the enable bit and waits for the lock, in that order. Whether a PLL is taken is judged by
 * its enable bit in hardware alone, so a PLL that was chosen but not yet enabled still counts as
 * free.
 */
#include "clocks.h"

#include "../encoders/sideband.h"
#include "../platform/hw_access.h"
#include "assigned_output.h"
#include "clock_regs.h"

namespace {

// The control register of a clock source's PLL; 0 for a source without one.
UINT32 PllControlRegister(UINT32 clockSource) {
  // The 0 is a marker, not an offset to access: WaitForPllLock and EnablePortPll compare with it,
  // while IsPllFree, ProgramWrpll and DisablePortPll filter the source before they come here.
  switch (clockSource) {
    case CLOCK_SOURCE_LCPLL: return LCPLL_CONTROL;
    case CLOCK_SOURCE_SPLL: return SPLL_CONTROL;
    case CLOCK_SOURCE_WRPLL1: return WRPLL1_CONTROL;
    case CLOCK_SOURCE_WRPLL2: return WRPLL2_CONTROL;
    default: return 0;
  }
}

bool IsWrpll(UINT32 clockSource) {
  return clockSource == CLOCK_SOURCE_WRPLL1 || clockSource == CLOCK_SOURCE_WRPLL2;
}

// Outputs whose port runs at a link rate rather than the pixel clock: DP,
// eDP, and the analog output, whose port carries the FDI link at 270000
// kHz whatever the pixel clock (on a WRPLL it takes the link dividers
// too: the pixel clock search would clock the link at the pixel clock).
bool IsLinkRateOutput(const DisplayDevice* record) {
  return record->OutputType == OUTPUT_TYPE_DP || record->OutputType == OUTPUT_TYPE_EDP ||
         record->DeviceClass == DEVICE_CLASS_ANALOG;
}

// A link-rate output on a WRPLL at a link rate without dividers: nothing
// is programmed for it and its port stays without a clock.
bool WrpllLinkRateUndefined(const DisplayDevice* record, UINT32 linkRateKhz) {
  // Only the return value counts. The test matches the EFI_UNSUPPORTED case of EnablePortPll, so
  // that a port is not routed to a WRPLL that was left unprogrammed.
  WrpllDividers unused;
  return IsWrpll(ClockSourceOf(record)) && IsLinkRateOutput(record) &&
         !DpLinkWrpllDividers(linkRateKhz, &unused);
}

// The analog output ignores the link rate. The result covers bits 29:26, and its bits 27:26 are
// what ReadSpllLinkRate decodes later: 0x14000000 has bit 26 set, rate field 1, which reads back
// as 270000.
UINT32 SpllFrequencyFor(const DisplayDevice* record, UINT32 linkRateKhz) {
  if (record->DeviceClass == DEVICE_CLASS_ANALOG) return SPLL_FREQUENCY_270000;
  if (record->DeviceClass == DEVICE_CLASS_EXTERNAL ||
      record->DeviceClass == DEVICE_CLASS_INTERNAL_PANEL) {
    switch (linkRateKhz) {
      case LINK_RATE_270000: return SPLL_FREQUENCY_270000;
      case LINK_RATE_540000: return SPLL_FREQUENCY_540000;
      default: return SPLL_FREQUENCY_162000;
    }
  }
  return SPLL_FREQUENCY_162000;
}

// For external outputs and panels the three known link rates need the PCH clock; any other rate,
// for which SpllFrequencyFor falls back to 162000, does not ask for it.
bool SpllNeedsPchReference(const DisplayDevice* record, UINT32 linkRateKhz) {
  if (record->DeviceClass == DEVICE_CLASS_ANALOG) return true;
  if (record->DeviceClass != DEVICE_CLASS_EXTERNAL &&
      record->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL) {
    return false;
  }
  return linkRateKhz == LINK_RATE_162000 || linkRateKhz == LINK_RATE_270000 ||
         linkRateKhz == LINK_RATE_540000;
}

// Apart from the analog output, the PCH reference is taken only while downspread is in use.
// SelectPllReference compares the result with WRPLL_REFERENCE_PCH to decide whether that clock
// must be started.
UINT32 WrpllReferenceFor(const DisplayDevice* record) {
  switch (record->DeviceClass) {
    case DEVICE_CLASS_ANALOG: return WRPLL_REFERENCE_PCH;
    case DEVICE_CLASS_EXTERNAL:
      return DownspreadInUse(record) != 0 ? WRPLL_REFERENCE_PCH : WRPLL_REFERENCE_EXTERNAL;
    case DEVICE_CLASS_INTERNAL_PANEL:
      return DownspreadInUse(record) != 0 ? WRPLL_REFERENCE_PCH : WRPLL_REFERENCE_PANEL;
    default: return WRPLL_REFERENCE_PANEL;
  }
}

UINT32 PortClockValue(const DriverContext* context, UINT32 clockSource, UINT32 linkRateKhz) {
  switch (clockSource) {
    case CLOCK_SOURCE_LCPLL:
      // With ReducedClockDevice set, 540000 matches none of the three tests and ends as
      // PORT_CLOCK_NONE. IdentifyVariantAndCdClock must therefore have set the flag before a port
      // is routed.
      if (linkRateKhz == LINK_RATE_540000 && context->ReducedClockDevice == 0) {
        return PORT_CLOCK_LCPLL_540000;
      }
      if (linkRateKhz == LINK_RATE_270000) return PORT_CLOCK_LCPLL_270000;
      if (linkRateKhz == LINK_RATE_162000) return PORT_CLOCK_LCPLL_162000;
      return PORT_CLOCK_NONE;
    case CLOCK_SOURCE_SPLL: return PORT_CLOCK_SPLL;
    case CLOCK_SOURCE_WRPLL1: return PORT_CLOCK_WRPLL1;
    case CLOCK_SOURCE_WRPLL2: return PORT_CLOCK_WRPLL2;
    default: return PORT_CLOCK_NONE;
  }
}

// Port index 2 gives 0x46100 + 4 * 2 = 0x46108. The index is not checked here; both callers reject
// 5 and above.
UINT32 PortClockSelectRegister(UINT32 portIndex) {
  return PORT_CLOCK_SELECT_BASE + PORT_CLOCK_SELECT_STRIDE * portIndex;
}

}  // namespace

bool IsPllFree(UINT32 clockSource) {
  // The filter comes before the read because a source without a PLL maps to offset 0, which would
  // be tested as if it were a control register.
  if (clockSource != CLOCK_SOURCE_SPLL && !IsWrpll(clockSource)) return false;
  return (GfxMmioRead32(PllControlRegister(clockSource)) & PLL_ENABLE) == 0;
}

UINT32 ReadSpllLinkRate() {
  const UINT32 control = GfxMmioRead32(SPLL_CONTROL);
  if ((control & PLL_ENABLE) == 0) return 0;
  // Control bits 0x18000000 masked with 0x0C000000 leave 0x08000000, and shifted by 26 give 2, so
  // 540000. Field value 3 is no known rate and reads as 0, like a stopped PLL.
  switch ((control & SPLL_RATE_MASK) >> SPLL_RATE_SHIFT) {
    case 0: return LINK_RATE_162000;
    case 1: return LINK_RATE_270000;
    case 2: return LINK_RATE_540000;
    default: return 0;
  }
}

// Within a case the order of the tests is the order of preference, and the first free PLL wins.
// Nothing is reserved by the choice.
UINT32 ChooseClockSource(const DisplayDevice* record) {
  if (record == nullptr) return CLOCK_SOURCE_NONE_AVAILABLE;
  switch (record->DeviceClass) {
    case DEVICE_CLASS_ANALOG:
      if (IsPllFree(CLOCK_SOURCE_SPLL)) return CLOCK_SOURCE_SPLL;
      // A running SPLL at 270000 is shared with the analog output's FDI link.
      if (ReadSpllLinkRate() == LINK_RATE_270000) return CLOCK_SOURCE_SPLL;
      // WRPLL 2 comes before WRPLL 1 here, the reverse of the other cases, so the analog output
      // and an HDMI output reach for different PLLs first.
      if (IsPllFree(CLOCK_SOURCE_WRPLL2)) return CLOCK_SOURCE_WRPLL2;
      if (IsPllFree(CLOCK_SOURCE_WRPLL1)) return CLOCK_SOURCE_WRPLL1;
      return CLOCK_SOURCE_NONE_AVAILABLE;
    case DEVICE_CLASS_EXTERNAL:
      if (record->OutputType == OUTPUT_TYPE_HDMI || record->OutputType == OUTPUT_TYPE_DVI) {
        if (IsPllFree(CLOCK_SOURCE_WRPLL1)) return CLOCK_SOURCE_WRPLL1;
        if (IsPllFree(CLOCK_SOURCE_WRPLL2)) return CLOCK_SOURCE_WRPLL2;
        return CLOCK_SOURCE_NONE_AVAILABLE;
      }
      if (record->OutputType == OUTPUT_TYPE_DP) {
        if (ExternalConfigOf(record) == nullptr) return CLOCK_SOURCE_NONE_AVAILABLE;
        // Without downspread the LCPLL is taken with no test for being free: it runs all the time
        // and several outputs can use it at once.
        if (DownspreadInUse(record) == 0) return CLOCK_SOURCE_LCPLL;
        if (IsPllFree(CLOCK_SOURCE_SPLL)) return CLOCK_SOURCE_SPLL;
        if (IsPllFree(CLOCK_SOURCE_WRPLL1)) return CLOCK_SOURCE_WRPLL1;
        if (IsPllFree(CLOCK_SOURCE_WRPLL2)) return CLOCK_SOURCE_WRPLL2;
      }
      return CLOCK_SOURCE_NONE_AVAILABLE;
    case DEVICE_CLASS_INTERNAL_PANEL:
      if (PanelConfigOf(record) == nullptr) return CLOCK_SOURCE_NONE_AVAILABLE;
      if (DownspreadInUse(record) == 0) return CLOCK_SOURCE_LCPLL;
      // A panel with downspread tries just the two WRPLLs; unlike external DP it does not consider
      // the SPLL.
      if (IsPllFree(CLOCK_SOURCE_WRPLL1)) return CLOCK_SOURCE_WRPLL1;
      if (IsPllFree(CLOCK_SOURCE_WRPLL2)) return CLOCK_SOURCE_WRPLL2;
      return CLOCK_SOURCE_NONE_AVAILABLE;
    default:
      return CLOCK_SOURCE_NONE_AVAILABLE;
  }
}

// Writes the reference or rate fields while leaving the enable bit alone, then starts the PCH
// clock if the PLL depends on it. It has to run before the enable, so that the PLL starts with its
// reference in place. A source without a PLL touches no register and returns success.
EFI_STATUS SelectPllReference(DriverContext* context, const DisplayDevice* record,
                              UINT32 linkRateKhz) {
  const UINT32 source = ClockSourceOf(record);
  bool needsPchReference = false;
  if (source == CLOCK_SOURCE_LCPLL) {
    GfxMmioModify32(LCPLL_CONTROL, 0, LCPLL_OUTPUT_FIELDS);
  } else if (source == CLOCK_SOURCE_SPLL) {
    GfxMmioModify32(SPLL_CONTROL, SpllFrequencyFor(record, linkRateKhz), SPLL_FREQUENCY_FIELDS);
    needsPchReference = SpllNeedsPchReference(record, linkRateKhz);
  } else if (IsWrpll(source)) {
    const UINT32 reference = WrpllReferenceFor(record);
    GfxMmioModify32(PllControlRegister(source), reference, WRPLL_REFERENCE_MASK);
    needsPchReference = reference == WRPLL_REFERENCE_PCH;
  }
  return needsPchReference ? EnablePchReferenceClock(context, record) : EFI_SUCCESS;
}

// The initializers are in the order P, N2, R2. N2 / (P * R2) comes to 48 / 8 = 6, 40 / 4 = 10 and
// 40 / 2 = 20, the same proportion as the rates, at 27000 kHz a unit. An unknown rate zeroes the
// dividers.
bool DpLinkWrpllDividers(UINT32 linkRateKhz, WrpllDividers* dividers) {
  switch (linkRateKhz) {
    case LINK_RATE_162000: *dividers = {4, 48, 2}; return true;
    case LINK_RATE_270000: *dividers = {2, 40, 2}; return true;
    case LINK_RATE_540000: *dividers = {1, 40, 2}; return true;
    default: *dividers = {0, 0, 0}; return false;
  }
}

// The dividers must fit their fields: P up to 63, N2 and R2 up to 255. For 270000 kHz, P 2, N2 40
// and R2 2 fill the low 24 bits with 0x280202. The enable is written last so that the PLL does not
// start on old dividers; the reference bits stay as SelectPllReference left them.
void ProgramWrpll(UINT32 clockSource, const WrpllDividers* dividers) {
  if (!IsWrpll(clockSource)) return;
  const UINT32 control = PllControlRegister(clockSource);
  GfxMmioModify32(control, dividers->N2 << WRPLL_N2_SHIFT, WRPLL_N2_MASK);
  GfxMmioModify32(control, dividers->P << WRPLL_P_SHIFT, WRPLL_P_MASK);
  GfxMmioModify32(control, dividers->R2, WRPLL_R2_MASK);
  GfxMmioModify32(control, PLL_ENABLE, PLL_ENABLE);
}

EFI_STATUS WaitForPllLock(const DriverContext* context, UINT32 clockSource) {
  const UINT32 control = PllControlRegister(clockSource);
  if (control == 0) return EFI_INVALID_PARAMETER;
  // The bit is read before each stall, so a locked PLL returns without delay; a PLL that stays
  // unlocked costs 10 * 100 = 1000 us here.
  for (UINT32 poll = 0; poll < PLL_LOCK_POLLS; ++poll) {
    if ((GfxMmioRead32(control) & PLL_LOCKED) != 0) return EFI_SUCCESS;
    Stall(context, PLL_LOCK_POLL_US);
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EnablePortPll(DriverContext* context, const DisplayDevice* record, UINT32 linkRateKhz,
                         UINT32 pixelClockKhz) {
  // Checked before ClockSourceOf is asked for the source of a record that has no configuration.
  if (AssignedOutput(record) == nullptr) return EFI_INVALID_PARAMETER;
  const UINT32 source = ClockSourceOf(record);
  // The dividers first: an output that has none gets nothing programmed.
  WrpllDividers dividers = {0, 0, 0};
  if (IsWrpll(source)) {
    if (IsLinkRateOutput(record)) {
      if (!DpLinkWrpllDividers(linkRateKhz, &dividers)) return EFI_UNSUPPORTED;
    } else {
      const EFI_STATUS search = ComputeWrpllDividers(pixelClockKhz, &dividers, nullptr);
      if (EfiError(search)) return search;
    }
  }
  const EFI_STATUS reference = SelectPllReference(context, record, linkRateKhz);
  // The reference fields are already written at this point, but the PLL has not been enabled by
  // this call.
  if (EfiError(reference)) return reference;
  // The LCPLL gets no enable write, since it is already running; it goes straight to the wait and
  // the lock check.
  if (IsWrpll(source)) {
    ProgramWrpll(source, &dividers);
  } else if (source == CLOCK_SOURCE_SPLL) {
    GfxMmioModify32(SPLL_CONTROL, PLL_ENABLE, PLL_ENABLE);
  }
  Stall(context, PLL_ENABLE_SETTLE_US);
  if (PllControlRegister(source) != 0) return WaitForPllLock(context, source);
  return source == CLOCK_SOURCE_NONE_AVAILABLE ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
}

void DisablePortPll(const DisplayDevice* record) {
  const UINT32 source = ClockSourceOf(record);
  // The LCPLL runs all the time and is left running.
  if (source == CLOCK_SOURCE_SPLL || IsWrpll(source)) {
    // Clearing the enable bit is also what makes IsPllFree report the PLL as available for the
    // next choice.
    GfxMmioModify32(PllControlRegister(source), 0, PLL_ENABLE);
  }
}

void SelectPortClock(const DriverContext* context, const DisplayDevice* record,
                     UINT32 linkRateKhz) {
  // Ports from index 5 up have no select register, so nothing is written for them.
  if (record == nullptr || record->PortIndex >= PORT_CLOCK_PORTS) return;
  const UINT32 value = WrpllLinkRateUndefined(record, linkRateKhz)
                           ? PORT_CLOCK_NONE
                           : PortClockValue(context, ClockSourceOf(record), linkRateKhz);
  GfxMmioModify32(PortClockSelectRegister(record->PortIndex), value, PORT_CLOCK_MASK);
}

// "None" is all ones in bits 31:29. Clearing the field to 0 instead would select the LCPLL at
// 540000.
void PortClockOff(const DisplayDevice* record) {
  if (record == nullptr || record->PortIndex >= PORT_CLOCK_PORTS) return;
  GfxMmioModify32(PortClockSelectRegister(record->PortIndex), PORT_CLOCK_NONE, PORT_CLOCK_MASK);
}

void SelectTranscoderClock(const DriverContext* context, const DisplayDevice* record) {
  // The select table has three entries; the check keeps the eDP transcoder and TRANSCODER_NONE (4)
  // from indexing past its end.
  if (context->CurrentTranscoder >= 3 || record == nullptr) return;
  UINT32 value = TRANSCODER_CLOCK_NONE;
  // Other ports, port A among them, get 0 for no clock. Port index 1 gives (1 + 1) << 29 =
  // 0x40000000.
  if (record->PortIndex >= PORT_B && record->PortIndex <= PORT_E) {
    value = (record->PortIndex + 1) << TRANSCODER_CLOCK_PORT_SHIFT;
  }
  GfxMmioModify32(TRANSCODER_CLOCK_SELECT[context->CurrentTranscoder], value,
                  TRANSCODER_CLOCK_MASK);
}

void TranscoderClockOff(const DriverContext* context) {
  if (context->CurrentTranscoder >= 3) return;
  GfxMmioModify32(TRANSCODER_CLOCK_SELECT[context->CurrentTranscoder], TRANSCODER_CLOCK_NONE,
                  TRANSCODER_CLOCK_MASK);
}
