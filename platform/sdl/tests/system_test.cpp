// kernel32/winmm: the clock's wrap-around, Sleep, threads, processor features.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sdl_test_hooks.h"

namespace {

TEST(Timer, CountsMillisecondsAndWrapsModulo2To32) {
  BrimoraSdlSetClockOffsetForTest(0);
  DWORD base = timeGetTime();
  // Put the reading 20 ms before the wrap, then let 60 ms pass.
  BrimoraSdlSetClockOffsetForTest(0xFFFFFFFFu - 19u - base);
  DWORD before = timeGetTime();
  EXPECT_GE(before, 0xFFFFFFFFu - 25u);
  auto start = std::chrono::steady_clock::now();
  Sleep(60);
  DWORD after = timeGetTime();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  EXPECT_LT(after, before);  // wrapped
  DWORD delta = after - before;  // modulo 2^32
  EXPECT_GE(delta, 60u);
  EXPECT_LE(delta, static_cast<DWORD>(elapsed) + 2u);
  BrimoraSdlSetClockOffsetForTest(0);
}

TEST(Timer, SleepWaitsAtLeastTheTimeAsked) {
  for (DWORD ms : {1u, 15u}) {
    auto start = std::chrono::steady_clock::now();
    Sleep(ms);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(ms));
  }
  Sleep(0);  // yields, returns
}

std::atomic<int> g_seen{0};
DWORD WINAPI Record(LPVOID parameter) {
  g_seen.store(*static_cast<int*>(parameter));
  return 0;
}

TEST(Threads, CreateThreadRunsTheRoutineWithItsParameter) {
  int value = 42;
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, Record, &value, 0, &id);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0u);
  for (int i = 0; i < 500 && g_seen.load() == 0; ++i) Sleep(2);
  EXPECT_EQ(g_seen.load(), 42);

  int other = 7;
  DWORD secondId = 0;
  ASSERT_NE(CreateThread(nullptr, 256 * 1024, Record, &other, 0, &secondId), nullptr);
  EXPECT_NE(secondId, id);
  for (int i = 0; i < 500 && g_seen.load() != 7; ++i) Sleep(2);
  EXPECT_EQ(g_seen.load(), 7);

  // Suspended creation is not offered: refused rather than run at once.
  EXPECT_EQ(CreateThread(nullptr, 0, Record, &value, 0x4 /* CREATE_SUSPENDED */, nullptr),
            nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(ProcessorFeatures, SseAndSse2OnX86_64) {
#if defined(__x86_64__)
  EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
  EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
#endif
  EXPECT_FALSE(IsProcessorFeaturePresent(9999));
}

}  // namespace
