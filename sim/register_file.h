// A register file for a device-memory window: every dword reads back what
// was written unless a device model hooks it. Accesses of registers that no
// model hooks are counted per register, so tests see what went unmodelled.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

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
    if (const uint32_t hook = HookOf(index); hook != 0) return HookedRead(hooks_[hook - 1], offset);
    NoteUnmodelled(index, reads_);
    return values_.As<uint32_t>()[index];
  }

  void Write32(uint32_t offset, uint32_t value) override {
    const uint32_t index = offset >> 2;
    if (index >= words_) return;
    if (const uint32_t hook = HookOf(index); hook != 0) {
      HookedWrite(hooks_[hook - 1], offset, value);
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

  // Hooks a register; a register hooked again takes the new hook.
  void Hook(uint32_t offset, RegisterHook hook);
  // One hook for every register in [first, last] (it is told the offset).
  void HookRange(uint32_t first, uint32_t last, RegisterHook hook);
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
  uint32_t HookedRead(const RegisterHook& hook, uint32_t offset);
  void HookedWrite(const RegisterHook& hook, uint32_t offset, uint32_t value);
  static std::map<uint32_t, uint64_t> Sorted(const Counts& counts);

  uint32_t words_;
  HostPages values_;
  // Per register: 0, or 1 + the index of its hook in hooks_, in chunks of
  // kChunkWords registers, each made when one of its registers is first
  // hooked (a machine hooks about a thousand registers in some sixty
  // chunks). The deque keeps the hooks in a few blocks, not a heap node
  // each, and keeps a hook in place while later ones are added.
  static constexpr uint32_t kChunkWords = 1024;
  uint32_t HookOf(uint32_t index) const {
    const uint32_t* chunk = hookChunks_[index / kChunkWords].get();
    return chunk == nullptr ? 0 : chunk[index % kChunkWords];
  }
  std::vector<std::unique_ptr<uint32_t[]>> hookChunks_;
  std::deque<RegisterHook> hooks_;
  uint32_t plainFirst_ = 1;
  uint32_t plainLast_ = 0;
  Counts reads_;
  Counts writes_;
};

}  // namespace sim
