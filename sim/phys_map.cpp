#include "sim/phys_map.h"

#include <cstdlib>
#include <new>

namespace sim {

void PhysMap::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

uint8_t* PhysMap::AddRam(const std::string& name, uint64_t base, uint64_t size) {
  // calloc gives lazily zeroed pages, so a large stolen-memory region costs
  // nothing until it is touched.
  auto* bytes = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (bytes == nullptr) throw std::bad_alloc();
  storage_.emplace_back(bytes);
  auto region = std::make_unique<Region>();
  region->name = name;
  region->id = RegionId::Ram;
  region->base = base;
  region->size = size;
  region->bytes = bytes;
  regions_.push_back(std::move(region));
  last_ = nullptr;
  return bytes;
}

Region& PhysMap::AddDevice(const std::string& name, RegionId id, uint64_t base, uint64_t size,
                           DeviceMemory* device, uint8_t* bytes) {
  auto region = std::make_unique<Region>();
  region->name = name;
  region->id = id;
  region->base = base;
  region->size = size;
  region->device = device;
  region->bytes = bytes;
  regions_.push_back(std::move(region));
  last_ = nullptr;
  return *regions_.back();
}

Region* PhysMap::Named(const std::string& name) {
  for (auto& r : regions_) {
    if (r->name == name) return r.get();
  }
  return nullptr;
}

}  // namespace sim
