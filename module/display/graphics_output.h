// The graphics-output services of an output combination, in the order of the
// UEFI graphics output protocol.
#ifndef FIRSTLIGHT_GRAPHICS_OUTPUT_H
#define FIRSTLIGHT_GRAPHICS_OUTPUT_H

#include "../include/display_records.h"

EFI_STATUS EFIAPI GraphicsOutputQueryMode(GraphicsOutputInstance* This, UINT32 ModeNumber,
                                          UINTN* SizeOfInfo, GraphicsOutputModeInfo** Info);
EFI_STATUS EFIAPI GraphicsOutputSetMode(GraphicsOutputInstance* This, UINT32 ModeNumber);
EFI_STATUS EFIAPI GraphicsOutputBlt(GraphicsOutputInstance* This,
                                    GraphicsOutputBltPixel* BltBuffer, UINT32 BltOperation,
                                    UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                    UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

// The function table copied into the output combination that is lit: the
// three services, then a Mode pointer of 0.
extern const GraphicsOutputInstance GRAPHICS_OUTPUT_FUNCTIONS;

#endif
