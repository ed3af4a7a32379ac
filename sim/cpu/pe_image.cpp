/*
 * Turns the bytes of a PE32 file into a description of the image, then lays that image out in
 * memory for a chosen load address. ParsePe32 reads the headers through a bounds-checked reader
 * and throws ImageError on a field that does not fit the file or the image. LoadPe32 relies on
 * those checks: it copies headers and sections without testing their ranges again, so it must be
 * given the same file and the PeImage parsed from it. Only the contents of the relocation table
 * are checked while loading, since they are read from the placed image.
 */
#include "sim/cpu/pe_image.h"

#include <fmt/format.h>

#include <cstring>

namespace sim {

namespace {

// Offsets of the PE/COFF headers, from the format's own tables.
constexpr uint32_t kDosNewHeaderOffset = 0x3C;
constexpr uint32_t kCoffMachine = 4;  // from the PE signature
constexpr uint32_t kCoffSectionCount = 6;
constexpr uint32_t kCoffOptionalSize = 20;
constexpr uint32_t kOptionalHeader = 24;
constexpr uint32_t kOptMagic = 0;
constexpr uint32_t kOptEntryPoint = 16;
constexpr uint32_t kOptImageBase = 28;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptSubsystem = 68;
constexpr uint32_t kOptDirectoryCount = 92;
constexpr uint32_t kOptDirectories = 96;
constexpr uint32_t kDirBaseRelocation = 5;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kRelocAbsolute = 0;
constexpr uint16_t kRelocHighLow = 3;
// A firmware module is small; this bounds what a damaged header can ask of
// the loader's memory.
constexpr uint32_t kMaxImageSize = 16u << 20;

// Holds a reference to the file's bytes, so the vector must outlive the reader.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  uint32_t U32(uint64_t at, const char* what) const { return Get(at, 4, what); }
  uint16_t U16(uint64_t at, const char* what) const { return uint16_t(Get(at, 2, what)); }

 private:
  uint32_t Get(uint64_t at, int size, const char* what) const {
    // The offset is 64 bits wide, so a large 32-bit header field plus a few bytes cannot wrap
    // round and pass the test.
    if (at + size > b_.size()) {
      throw ImageError(fmt::format("the file ends before the {} (offset {:#x})", what, at));
    }
    uint32_t v = 0;
    // Assembles little-endian whatever the host's byte order: the bytes 4C 01 give 0x014C.
    for (int i = 0; i < size; ++i) v |= uint32_t(b_[at + i]) << (8 * i);
    return v;
  }
  const std::vector<uint8_t>& b_;
};

}  // namespace

PeImage ParsePe32(const std::vector<uint8_t>& file) {
  const Reader r(file);
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
    throw ImageError("not a PE image: no MZ signature");
  }
  const uint32_t pe = r.U32(kDosNewHeaderOffset, "offset of the PE header");
  if (r.U32(pe, "PE signature") != 0x00004550u) throw ImageError("not a PE image: no PE signature");
  const uint16_t machine = r.U16(pe + kCoffMachine, "machine field");
  if (machine != kMachineI386) {
    throw ImageError(fmt::format("the image is for machine {:#06x}, not i386", machine));
  }
  const uint16_t sectionCount = r.U16(pe + kCoffSectionCount, "section count");
  const uint16_t optionalSize = r.U16(pe + kCoffOptionalSize, "optional header size");
  const uint64_t opt = uint64_t(pe) + kOptionalHeader;
  if (r.U16(opt + kOptMagic, "optional header") != kMagicPe32) {
    throw ImageError("the image is not PE32 (optional header magic is not 0x10B)");
  }
  PeImage image;
  image.entryPoint = r.U32(opt + kOptEntryPoint, "entry point");
  image.imageBase = r.U32(opt + kOptImageBase, "image base");
  image.sectionAlignment = r.U32(opt + kOptSectionAlignment, "section alignment");
  image.fileAlignment = r.U32(opt + kOptFileAlignment, "file alignment");
  image.sizeOfImage = r.U32(opt + kOptSizeOfImage, "image size");
  image.sizeOfHeaders = r.U32(opt + kOptSizeOfHeaders, "header size");
  image.subsystem = r.U16(opt + kOptSubsystem, "subsystem");
  // The caller sizes the image's memory from this field, so it is bounded before anything is
  // allocated.
  if (image.sizeOfImage == 0 || image.sizeOfImage > kMaxImageSize) {
    throw ImageError(fmt::format("image size {} is outside 1 byte to 16 MB", image.sizeOfImage));
  }
  // LoadPe32 copies this many bytes from the file into the image, so the count has to fit both.
  if (image.sizeOfHeaders > image.sizeOfImage || image.sizeOfHeaders > file.size()) {
    throw ImageError(fmt::format("header size {} is larger than the image or the file",
                                 image.sizeOfHeaders));
  }
  const uint32_t directories = r.U32(opt + kOptDirectoryCount, "directory count");
  // The relocation entry is the sixth directory, so the optional header must hold at least 96 + 8
  // * 6 = 144 bytes. Otherwise table and size stay 0 and the image loads without relocations being
  // applied.
  if (directories > kDirBaseRelocation &&
      uint64_t(kOptDirectories) + 8 * (kDirBaseRelocation + 1) <= optionalSize) {
    image.relocationTable = r.U32(opt + kOptDirectories + 8 * kDirBaseRelocation, "relocations");
    image.relocationSize = r.U32(opt + kOptDirectories + 8 * kDirBaseRelocation + 4, "relocations");
  }
  // The section table follows the optional header at its declared size, not at a fixed offset.
  const uint64_t table = opt + optionalSize;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = table + uint64_t(i) * kSectionHeaderSize;
    // The value is dropped: reading the last four bytes of the 40-byte header proves that all of
    // it is in the file, which the direct file[at + k] accesses below depend on.
    r.U32(at + kSectionHeaderSize - 4, "section table");
    PeSection s;
    // A name that fills all eight bytes has no terminator, hence the count as well as the zero
    // test.
    for (int k = 0; k < 8 && file[at + k] != 0; ++k) s.name.push_back(char(file[at + k]));
    s.virtualSize = r.U32(at + 8, "section table");
    s.virtualAddress = r.U32(at + 12, "section table");
    s.rawSize = r.U32(at + 16, "section table");
    s.rawOffset = r.U32(at + 20, "section table");
    s.characteristics = r.U32(at + 36, "section table");
    // Either size can decide how much LoadPe32 copies, so the larger one must fit in the image.
    const uint64_t extent = std::max<uint64_t>(s.virtualSize, s.rawSize);
    if (uint64_t(s.virtualAddress) + extent > image.sizeOfImage) {
      throw ImageError(fmt::format("section {} reaches past the image size", s.name));
    }
    if (uint64_t(s.rawOffset) + s.rawSize > file.size()) {
      throw ImageError(fmt::format("section {} reaches past the end of the file", s.name));
    }
    image.sections.push_back(s);
  }
  if (image.entryPoint >= image.sizeOfImage) throw ImageError("the entry point lies outside the image");
  // An absent table is 0 + 0 and passes; the relocation loop then does not run.
  if (uint64_t(image.relocationTable) + image.relocationSize > image.sizeOfImage) {
    throw ImageError("the relocation table lies outside the image");
  }
  return image;
}

uint32_t LoadPe32(const std::vector<uint8_t>& file, const PeImage& image, uint32_t loadAddress,
                  uint8_t* memory) {
  std::memcpy(memory, file.data(), image.sizeOfHeaders);
  for (const PeSection& s : image.sections) {
    // Copies the smaller of the two sizes, or the raw size when the virtual size is 0. When the
    // virtual size is larger, the tail keeps the zeros the caller put there.
    std::memcpy(memory + s.virtualAddress, file.data() + s.rawOffset,
                std::min(s.rawSize, s.virtualSize == 0 ? s.rawSize : s.virtualSize));
  }
  // Unsigned arithmetic wraps, so the delta also works when the load address is below the link
  // base. Linked at 0 and loaded at 0x00400000, a stored 0x1234 becomes 0x00401234.
  const uint32_t delta = loadAddress - image.imageBase;
  uint32_t applied = 0;
  uint32_t at = image.relocationTable;
  const uint32_t end = image.relocationTable + image.relocationSize;
  // Uses memcpy because a relocated word may sit at an unaligned offset.
  auto u32 = [&](uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory + offset, 4);
    return v;
  };
  while (at + 8 <= end) {
    const uint32_t page = u32(at);
    const uint32_t blockSize = u32(at + 4);
    // A size below the 8-byte block header could leave the loop standing still, and one beyond the
    // table's end would read entries from outside it.
    if (blockSize < 8 || blockSize > end - at) {
      throw ImageError(fmt::format("relocation block at {:#x} has size {}", at, blockSize));
    }
    for (uint32_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
      // The top four bits are the type and the low twelve the offset in the page: entry 0x3010 on
      // page 0x2000 is type 3 at 0x2010.
      const uint16_t entry = uint16_t(memory[e] | memory[e + 1] << 8);
      const uint16_t type = entry >> 12;
      const uint64_t target = uint64_t(page) + (entry & 0xFFF);
      // These entries are padding; they change nothing and are left out of the count.
      if (type == kRelocAbsolute) continue;
      if (type != kRelocHighLow) {
        throw ImageError(fmt::format("relocation of type {} at {:#x} is not one an i386 image uses",
                                     type, target));
      }
      // All four bytes of the word must lie in the image, as the write below has no other bound.
      if (target + 4 > image.sizeOfImage) {
        throw ImageError(fmt::format("relocation at {:#x} lies outside the image", target));
      }
      const uint32_t value = u32(uint32_t(target)) + delta;
      std::memcpy(memory + target, &value, 4);
      ++applied;
    }
    at += blockSize;
  }
  return applied;
}

}  // namespace sim
