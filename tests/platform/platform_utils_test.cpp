// PEI services lookup, pool, memory copy, strings and list primitives.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/machine.h"
#include "module/platform/lists.h"
#include "module/platform/memory_utils.h"
#include "module/platform/pei_services.h"
#include "module/platform/pool.h"
#include "module/platform/strings.h"

namespace {

TEST(PeiServicesPointer, FoundBelowTheDescriptorTable) {
  sim::Machine machine;
  EXPECT_EQ(GetPeiServicesPointer(), machine.Pei().Services());
}

TEST(Pool, AllocatesCountsAndFails) {
  sim::Machine machine;
  VOID* a = PoolAllocate(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(machine.Pei().PoolBytes(), 100u);

  machine.Pei().FailAllocation(2);
  EXPECT_NE(PoolAllocate(8), nullptr);
  EXPECT_EQ(PoolAllocate(8), nullptr);  // the second from now
  EXPECT_NE(PoolAllocate(8), nullptr);  // and only that one
  // The failed attempt counts too: 100, 8, the refused 8 and the last 8 make four.
  EXPECT_EQ(machine.Pei().PoolAllocations(), 4u);

  const char source[] = "firstlight";
  // The size takes in the terminating NUL, 11 bytes in all, so the copy can be compared as a
  // string.
  auto* copy = static_cast<char*>(PoolAllocateCopy(sizeof source, source));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "firstlight");
  machine.Pei().FailAllocation(1);
  EXPECT_EQ(PoolAllocateCopy(sizeof source, source), nullptr);
}

TEST(MemoryCopy, CopiesAndHandlesOverlapAndSelf) {
  UINT8 buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(MemoryCopy(buffer, buffer, 8), buffer);  // onto itself: nothing moves
  EXPECT_EQ(buffer[0], 1);
  // The destination starts inside the source. A plain forward copy would overwrite the 3 and 4
  // before reading them and leave 1, 2, 1, 2, 1, 2, 7, 8.
  MemoryCopy(buffer + 2, buffer, 4);
  const UINT8 shifted[8] = {1, 2, 1, 2, 3, 4, 7, 8};
  EXPECT_EQ(std::memcmp(buffer, shifted, 8), 0);
  UINT8 untouched[2] = {9, 9};
  MemoryCopy(untouched, nullptr, 0);  // length 0 reads nothing
  EXPECT_EQ(untouched[0], 9);
}

TEST(Strings, LengthsAndShift) {
  EXPECT_EQ(Utf16Length(u"en-US"), 5u);
  EXPECT_EQ(Utf16Length(u""), 0u);
  EXPECT_EQ(AsciiLength("DisplaySaveStateVar"), 19u);
  EXPECT_EQ(ShiftLeft64(1, 63), 0x8000000000000000ull);
  EXPECT_EQ(ShiftLeft64(0x12345678, 32), 0x1234567800000000ull);
}

TEST(AsciiCompareN, StopsAtLengthNulOrDifference) {
  EXPECT_EQ(AsciiCompareN(nullptr, nullptr, 0), 0);  // reads neither string
  EXPECT_EQ(AsciiCompareN("en-US", "en-GB", 3), 0);
  // The shared "en-" gives 0 at length 3; here the fourth character decides, and the result is the
  // difference itself, 14, not just a sign.
  EXPECT_EQ(AsciiCompareN("en-US", "en-GB", 4), 'U' - 'G');
  EXPECT_EQ(AsciiCompareN("abc", "abd", 3), 'c' - 'd');
  // The NUL of the shorter string takes part in the comparison, 0 against 99, and ends it before
  // length 5 runs past either string.
  EXPECT_EQ(AsciiCompareN("ab", "abc", 5), 0 - 'c');
  EXPECT_EQ(AsciiCompareN("fr", "en", 1), 'f' - 'e');
  // Characters compare as signed bytes.
  EXPECT_EQ(AsciiCompareN("\x80", "a", 1), -128 - 'a');
}

TEST(Lists, IsLastNode) {
  ListEntry head;
  InitializeListHead(&head);
  // An initialized head links to itself, so a check of the links alone would take it for the last
  // node.
  EXPECT_FALSE(IsLastNode(&head, &head));  // empty list: the head is not its last node
  ListEntry a, b;
  InsertTailList(&head, &a);
  EXPECT_TRUE(IsLastNode(&head, &a));
  InsertTailList(&head, &b);
  EXPECT_FALSE(IsLastNode(&head, &a));
  EXPECT_TRUE(IsLastNode(&head, &b));
  EXPECT_FALSE(IsLastNode(&head, &head));
  EXPECT_EQ(GetFirstNode(&head), &a);
  EXPECT_EQ(GetNextNode(&head, &a), &b);
}

}  // namespace
