// The PEI services pointer, as the PEI core leaves it for a module that
// holds no context of its own.
#ifndef FIRSTLIGHT_PEI_SERVICES_H
#define FIRSTLIGHT_PEI_SERVICES_H

#include "../include/pi_pei.h"

// The pointer stored in the pointer-sized slot right below the interrupt
// descriptor table.
const EFI_PEI_SERVICES** GetPeiServicesPointer();

#endif
