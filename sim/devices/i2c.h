// I2C devices on a bus: the EDID EEPROM of a monitor and the DP dual-mode
// adaptor, both register spaces behind an offset pointer that a write sets
// and reads advance. A bus holds devices by their 7-bit address.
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

// The EEPROM of a display: 128 or 256 bytes seen at address 0x50 (longer
// EDIDs are cut to the first 256 bytes, the part one segment holds).
std::unique_ptr<I2cMemory> MakeEdidEeprom(const std::vector<uint8_t>& edid);
// A DP dual-mode adaptor: "DP-HDMI ADAPTOR" and 0x04 at offsets 0 to 15,
// the adaptor ID 0xA0 (type 2) at 0x10.
std::unique_ptr<I2cMemory> MakeDualModeAdaptor();

class I2cBus {
 public:
  // Replaces whatever sat at that address.
  I2cDevice& Attach(uint8_t address7, std::unique_ptr<I2cDevice> device);
  void Detach(uint8_t address7) { devices_.erase(address7); }
  I2cDevice* At(uint8_t address7) const;
  bool Empty() const { return devices_.empty(); }

 private:
  std::map<uint8_t, std::unique_ptr<I2cDevice>> devices_;
};

}  // namespace sim
