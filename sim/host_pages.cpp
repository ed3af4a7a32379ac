/*
 * Maps each block as whole host pages followed by one inaccessible page, and unmaps the lot when
 * its owner goes.
 */
#include "sim/host_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace sim {

HostPages::HostPages(size_t size) : size_(size) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t data = (size + page - 1) / page * page;
  // A block of size 0 still gets one usable page before the guard page.
  mapped_ = (data == 0 ? page : data) + page;
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(p);
  ::mprotect(bytes_ + mapped_ - page, page, PROT_NONE);
}

HostPages::HostPages(HostPages&& other) noexcept
    : bytes_(other.bytes_), size_(other.size_), mapped_(other.mapped_) {
  // Without this the moved-from object's destructor would unmap the pages the new owner uses.
  other.bytes_ = nullptr;
  other.mapped_ = 0;
}

HostPages::~HostPages() {
  if (bytes_ != nullptr) ::munmap(bytes_, mapped_);
}

}  // namespace sim
