// The physical address map: RAM regions backed by host memory, and device
// regions whose accesses go to a device model. A device region can move
// (its BAR was rewritten) or stop decoding (memory space disabled).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/access_log.h"
#include "sim/device.h"
#include "sim/host_pages.h"

namespace sim {

struct Region {
  std::string name;
  RegionId id = RegionId::Ram;
  uint64_t base = 0;
  uint64_t size = 0;
  bool decoding = true;
  DeviceMemory* device = nullptr;  // device regions
  uint8_t* bytes = nullptr;        // RAM, or device memory that is also addressable in place
};

class PhysMap {
 public:
  // Adds a RAM region backed by zero-filled host memory; returns its bytes.
  uint8_t* AddRam(const std::string& name, uint64_t base, uint64_t size);
  Region& AddDevice(const std::string& name, RegionId id, uint64_t base, uint64_t size,
                    DeviceMemory* device, uint8_t* bytes = nullptr);

  Region* Find(uint64_t address) {
    if (last_ != nullptr && last_->decoding && address - last_->base < last_->size) return last_;
    for (auto& r : regions_) {
      if (r->decoding && address >= r->base && address - r->base < r->size) {
        last_ = r.get();
        return last_;
      }
    }
    return nullptr;
  }
  // The region whose host memory holds the byte at p (regions are never
  // removed, so the last one found is tried first), or null.
  Region* FindHost(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (lastHost_ != nullptr && b >= lastHost_->bytes && b < lastHost_->bytes + lastHost_->size) {
      return lastHost_;
    }
    for (auto& r : regions_) {
      if (r->bytes != nullptr && b >= r->bytes && b < r->bytes + r->size) {
        lastHost_ = r.get();
        return lastHost_;
      }
    }
    return nullptr;
  }
  Region* Named(const std::string& name);
  void Move(Region& region, uint64_t newBase) { region.base = newBase; last_ = nullptr; }
  void SetDecoding(Region& region, bool on) { region.decoding = on; last_ = nullptr; }
  const std::vector<std::unique_ptr<Region>>& Regions() const { return regions_; }

 private:
  std::vector<std::unique_ptr<Region>> regions_;
  std::vector<HostPages> storage_;
  Region* last_ = nullptr;
  Region* lastHost_ = nullptr;
};

}  // namespace sim
