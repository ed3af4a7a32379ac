#include "sim/register_file.h"

#include <new>

namespace sim {

RegisterFile::RegisterFile(uint32_t sizeBytes)
    : words_(sizeBytes / 4),
      values_(static_cast<uint32_t*>(std::calloc(sizeBytes / 4 + 1, 4))),
      hooked_(static_cast<uint8_t*>(std::calloc(sizeBytes / 4 + 1, 1))) {
  if (!values_ || !hooked_) throw std::bad_alloc();
}

void RegisterFile::Hook(uint32_t offset, RegisterHook hook) {
  hooked_.get()[offset >> 2] = 1;
  hooks_[offset & ~3u] = std::move(hook);
}

void RegisterFile::MarkPlain(uint32_t first, uint32_t last) {
  plainFirst_ = first >> 2;
  plainLast_ = last >> 2;
}

uint32_t RegisterFile::HookedRead(uint32_t offset) {
  const RegisterHook& hook = hooks_.at(offset & ~3u);
  const uint32_t stored = values_.get()[offset >> 2];
  return hook.onRead ? hook.onRead(offset, stored) : stored;
}

void RegisterFile::HookedWrite(uint32_t offset, uint32_t value) {
  const RegisterHook& hook = hooks_.at(offset & ~3u);
  uint32_t& stored = values_.get()[offset >> 2];
  if (hook.onWrite) {
    hook.onWrite(offset, value, stored);
  } else {
    stored = value;
  }
}

std::map<uint32_t, uint64_t> RegisterFile::Sorted(const Counts& counts) {
  return std::map<uint32_t, uint64_t>(counts.begin(), counts.end());
}

}  // namespace sim
