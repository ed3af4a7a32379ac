#include "tools/records/record_reader.h"

#include "sim/machine.h"

namespace tools::records {

ModuleMemory ModuleMemory::HostBuild(sim::Machine& machine) {
  std::vector<Block> blocks;
  for (const sim::PeiCore::PoolBlock& b : machine.Pei().PoolBlocks()) {
    blocks.push_back({uint64_t(reinterpret_cast<uintptr_t>(b.address)),
                      static_cast<const uint8_t*>(b.address), b.size});
  }
  constexpr uint32_t kPointerSize = sizeof(void*);
  return ModuleMemory(kPointerSize, RecordSize(DriverContextRecord::kSpec, kPointerSize),
                      std::move(blocks));
}

ModuleMemory ModuleMemory::Image(sim::Machine& machine) {
  // The image's pool is carved from a RAM region of the machine. A block
  // the image could not address (none should be) keeps its place in the
  // list but no bytes, so nothing is read from it.
  std::vector<Block> blocks;
  for (const sim::PeiCore::PoolBlock& b : machine.Pei().PoolBlocks()) {
    const auto* bytes = static_cast<const uint8_t*>(b.address);
    Block block{0, nullptr, b.size};
    for (const auto& region : machine.Memory().Regions()) {
      if (region->bytes != nullptr && bytes >= region->bytes &&
          uint64_t(bytes - region->bytes) + b.size <= region->size) {
        block = {region->base + uint64_t(bytes - region->bytes), bytes, b.size};
        break;
      }
    }
    blocks.push_back(block);
  }
  return ModuleMemory(4, kImageContextAllocation, std::move(blocks));
}

const uint8_t* ModuleMemory::Bytes(uint64_t address, uint64_t size) const {
  for (const Block& b : blocks_) {
    if (b.bytes != nullptr && address >= b.address && size <= b.size && address - b.address <= b.size - size) {
      return b.bytes + (address - b.address);
    }
  }
  return nullptr;
}

std::optional<uint64_t> ModuleMemory::Unsigned(uint64_t address, uint32_t size) const {
  const uint8_t* bytes = size >= 1 && size <= 8 ? Bytes(address, size) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  uint64_t value = 0;
  for (uint32_t b = 0; b < size; ++b) value |= uint64_t(bytes[b]) << (8 * b);
  return value;
}

}  // namespace tools::records
