// The browser backend's voice and its ring, handed over between two threads:
// this thread submits buffers as the program's audio thread does, and a
// thread of the test's own takes the ring's frames as the AudioWorklet does
// (worklet_processor.js: frames up to `written`, then `read` advanced).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio_buffers.h"
#include "worklet_ring.h"

namespace {

using brimora::audio::kWorkletRingFrames;
using brimora::audio::RingVoice;
using brimora::audio::WorkletRing;

// The worklet's side, on a thread of its own: while the ring is active and
// its voice started, takes up to a render quantum (128 frames) at a time,
// until `frames` frames have come (or two minutes have passed).
class Consumer {
 public:
  Consumer(WorkletRing& ring, size_t frames) : ring_(ring), wanted_(frames) {
    taken_.reserve(frames * 2);
    thread_ = std::thread([this] { Run(); });
  }
  ~Consumer() { Join(); }
  const std::vector<int16_t>& Join() {
    if (thread_.joinable()) thread_.join();
    return taken_;
  }

 private:
  void Run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (taken_.size() < wanted_ * 2 && std::chrono::steady_clock::now() < deadline) {
      if (ring_.active.load() != 1 || ring_.started.load() != 1) {
        std::this_thread::yield();
        continue;
      }
      const uint32_t read = ring_.read.load();
      uint32_t count = ring_.written.load() - read;
      if (count > 128) count = 128;
      for (uint32_t i = 0; i < count; ++i) {
        const int16_t* frame = ring_.frames + 2 * ((read + i) & (kWorkletRingFrames - 1));
        taken_.push_back(frame[0]);
        taken_.push_back(frame[1]);
      }
      ring_.read.store(read + count);  // the room is free again
      if (count == 0) std::this_thread::yield();
    }
  }

  WorkletRing& ring_;
  const size_t wanted_;
  std::vector<int16_t> taken_;
  std::thread thread_;
};

struct RingCase {
  const char* name;
  int channels;
  uint32_t firstCount;  // where the ring's counters stand when the voice takes it
};

// CTest's names carry the printed parameter: the case's name, not its bytes
// (a pointer among them would change the names from build to build).
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingHandOver : public ::testing::TestWithParam<RingCase> {};

// The producer keeps up to kQueued blocks submitted and rewrites a block only
// once the voice no longer counts it as queued (its frames are in the ring),
// as the program's audio thread does with its three. Submitting more than the
// ring holds before the voice starts makes the producer meet a full ring
// first; the consumer must then receive every frame once, in order, across
// the counters' wrap at 2^32 where a case starts them near it.
TEST_P(RingHandOver, TheConsumerGetsEveryFrameOnceInOrder) {
  const RingCase c = GetParam();
  constexpr int kBlockFrames = 480;
  constexpr int kQueued = 48;   // 23,040 frames: more than the ring's 16,384
  constexpr int kBlocks = 400;  // 192,000 frames: the ring goes round about 12 times
  static_assert(kQueued * kBlockFrames > static_cast<int>(kWorkletRingFrames), "the ring must fill up");

  auto ring = std::make_unique<WorkletRing>();
  ring->read.store(c.firstCount);
  std::mutex engineMutex;
  std::vector<std::vector<int16_t>> blocks(kQueued, std::vector<int16_t>(static_cast<size_t>(kBlockFrames) * c.channels));
  std::vector<int16_t> expected;  // stereo, as the consumer receives it
  {
    RingVoice voice(engineMutex, c.channels, *ring);
    ASSERT_EQ(ring->active.load(), 1u);
    Consumer consumer(*ring, static_cast<size_t>(kBlocks) * kBlockFrames);
    int next = 0;
    auto submit = [&] {
      std::vector<int16_t>& block = blocks[next % kQueued];
      for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(1 + (static_cast<size_t>(next) * block.size() + i) % 32000);
      }
      for (size_t i = 0; i < block.size(); i += c.channels) {
        expected.push_back(block[i]);
        expected.push_back(block[i + c.channels - 1]);
      }
      const XAUDIO2_BUFFER buffer = BufferOf(block);
      ++next;
      return voice.SubmitSourceBuffer(&buffer, nullptr) == S_OK;
    };
    while (next < kQueued) ASSERT_TRUE(submit()) << "block " << next;
    XAUDIO2_VOICE_STATE state{};
    voice.GetState(&state);
    EXPECT_EQ(ring->written.load() - ring->read.load(), kWorkletRingFrames) << "a full ring";
    EXPECT_EQ(state.SamplesPlayed, kWorkletRingFrames);
    EXPECT_EQ(state.BuffersQueued, static_cast<UINT32>(kQueued) - kWorkletRingFrames / kBlockFrames);

    ASSERT_EQ(voice.Start(0, 0), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      voice.GetState(&state);
      if (next == kBlocks && state.BuffersQueued == 0) break;
      if (next < kBlocks && state.BuffersQueued < static_cast<UINT32>(kQueued)) {
        ASSERT_TRUE(submit()) << "block " << next;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // as the program's audio thread
      }
    }
    ASSERT_EQ(state.BuffersQueued, 0u) << "the ring was not drained";
    EXPECT_EQ(state.SamplesPlayed, static_cast<UINT64>(kBlocks) * kBlockFrames);
    const std::vector<int16_t>& taken = consumer.Join();
    ASSERT_EQ(taken.size(), expected.size());
    size_t differ = 0;
    while (differ < taken.size() && taken[differ] == expected[differ]) ++differ;
    EXPECT_EQ(differ, taken.size()) << "the consumer's frame " << differ / 2 << " differs";
    EXPECT_EQ(ring->written.load(), c.firstCount + static_cast<uint32_t>(kBlocks * kBlockFrames));
    EXPECT_EQ(ring->read.load(), ring->written.load());
  }
  EXPECT_EQ(ring->active.load(), 0u) << "the ring given back";
}

INSTANTIATE_TEST_SUITE_P(Voices, RingHandOver,
                         ::testing::Values(RingCase{"Stereo", 2, 0}, RingCase{"Mono", 1, 0},
                                           RingCase{"StereoAcrossTheWrap", 2, 0xFFFFFFFFu - 5000u}),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

}  // namespace
