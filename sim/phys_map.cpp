/*
 * Regions are allocated one by one and only appended here, so the pointers and references given
 * out stay good as the list grows. Each addition drops the cached hit, so the next look-up walks
 * the list from its start, in order of addition.
 */
#include "sim/phys_map.h"

namespace sim {

uint8_t* PhysMap::AddRam(const std::string& name, uint64_t base, uint64_t size) {
  // Lazily zeroed pages: a large stolen-memory region costs nothing until
  // it is touched.
  uint8_t* bytes = storage_.emplace_back(size_t(size)).Bytes();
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

// Names are not checked for duplicates: the first region added under a name wins, and an unknown
// name gives null.
Region* PhysMap::Named(const std::string& name) {
  for (auto& r : regions_) {
    if (r->name == name) return r.get();
  }
  return nullptr;
}

}  // namespace sim
