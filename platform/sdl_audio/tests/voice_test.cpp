// Source voices and the device callback, driven by hand: queue order,
// BuffersQueued, partial buffers, underruns and mixing.
#include <gtest/gtest.h>
#include <xaudio2.h>

#include <cstdint>
#include <vector>

#include "audio_buffers.h"
#include "sdl_xaudio2.h"

namespace {

using brimora::audio::CreateEngineWithoutDevice;
using brimora::audio::DeviceTotals;
using brimora::audio::PullForTest;

// Two channels of 16 bits give a block of 4 bytes and, at 44100 frames a second, 176400 bytes a
// second.
WAVEFORMATEX PcmFormat(WORD channels, DWORD rate = 44100, WORD bits = 16) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Stereo frames whose every sample is distinct and non-zero.
std::vector<int16_t> Ramp(int frames, int start) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  // Ramp(480, 0) holds 1 to 960 and Ramp(480, 1000) holds 1001 to 1960, so a sample tells which
  // block and place it came from, and a 0 in the output stands out as silence.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(start + static_cast<int>(i) + 1);
  return s;
}

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = static_cast<IXAudio2*>(CreateEngineWithoutDevice());
    ASSERT_NE(engine_, nullptr);
    ASSERT_EQ(engine_->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    ASSERT_EQ(engine_->CreateMasteringVoice(&master_), S_OK);
    ASSERT_NE(master_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp has failed, so the engine may be null here.
    if (engine_ != nullptr) {
      EXPECT_EQ(engine_->Release(), 0u);
    }
  }
  IXAudio2SourceVoice* NewVoice(WORD channels = 2) {
    WAVEFORMATEX f = PcmFormat(channels);
    IXAudio2SourceVoice* voice = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void;
    // after a failure the test runs on with whatever pointer the call left.
    EXPECT_EQ(engine_->CreateSourceVoice(&voice, &f), S_OK);
    return voice;
  }
  std::vector<int16_t> Pull(int frames) {
    // Filled with 12345 so that samples the callback leaves unwritten can't pass for silence.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 12345);
    PullForTest(engine_, out.data(), frames);
    return out;
  }
  static XAUDIO2_VOICE_STATE State(IXAudio2SourceVoice* voice) {
    XAUDIO2_VOICE_STATE s{};
    voice->GetState(&s);
    return s;
  }

  IXAudio2* engine_ = nullptr;
  IXAudio2MasteringVoice* master_ = nullptr;
};

TEST_F(VoiceTest, BuffersPlayInOrderAndCountAsQueuedUntilFullyPlayed) {
  IXAudio2SourceVoice* voice = NewVoice();
  std::vector<int16_t> blocks[3] = {Ramp(480, 0), Ramp(480, 1000), Ramp(480, 2000)};
  for (auto& block : blocks) {
    XAUDIO2_BUFFER b = BufferOf(block);
    ASSERT_EQ(voice->SubmitSourceBuffer(&b), S_OK);
  }
  // Not started: nothing is taken.
  EXPECT_EQ(Pull(256), std::vector<int16_t>(512, 0));
  EXPECT_EQ(State(voice).BuffersQueued, 3u);
  EXPECT_EQ(State(voice).SamplesPlayed, 0u);

  ASSERT_EQ(voice->Start(0, XAUDIO2_COMMIT_NOW), S_OK);
  std::vector<int16_t> played;
  struct Step {
    int frames;
    UINT32 queuedAfter;
  };
  // A buffer stays queued until its last frame has been taken.
  const Step steps[] = {{256, 3}, {223, 3}, {1, 2}, {480, 1}, {100, 1}, {380, 0}};
  // The running total goes 256, 479, 480, 960, 1060, 1440. At 479 one frame of the first 480 is
  // left, so all three buffers still count; the next single frame brings the count to 2.
  UINT64 total = 0;
  for (const Step& step : steps) {
    std::vector<int16_t> out = Pull(step.frames);
    played.insert(played.end(), out.begin(), out.end());
    total += static_cast<UINT64>(step.frames);
    XAUDIO2_VOICE_STATE s = State(voice);
    EXPECT_EQ(s.BuffersQueued, step.queuedAfter) << "after " << total << " frames";
    // Counts frames, not single values: the first pull returns 512 values and adds 256.
    EXPECT_EQ(s.SamplesPlayed, total);
  }
  std::vector<int16_t> expected;
  for (auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(played, expected);
}

TEST_F(VoiceTest, UnderrunsCountOnlyOnceAVoiceHasBeenFed) {
  IXAudio2SourceVoice* voice = NewVoice();
  ASSERT_EQ(voice->Start(0, 0), S_OK);
  // The totals cover the whole process, other tests included, so the checks compare differences
  // between snapshots.
  brimora::stats::SoundTotals before{};
  DeviceTotals(&before);
  EXPECT_EQ(Pull(256), std::vector<int16_t>(512, 0));  // started, never fed
  brimora::stats::SoundTotals mid{};
  DeviceTotals(&mid);
  EXPECT_EQ(mid.underruns, before.underruns);

  std::vector<int16_t> data = Ramp(100, 0);
  XAUDIO2_BUFFER b = BufferOf(data);
  ASSERT_EQ(voice->SubmitSourceBuffer(&b), S_OK);
  std::vector<int16_t> out = Pull(256);
  std::vector<int16_t> expected = data;
  expected.resize(512, 0);  // the rest of the period is silence
  EXPECT_EQ(out, expected);
  brimora::stats::SoundTotals after{};
  DeviceTotals(&after);
  EXPECT_EQ(after.underruns, mid.underruns + 1);
  // 256 frames asked for less the 100 submitted leaves 156 of silence, all in one underrun.
  EXPECT_EQ(after.silentFrames, mid.silentFrames + 156);
  EXPECT_EQ(after.framesPlayed, mid.framesPlayed + 100);
  EXPECT_EQ(after.callbacks, before.callbacks + 2);
}

TEST_F(VoiceTest, PlayRegionMonoAndMixing) {
  // Mono voices are heard on both sides; PlayBegin/PlayLength pick frames 2..6.
  IXAudio2SourceVoice* mono = NewVoice(1);
  std::vector<int16_t> monoData = {10, 20, 30, -40, 50, 60, 70, 80, 90, 100};
  XAUDIO2_BUFFER b = BufferOf(monoData);
  b.PlayBegin = 2;
  // Five frames from index 2 are 30, -40, 50, 60 and 70; the values on either side must not be
  // heard.
  b.PlayLength = 5;
  ASSERT_EQ(mono->SubmitSourceBuffer(&b), S_OK);
  // A second voice adds up with saturation.
  IXAudio2SourceVoice* stereo = NewVoice(2);
  std::vector<int16_t> loud = {32750, -32000, -32760, 5, 0, 0, 0, 0, 0, 0};
  XAUDIO2_BUFFER c = BufferOf(loud);
  ASSERT_EQ(stereo->SubmitSourceBuffer(&c), S_OK);
  ASSERT_EQ(mono->Start(0, 0), S_OK);
  ASSERT_EQ(stereo->Start(0, 0), S_OK);
  // Frame 0 is 30 + 32750 = 32780, held at 32767, and 30 - 32000 = -31970. Frame 1 is -40 - 32760
  // = -32800, held at -32768, and -40 + 5 = -35. The stereo zeros then leave the mono values as
  // they are, and the sixth frame is silent because both voices play five.
  std::vector<int16_t> expected = {32767, -31970, -32768, -35, 50, 50, 60, 60, 70, 70, 0, 0};
  EXPECT_EQ(Pull(6), expected);
}

TEST_F(VoiceTest, RefusedCallsAndFormats) {
  IXAudio2SourceVoice* voice = NewVoice();
  std::vector<int16_t> data = Ramp(8, 0);
  XAUDIO2_BUFFER good = BufferOf(data);
  XAUDIO2_BUFFER_WMA wma{};
  EXPECT_EQ(voice->SubmitSourceBuffer(nullptr), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(voice->SubmitSourceBuffer(&good, &wma), XAUDIO2_E_INVALID_CALL);
  XAUDIO2_BUFFER odd = good;
  // A stereo 16-bit frame takes 4 bytes, so 6 is a frame and a half.
  odd.AudioBytes = 6;  // not whole frames
  EXPECT_EQ(voice->SubmitSourceBuffer(&odd), E_INVALIDARG);
  XAUDIO2_BUFFER beyond = good;
  beyond.PlayBegin = 4;
  // Frames 4 to 8 would be needed, but the buffer ends at frame 7.
  beyond.PlayLength = 5;
  EXPECT_EQ(voice->SubmitSourceBuffer(&beyond), E_INVALIDARG);
  XAUDIO2_BUFFER looping = good;
  looping.LoopCount = 1;
  EXPECT_EQ(voice->SubmitSourceBuffer(&looping), E_NOTIMPL);
  // The voice isn't started, so nothing leaves the queue. The full count fits only if none of the
  // refused buffers above took a place.
  for (int i = 0; i < XAUDIO2_MAX_QUEUED_BUFFERS; ++i) {
    ASSERT_EQ(voice->SubmitSourceBuffer(&good), S_OK);
  }
  EXPECT_EQ(voice->SubmitSourceBuffer(&good), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(State(voice).BuffersQueued, static_cast<UINT32>(XAUDIO2_MAX_QUEUED_BUFFERS));

  struct FormatCase {
    WAVEFORMATEX format;
    HRESULT expected;
  };
  WAVEFORMATEX wrongAlign = PcmFormat(2);
  // PcmFormat(2) works out 4 bytes a frame; 2 contradicts its channels and bits.
  wrongAlign.nBlockAlign = 2;
  const FormatCase formats[] = {
      {PcmFormat(2, 48000), E_NOTIMPL},  // no resampling
      {PcmFormat(2, 44100, 8), E_INVALIDARG},
      {PcmFormat(3), E_INVALIDARG},
      {wrongAlign, E_INVALIDARG},
  };
  for (const FormatCase& c : formats) {
    // A non-null start value, never dereferenced, shows that a failed call writes null to the
    // pointer; starting from null would hide a call that leaves it alone.
    IXAudio2SourceVoice* v = reinterpret_cast<IXAudio2SourceVoice*>(1);
    EXPECT_EQ(engine_->CreateSourceVoice(&v, &c.format), c.expected);
    EXPECT_EQ(v, nullptr);
  }
  IXAudio2MasteringVoice* second = nullptr;
  EXPECT_EQ(engine_->CreateMasteringVoice(&second), XAUDIO2_E_INVALID_CALL);
}

// Stands outside the fixture because VoiceTest's SetUp has already taken the steps whose order is
// checked here.
TEST(EngineSetUp, VoicesNeedInitializeAndAMasteringVoice) {
  auto* engine = static_cast<IXAudio2*>(CreateEngineWithoutDevice());
  IXAudio2MasteringVoice* master = nullptr;
  EXPECT_EQ(engine->CreateMasteringVoice(&master), XAUDIO2_E_INVALID_CALL);
  ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
  WAVEFORMATEX f = PcmFormat(2);
  IXAudio2SourceVoice* voice = nullptr;
  EXPECT_EQ(engine->CreateSourceVoice(&voice, &f), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(engine->CreateMasteringVoice(&master, 6, 0), E_NOTIMPL);  // stereo only
  // Succeeds only if the refused six-channel call left no mastering voice behind, since a second
  // one is refused.
  EXPECT_EQ(engine->CreateMasteringVoice(&master), S_OK);
  EXPECT_EQ(engine->CreateSourceVoice(&voice, &f), S_OK);
  EXPECT_EQ(engine->Release(), 0u);
}

}  // namespace
