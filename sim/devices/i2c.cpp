/*
 * Models I2C targets as byte arrays behind an offset: a write START arms it, the first written
 * byte sets it, and reads advance it. To read an EDID, a master may first write the segment
 * pointer, then writes the offset to the EEPROM and reads bytes chosen by the two together. The
 * segment pointer and the EEPROM share one EddcSegment, so a STOP, which the bus passes to its
 * devices, returns later reads to segment 0.
 */
#include "sim/devices/i2c.h"

#include <algorithm>
#include <cstring>

namespace sim {

I2cMemory::I2cMemory(std::string name, std::vector<uint8_t> contents)
    : name_(std::move(name)), contents_(std::move(contents)) {
  // Write and Read take remainders by the size, so an empty space gets one 0xFF byte to avoid
  // dividing by zero.
  if (contents_.empty()) contents_.assign(1, 0xFF);
}

bool I2cMemory::Start(bool read) {
  expectOffset_ = !read;
  return true;
}

bool I2cMemory::Write(uint8_t byte) {
  if (expectOffset_) {
    pointer_ = byte % contents_.size();
    expectOffset_ = false;
  }
  // Further bytes would be writes of the contents, which are read-only here.
  return true;
}

uint8_t I2cMemory::Read() {
  const uint8_t value = contents_[pointer_];
  pointer_ = (pointer_ + 1) % contents_.size();
  return value;
}

EdidEeprom::EdidEeprom(const std::vector<uint8_t>& edid, std::shared_ptr<const EddcSegment> segment)
    : segment_(std::move(segment)) {
  // 128 bytes, or whole segments; an unprogrammed byte reads 0xFF.
  constexpr size_t kSegment = 256, kMaxSize = 128 * kSegment;
  // Sizes above 128 round up to whole segments: 384 bytes give 512, the last 128 staying 0xFF.
  const size_t size = edid.size() <= 128 ? 128 : std::min(kMaxSize, (edid.size() + 255) / 256 * 256);
  contents_.assign(size, 0xFF);
  std::copy_n(edid.begin(), std::min(edid.size(), size), contents_.begin());
}

bool EdidEeprom::Start(bool read) {
  expectOffset_ = !read;
  return true;
}

bool EdidEeprom::Write(uint8_t byte) {
  if (expectOffset_) offset_ = byte;
  expectOffset_ = false;
  // Further bytes would be writes of the contents, which are read-only here.
  return true;
}

uint8_t EdidEeprom::Read() {
  const size_t segment = segment_ ? segment_->value : 0;
  uint8_t value = 0xFF;
  if (contents_.size() == 128) {
    if (segment == 0) value = contents_[offset_ % 128];
  } else if (segment * 256 + offset_ < contents_.size()) {
    // Segment 1 with offset 0x10 reads byte 272; a position past the contents leaves the value at
    // 0xFF.
    value = contents_[segment * 256 + offset_];
  }
  // The cast wraps 255 to 0, so a long read stays within its segment.
  offset_ = uint8_t(offset_ + 1);
  return value;
}

std::unique_ptr<EdidEeprom> MakeEdidEeprom(const std::vector<uint8_t>& edid) {
  return std::make_unique<EdidEeprom>(edid, nullptr);
}

std::unique_ptr<I2cMemory> MakeDualModeAdaptor() {
  std::vector<uint8_t> contents(256, 0x00);
  const char id[] = "DP-HDMI ADAPTOR";
  std::memcpy(contents.data(), id, 15);
  contents[0x0F] = 0x04;
  contents[0x10] = 0xA0;
  contents[0x1D] = uint8_t(kDualModeType2MaxTmdsKhz / 2500);
  return std::make_unique<I2cMemory>("DP dual-mode adaptor", std::move(contents));
}

std::unique_ptr<I2cMemory> MakeDualModeDviAdaptor() {
  std::vector<uint8_t> contents(256, 0x00);
  contents[0x10] = 0xA0;
  return std::make_unique<I2cMemory>("DP dual-mode DVI adaptor", std::move(contents));
}

I2cDevice& I2cBus::Attach(uint8_t address7, std::unique_ptr<I2cDevice> device) {
  // Taken before the move, which leaves the pointer null.
  I2cDevice& ref = *device;
  devices_[address7 & 0x7F] = std::move(device);
  return ref;
}

void I2cBus::AttachEdid(const std::vector<uint8_t>& edid) {
  auto segment = std::make_shared<EddcSegment>();
  Attach(kEdidEepromAddress, std::make_unique<EdidEeprom>(edid, segment));
  Attach(kEddcSegmentAddress, std::make_unique<EddcSegmentPointer>(segment));
}

void I2cBus::Stop() {
  for (auto& [address, device] : devices_) device->Stop();
}

I2cDevice* I2cBus::At(uint8_t address7) const {
  auto it = devices_.find(address7 & 0x7F);
  return it == devices_.end() ? nullptr : it->second.get();
}

}  // namespace sim
