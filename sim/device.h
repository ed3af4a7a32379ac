// Interfaces of the machine's devices: port handlers and device memory.
#pragma once

#include <cstdint>

namespace sim {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // width in bytes: 1, 2 or 4
  virtual uint32_t PortRead(uint16_t port, int width) = 0;
  virtual void PortWrite(uint16_t port, int width, uint32_t value) = 0;
};

class DeviceMemory {
 public:
  virtual ~DeviceMemory() = default;
  virtual uint32_t Read32(uint32_t offset) = 0;
  virtual void Write32(uint32_t offset, uint32_t value) = 0;
};

}  // namespace sim
