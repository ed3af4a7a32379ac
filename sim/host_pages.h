// Host memory for the machine's large blocks (RAM regions, the aperture,
// register files): anonymous pages that read zero until touched, so a
// 256 MB aperture costs what the boot uses of it. They come straight from
// the kernel, not the heap, so a sanitizer does not poison and unpoison
// the shadow of every page of them on each machine; a page that cannot
// be touched follows each block, so a run past its end still faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class HostPages {
 public:
  explicit HostPages(size_t size);
  ~HostPages();
  HostPages(const HostPages&) = delete;
  HostPages& operator=(const HostPages&) = delete;
  HostPages(HostPages&& other) noexcept;
  HostPages& operator=(HostPages&&) = delete;

  uint8_t* Bytes() const { return bytes_; }
  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(bytes_);
  }
  size_t Size() const { return size_; }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

}  // namespace sim
