/*
 * Drives the panel power sequencer and the two backlight PWM generators by MMIO. The delays and
 * the PWM setup come from the record's panel configuration and must be in the registers before the
 * power-on and backlight steps rely on them. Power-on and power-off each write a request bit, let
 * the sequencer run its delays and then poll its status under a fixed bound. Between the calls the
 * state lives in the hardware registers, apart from the current backlight level, which is kept in
 * the panel configuration.
 */
#include "panel_power.h"

#include "../platform/hw_access.h"
#include "panel_power_regs.h"

// Gives a writable view, which SetupBacklightPwm needs to store the level. The function of the
// same name in assigned_output.h differs only in its return type, so that header cannot be
// included here.
static PanelConfig* PanelConfigOf(const DisplayDevice* record) {
  if (record == nullptr || record->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL ||
      record->OutputConfig == nullptr || record->OutputConfigSize < sizeof(PanelConfig)) {
    return nullptr;
  }
  return (PanelConfig*)record->OutputConfig;
}

void ProgramPanelPowerDelays(const DisplayDevice* record, const DriverContext* context) {
  const PanelConfig* panel = PanelConfigOf(record);
  if (panel == nullptr) return;
  GfxMmioModify32(PANEL_POWER_ON_DELAYS,
                  (panel->PowerUpDelay << PANEL_POWER_DELAY_HIGH_SHIFT) |
                      panel->PowerOnToBacklightDelay,
                  PANEL_POWER_DELAYS_MASK);
  GfxMmioModify32(PANEL_POWER_OFF_DELAYS,
                  (panel->PowerDownDelay << PANEL_POWER_DELAY_HIGH_SHIFT) |
                      panel->BacklightOffToPowerDownDelay,
                  PANEL_POWER_DELAYS_MASK);
  // The sequencer counts in 100 us: the raw clock divided by 2 x (divider + 1).
  const UINT32 divider = (context->PchRawClockMhz * 100) / 2 - 1;
  // At a raw clock of 24 MHz the divider is 2400 / 2 - 1 = 1199, and 2 x 1200 cycles last 100 us.
  // The raw clock must not be 0, or the subtraction wraps.
  GfxMmioWrite32(PANEL_POWER_DIVISOR, (divider << PANEL_POWER_DIVIDER_SHIFT) |
                                          (panel->PowerCycleDelay & PANEL_POWER_CYCLE_BYTE));
  GfxMmioModify32(PANEL_POWER_CONTROL, PANEL_POWER_CONTROL_RESET_DOWN,
                  PANEL_POWER_CONTROL_RESET_DOWN);
}

void SetupBacklightPwm(DisplayDevice* record, const DriverContext* context) {
  PanelConfig* panel = PanelConfigOf(record);
  if (panel == nullptr) return;
  // Set before the type check, so a backlight that is not PWM-driven also gets its current level.
  panel->CurrentBacklightLevel = panel->InitialBacklightLevel;
  if (panel->BacklightControlType != BACKLIGHT_TYPE_PWM) return;
  // A frequency of 0 has no period: leave the duty registers as they are.
  if (panel->PwmFrequencyHz != 0) {
    const UINT32 period =
        ((context->PchRawClockMhz * 1000000u) / panel->PwmFrequencyHz) >> BACKLIGHT_PERIOD_UNIT_SHIFT;
    // At 24 MHz and 200 Hz the period is 120000 >> 7 = 937; level 128 then gives a duty of 128 x
    // 937 / 255 = 470, and level 255 the full period.
    const UINT32 duty = (panel->CurrentBacklightLevel * period) / BACKLIGHT_LEVEL_MAX;
    const UINT32 value = (period << BACKLIGHT_PERIOD_SHIFT) | (duty & BACKLIGHT_DUTY_MASK);
    GfxMmioWrite32(BACKLIGHT_CPU_DUTY, value);
    GfxMmioWrite32(BACKLIGHT_PCH_PERIOD_DUTY, value);
  }
  GfxMmioModify32(BACKLIGHT_PCH_CONTROL,
                  panel->BacklightPolarity == BACKLIGHT_POLARITY_INVERTED
                      ? BACKLIGHT_PCH_POLARITY_INVERTED
                      : 0,
                  BACKLIGHT_PCH_POLARITY_INVERTED);
}

// Reads the status until (status & mask) == want, a read every
// PANEL_POWER_POLL_US; device error when the bound passes.
static EFI_STATUS WaitPanelStatus(const DriverContext* context, UINT32 mask, UINT32 want) {
  for (UINT32 poll = 0; poll < PANEL_POWER_MAX_POLLS; ++poll) {
    if ((GfxMmioRead32(PANEL_POWER_STATUS) & mask) == want) return EFI_SUCCESS;
    Stall(context, PANEL_POWER_POLL_US);
  }
  return EFI_DEVICE_ERROR;
}

// A null record gives false, so PanelPowerOn still runs the sequence for it but leaves the delays
// and VDD force alone.
static bool EdpPanelOnPortAOrD(const DisplayDevice* record) {
  return record != nullptr && record->OutputType == OUTPUT_TYPE_EDP &&
         (record->PortIndex == PORT_A || record->PortIndex == PORT_D);
}

EFI_STATUS PanelPowerOn(const DriverContext* context, const DisplayDevice* record) {
  const UINT32 delays = GfxMmioRead32(PANEL_POWER_ON_DELAYS);
  const bool edp = EdpPanelOnPortAOrD(record);
  if (edp && (GfxMmioRead32(PANEL_POWER_CONTROL) & PANEL_POWER_CONTROL_VDD_FORCE) != 0) {
    // With VDD forced the full power-up delay would be wasted time: 0x07D00001 (200 ms) becomes
    // 0x00010001 (100 us) for this sequence only.
    GfxMmioWrite32(PANEL_POWER_ON_DELAYS,
                   (delays & PANEL_POWER_ON_DELAYS_KEEP) | PANEL_POWER_UP_ONE_UNIT);
  }
  GfxMmioModify32(PANEL_POWER_CONTROL, PANEL_POWER_CONTROL_ON, PANEL_POWER_CONTROL_ON);
  EFI_STATUS status = WaitPanelStatus(context, PANEL_POWER_STATUS_ON, PANEL_POWER_STATUS_ON);
  // The busy bits are also clear when no sequence has started, so they mean something only after
  // the on bit has been seen. Each of the two waits has its own full bound.
  if (!EfiError(status)) status = WaitPanelStatus(context, PANEL_POWER_STATUS_BUSY, 0);
  if (edp) {
    GfxMmioWrite32(PANEL_POWER_ON_DELAYS, delays);
    GfxMmioModify32(PANEL_POWER_CONTROL, 0, PANEL_POWER_CONTROL_VDD_FORCE);
  }
  return status;
}

void BacklightOn(const DriverContext* context, UINT32 transcoder) {
  // The transcoder is selected before the generator is enabled; a number above 3 would shift out
  // of the two-bit field.
  GfxMmioModify32(BACKLIGHT_CPU_CONTROL, transcoder << BACKLIGHT_CPU_PIPE_SHIFT,
                  BACKLIGHT_CPU_PIPE_MASK);
  GfxMmioModify32(BACKLIGHT_CPU_CONTROL, BACKLIGHT_CPU_ENABLE, BACKLIGHT_CPU_ENABLE);
  const UINT32 pch = context->Generation == 2 ? BACKLIGHT_PCH_ENABLE | BACKLIGHT_PCH_ENABLE_GEN2
                                              : BACKLIGHT_PCH_ENABLE;
  GfxMmioModify32(BACKLIGHT_PCH_CONTROL, pch, pch);
  GfxMmioWrite32(BACKLIGHT_CPU_DUTY, GfxMmioRead32(BACKLIGHT_CPU_DUTY));
}

EFI_STATUS BacklightOffAndPanelPowerOff(const DriverContext* context,
                                        const DisplayDevice* /*record*/) {
  GfxMmioModify32(PANEL_POWER_CONTROL, 0, PANEL_POWER_CONTROL_BACKLIGHT);
  GfxMmioModify32(BACKLIGHT_CPU_CONTROL, 0, BACKLIGHT_CPU_ENABLE);
  GfxMmioModify32(BACKLIGHT_PCH_CONTROL, 0, BACKLIGHT_PCH_ENABLE);
  GfxMmioWrite32(BACKLIGHT_CPU_DUTY, GfxMmioRead32(BACKLIGHT_CPU_DUTY));
  // The power-on request goes last, once the backlight and both generators are off, so the panel
  // does not lose power while still lit.
  GfxMmioModify32(PANEL_POWER_CONTROL, 0, PANEL_POWER_CONTROL_ON);
  return WaitPanelStatus(context, PANEL_POWER_STATUS_OFF_WAIT, 0);
}
