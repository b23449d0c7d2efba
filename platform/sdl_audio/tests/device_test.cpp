// The engine on a real SDL audio device: failure with no device, SDL's disk
// driver receiving exactly the submitted frames, blocks refilled by the
// submitting thread while SDL's audio thread plays them, and a process that
// ends while a thread plays: the device stops before the exit clean-up.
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

#include <sys/stat.h>

#include "audio_buffers.h"
#include "scoped_environment.h"
#include "sdl_xaudio2.h"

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

// A frame of the stream the feeding thread below plays: never silent.
int16_t PatternSample(uint64_t frame, int channel) {
  return static_cast<int16_t>((frame % 30000) + 1) * (channel == 0 ? 1 : -1);
}

// What the program's audio thread does, for good: keeps three buffers of the
// pattern queued, waiting a millisecond whenever they are.
[[noreturn]] void FeedForever(IXAudio2SourceVoice* voice) {
  constexpr int kBuffers = 3;
  constexpr int kFrames = 480;
  static int16_t buffers[kBuffers][kFrames * 2];
  uint64_t frame = 0;
  for (int next = 0;; next = (next + 1) % kBuffers) {
    XAUDIO2_VOICE_STATE state{};
    for (voice->GetState(&state); state.BuffersQueued >= kBuffers; voice->GetState(&state)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < kFrames; ++i, ++frame) {
      buffers[next][2 * i] = PatternSample(frame, 0);
      buffers[next][2 * i + 1] = PatternSample(frame, 1);
    }
    XAUDIO2_BUFFER b{};
    b.AudioBytes = kFrames * 4;
    b.pAudioData = reinterpret_cast<const BYTE*>(buffers[next]);
    voice->SubmitSourceBuffer(&b);
  }
}

long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Plays the pattern on the disk driver from a thread of its own and ends the
// process with exit() from the main thread while that thread goes on.
// The files of the test process `pid` (the death test's child names its
// parent's).
std::string ExitTestFile(pid_t pid, const char* suffix) {
  return ::testing::TempDir() + "brimora_exit_audio_" + std::to_string(pid) + suffix;
}

[[noreturn]] void PlayAndExit(const std::string& capture, const std::string& report) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);  // faster than real time
  setenv("BRIMORA_PLATFORM_STATS", "1", 1);
  if (std::freopen(report.c_str(), "w", stderr) == nullptr) std::_Exit(2);
  brimora::audio::RegisterDeviceStats();  // as the program's entry does at start-up
  IXAudio2* engine = NewEngine();
  IXAudio2MasteringVoice* master = nullptr;
  IXAudio2SourceVoice* voice = nullptr;
  WAVEFORMATEX f = StreamFormat();
  if (engine->CreateMasteringVoice(&master) != S_OK ||
      engine->CreateSourceVoice(&voice, &f) != S_OK || voice->Start(0, 0) != S_OK) {
    std::_Exit(3);
  }
  std::thread(FeedForever, voice).detach();
  while (FileSize(capture) < 64 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::exit(0);
}

TEST(AudioDevice, ExitStopsTheDeviceBeforeTheCleanUpAndThenReportsWhatItPlayed) {
  const std::string capture = ExitTestFile(getpid(), ".raw");
  const std::string report = ExitTestFile(getpid(), ".stderr");
  std::remove(capture.c_str());
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own
  EXPECT_EXIT(PlayAndExit(ExitTestFile(getppid(), ".raw"), ExitTestFile(getppid(), ".stderr")),
              ::testing::ExitedWithCode(0), "");

  std::ifstream reportFile(report);
  std::string text((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
  std::ifstream in(capture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(report.c_str());
  std::remove(capture.c_str());

  // The frames played are in the file once each and in order, silence (the
  // start, underruns, the pause before the close) aside: no buffer of the
  // file was written twice or lost at exit.
  ASSERT_EQ(bytes.size() % 4, 0u);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  uint64_t frames = 0;
  for (size_t i = 0; i < samples.size(); i += 2) {
    if (samples[i] == 0 && samples[i + 1] == 0) continue;
    ASSERT_EQ(samples[i], PatternSample(frames, 0)) << "at frame " << i / 2 << " of the file";
    ASSERT_EQ(samples[i + 1], PatternSample(frames, 1)) << "at frame " << i / 2 << " of the file";
    ++frames;
  }
  EXPECT_GE(frames, 8u * 1024u);
  // The totals were written once the device had stopped: they count exactly
  // the frames in the file.
  const std::string played = "frames_played=" + std::to_string(frames) + " ";
  EXPECT_NE(text.find("brimora-sound: "), std::string::npos) << text;
  EXPECT_NE(text.find(played), std::string::npos) << "expected " << played << "in: " << text;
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
