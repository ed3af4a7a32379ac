#include "sim/register_file.h"


namespace sim {

RegisterFile::RegisterFile(uint32_t sizeBytes)
    : words_(sizeBytes / 4), values_((sizeBytes / 4 + 1) * 4), hooked_(sizeBytes / 4 + 1) {}

void RegisterFile::Hook(uint32_t offset, RegisterHook hook) {
  hooked_.Bytes()[offset >> 2] = 1;
  hooks_[offset & ~3u] = std::move(hook);
}

void RegisterFile::Freeze(uint32_t offset, uint64_t fromRead, uint32_t value) {
  const bool modelled = hooked_.Bytes()[offset >> 2] != 0;
  RegisterHook original = modelled ? hooks_.at(offset & ~3u) : RegisterHook{};
  RegisterHook stuck;
  stuck.onRead = [this, modelled, onRead = std::move(original.onRead), reads = uint64_t{0}, fromRead,
                  value](uint32_t at, uint32_t stored) mutable {
    if (!modelled) NoteUnmodelled(at >> 2, reads_);
    const uint32_t seen = onRead ? onRead(at, stored) : stored;
    return ++reads >= fromRead ? value : seen;
  };
  stuck.onWrite = [this, modelled, onWrite = std::move(original.onWrite)](
                      uint32_t at, uint32_t written, uint32_t& stored) {
    if (!modelled) NoteUnmodelled(at >> 2, writes_);
    if (onWrite) {
      onWrite(at, written, stored);
    } else {
      stored = written;
    }
  };
  Hook(offset, std::move(stuck));
}

void RegisterFile::MarkPlain(uint32_t first, uint32_t last) {
  plainFirst_ = first >> 2;
  plainLast_ = last >> 2;
}

uint32_t RegisterFile::HookedRead(uint32_t offset) {
  const RegisterHook& hook = hooks_.at(offset & ~3u);
  const uint32_t stored = values_.As<uint32_t>()[offset >> 2];
  return hook.onRead ? hook.onRead(offset, stored) : stored;
}

void RegisterFile::HookedWrite(uint32_t offset, uint32_t value) {
  const RegisterHook& hook = hooks_.at(offset & ~3u);
  uint32_t& stored = values_.As<uint32_t>()[offset >> 2];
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
