/*
 * Models the graphics device as a PCI function whose configuration writes steer two regions of the
 * physical map. OnConfigWrite reads the BARs and the command register back and moves or switches
 * the regions to match. Stores to the aperture land in host memory and set bits in a dirty bitmap,
 * which stay set until a caller clears them. The translation table is part of the MMIO register
 * file, so its entries are reached with Peek and Poke.
 */
#include "sim/gfx_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sim {

namespace {
constexpr uint8_t kCommand = 0x04;
constexpr uint8_t kBar0 = 0x10, kBar0High = 0x14, kBar2 = 0x18, kBar2High = 0x1C, kBar4 = 0x20;
constexpr uint8_t kGraphicsControl = 0x50, kStolenBase = 0x5C;
constexpr uint32_t kBar0Type = 0x4;  // 64-bit memory
constexpr uint32_t kBar2Type = 0xC;  // 64-bit prefetchable memory
constexpr uint32_t kBar4Type = 0x1;  // I/O
}  // namespace


uint32_t GfxDevice::ApertureMemory::Read32(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes_ + offset, 4);
  return v;
}

void GfxDevice::ApertureMemory::Write32(uint32_t offset, uint32_t value) {
  std::memcpy(bytes_ + offset, &value, 4);
  device_.NoteApertureWrite(offset, 4);
}

uint32_t GfxDevice::GttEntry(uint32_t k) const {
  const GttLayout gtt = Gtt();
  if (gtt.entrySize == 0 || k >= gtt.maxEntries) return 0;
  // On generation 2, entry 3 is at 0x800000 + 3 * 8 = 0x800018. A device ID of neither generation
  // has entry size 0 and was turned away above.
  return mmio_.Peek(gtt.offset + k * gtt.entrySize);
}

void GfxDevice::SetGttEntry(uint32_t k, uint32_t value) {
  const GttLayout gtt = Gtt();
  if (gtt.entrySize == 0 || k >= gtt.maxEntries) return;
  mmio_.Poke(gtt.offset + k * gtt.entrySize, value);
  if (gtt.entrySize == 8) mmio_.Poke(gtt.offset + k * 8 + 4, 0);
}

void GfxDevice::NoteApertureWrite(uint64_t offset, uint64_t size) {
  if (size == 0 || offset >= kApertureSize) return;
  const uint64_t end = std::min<uint64_t>(offset + size, kApertureSize);
  // The last page comes from end - 1, so 4 bytes at 4092 mark page 0 alone, while 4 bytes at 4094
  // mark pages 0 and 1.
  for (uint64_t page = offset / 4096; page <= (end - 1) / 4096; ++page) {
    // Page 70 is bit 6 of word 1.
    dirty_[page >> 6] |= uint64_t(1) << (page & 63);
  }
}

GfxDevice::GfxDevice(PhysMap& phys, uint16_t deviceId, uint8_t revisionId, uint16_t gfxControl,
                     uint32_t stolenBase)
    : phys_(phys),
      mmio_(kMmioSize),
      aperture_(kApertureSize),
      apertureMemory_(*this, aperture_.Bytes()) {
  pci_.Set16(0x00, 0x8086);
  pci_.Set16(0x02, deviceId);
  pci_.Set8(0x08, revisionId);
  // The class code fills the upper 24 bits of this register; the low byte is kept because it holds
  // the revision just set.
  pci_.Set32(0x08, (pci_.Get32(0x08) & 0xFF) | (0x030000u << 8));  // display controller
  pci_.Set32(kBar0, kBar0Type);
  pci_.Set32(kBar2, kBar2Type);
  pci_.Set32(kBar4, kBar4Type);
  pci_.Set16(kGraphicsControl, gfxControl);
  pci_.Set32(kStolenBase, stolenBase);
  pci_.SetWriteMask(kCommand, 0x000007FF);
  // Address bits below the window size are left out of the mask (0xFF000000 here, 0xF0000000 for
  // the low half of BAR2), so a base stays a multiple of the size.
  pci_.SetWriteMask(kBar0, ~(kMmioSize - 1));
  pci_.SetWriteMask(kBar0High, 0xFFFFFFFF);
  pci_.SetWriteMask(kBar2, ~uint32_t(kApertureSize - 1));
  pci_.SetWriteMask(kBar2High, 0xFFFFFFFF);
  pci_.SetWriteMask(kBar4, 0x0000FFC0);
  pci_.SetWriteMask(kGraphicsControl, 0x0000FFFF);
  pci_.onWrite = [this](uint8_t reg, uint32_t, uint32_t) { OnConfigWrite(reg); };

  mmioRegion_ = &phys_.AddDevice("gfx-mmio", RegionId::GfxMmio, 0, kMmioSize, &mmio_);
  apertureRegion_ = &phys_.AddDevice("gfx-aperture", RegionId::Aperture, 0, kApertureSize,
                                     &apertureMemory_, aperture_.Bytes());
  // Both regions start at base 0 and must not answer there before the command register turns
  // memory space on.
  phys_.SetDecoding(*mmioRegion_, false);
  phys_.SetDecoding(*apertureRegion_, false);
  // The translation table is plain memory, not a register block.
  const GttLayout gtt = Gtt();
  if (gtt.entrySize != 0) mmio_.MarkPlain(gtt.offset, gtt.offset + gtt.maxEntries * gtt.entrySize - 1);
}

void GfxDevice::OnConfigWrite(uint8_t reg) {
  switch (reg) {
    case kBar0:
    case kBar0High:
      // The low four bits of a BAR are type flags, not address. The region moves after a write to
      // either half, so between the two writes it sits at a mix of old and new halves.
      phys_.Move(*mmioRegion_, (uint64_t(pci_.Get32(kBar0High)) << 32) |
                                   (pci_.Get32(kBar0) & 0xFFFFFFF0u));
      break;
    case kBar2:
    case kBar2High:
      phys_.Move(*apertureRegion_, (uint64_t(pci_.Get32(kBar2High)) << 32) |
                                       (pci_.Get32(kBar2) & 0xFFFFFFF0u));
      break;
    default:
      break;
  }
  // Runs after every configuration write, which is how a write to the command register takes
  // effect without a case of its own.
  const bool decode = MemoryDecoding();
  phys_.SetDecoding(*mmioRegion_, decode);
  phys_.SetDecoding(*apertureRegion_, decode);
}

}  // namespace sim
