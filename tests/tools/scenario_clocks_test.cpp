// The scenario's [pll] section: the lock time and the PLLs that never lock
// reach the machine's models; bad values are named by their field.
#include <gtest/gtest.h>

#include "tools/scenario.h"

namespace {

TEST(ScenarioPll, LockTimeAndNeverLockReachTheMachine) {
  const tools::Scenario s = tools::ParseScenario(R"(
[pll]
lock_time_us = 1500
never_lock = ["WRPLL 2", "SPLL"]
)",
                                                 "test.toml");
  sim::Machine machine;
  for (const auto& step : s.machineSetup) step(machine);
  sim::RegisterFile& mmio = machine.Gfx().Mmio();
  // Both registers get the same value, so never_lock is the only thing that can make their lock
  // bits, 0x40000000, differ.
  mmio.Write32(0x46040, 0xB0160A10u);
  mmio.Write32(0x46060, 0xB0160A10u);
  // The clock counts nanoseconds: 1499000 is one microsecond short of the 1500 asked for, and the
  // next 1000 reach it exactly. This pins the lock time from both sides.
  machine.Clock().Advance(1499000);
  EXPECT_EQ(mmio.Read32(0x46040) & 0x40000000u, 0u);
  machine.Clock().Advance(1000);
  EXPECT_NE(mmio.Read32(0x46040) & 0x40000000u, 0u);
  EXPECT_EQ(mmio.Read32(0x46060) & 0x40000000u, 0u);
  mmio.Write32(0x46020, 0x94000000u);
  // Ten milliseconds is far beyond the 1.5 ms lock time, so a clear bit means the PLL never locks,
  // not that it was read too soon.
  machine.Clock().Advance(10000000);
  EXPECT_EQ(mmio.Read32(0x46020) & 0x40000000u, 0u);
}

TEST(ScenarioPll, BadValuesAreNamed) {
  // An entry of the wrong type, an unknown name and a repeated name are each reported with their
  // index in the array.
  const std::pair<const char*, const char*> cases[] = {
      {"[pll]\nnever_lock = [\"WRPLL 3\"]", "pll.never_lock[0]: \"WRPLL 3\" is not a PLL"},
      {"[pll]\nnever_lock = [\"LCPLL\", 2]", "pll.never_lock[1]: an integer is not a PLL"},
      {"[pll]\nnever_lock = [\"SPLL\", \"SPLL\"]", "pll.never_lock[1]: SPLL is already listed"},
      {"[pll]\nnever_lock = \"SPLL\"", "pll.never_lock: expected an array"},
      {"[pll]\nlock_time_us = 2000000", "pll.lock_time_us"},
      {"[pll]\nlock = 1", "pll"},
      {"pll = 3", "pll: expected a table"},
  };
  for (const auto& [text, message] : cases) {
    try {
      tools::ParseScenario(text, "test.toml");
      ADD_FAILURE() << text << " was accepted";
    } catch (const tools::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
