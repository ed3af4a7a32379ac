/*
 * Keeps one dword per register and sends an access through a hook where one is set. Hooks sit in a
 * list that only grows, and a chunked table gives each register the position of its current hook
 * plus one, or 0 for none. The inline accessors look there first and come to the hooked paths here
 * only for a non-zero entry. A freeze is itself a hook, wrapped round a copy of the one it
 * replaces.
 */
#include "sim/register_file.h"


namespace sim {

// The extra chunk covers a size that is not a whole number of chunks: 6000 bytes are 1500
// registers, and 1500 / 1024 + 1 gives 2.
RegisterFile::RegisterFile(uint32_t sizeBytes)
    : words_(sizeBytes / 4),
      values_((sizeBytes / 4 + 1) * 4),
      hookChunks_(sizeBytes / 4 / kChunkWords + 1) {}

void RegisterFile::Hook(uint32_t offset, RegisterHook hook) {
  HookRange(offset, offset, std::move(hook));
}

void RegisterFile::HookRange(uint32_t first, uint32_t last, RegisterHook hook) {
  // A hook once added stays where it is (it may be running: a hook may
  // hook its own register again); a register hooked again points at the
  // new one.
  hooks_.push_back(std::move(hook));
  const uint32_t slot = uint32_t(hooks_.size());
  for (uint32_t index = first >> 2; index <= last >> 2 && index < words_; ++index) {
    std::unique_ptr<uint32_t[]>& chunk = hookChunks_[index / kChunkWords];
    if (chunk == nullptr) chunk = std::make_unique<uint32_t[]>(kChunkWords);
    chunk[index % kChunkWords] = slot;
  }
}

void RegisterFile::Freeze(uint32_t offset, uint64_t fromRead, uint32_t value) {
  const uint32_t slot = HookOf(offset >> 2);
  const bool modelled = slot != 0;
  RegisterHook original = modelled ? hooks_[slot - 1] : RegisterHook{};
  RegisterHook stuck;
  stuck.onRead = [this, modelled, onRead = std::move(original.onRead), reads = uint64_t{0}, fromRead,
                  value](uint32_t at, uint32_t stored) mutable {
    // The wrapper makes the register look hooked, so the inline path no longer counts it; a
    // register without a model is counted here instead.
    if (!modelled) NoteUnmodelled(at >> 2, reads_);
    const uint32_t seen = onRead ? onRead(at, stored) : stored;
    // The count goes up before the comparison: with fromRead 3, reads 1 and 2 pass through and the
    // third is the first to see the fixed value.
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

uint32_t RegisterFile::HookedRead(const RegisterHook& hook, uint32_t offset) {
  const uint32_t stored = values_.As<uint32_t>()[offset >> 2];
  return hook.onRead ? hook.onRead(offset, stored) : stored;
}

void RegisterFile::HookedWrite(const RegisterHook& hook, uint32_t offset, uint32_t value) {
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
