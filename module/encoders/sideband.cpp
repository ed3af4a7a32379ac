/*
 * Reaches the PCH clock block and the FDI mPHY through one shared set of address, data and control
 * registers, and builds the clock sequences on top. Each access loads the address, and the data
 * for a write, then starts the transaction with a control word and polls the busy bit. The
 * registers hold one transaction at a time, so accesses must not be interleaved. The sequences
 * stop at the first sideband error and return it, leaving the steps already done in place.
 */
#include "sideband.h"

#include "../platform/hw_access.h"
#include "sideband_regs.h"

// Waits until the interface is not busy; false when the bound passes.
static bool SidebandIdle() {
  for (UINT32 poll = 0; poll < SIDEBAND_MAX_POLLS; ++poll) {
    if ((GfxMmioRead32(SIDEBAND_CONTROL) & SIDEBAND_CONTROL_BUSY) == 0) return true;
  }
  return false;
}

// One transaction on the registers already loaded: wait for the interface,
// start it, wait for its end.
static EFI_STATUS SidebandRun(UINT32 control) {
  // Nothing is started when the interface stays busy. A failure of the second wait differs: the
  // transaction was started and its outcome is unknown.
  if (!SidebandIdle()) return EFI_DEVICE_ERROR;
  GfxMmioWrite32(SIDEBAND_CONTROL, control);
  return SidebandIdle() ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

static EFI_STATUS SidebandReadWith(UINT32 control, UINT32 offset, UINT32* value) {
  GfxMmioWrite32(SIDEBAND_ADDRESS, offset << SIDEBAND_ADDRESS_SHIFT);
  const EFI_STATUS status = SidebandRun(control);
  // On failure the caller's value is left untouched, as the data register may not hold this read's
  // result.
  if (EfiError(status)) return status;
  *value = GfxMmioRead32(SIDEBAND_DATA);
  return EFI_SUCCESS;
}

static EFI_STATUS SidebandWriteWith(UINT32 control, UINT32 offset, UINT32 value) {
  GfxMmioWrite32(SIDEBAND_ADDRESS, offset << SIDEBAND_ADDRESS_SHIFT);
  GfxMmioWrite32(SIDEBAND_DATA, value);
  return SidebandRun(control);
}

EFI_STATUS SidebandClockRead(UINT32 offset, UINT32* value) {
  return SidebandReadWith(SIDEBAND_CLOCK_READ, offset, value);
}

EFI_STATUS SidebandClockWrite(UINT32 offset, UINT32 value) {
  return SidebandWriteWith(SIDEBAND_CLOCK_WRITE, offset, value);
}

EFI_STATUS SidebandClockUpdate(UINT32 offset, UINT32 mask, UINT32 value) {
  UINT32 old = 0;
  const EFI_STATUS status = SidebandClockRead(offset, &old);
  if (EfiError(status)) return status;
  // A bit of value outside the mask is ORed in as well, so callers keep value within mask. If the
  // read fails nothing is written.
  return SidebandClockWrite(offset, (old & ~mask) | value);
}

EFI_STATUS SidebandMphyUpdate(UINT32 offset, UINT32 mask, UINT32 value) {
  UINT32 old = 0;
  const EFI_STATUS status = SidebandReadWith(SIDEBAND_MPHY_READ, offset, &old);
  if (EfiError(status)) return status;
  return SidebandWriteWith(SIDEBAND_MPHY_WRITE, offset, (old & ~mask) | value);
}

// The quotient is a fixed-point divisor with 6 fraction bits. For 148500 kHz, 172800000 / 148500 =
// 1163, which splits into integer 18 and phase 11; the select is 16 and the word 0xB21. Clocks up
// to 20000 kHz, 0 included, skip the division and use the fixed pair, which gives 0x207F.
UINT32 AnalogPixelClockDivisor(UINT32 pixelClockKhz) {
  UINT32 integer = ANALOG_FIXED_INTEGER;
  UINT32 phase = ANALOG_FIXED_PHASE;
  if (pixelClockKhz > ANALOG_FIXED_DIVISOR_MAX_KHZ) {
    const UINT32 q = ANALOG_DIVISOR_NUMERATOR / pixelClockKhz;
    integer = q >> ANALOG_PHASE_BITS;
    phase = q & ANALOG_PHASE_MASK;
  }
  const UINT32 select = integer - 2;
  return ((phase & ANALOG_DIVISOR_FIELD) << ANALOG_DIVISOR_PHASE_SHIFT) |
         ((select & ANALOG_DIVISOR_FIELD) << ANALOG_DIVISOR_SELECT_SHIFT) | ANALOG_DIVISOR_VALID;
}

EFI_STATUS ProgramAnalogPixelClock(const DriverContext* context, UINT32 pixelClockKhz) {
  GfxMmioModify32(PCH_PIXEL_CLOCK_GATE, 0, PCH_PIXEL_CLOCK_RUNNING);
  // The clock path is disabled while the divisor changes and enabled again only after the new word
  // is written.
  EFI_STATUS status =
      SidebandClockUpdate(SBI_ANALOG_CONTROL, SBI_ANALOG_PATH_DISABLED, SBI_ANALOG_PATH_DISABLED);
  if (EfiError(status)) return status;
  status = SidebandClockWrite(SBI_ANALOG_DIVISOR, AnalogPixelClockDivisor(pixelClockKhz));
  if (EfiError(status)) return status;
  if (pixelClockKhz == ANALOG_FIXED_DIVISOR_MAX_KHZ) {
    status = SidebandClockUpdate(SBI_ANALOG_20MHZ, SBI_ANALOG_20MHZ_BIT, SBI_ANALOG_20MHZ_BIT);
    if (EfiError(status)) return status;
  }
  status = SidebandClockUpdate(SBI_ANALOG_CONTROL, SBI_ANALOG_PATH_DISABLED, 0);
  if (EfiError(status)) return status;
  // Gives the clock time to settle on the new divisor before the gate lets it through.
  Stall(context, SIDEBAND_SETTLE_US);
  GfxMmioModify32(PCH_PIXEL_CLOCK_GATE, PCH_PIXEL_CLOCK_RUNNING, PCH_PIXEL_CLOCK_RUNNING);
  return EFI_SUCCESS;
}

// Polls the acknowledge until it reads `want`, a microsecond apart.
static void WaitMphyResetAck(const DriverContext* context, UINT32 want) {
  for (UINT32 poll = 1;; ++poll) {
    if ((GfxMmioRead32(SOUTH_CHICKEN) & SOUTH_CHICKEN_MPHY_RESET_ACK) == want) return;
    // Tested before the stall, so no time is spent after the last read. The caller is not told
    // whether the acknowledge came.
    if (poll == MPHY_RESET_MAX_POLLS) return;
    Stall(context, 1);
  }
}

// The acknowledge has to follow the reset bit both ways: up after it is set, down after it is
// cleared. The reset bit is cleared even when the first wait runs out, so the mPHY is not left
// held in reset.
void ResetFdiMphy(const DriverContext* context) {
  GfxMmioModify32(SOUTH_CHICKEN, SOUTH_CHICKEN_MPHY_RESET, SOUTH_CHICKEN_MPHY_RESET);
  WaitMphyResetAck(context, SOUTH_CHICKEN_MPHY_RESET_ACK);
  GfxMmioModify32(SOUTH_CHICKEN, 0, SOUTH_CHICKEN_MPHY_RESET);
  WaitMphyResetAck(context, 0);
}

namespace {
// One masked update of an mPHY register. Value must lie within Mask, because SidebandMphyUpdate
// does not mask it; every entry of the table below does.
struct MphySetting {
  UINT32 Offset;
  UINT32 Mask;
  UINT32 Value;
};
}  // namespace

// The FDI mPHY settings, in order; 0x20xx and 0x21xx are the same settings
// of the two lanes.
static constexpr MphySetting kFdiMphySettings[] = {
    {0x8008, 0xFF000000u, 0x12000000u}, {0x808C, 0x000000C1u, 0x00000041u},
    {0x2008, 0x00000800u, 0x00000800u}, {0x2108, 0x00000800u, 0x00000800u},
    {0x206C, 0x01240000u, 0x01240000u}, {0x216C, 0x01240000u, 0x01240000u},
    {0x2080, 0x0000E000u, 0x0000A000u}, {0x2180, 0x0000E000u, 0x0000A000u},
    {0x208C, 0x000000FFu, 0x0000001Cu}, {0x218C, 0x000000FFu, 0x0000001Cu},
    {0x2098, 0x00FF0000u, 0x001C0000u}, {0x2198, 0x00FF0000u, 0x001C0000u},
    {0x20C4, 0x08000000u, 0x08000000u}, {0x21C4, 0x08000000u, 0x08000000u},
    {0x20EC, 0xF0000000u, 0x40000000u}, {0x21EC, 0xF0000000u, 0x40000000u},
};

EFI_STATUS ProgramFdiMphy(const DriverContext* context) {
  for (const MphySetting& s : kFdiMphySettings) {
    // A failure leaves the earlier settings written and the later ones unchanged.
    const EFI_STATUS status = SidebandMphyUpdate(s.Offset, s.Mask, s.Value);
    if (EfiError(status)) return status;
  }
  Stall(context, SIDEBAND_SETTLE_US);
  return EFI_SUCCESS;
}

EFI_STATUS EnablePchReferenceClock(DriverContext* context, const DisplayDevice* record) {
  UINT32 buffer = 0;
  EFI_STATUS status = SidebandClockRead(SBI_REFERENCE_BUFFER, &buffer);
  if (EfiError(status)) return status;
  // A buffer that already runs is not rewritten, but the settle time and the mPHY reset follow in
  // both cases.
  if ((buffer & SBI_REFERENCE_BUFFER_DISABLED) != 0) {
    status = SidebandClockWrite(SBI_REFERENCE_BUFFER, 0);
    if (EfiError(status)) return status;
  }
  Stall(context, SIDEBAND_SETTLE_US);
  ResetFdiMphy(context);
  // The settings are written after the reset handshake and before the reference output goes on. A
  // null record skips them and still gets the output.
  if (record != nullptr && record->DeviceClass == DEVICE_CLASS_ANALOG) {
    status = ProgramFdiMphy(context);
    if (EfiError(status)) return status;
  }
  // RestrictedPackage selects both the register and its on value; ShutPchDisplayClock must choose
  // the register by the same test.
  status = context->RestrictedPackage != 0
               ? SidebandClockWrite(SBI_REFERENCE_OUTPUT_RESTRICTED,
                                    SBI_REFERENCE_OUTPUT_ON_RESTRICTED_VALUE)
               : SidebandClockWrite(SBI_REFERENCE_OUTPUT, SBI_REFERENCE_OUTPUT_ON_VALUE);
  if (EfiError(status)) return status;
  Stall(context, SIDEBAND_SETTLE_US);
  return EFI_SUCCESS;
}

EFI_STATUS ShutPchDisplayClock(const DriverContext* context) {
  // Undoes EnablePchReferenceClock in reverse, so the output is off before its buffer stops. Only
  // the on bit is cleared here; the rest of the register is kept.
  EFI_STATUS status = SidebandClockUpdate(context->RestrictedPackage != 0
                                              ? SBI_REFERENCE_OUTPUT_RESTRICTED
                                              : SBI_REFERENCE_OUTPUT,
                                          SBI_REFERENCE_OUTPUT_ON, 0);
  if (EfiError(status)) return status;
  Stall(context, PCH_DISPLAY_CLOCK_SHUT_US);
  UINT32 buffer = 0;
  status = SidebandClockRead(SBI_REFERENCE_BUFFER, &buffer);
  if (EfiError(status)) return status;
  // An already disabled buffer is left alone. Otherwise the write replaces the whole register, not
  // just the disable bit.
  if ((buffer & SBI_REFERENCE_BUFFER_DISABLED) == 0) {
    status = SidebandClockWrite(SBI_REFERENCE_BUFFER, SBI_REFERENCE_BUFFER_DISABLED);
    if (EfiError(status)) return status;
  }
  Stall(context, PCH_DISPLAY_CLOCK_SHUT_US);
  return EFI_SUCCESS;
}
