// The compiler's runtime routines of the image (64-bit division, multiply
// and shifts, block copy and fill), run on the emulated processor through a
// probe image and compared with the host's arithmetic: a routine that
// returns the wrong half, mishandles a sign or a count of 32 or more shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/cpu/image_module.h"
#include "sim/machine.h"

namespace {

// Calls routines by index from a table of 32-bit addresses at the probe image's entry point, so
// the enumerators must keep that table's order. Host and emulated processor share one 64-byte
// block: the host writes operands through a pointer, the routine receives emulated addresses, and
// results are read back from the same memory. Arithmetic goes through Run; the block routines take
// a length or a fill value, so their test makes the call itself.
enum Probe { kUDiv, kURem, kSDiv, kSRem, kMul, kShl, kLShr, kAShr, kCopy, kMove, kFill };

struct ProbeImage {
  ProbeImage() : module(machine, Bytes()) {
    table = module.EntryPoint();
    operands = machine.Pei().Allocate(64);
    at = module.Bridge().ToEmulated(operands);
  }
  static std::vector<uint8_t> Bytes() {
    std::ifstream in(FIRSTLIGHT_RUNTIME_PROBE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The block holds a at 0, b at 8 and the result at 16, and the routine gets those three
  // addresses. kMul is 4, so its address is read from table + 16.
  uint64_t Run(Probe p, uint64_t a, uint64_t b) {
    std::memcpy(static_cast<uint8_t*>(operands), &a, 8);
    std::memcpy(static_cast<uint8_t*>(operands) + 8, &b, 8);
    module.Cpu().Call(module.Cpu().Read32(table + 4 * p), {at, at + 8, at + 16});
    uint64_t out;
    std::memcpy(&out, static_cast<uint8_t*>(operands) + 16, 8);
    return out;
  }
  // Must stay declared before module, which is constructed from it: members initialise in
  // declaration order.
  sim::Machine machine;
  sim::ImageModule module;
  uint32_t table = 0;
  void* operands = nullptr;
  uint32_t at = 0;
};

TEST(RuntimeRoutines, ArithmeticAgreesWithTheHost) {
  ProbeImage probe;
  const uint64_t values[] = {0, 1, 7, 9, 10, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEFull,
                             270000ull * 1000000, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                             uint64_t(-148500), uint64_t(-3)};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      SCOPED_TRACE(::testing::Message() << std::hex << "a " << a << " b " << b);
      EXPECT_EQ(probe.Run(kMul, a, b), a * b);
      // Multiplication is checked first, as only division and remainder are undefined for a zero
      // divisor.
      if (b == 0) continue;
      EXPECT_EQ(probe.Run(kUDiv, a, b), a / b);
      EXPECT_EQ(probe.Run(kURem, a, b), a % b);
      const int64_t sa = int64_t(a), sb = int64_t(b);
      if (sa == INT64_MIN && sb == -1) continue;  // overflows in C as well
      EXPECT_EQ(int64_t(probe.Run(kSDiv, a, b)), sa / sb);
      EXPECT_EQ(int64_t(probe.Run(kSRem, a, b)), sa % sb);
    }
    // 31, 32 and 33 straddle the point where bits cross between the 32-bit halves; 63 is the
    // largest count C++ defines for the host's side.
    for (uint64_t count : {0, 1, 4, 31, 32, 33, 63}) {
      SCOPED_TRACE(::testing::Message() << std::hex << "a " << a << " count " << count);
      EXPECT_EQ(probe.Run(kShl, a, count), a << count);
      EXPECT_EQ(probe.Run(kLShr, a, count), a >> count);
      EXPECT_EQ(probe.Run(kAShr, a, count), uint64_t(int64_t(a) >> count));
    }
  }
}

TEST(RuntimeRoutines, CopyMoveAndFill) {
  ProbeImage probe;
  auto* bytes = static_cast<uint8_t*>(probe.operands);
  // d is an offset into the block, but s is passed as is, because kFill takes a value there;
  // copies add probe.at themselves.
  auto call = [&](Probe p, uint32_t d, uint32_t s, uint32_t n) {
    probe.module.Cpu().Call(probe.module.Cpu().Read32(probe.table + 4 * p),
                            {probe.at + d, s, n});
  };
  // Each byte holds its own index, so a stray write shows.
  for (int k = 0; k < 64; ++k) bytes[k] = uint8_t(k);
  call(kCopy, 32, probe.at, 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bytes[32 + k], k);
  EXPECT_EQ(bytes[48], 48) << "nothing past the length";
  // Overlapping both ways.
  call(kMove, 4, probe.at, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[4 + k], k);
  // Bytes 2 to 9 now read 2, 3, 0, 1, 2, 3, 4, 5 after the first move, hence k - 2 from the third
  // byte on.
  call(kMove, 0, probe.at + 2, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[k], k < 2 ? k + 2 : k - 2);
  // Only the low byte of 0x1A5 is stored.
  call(kFill, 20, 0x1A5, 5);
  for (int k = 20; k < 25; ++k) EXPECT_EQ(bytes[k], 0xA5);
  EXPECT_EQ(bytes[25], 25);
  call(kCopy, 60, probe.at, 0);
  EXPECT_EQ(bytes[60], 60) << "a length of 0 copies nothing";
}

}  // namespace
