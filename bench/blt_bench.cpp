// Blt on a full 1920 x 1080 screen against the plain memory operations on
// the same bytes: a video fill against memset, a Blt-buffer-to-video copy
// against memcpy. The screen is the machine's aperture, reached as the
// module reaches it (the framebuffer address of the Mode record, through
// the PEI core's CopyMem).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/support/screen_fixture.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr size_t kScreenBytes = size_t(kWidth) * kHeight * 4;

// A lit 1920 x 1080 screen; every video fill leaves its row buffer in the
// pool, so the pool is made large enough for the run.
struct FullScreen : screen::Screen {
  FullScreen() : Screen({{kWidth, kHeight, 32}}) {
    machine.Pei().SetPoolLimit(uint64_t(1) << 40);
    Apply(0);
  }
  uint8_t* Surface() { return machine.Gfx().ApertureBytes() + screen::kSurface; }
};

void BM_BltVideoFill(benchmark::State& state) {
  FullScreen s;
  GraphicsOutputBltPixel colour = {0x20, 0x40, 0x80, 0};
  for (auto _ : state) {
    if (s.Blt(&colour, BLT_VIDEO_FILL, 0, 0, 0, 0, kWidth, kHeight) != EFI_SUCCESS) {
      state.SkipWithError("fill refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenBytes));
}
BENCHMARK(BM_BltVideoFill)->Unit(benchmark::kMicrosecond);

void BM_MemsetScreen(benchmark::State& state) {
  FullScreen s;
  uint8_t* surface = s.Surface();
  for (auto _ : state) {
    std::memset(surface, 0x40, kScreenBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenBytes));
}
BENCHMARK(BM_MemsetScreen)->Unit(benchmark::kMicrosecond);

void BM_BltBufferToVideo(benchmark::State& state) {
  FullScreen s;
  std::vector<GraphicsOutputBltPixel> picture(size_t(kWidth) * kHeight, {1, 2, 3, 0});
  for (auto _ : state) {
    if (s.Blt(picture.data(), BLT_BUFFER_TO_VIDEO, 0, 0, 0, 0, kWidth, kHeight) != EFI_SUCCESS) {
      state.SkipWithError("copy refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenBytes));
}
BENCHMARK(BM_BltBufferToVideo)->Unit(benchmark::kMicrosecond);

void BM_MemcpyScreen(benchmark::State& state) {
  FullScreen s;
  std::vector<GraphicsOutputBltPixel> picture(size_t(kWidth) * kHeight, {1, 2, 3, 0});
  uint8_t* surface = s.Surface();
  for (auto _ : state) {
    std::memcpy(surface, picture.data(), kScreenBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenBytes));
}
BENCHMARK(BM_MemcpyScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
