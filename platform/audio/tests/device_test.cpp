// The engine on a real SDL audio device: failure with no device, SDL's disk
// driver receiving exactly the submitted frames, and blocks refilled by the
// submitting thread while SDL's audio thread plays them.
#include <gtest/gtest.h>
#include <objbase.h>
#include <xaudio2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio_buffers.h"
#include "scoped_environment.h"

namespace {

IXAudio2* NewEngine() {
  EXPECT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &p), S_OK);
  auto* engine = static_cast<IXAudio2*>(p);
  EXPECT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
  return engine;
}

// SDL's disk driver writing to a file of the test's own, faster than real
// time, for as long as the environment object lives.
std::string UseDiskDriver(brimora::testing::ScopedEnvironment& environment) {
  std::string path = ::testing::TempDir() + "brimora_disk_audio_" + std::to_string(getpid()) + ".raw";
  environment.Set("SDL_AUDIODRIVER", "disk").Set("SDL_DISKAUDIOFILE", path).Set("SDL_DISKAUDIODELAY", "1");
  return path;
}

// The samples the disk driver wrote (the file is removed).
std::vector<int16_t> TakeWrittenSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  EXPECT_EQ(bytes.size() % 4, 0u);
  std::vector<int16_t> written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), written.size() * 2);
  return written;
}

WAVEFORMATEX StreamFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

// The mastering voice on the device, and one source voice of the program's
// format; null when either fails.
IXAudio2SourceVoice* NewStreamVoice(IXAudio2* engine) {
  IXAudio2MasteringVoice* master = nullptr;
  EXPECT_EQ(engine->CreateMasteringVoice(&master), S_OK);
  if (master == nullptr) return nullptr;
  WAVEFORMATEX f = StreamFormat();
  IXAudio2SourceVoice* voice = nullptr;
  EXPECT_EQ(engine->CreateSourceVoice(&voice, &f), S_OK);
  return voice;
}

TEST(AudioDevice, NoDeviceMakesTheMasteringVoiceFail) {
  brimora::testing::ScopedEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", "brimora-no-such-driver");
  IXAudio2* engine = NewEngine();
  IXAudio2MasteringVoice* master = reinterpret_cast<IXAudio2MasteringVoice*>(1);
  ::testing::internal::CaptureStderr();
  HRESULT result = engine->CreateMasteringVoice(&master);
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  EXPECT_EQ(master, nullptr);
  // One line for the user, naming what is missing and SDL's reason.
  const std::string hint = "brimora: no audio device could be opened (SDL: ";
  size_t at = written.find(hint);
  ASSERT_NE(at, std::string::npos) << written;
  std::string line = written.substr(at, written.find('\n', at) - at);
  EXPECT_NE(line.find("brimora-no-such-driver"), std::string::npos) << line;
  EXPECT_NE(line.find("sound card or a sound server"), std::string::npos) << line;
  EXPECT_EQ(written.find(hint, at + 1), std::string::npos) << "reported twice: " << written;
  WAVEFORMATEX f = StreamFormat();
  IXAudio2SourceVoice* voice = nullptr;
  EXPECT_EQ(engine->CreateSourceVoice(&voice, &f), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(engine->Release(), 0u);
  CoUninitialize();
}

TEST(AudioDevice, DiskDriverReceivesExactlyTheSubmittedFrames) {
  brimora::testing::ScopedEnvironment environment;
  const std::string path = UseDiskDriver(environment);

  constexpr int kBlocks = 40;
  constexpr int kFrames = 480;
  std::vector<std::vector<int16_t>> blocks(kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    blocks[b].resize(kFrames * 2);
    for (int i = 0; i < kFrames * 2; ++i) {
      blocks[b][i] = static_cast<int16_t>(((b * kFrames * 2 + i) % 30000) + 1);  // never 0
    }
  }
  IXAudio2* engine = NewEngine();
  IXAudio2SourceVoice* voice = NewStreamVoice(engine);
  ASSERT_NE(voice, nullptr);
  for (auto& block : blocks) {
    const XAUDIO2_BUFFER b = BufferOf(block);
    ASSERT_EQ(voice->SubmitSourceBuffer(&b), S_OK);
  }
  ASSERT_EQ(voice->Start(0, 0), S_OK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  XAUDIO2_VOICE_STATE state{};
  UINT32 lastQueued = kBlocks;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    voice->GetState(&state);
    EXPECT_LE(state.BuffersQueued, lastQueued);  // never grows while nothing is submitted
    lastQueued = state.BuffersQueued;
  } while (state.BuffersQueued > 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(state.BuffersQueued, 0u);
  EXPECT_EQ(state.SamplesPlayed, static_cast<UINT64>(kBlocks * kFrames));
  EXPECT_EQ(engine->Release(), 0u);  // closes the device and its file
  CoUninitialize();

  const std::vector<int16_t> written = TakeWrittenSamples(path);
  // Silence before the voice started and after it ran out; the stream between.
  size_t first = 0;
  while (first < written.size() && written[first] == 0) ++first;
  std::vector<int16_t> expected;
  for (auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
  ASSERT_GE(written.size() - first, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + first));
  for (size_t i = first + expected.size(); i < written.size(); ++i) {
    ASSERT_EQ(written[i], 0) << "at sample " << i;
  }
}

// The program's way of streaming: three blocks in turn, each rewritten and
// submitted again as soon as GetState no longer counts it as queued, while
// SDL's audio thread takes the frames in its callback. Every frame reaches
// the device once and in order; a refill that comes late on a busy machine
// may only put silence between frames (no sample of the blocks is 0).
TEST(AudioDevice, BlocksRefilledAsTheyFinishReachTheDeviceInOrder) {
  brimora::testing::ScopedEnvironment environment;
  const std::string path = UseDiskDriver(environment);
  constexpr int kQueued = 3;
  constexpr int kFrames = 480;
  constexpr int kBlocks = 300;
  IXAudio2* engine = NewEngine();
  IXAudio2SourceVoice* voice = NewStreamVoice(engine);
  ASSERT_NE(voice, nullptr);
  ASSERT_EQ(voice->Start(0, 0), S_OK);

  std::vector<int16_t> blocks[kQueued];
  for (auto& block : blocks) block.resize(kFrames * 2);
  std::vector<int16_t> expected;
  int next = 0;
  XAUDIO2_VOICE_STATE state{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    voice->GetState(&state);
    if (next == kBlocks && state.BuffersQueued == 0) break;
    if (next == kBlocks || state.BuffersQueued >= static_cast<UINT32>(kQueued)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // as the program's audio thread
      continue;
    }
    std::vector<int16_t>& block = blocks[next % kQueued];
    for (int i = 0; i < kFrames * 2; ++i) block[i] = static_cast<int16_t>(1 + (next * kFrames * 2 + i) % 30000);
    expected.insert(expected.end(), block.begin(), block.end());
    const XAUDIO2_BUFFER b = BufferOf(block);
    ASSERT_EQ(voice->SubmitSourceBuffer(&b), S_OK) << "block " << next;
    ++next;
  }
  ASSERT_EQ(next, kBlocks);
  ASSERT_EQ(state.BuffersQueued, 0u);
  EXPECT_EQ(state.SamplesPlayed, static_cast<UINT64>(kBlocks * kFrames));
  EXPECT_EQ(engine->Release(), 0u);  // closes the device and its file
  CoUninitialize();

  std::vector<int16_t> sounding = TakeWrittenSamples(path);
  sounding.erase(std::remove(sounding.begin(), sounding.end(), 0), sounding.end());
  ASSERT_EQ(sounding.size(), expected.size());
  size_t differ = 0;
  while (differ < sounding.size() && sounding[differ] == expected[differ]) ++differ;
  EXPECT_EQ(differ, sounding.size()) << "the device's frame " << differ / 2 << " of the stream differs";
}

}  // namespace
