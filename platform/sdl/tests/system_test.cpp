// kernel32/winmm: the clock's wrap-around, Sleep, threads, processor features.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "kernel32_test_hooks.h"

namespace {

TEST(Timer, CountsMillisecondsAndWrapsModulo2To32) {
  // Put the reading 20 ms before the wrap, then let 60 ms pass. A thread held
  // off for 20 ms between setting the clock and reading it has passed the
  // wrap already: set it again.
  std::chrono::steady_clock::time_point start;
  DWORD before = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    BrimoraSetClockOffsetForTest(0);
    BrimoraSetClockOffsetForTest(0xFFFFFFFFu - 19u - timeGetTime());
    start = std::chrono::steady_clock::now();
    before = timeGetTime();
    if (before >= 0xFFFFFFFFu - 19u) break;
  }
  ASSERT_GE(before, 0xFFFFFFFFu - 19u) << "never read the clock within 20 ms of setting it";
  Sleep(60);
  DWORD after = timeGetTime();
  // Both clock readings lie between the two steady-clock readings, so the
  // elapsed time bounds their difference however long the thread waits.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  EXPECT_LT(after, before);  // wrapped
  DWORD delta = after - before;  // modulo 2^32
  EXPECT_GE(delta, 60u);
  EXPECT_LE(delta, static_cast<DWORD>(elapsed) + 2u);  // one millisecond of truncation at each end
  BrimoraSetClockOffsetForTest(0);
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

// What a thread was given and what it recorded; each test run has its own.
struct Handoff {
  int value;
  std::atomic<int> seen{0};
};

DWORD WINAPI Record(LPVOID parameter) {
  auto* handoff = static_cast<Handoff*>(parameter);
  handoff->seen.store(handoff->value);
  return 0;
}

// Waits until the thread has recorded its value (or ten seconds pass, far
// beyond any start-up delay); false if it never did. A handoff that no thread
// answered is left alive: the thread may still come and write into it.
bool Recorded(std::unique_ptr<Handoff>& handoff) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handoff->seen.load() == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      static_cast<void>(handoff.release());
      return false;
    }
    Sleep(1);
  }
  return handoff->seen.load() == handoff->value;
}

TEST(Threads, CreateThreadRunsTheRoutineWithItsParameter) {
  auto first = std::make_unique<Handoff>();
  first->value = 42;
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, Record, first.get(), 0, &id);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(Recorded(first));

  auto second = std::make_unique<Handoff>();
  second->value = 7;
  DWORD secondId = 0;
  ASSERT_NE(CreateThread(nullptr, 256 * 1024, Record, second.get(), 0, &secondId), nullptr);
  EXPECT_NE(secondId, id);
  EXPECT_TRUE(Recorded(second));

  // Suspended creation is not offered: refused rather than run at once.
  static Handoff refused{5};
  EXPECT_EQ(CreateThread(nullptr, 0, Record, &refused, 0x4 /* CREATE_SUSPENDED */, nullptr), nullptr);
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
