// The register file under every device model: which hook answers which
// register, a hook that hooks again while it runs, and the machine's count
// of accesses that fall in no region.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/machine.h"
#include "sim/register_file.h"

namespace {

sim::RegisterHook Answer(uint32_t value) {
  return sim::RegisterHook{[value](uint32_t, uint32_t) { return value; }, nullptr};
}

TEST(RegisterFile, EachRegisterAnswersFromItsLatestHook) {
  sim::RegisterFile file(0x10000);
  // 0x1000 is the first register of the file's second block of hooks.
  file.Hook(0x0FFC, Answer(1));
  file.Hook(0x1000, Answer(2));
  file.HookRange(0x2000, 0x200C, Answer(3));
  file.Hook(0x2008, Answer(4));  // hooked again inside the range
  file.Poke(0x1004, 0x55);
  file.Poke(0x1FFC, 0x66);
  file.Poke(0x2010, 0x77);
  struct Case {
    uint32_t offset;
    uint32_t value;
  };
  for (const Case c : {Case{0x0FFC, 1}, {0x1000, 2}, {0x1002, 2}, {0x1004, 0x55}, {0x1FFC, 0x66},
                       {0x2000, 3}, {0x2004, 3}, {0x2008, 4}, {0x200C, 3}, {0x2010, 0x77}}) {
    EXPECT_EQ(file.Read32(c.offset), c.value) << std::hex << c.offset;
  }
  // Past the file: all ones, whatever was hooked.
  file.HookRange(0xFFFC, 0x10100, Answer(5));
  EXPECT_EQ(file.Read32(0xFFFC), 5u);
  EXPECT_EQ(file.Read32(0x10000), 0xFFFFFFFFu);
  // Only the registers no hook answers count as unmodelled.
  EXPECT_EQ(file.UnmodelledReads(), (std::map<uint32_t, uint64_t>{{0x1004, 1}, {0x1FFC, 1},
                                                                  {0x2010, 1}}));
}

TEST(RegisterFile, AHookThatHooksItsOwnRegisterAgainRunsToItsEnd) {
  sim::RegisterFile file(0x1000);
  int calls = 0;
  struct Bench {
    sim::RegisterFile& file;
    int& calls;
  } bench{file, calls};
  // A small hook, kept inside its std::function: had adding the new hook
  // moved the old one, its state would be gone (the sanitizers see it).
  file.Hook(0x40, sim::RegisterHook{nullptr, [b = &bench, seen = uint32_t{0}](
                                                  uint32_t, uint32_t value, uint32_t& stored) mutable {
    seen = value;
    for (uint32_t i = 0; i < 64; ++i) b->file.Hook(0x80 + 4 * i, Answer(i));
    b->file.Hook(0x40, Answer(0xAB));
    // Still this hook's own state, after it was replaced.
    stored = seen + 1;
    ++b->calls;
  }});
  file.Write32(0x40, 7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file.Peek(0x40), 8u);
  EXPECT_EQ(file.Read32(0x40), 0xABu);
  file.Write32(0x40, 9);  // the new hook has no write side: stored as written
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file.Peek(0x40), 9u);
}

TEST(RegisterFile, AFrozenRegisterKeepsItsModelGoing) {
  sim::RegisterFile file(0x1000);
  int reads = 0;
  file.Hook(0x10, sim::RegisterHook{[&reads](uint32_t, uint32_t) { return uint32_t(++reads); },
                                    nullptr});
  file.Freeze(0x10, 2, 0xDEAD);
  file.Freeze(0x20, 1, 0xBEEF);  // a register no model answers
  EXPECT_EQ(file.Read32(0x10), 1u);
  EXPECT_EQ(file.Read32(0x10), 0xDEADu);
  EXPECT_EQ(file.Read32(0x10), 0xDEADu);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(file.Read32(0x20), 0xBEEFu);
  EXPECT_EQ(file.UnmodelledReads(), (std::map<uint32_t, uint64_t>{{0x20, 1}}));
}

TEST(MachineMemory, AccessesOutsideTheMapAreCountedWithTheLogOff) {
  sim::Machine machine;
  ASSERT_FALSE(machine.Log().Recording());
  EXPECT_EQ(machine.UnmappedAccesses(), 0u);
  EXPECT_FALSE(machine.FirstUnmappedAccess().has_value());
  EXPECT_EQ(machine.PhysRead32(0xF8000000u), 0xFFFFFFFFu);
  machine.PhysWrite32(0xF8000010u, 1);
  EXPECT_EQ(machine.UnmappedAccesses(), 2u);
  ASSERT_TRUE(machine.FirstUnmappedAccess().has_value());
  EXPECT_EQ(machine.FirstUnmappedAccess()->address, 0xF8000000u);
  EXPECT_EQ(machine.FirstUnmappedAccess()->kind, sim::AccessKind::MemRead);
  EXPECT_TRUE(machine.Log().Records().empty());
}

}  // namespace
