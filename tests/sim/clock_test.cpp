// Wakes on the virtual clock: in time order with their own time, chained
// wakes within one advance, cancelled wakes never run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/clock.h"

namespace {

TEST(VirtualClock, WakesRunInTimeOrderWithTheirOwnTime) {
  sim::VirtualClock clock;
  std::vector<std::string> ran;
  auto note = [&ran](const char* name) {
    return [&ran, name](uint64_t at) { ran.push_back(std::string(name) + "@" + std::to_string(at)); };
  };
  clock.At(300, note("c"));
  clock.At(100, note("a"));
  const uint64_t cancelled = clock.At(200, note("never"));
  clock.At(100, note("b"));
  // A wake that asks for another, due within the same advance.
  clock.At(150, [&](uint64_t at) { clock.At(at + 10, note("chained")); });
  clock.Cancel(cancelled);
  EXPECT_FALSE(clock.Pending(cancelled));
  clock.Advance(99);
  EXPECT_TRUE(ran.empty());
  clock.Advance(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@100", "b@100", "chained@160", "c@300"}));
  EXPECT_EQ(clock.Now(), 1099u);
  clock.AdvanceTo(50);  // backwards: nothing
  EXPECT_EQ(clock.Now(), 1099u);
}

}  // namespace
