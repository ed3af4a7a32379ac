// Save-state pieces with a distinct value in every field, for the tests
// that check where each field stands.
#pragma once

#include "tools/builders/save_state_builder.h"

namespace testing_support {

inline tools::PciResourcesDescription EveryPciField() {
  tools::PciResourcesDescription pci;
  pci.mmioBase = 0x1'E0000000ull;
  pci.apertureBase = 0x2'C0000000ull;
  pci.ioBase = 0x3000;
  pci.gttRange = {1, 0x7E800000u, 0x800000};
  return pci;
}

// Timing 1920x1080 with blanks 280 and 45, syncs +88/44 and +4/5, interlace
// byte 0x80, polarity bytes 2 and 3; mode 1366x768 at 24 bits per pixel,
// pixel format 7, palette loaded, scaling 0x0108, pipe 2, palette entry i
// 0x00010203 * (i + 1), surface 0x12345000, tiled offset 0x00A0B0C0.
inline tools::DisplayStateDescription EveryDisplayField() {
  tools::DisplayStateDescription d;
  d.timing = {148500, 1920, 280, 88, 44, 1080, 45, 4, 5, 0x80, 2, 3};
  d.width = 1366;
  d.height = 768;
  d.bitsPerPixel = 24;
  d.pixelFormat = 7;
  d.loadPalette = true;
  d.scalingMode = 0x0108;
  d.pipe = 2;
  for (size_t i = 0; i < d.palette.size(); ++i) d.palette[i] = 0x00010203u * uint32_t(i + 1);
  d.surfaceAddress = 0x12345000u;
  d.tiledOffset = 0x00A0B0C0u;
  return d;
}

}  // namespace testing_support
