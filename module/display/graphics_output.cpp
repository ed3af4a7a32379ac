#include "graphics_output.h"

// The services answer unsupported until the graphics output is built.
EFI_STATUS EFIAPI GraphicsOutputQueryMode(GraphicsOutputInstance*, UINT32, UINTN*,
                                          GraphicsOutputModeInfo**) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GraphicsOutputSetMode(GraphicsOutputInstance*, UINT32) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GraphicsOutputBlt(GraphicsOutputInstance*, GraphicsOutputBltPixel*, UINT32,
                                    UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}

const GraphicsOutputInstance GRAPHICS_OUTPUT_FUNCTIONS = {
    GraphicsOutputQueryMode, GraphicsOutputSetMode, GraphicsOutputBlt, nullptr};
