// A register file for a device-memory window: every dword reads back what
// was written unless a device model hooks it. Accesses of registers that no
// model hooks are counted per register, so tests see what went unmodelled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "sim/device.h"
#include "sim/host_pages.h"

namespace sim {

struct RegisterHook {
  // Called with the stored value; returns the value the read sees.
  std::function<uint32_t(uint32_t offset, uint32_t stored)> onRead;
  // Called with the value written; may change what is stored.
  std::function<void(uint32_t offset, uint32_t value, uint32_t& stored)> onWrite;
};

class RegisterFile : public DeviceMemory {
 public:
  explicit RegisterFile(uint32_t sizeBytes);

  uint32_t Read32(uint32_t offset) override {
    const uint32_t index = offset >> 2;
    if (index >= words_) return 0xFFFFFFFFu;
    if (hooked_.Bytes()[index] != 0) return HookedRead(offset);
    NoteUnmodelled(index, reads_);
    return values_.As<uint32_t>()[index];
  }

  void Write32(uint32_t offset, uint32_t value) override {
    const uint32_t index = offset >> 2;
    if (index >= words_) return;
    if (hooked_.Bytes()[index] != 0) {
      HookedWrite(offset, value);
      return;
    }
    NoteUnmodelled(index, writes_);
    values_.As<uint32_t>()[index] = value;
  }

  // Direct access for device models and tests; not counted, not hooked.
  uint32_t Peek(uint32_t offset) const { return values_.As<uint32_t>()[offset >> 2]; }
  void Poke(uint32_t offset, uint32_t value) { values_.As<uint32_t>()[offset >> 2] = value; }
  uint32_t* Words() { return values_.As<uint32_t>(); }
  uint32_t SizeBytes() const { return words_ * 4; }

  void Hook(uint32_t offset, RegisterHook hook);
  // The register is stuck: from its `fromRead`-th read after this call on
  // (1 = the next read), every read returns `value`, whatever the register
  // holds or its model answers. The model still sees each read and write,
  // so its own state goes on as before; only what the reader sees stops.
  void Freeze(uint32_t offset, uint64_t fromRead, uint32_t value);
  // Registers in [first, last] whose accesses are not counted as unmodelled
  // (a table such as the translation table, which is plain memory).
  void MarkPlain(uint32_t first, uint32_t last);

  // Unmodelled registers touched: offset -> count.
  std::map<uint32_t, uint64_t> UnmodelledReads() const { return Sorted(reads_); }
  std::map<uint32_t, uint64_t> UnmodelledWrites() const { return Sorted(writes_); }

 private:
  using Counts = std::unordered_map<uint32_t, uint64_t>;

  void NoteUnmodelled(uint32_t index, Counts& counts) {
    if (index >= plainFirst_ && index <= plainLast_) return;
    ++counts[index << 2];
  }
  uint32_t HookedRead(uint32_t offset);
  void HookedWrite(uint32_t offset, uint32_t value);
  static std::map<uint32_t, uint64_t> Sorted(const Counts& counts);

  uint32_t words_;
  HostPages values_;
  HostPages hooked_;
  std::unordered_map<uint32_t, RegisterHook> hooks_;
  uint32_t plainFirst_ = 1;
  uint32_t plainLast_ = 0;
  Counts reads_;
  Counts writes_;
};

}  // namespace sim
