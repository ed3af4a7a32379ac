// I2C devices on a bus: the EDID of a monitor (its EEPROM behind the E-DDC
// segment pointer) and the DP dual-mode adaptor, register spaces behind an
// offset pointer that a write sets and reads advance. A bus holds devices
// by their 7-bit address; a STOP on the bus is seen by every device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // A START or repeated START that addressed this device; false: no ACK.
  virtual bool Start(bool read) = 0;
  // A byte written after the address; false: no ACK.
  virtual bool Write(uint8_t byte) = 0;
  virtual uint8_t Read() = 0;
  // A STOP condition on the bus (every device sees it; a repeated START
  // to another device is not one).
  virtual void Stop() = 0;
  virtual std::string Name() const = 0;
};

// A register space with an offset pointer: the first byte written after a
// START sets the pointer, reads return bytes from it and advance it,
// wrapping at the end of the space. The pointer survives a STOP, as in an
// EEPROM (a read without a write first continues where the last left off).
class I2cMemory : public I2cDevice {
 public:
  I2cMemory(std::string name, std::vector<uint8_t> contents);
  bool Start(bool read) override;
  bool Write(uint8_t byte) override;
  uint8_t Read() override;
  void Stop() override {}
  std::string Name() const override { return name_; }

  const std::vector<uint8_t>& Contents() const { return contents_; }
  uint32_t Pointer() const { return pointer_; }

 private:
  std::string name_;
  std::vector<uint8_t> contents_;
  uint32_t pointer_ = 0;
  bool expectOffset_ = false;
};

inline constexpr uint8_t kEdidEepromAddress = 0x50;      // address byte 0xA0
inline constexpr uint8_t kDualModeAdaptorAddress = 0x40; // address byte 0x80
inline constexpr uint8_t kEddcSegmentAddress = 0x30;     // address byte 0x60

// The E-DDC segment pointer, shared by the pointer device and the EEPROM.
struct EddcSegment {
  uint8_t value = 0;
};

// The EDID EEPROM at 0x50: a 128-byte EDID wraps at 128 as a one-block
// EEPROM does; a longer one is held in 256-byte segments (at most 128, the
// 256 blocks an EDID can have), of which the segment pointer selects the
// one read; bytes past the EDID read 0xFF. Without a segment pointer only
// segment 0 is seen.
class EdidEeprom : public I2cDevice {
 public:
  EdidEeprom(const std::vector<uint8_t>& edid, std::shared_ptr<const EddcSegment> segment);
  bool Start(bool read) override;
  bool Write(uint8_t byte) override;
  uint8_t Read() override;
  void Stop() override {}
  std::string Name() const override { return "EDID EEPROM"; }

 private:
  std::vector<uint8_t> contents_;
  std::shared_ptr<const EddcSegment> segment_;
  uint8_t offset_ = 0;
  bool expectOffset_ = false;
};

// The segment pointer at 0x30: write-only (a read START is not
// acknowledged); the byte written selects the segment until the next STOP,
// which sets it back to 0.
class EddcSegmentPointer : public I2cDevice {
 public:
  explicit EddcSegmentPointer(std::shared_ptr<EddcSegment> segment) : segment_(std::move(segment)) {}
  bool Start(bool read) override { return !read; }
  bool Write(uint8_t byte) override {
    segment_->value = byte;
    return true;
  }
  uint8_t Read() override { return 0xFF; }
  void Stop() override { segment_->value = 0; }
  std::string Name() const override { return "E-DDC segment pointer"; }

 private:
  std::shared_ptr<EddcSegment> segment_;
};

// The EEPROM alone, as on a monitor without the segment pointer.
std::unique_ptr<EdidEeprom> MakeEdidEeprom(const std::vector<uint8_t>& edid);
// A DP dual-mode adaptor: "DP-HDMI ADAPTOR" and 0x04 at offsets 0 to 15,
// the adaptor ID 0xA0 (type 2) at 0x10, its maximum TMDS clock (in units
// of 2.5 MHz: 120, 300 MHz) at 0x1D.
std::unique_ptr<I2cMemory> MakeDualModeAdaptor();
// A type 2 DVI adaptor: no HDMI identifier (zeros at 0 to 15), the adaptor
// ID 0xA0 at 0x10.
std::unique_ptr<I2cMemory> MakeDualModeDviAdaptor();
inline constexpr uint32_t kDualModeType2MaxTmdsKhz = 300000;

class I2cBus {
 public:
  // Replaces whatever sat at that address.
  I2cDevice& Attach(uint8_t address7, std::unique_ptr<I2cDevice> device);
  // A monitor's DDC: the EDID EEPROM at 0x50 and the segment pointer at 0x30.
  void AttachEdid(const std::vector<uint8_t>& edid);
  // A STOP condition: every device on the bus sees it.
  void Stop();
  void Detach(uint8_t address7) { devices_.erase(address7); }
  I2cDevice* At(uint8_t address7) const;
  bool Empty() const { return devices_.empty(); }

 private:
  std::map<uint8_t, std::unique_ptr<I2cDevice>> devices_;
};

}  // namespace sim
