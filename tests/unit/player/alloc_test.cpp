// Playing allocates nothing: every record exists before StartPlayer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "module_builder.h"
#include "player.h"

namespace {
std::atomic<long> g_Allocations{0};
}

// None of these is inlined: where GCC 12 inlines one side of a pair and not
// the other (new at -O3, delete under -fsanitize=thread), its
// -Wmismatched-new-delete takes malloc against operator delete, or operator
// new against free, for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Allocation, LoadingAllocatesAndPlayingDoesNot) {
  // Every effect on the way, in all eight channels, for a few passes of the song.
  TestModule m;
  m.tag = "8CHN";
  m.channels = 8;
  m.orders = {0, 1};
  m.songLength = 2;
  m.samples[1] = RampSample(3000, 50, 100, 2000);
  m.samples[2] = RampSample(500, 64);
  for (int row = 0; row < 64; ++row) {
    for (int c = 0; c < 8; ++c) {
      const int effect = (row + c) % 16;
      m.Cell(row % 2, row, c, 1 + (row + c) % 2, 300 + 10 * row + c, effect == 0xB ? 0 : effect,
             effect == 0xF ? 3 + row % 3 : (row * 7 + c) & 0xFF);
    }
  }
  const long before = g_Allocations.load();
  LoadTestModule(m);
  EXPECT_GT(g_Allocations.load(), before);
  StartPlayer();
  const long loaded = g_Allocations.load();
  int16_t out[kBlockSamples];
  for (int b = 0; b < 3000; ++b) FillAudioBlock(out);
  EXPECT_EQ(g_Allocations.load(), loaded);
}
