// The graphics-output services of an output combination, in the order of
// the UEFI graphics output protocol, each with the driver context first.
#ifndef FIRSTLIGHT_GRAPHICS_OUTPUT_H
#define FIRSTLIGHT_GRAPHICS_OUTPUT_H

#include "../include/driver_context.h"

// 0 and a new Info record for mode N; 0x80000002 for no instance, no mode
// applied yet, or a mode number past the last mode; the pool's status.
EFI_STATUS EFIAPI QueryMode(DriverContext* context, GraphicsOutputInstance* instance,
                            UINT32 modeNumber, UINT32* sizeOfInfo, GraphicsOutputModeInfo** info);
// Applies mode N; the current mode again only clears the screen. 0;
// 0x80000003 for no instance, no mode applied yet or a mode number past
// the last mode; 0x80000007 when the display configuration refuses it.
EFI_STATUS EFIAPI SetMode(DriverContext* context, GraphicsOutputInstance* instance,
                          UINT32 modeNumber);
// Video fill, video to Blt buffer, Blt buffer to video and video to video,
// 4 bytes per pixel, rows delta bytes apart in the Blt buffer (0: packed).
// 0x80000002 for a bad operation, an empty or outside rectangle, or a
// missing buffer; 0x80000003 when no framebuffer address is known;
// 0x80000007 when the rectangle is not addressable memory; the pool's
// status for a fill whose row buffer is refused.
EFI_STATUS EFIAPI Blt(DriverContext* context, GraphicsOutputInstance* instance,
                      GraphicsOutputBltPixel* buffer, INT32 operation, UINTN sourceX,
                      UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width,
                      UINTN height, UINTN delta);

// The function table copied into the output combination that is lit: the
// three services, then a Mode pointer of 0.
extern const GraphicsOutputInstance GRAPHICS_OUTPUT_FUNCTIONS;

#endif
