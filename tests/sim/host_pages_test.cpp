// The machine's large blocks: zero until touched, and a run past the end
// of one faults instead of landing in whatever lies beyond.
#include <gtest/gtest.h>

#include "sim/host_pages.h"

namespace {

TEST(HostPages, ReadZeroAndFaultPastTheirEnd) {
  sim::HostPages pages(10000);
  ASSERT_EQ(pages.Size(), 10000u);
  for (size_t i = 0; i < 10000; i += 997) EXPECT_EQ(pages.Bytes()[i], 0) << i;
  pages.Bytes()[9999] = 1;
  // The data ends at the page boundary after 10000 bytes; the next page
  // cannot be touched.
  volatile uint8_t* past = pages.Bytes() + 3 * 4096;
  EXPECT_DEATH(*past = 1, "");
}

}  // namespace
