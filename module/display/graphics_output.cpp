/*
 * Serves mode queries, mode changes and block transfers for a graphics-output instance embedded in
 * an output combination. Queries read the mode array that BuildModeList made, and a mode change
 * goes through QueryMode as a check and then ApplyMode. ApplyMode fills the Mode record, from
 * which Blt takes the screen size, row pitch and framebuffer base. Until a mode has been applied
 * the instance's Mode is null and all three services refuse. Pixel rows are moved with the PEI
 * CopyMem service.
 */
#include "graphics_output.h"

#include "../platform/seam.h"
#include "mode_list.h"

namespace {

EFI_STATUS Allocate(const DriverContext* context, UINTN size, VOID** buffer) {
  const EFI_PEI_SERVICES** services = context->PeiServices;
  return (*services)->AllocatePool(services, size, buffer);
}

void Copy(const DriverContext* context, VOID* destination, const VOID* source, UINTN length) {
  (*context->PeiServices)->CopyMem(destination, (VOID*)source, length);
}

// start + length within limit, the sum taken without wrap-around at any
// width of UINTN.
bool Within(UINTN start, UINTN length, UINT32 limit) {
  // The subtraction is reached only when start is not past the limit, so it cannot wrap. With a
  // limit of 1080 and a start of 1000, a length of 80 fits and 81 does not. A start equal to the
  // limit leaves room only for length 0.
  return start <= limit && length <= limit - start;
}

// The processor's pointer to the first byte of a framebuffer rectangle, or
// null when its bytes, first row to last, are not one addressable span.
UINT8* VideoRectangle(UINT32 framebuffer, UINTN x, UINTN y, UINTN height, UINTN stride,
                      UINTN rowBytes) {
  // Height and rowBytes must be at least 1, which Blt ensures, or the subtractions wrap. With a
  // stride of 7680, x = 10 and y = 2 start at byte 15400; three rows of 400 bytes span 2 * 7680 +
  // 400 = 15760 bytes, because the last row counts without its padding.
  const UINTN first = y * stride + x * BLT_BYTES_PER_PIXEL;
  const UINTN span = (height - 1) * stride + rowBytes;
  UINT8* start = (UINT8*)SeamPhysToPointer((UINT32)(framebuffer + first));
  UINT8* last = (UINT8*)SeamPhysToPointer((UINT32)(framebuffer + first + span - 1));
  if (start == nullptr || last != start + (span - 1)) return nullptr;
  return start;
}

}  // namespace

EFI_STATUS EFIAPI QueryMode(DriverContext* context, GraphicsOutputInstance* instance,
                            UINT32 modeNumber, UINT32* sizeOfInfo,
                            GraphicsOutputModeInfo** info) {
  if (instance == nullptr || instance->Mode == nullptr || sizeOfInfo == nullptr ||
      info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The combination is found by stepping back from the instance's address, so the instance must be
  // the one embedded in an OutputCombination. A loose copy of the function table would lead to
  // unrelated memory.
  const OutputCombination* combination = CombinationOfInstance(instance);
  // MaxMode belongs to the Mode record, which the context shares, and reflects the combination
  // last applied. ModeCount and ModeArray belong to this combination, and they are what protects
  // the index below.
  if (modeNumber > instance->Mode->MaxMode - 1 || combination->ModeArray == nullptr ||
      modeNumber >= combination->ModeCount) {
    return EFI_INVALID_PARAMETER;
  }
  VOID* buffer = nullptr;
  // Each successful call hands the caller a new record. On failure neither output argument has
  // been written.
  const EFI_STATUS status = Allocate(context, sizeof(GraphicsOutputModeInfo), &buffer);
  if (EfiError(status)) return status;
  (*context->PeiServices)->SetMem(buffer, sizeof(GraphicsOutputModeInfo), 0);
  GraphicsOutputModeInfo* out = (GraphicsOutputModeInfo*)buffer;
  const ModeArrayEntry& entry = combination->ModeArray[modeNumber];
  *sizeOfInfo = sizeof(GraphicsOutputModeInfo);
  out->Version = 0;
  out->PixelFormat = PIXEL_BLUE_GREEN_RED_RESERVED_8BIT;
  // Width and row pitch can differ. A width of 1366 gives (5464 + 63) / 4 = 1381, and clearing the
  // low four bits leaves 1376 pixels, or 5504 bytes, which is 86 * 64.
  out->HorizontalResolution = entry.Width;
  out->VerticalResolution = entry.Height;
  // The row padded to 64 bytes at 4 bytes per pixel.
  out->PixelsPerScanLine =
      ((BLT_BYTES_PER_PIXEL * entry.Width + 63) / BLT_BYTES_PER_PIXEL) & ~15u;
  *info = out;
  return EFI_SUCCESS;
}

// MODE_NUMBER_OFF has no special meaning here and is range checked like any other number;
// switching off is done by calling ApplyMode directly.
EFI_STATUS EFIAPI SetMode(DriverContext* context, GraphicsOutputInstance* instance,
                          UINT32 modeNumber) {
  if (instance == nullptr || instance->Mode == nullptr) return EFI_UNSUPPORTED;
  const GraphicsOutputModeRecord* mode = instance->Mode;
  if (modeNumber > mode->MaxMode - 1) return EFI_UNSUPPORTED;
  // The fill covers the visible width, not the row padding. Its status is dropped, so the call
  // succeeds even when there is no framebuffer to clear.
  if (modeNumber == mode->Mode) {
    GraphicsOutputBltPixel black = {0, 0, 0, 0};
    (void)instance->Blt(context, instance, &black, BLT_VIDEO_FILL, 0, 0, 0, 0,
                        mode->Info->HorizontalResolution, mode->Info->VerticalResolution, 0);
    return EFI_SUCCESS;
  }
  UINT32 size = 0;
  GraphicsOutputModeInfo* info = nullptr;
  // Serves only as a check that the mode exists; the returned record is not used. A refused
  // allocation in QueryMode therefore also comes back as EFI_UNSUPPORTED.
  if (EfiError(instance->QueryMode(context, instance, modeNumber, &size, &info))) {
    return EFI_UNSUPPORTED;
  }
  return EfiError(ApplyMode(context, instance, modeNumber)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// All argument and address checks come before the first copy, so a refused call draws nothing.
// Only screen coordinates are checked against limits. The Blt buffer's size is unknown here, so
// the caller must make it large enough for its offsets, delta and height.
EFI_STATUS EFIAPI Blt(DriverContext* context, GraphicsOutputInstance* instance,
                      GraphicsOutputBltPixel* buffer, INT32 operation, UINTN sourceX,
                      UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width,
                      UINTN height, UINTN delta) {
  if (instance == nullptr || instance->Mode == nullptr || width == 0 || height == 0 ||
      operation < BLT_VIDEO_FILL || operation > BLT_VIDEO_TO_VIDEO) {
    return EFI_INVALID_PARAMETER;
  }
  if (operation != BLT_VIDEO_TO_VIDEO && buffer == nullptr) return EFI_INVALID_PARAMETER;

  const GraphicsOutputModeRecord* mode = instance->Mode;
  const UINT32 screenWidth = mode->Info->HorizontalResolution;
  const UINT32 screenHeight = mode->Info->VerticalResolution;
  const UINTN stride = (UINTN)mode->Info->PixelsPerScanLine * BLT_BYTES_PER_PIXEL;
  // These two flags tell which coordinate pair refers to the screen; in a transfer with the
  // buffer, the other pair refers to the buffer.
  const bool readsVideo = operation == BLT_VIDEO_TO_BUFFER || operation == BLT_VIDEO_TO_VIDEO;
  const bool writesVideo = operation != BLT_VIDEO_TO_BUFFER;
  if (readsVideo && !(Within(sourceY, height, screenHeight) && Within(sourceX, width, screenWidth))) {
    return EFI_INVALID_PARAMETER;
  }
  if (writesVideo &&
      !(Within(destinationY, height, screenHeight) && Within(destinationX, width, screenWidth))) {
    return EFI_INVALID_PARAMETER;
  }
  // No aperture base was known when the mode was set: there is nowhere to
  // draw.
  const UINT32 framebuffer = (UINT32)mode->FrameBufferBase;
  if (framebuffer == 0) return EFI_UNSUPPORTED;

  const UINTN rowBytes = width * BLT_BYTES_PER_PIXEL;
  // Packed means that a buffer row is exactly as wide as the rectangle: width 100 gives 400 bytes.
  // To address a part of a wider buffer, the caller has to pass that buffer's own row size.
  if (delta == 0) delta = rowBytes;
  UINT8* source = nullptr;
  UINT8* destination = nullptr;
  if (readsVideo) {
    source = VideoRectangle(framebuffer, sourceX, sourceY, height, stride, rowBytes);
    if (source == nullptr) return EFI_DEVICE_ERROR;
  }
  if (writesVideo) {
    destination = VideoRectangle(framebuffer, destinationX, destinationY, height, stride, rowBytes);
    if (destination == nullptr) return EFI_DEVICE_ERROR;
  }
  UINT8* blt = (UINT8*)buffer;

  switch (operation) {
    case BLT_VIDEO_FILL: {
      // One row buffer serves every fill: a new one only when a fill is
      // wider than the last one allocated.
      if (context->BltRowBuffer == nullptr || context->BltRowPixels < width) {
        VOID* row = nullptr;
        const EFI_STATUS status = Allocate(context, rowBytes, &row);
        if (EfiError(status)) return status;
        (*context->PeiServices)->SetMem(row, rowBytes, 0);
        // Pointer and capacity change together, and only after the allocation succeeded, so a
        // refusal leaves the smaller buffer usable. The width fits in 32 bits because it was
        // checked against the screen width.
        context->BltRowBuffer = (GraphicsOutputBltPixel*)row;
        context->BltRowPixels = (UINT32)width;
      }
      VOID* row = context->BltRowBuffer;
      GraphicsOutputBltPixel* pixels = context->BltRowBuffer;
      // The row still holds the previous fill's colour, so it is rewritten on every call, but only
      // as far as this fill reads.
      for (UINTN x = 0; x < width; ++x) pixels[x] = *buffer;
      for (UINTN r = 0; r < height; ++r) Copy(context, destination + r * stride, row, rowBytes);
      break;
    }
    case BLT_VIDEO_TO_BUFFER:
      for (UINTN r = 0; r < height; ++r) {
        // Rectangle offsets apply to the buffer here: with delta 400, destinationY 2 and
        // destinationX 5, the first row lands at byte 820.
        Copy(context, blt + (destinationY + r) * delta + destinationX * BLT_BYTES_PER_PIXEL,
             source + r * stride, rowBytes);
      }
      break;
    case BLT_BUFFER_TO_VIDEO:
      for (UINTN r = 0; r < height; ++r) {
        Copy(context, destination + r * stride,
             blt + (sourceY + r) * delta + sourceX * BLT_BYTES_PER_PIXEL, rowBytes);
      }
      break;
    default:
      // Overlapping rectangles: a move downwards copies the bottom row
      // first, so that no source row is overwritten before it is read.
      // Within a row the copy handles overlap itself.
      if (destinationY > sourceY) {
        // The test happens before the decrement, so the body sees height - 1 down to 0 and the
        // unsigned counter ends the loop without an extra pass.
        for (UINTN r = height; r-- > 0;) {
          Copy(context, destination + r * stride, source + r * stride, rowBytes);
        }
      } else {
        for (UINTN r = 0; r < height; ++r) {
          Copy(context, destination + r * stride, source + r * stride, rowBytes);
        }
      }
      break;
  }
  return EFI_SUCCESS;
}

// The null Mode is what makes the services refuse calls until ApplyMode links a Mode record into
// the instance.
const GraphicsOutputInstance GRAPHICS_OUTPUT_FUNCTIONS = {QueryMode, SetMode, Blt, nullptr};
