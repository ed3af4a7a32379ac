// The steps every Graphics PPI service starts with: the two PPIs, the
// locator variable and the checks of the save-state header it points at.
#ifndef FIRSTLIGHT_SERVICE_STEPS_H
#define FIRSTLIGHT_SERVICE_STEPS_H

#include "../include/graphics_ppi.h"
#include "../include/save_state.h"

// Steps common to all four services: locate the Stall PPI and the
// read-only variable PPI, and read the 20-byte locator variable into
// `locator` (zero-filled first). Returns the first failing status.
EFI_STATUS ReadSaveStateLocator(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi,
                                UINT8 locator[SAVE_STATE_LOCATOR_SIZE]);

// The header the locator points at, when it is signed "DSSD" and its
// state-valid flag is set; null otherwise (an address of 0 included).
UINT8* ValidSaveStateHeader(const UINT8 locator[SAVE_STATE_LOCATOR_SIZE]);

// The common steps and the header check of the services that walk the
// records: the first failing status of the common steps, 0x8000000E for a
// missing or invalid save state, or 0 with the header in hand.
EFI_STATUS LocateValidSaveState(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi, UINT8** header);

#endif
