// The engine on a real SDL audio device: failure with no device, and SDL's
// disk driver receiving exactly the submitted frames.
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
  std::string path = ::testing::TempDir() + "brimora_disk_audio_" + std::to_string(getpid()) + ".raw";
  brimora::testing::ScopedEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", "disk")
      .Set("SDL_DISKAUDIOFILE", path)
      .Set("SDL_DISKAUDIODELAY", "1");  // faster than real time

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
  IXAudio2MasteringVoice* master = nullptr;
  ASSERT_EQ(engine->CreateMasteringVoice(&master), S_OK);
  WAVEFORMATEX f = StreamFormat();
  IXAudio2SourceVoice* voice = nullptr;
  ASSERT_EQ(engine->CreateSourceVoice(&voice, &f), S_OK);
  for (auto& block : blocks) {
    XAUDIO2_BUFFER b{};
    b.Flags = XAUDIO2_END_OF_STREAM;
    b.AudioBytes = kFrames * 4;
    b.pAudioData = reinterpret_cast<const BYTE*>(block.data());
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

  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  ASSERT_EQ(bytes.size() % 4, 0u);
  std::vector<int16_t> written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), bytes.size());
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

}  // namespace
