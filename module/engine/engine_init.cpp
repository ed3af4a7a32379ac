/*
 * Identifies the graphics device and the PCH, records the CD clock and raw clock in the context,
 * and powers up the display engine. InitDisplayEngine runs the steps in that order because the
 * power-up programs a register from the CD clock found by the first step. The identification steps
 * report success even for unknown hardware and then leave the affected clock fields of the context
 * unchanged.
 */
#include "engine_init.h"

#include "../platform/hw_access.h"
#include "../platform/pci.h"
#include "engine_regs.h"

namespace {

constexpr UINT16 PCH_VARIANT_1_IDS[] = {0x9C40, 0x9C41, 0x9C43, 0x9C45, 0x9C47};

constexpr UINT16 PCH_VARIANT_2_IDS[] = {
    0x8C40, 0x8C41, 0x8C42, 0x8C43, 0x8C44, 0x8C45, 0x8C46, 0x8C47, 0x8C48, 0x8C49,
    0x8C4A, 0x8C4B, 0x8C4C, 0x8C4D, 0x8C4E, 0x8C4F, 0x8C50, 0x8C51, 0x8C52, 0x8C53,
    0x8C54, 0x8C55, 0x8C56, 0x8C57, 0x8C58, 0x8C59, 0x8C5A, 0x8C5B, 0x8C5C, 0x8C5D,
    0x8C5E, 0x8C5F, 0x8CC1, 0x8CC2, 0x8CC3, 0x8CC4, 0x8CC5, 0x8CC6};

constexpr UINT16 PCH_VARIANT_3_IDS[] = {0x9CC0, 0x9CC1, 0x9CC2, 0x9CC3, 0x9CC5,
                                        0x9CC6, 0x9CC7, 0x9CC9, 0x9CCB};

// Ties the table lengths to the literal bounds 5, 38 and 9 in IdentifyPch: a table that changes
// length stops the build until the loop there is adapted too.
static_assert(sizeof(PCH_VARIANT_1_IDS) / 2 == 5 && sizeof(PCH_VARIANT_2_IDS) / 2 == 38 &&
                  sizeof(PCH_VARIANT_3_IDS) / 2 == 9,
              "PCH variant tables");

constexpr UINT32 GENERATION_1 = 1;
constexpr UINT32 GENERATION_2 = 2;
constexpr UINT8 CHICKEN_MIN_GEN1_REVISION = 3;

}  // namespace

// At the 540 selection, neither flag gives 540 and both flags give 338. With just one of them set,
// or with another selection, CdClockMhz keeps its earlier value.
void PickCdClockGen1(UINT32 selection, DriverContext* context) {
  const bool restricted = context->RestrictedPackage != 0;
  const bool reduced = context->ReducedClockDevice != 0;
  switch (selection) {
    case LCPLL_CD_CLOCK_450:
      context->CdClockMhz = CD_CLOCK_450;
      break;
    case LCPLL_CD_CLOCK_540:
      if (!restricted && !reduced) {
        context->CdClockMhz = CD_CLOCK_540;
      } else if (restricted && reduced) {
        context->CdClockMhz = CD_CLOCK_338;
      }
      break;
    default:
      break;
  }
}

void PickCdClockGen2(UINT32 selection, DriverContext* context) {
  switch (selection) {
    case LCPLL_CD_CLOCK_450: context->CdClockMhz = CD_CLOCK_450; break;
    case LCPLL_CD_CLOCK_540: context->CdClockMhz = CD_CLOCK_540; break;
    case LCPLL_CD_CLOCK_337_5: context->CdClockMhz = CD_CLOCK_338; break;
    case LCPLL_CD_CLOCK_675:
      // Either flag alone is enough to reject 675, and CdClockMhz then stays as it was.
      if (context->RestrictedPackage == 0 && context->ReducedClockDevice == 0) {
        context->CdClockMhz = CD_CLOCK_675;
      }
      break;
    default: break;
  }
}

EFI_STATUS IdentifyVariantAndCdClock(DriverContext* context) {
  // Both flags are settled before the clock is picked, since the pick functions read them.
  // ReducedClockDevice starts at 0 so that a value from an earlier run does not survive.
  context->ReducedClockDevice = 0;
  context->RestrictedPackage =
      (GfxMmioRead32(DISPLAY_STRAP) & DISPLAY_STRAP_RESTRICTED_PACKAGE) != 0 ? 1 : 0;
  for (UINT16 id : REDUCED_CLOCK_DEVICE_IDS) {
    if (context->GfxDeviceId == id) context->ReducedClockDevice = 1;
  }
  const UINT32 selection = (GfxMmioRead32(LCPLL_CONTROL) & LCPLL_CD_CLOCK_MASK) >> LCPLL_CD_CLOCK_SHIFT;
  if (context->Generation == GENERATION_1) {
    PickCdClockGen1(selection, context);
  } else if (context->Generation == GENERATION_2) {
    PickCdClockGen2(selection, context);
  }
  return EFI_SUCCESS;
}

EFI_STATUS IdentifyPch(DriverContext* context) {
  context->PchDeviceId = PciConfigRead16(PCI_LPC | PCI_REG_DEVICE_ID);
  context->PchRevisionId = PciConfigRead8(PCI_LPC | PCI_REG_REVISION_ID);
  const UINT16 id = context->PchDeviceId;
  UINT32 variant = PCH_VARIANT_NONE;
  // One loop walks the three tables together, up to the length of the longest. The guards i < 9
  // and i < 5 stop reads past the shorter ones, and from index 9 on only table 2 is compared. No
  // ID appears in two tables, so the order of the tests does not affect the result.
  for (UINT32 i = 0; i < 38 && variant == PCH_VARIANT_NONE; ++i) {
    if (i < 9 && id == PCH_VARIANT_3_IDS[i]) {
      variant = PCH_VARIANT_3;
    } else if (id == PCH_VARIANT_2_IDS[i]) {
      variant = PCH_VARIANT_2;
    } else if (i < 5 && id == PCH_VARIANT_1_IDS[i]) {
      variant = PCH_VARIANT_1;
    }
  }
  context->PchVariant = variant;
  // An unknown PCH gets PCH_VARIANT_NONE and keeps whatever raw clock the context held.
  if (variant == PCH_VARIANT_1 || variant == PCH_VARIANT_3) {
    context->PchRawClockMhz = PCH_RAW_CLOCK_24_MHZ;
  } else if (variant == PCH_VARIANT_2) {
    context->PchRawClockMhz = PCH_RAW_CLOCK_125_MHZ;
  }
  return EFI_SUCCESS;
}

void ProgramCdClockFrequency(DriverContext* context) {
  if (context->Generation != GENERATION_2) return;
  UINT32 value = 0;
  // Each value is one less than the number in the constant's name, so CD_CLOCK_450 writes 449. A
  // clock that was not recognized writes 0.
  switch (context->CdClockMhz) {
    case CD_CLOCK_338: value = 337; break;
    case CD_CLOCK_450: value = 449; break;
    case CD_CLOCK_540: value = 539; break;
    case CD_CLOCK_675: value = 674; break;
    default: break;
  }
  GfxMmioWrite32(CD_CLOCK_FREQUENCY, value);
}

EFI_STATUS PowerUpDisplayEngine(DriverContext* context) {
  ProgramCdClockFrequency(context);
  GfxMmioModify32(POWER_WELL_CONTROL, POWER_WELL_REQUEST, POWER_WELL_REQUEST);
  bool powered = false;
  // The bound is a number of reads, not a time: there is no stall between them, and the loop ends
  // at the first read that shows the state bit.
  for (UINT32 poll = 0; poll < POWER_WELL_MAX_POLLS && !powered; ++poll) {
    powered = (GfxMmioRead32(POWER_WELL_CONTROL) & POWER_WELL_STATE) != 0;
  }
  // The VGA, option and chicken registers below are written only once the power well reports that
  // it is on.
  if (!powered) return EFI_DEVICE_ERROR;
  VgaPortWrite8(VGA_MISC_OUTPUT_WRITE, VGA_MISC_OUTPUT_VALUE);
  GfxMmioModify32(GT_OPTION, 0, GT_OPTION_BIT7);
  GfxMmioModify32(DISPLAY_OPTION, DISPLAY_OPTION_BIT4, DISPLAY_OPTION_BIT4);
  // Generation 1 needs at least revision 3 for this bit, generation 2 gets it at any revision, and
  // other generations are left alone.
  if (context->Generation == GENERATION_2 ||
      (context->Generation == GENERATION_1 && context->GfxRevisionId >= CHICKEN_MIN_GEN1_REVISION)) {
    GfxMmioModify32(DISPLAY_CHICKEN, DISPLAY_CHICKEN_BIT14, DISPLAY_CHICKEN_BIT14);
  }
  return EFI_SUCCESS;
}

EFI_STATUS InitDisplayEngine(DriverContext* context) {
  EFI_STATUS status = IdentifyVariantAndCdClock(context);
  if (!EfiError(status)) status = IdentifyPch(context);
  if (!EfiError(status)) {
    const EFI_STATUS power = PowerUpDisplayEngine(context);
    if (EfiError(power)) status = power;
  }
  // Both defaults are stored even when the power-up failed, so they hold whatever status is
  // returned.
  context->InternalPanelPresentDefault = 1;
  context->DpSwingOverride = 1;
  return status;
}
