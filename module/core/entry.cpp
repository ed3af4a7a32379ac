#include "graphics_ppi_services.h"

namespace {

constexpr GraphicsPpi kGraphicsPpi = {
    InitializeGraphics,
    GetSaveStateLocator,
    GetGttMemoryRange,
    GetFramebufferPageRanges,
};

constexpr EFI_GUID kGraphicsPpiGuid = GRAPHICS_PPI_GUID;

const EFI_PEI_PPI_DESCRIPTOR kGraphicsPpiDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    const_cast<EFI_GUID*>(&kGraphicsPpiGuid),
    const_cast<GraphicsPpi*>(&kGraphicsPpi),
};

}  // namespace

// Loading the module only publishes the Graphics PPI; no hardware is touched
// until one of its services is called.
extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(VOID* /*FileHandle*/,
                                               const EFI_PEI_SERVICES** PeiServices) {
  return (*PeiServices)->InstallPpi(PeiServices, &kGraphicsPpiDescriptor);
}
