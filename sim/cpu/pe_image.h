// A PE32 image as a PEI core loads it: the headers read with their sizes in
// hand, the sections placed at their virtual addresses, and the base
// relocations applied for the address the image is loaded at.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A file that is not a loadable PE32 image for i386, named by what is wrong.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PeSection {
  std::string name;
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t characteristics = 0;
};

struct PeImage {
  uint32_t imageBase = 0;   // the address it was linked for
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t entryPoint = 0;  // relative to the image
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint16_t subsystem = 0;
  uint32_t relocationTable = 0;  // relative address and size of the base relocations
  uint32_t relocationSize = 0;
  std::vector<PeSection> sections;
};

// Reads the headers; throws ImageError on anything a loader cannot take.
PeImage ParsePe32(const std::vector<uint8_t>& file);

// Places the image into `memory` (sizeOfImage bytes, zero-filled by the
// caller) as if loaded at `loadAddress`, and applies its base relocations.
// Returns the number of relocations applied.
uint32_t LoadPe32(const std::vector<uint8_t>& file, const PeImage& image, uint32_t loadAddress,
                  uint8_t* memory);

}  // namespace sim
