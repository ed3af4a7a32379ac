// The machine the seam talks to: the most recent one alive on the thread,
// whatever order machines are destroyed in.
#include <gtest/gtest.h>

#include <memory>

#include "sim/machine.h"

namespace {

TEST(MachineBinding, FollowsTheMachinesStillAlive) {
  ASSERT_EQ(sim::Machine::Current(), nullptr);
  auto first = std::make_unique<sim::Machine>();
  auto second = std::make_unique<sim::Machine>();
  auto third = std::make_unique<sim::Machine>();
  EXPECT_EQ(sim::Machine::Current(), third.get());
  second.reset();  // out of construction order
  EXPECT_EQ(sim::Machine::Current(), third.get());
  third.reset();
  EXPECT_EQ(sim::Machine::Current(), first.get());
  first.reset();
  EXPECT_EQ(sim::Machine::Current(), nullptr);

  auto a = std::make_unique<sim::Machine>();
  auto b = std::make_unique<sim::Machine>();
  a.reset();  // the first destroyed first: the second stays bound, and then nothing
  EXPECT_EQ(sim::Machine::Current(), b.get());
  b.reset();
  EXPECT_EQ(sim::Machine::Current(), nullptr);
}

}  // namespace
