#include "audio_device.h"

#include <SDL.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "player.h"

namespace {

constexpr int kDeviceFrames = 512;

// The player's tick hook is a plain function: it reaches the device that
// plays through this pointer, set while a device is open.
AudioDevice* g_HookTarget = nullptr;

}  // namespace

bool AudioDevice::Open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceFrames;
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  deviceFrames_ = have.samples;
  deviceRate_ = have.freq;
  songEnded_ = true;
  ended_ = true;
  g_HookTarget = this;
  previousHook_ = g_TickBoundaryHook;
  g_TickBoundaryHook = TickHook;
  // Keep the player's code and data in memory, so that no page fault on a
  // busy machine holds up the audio thread. Where the limits forbid it, the
  // player plays all the same.
  mlockall(MCL_CURRENT);
  // Silence (the song has not started) until Start.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioDevice::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  g_TickBoundaryHook = previousHook_;
  g_HookTarget = nullptr;
}

void AudioDevice::Start(const TrackSettings& settings) {
  SDL_LockAudioDevice(device_);
  settings_ = settings;
  passesLeft_ = std::max(settings.passes, 1);
  renderedFrames_ = 0;
  endInBlock_ = -1;
  songFrame_ = 0;
  blockFrames_ = 0;
  blockUsed_ = 0;
  seekTo_ = -1;
  seekSerial_ = 0;
  appliedSerial_ = 0;
  seekTarget_ = 0;
  g_PlayerState.playing = 0;
  StartPlayer();
  ResetSongWatch(&watch_);
  position_ = 0;
  row_ = 0;
  speed_ = g_PlayerState.speed;
  tempo_ = g_PlayerState.tempo;
  songFramePublished_ = 0;
  songEnded_ = false;
  ended_ = false;
  SDL_UnlockAudioDevice(device_);
}

void AudioDevice::Stop() {
  SDL_LockAudioDevice(device_);
  songEnded_ = true;
  blockUsed_ = blockFrames_;
  ended_ = true;
  SDL_UnlockAudioDevice(device_);
}

void AudioDevice::Drain() const {
  SDL_Delay(static_cast<Uint32>(2 * deviceFrames_ * 1000 / deviceRate_ + 10));
}

void AudioDevice::SetPaused(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

void AudioDevice::Seek(int32_t position) {
  seekTarget_ = position;
  seekTo_.store(position);
  seekSerial_.store(seekSerial_.load() + 1);
}

int32_t AudioDevice::SeekBase() const {
  return appliedSerial_.load() == seekSerial_.load() ? position_.load() : seekTarget_;
}

PlayingState AudioDevice::Playing() const {
  PlayingState s;
  s.position = position_.load(std::memory_order_relaxed);
  s.row = row_.load(std::memory_order_relaxed);
  s.speed = speed_.load(std::memory_order_relaxed);
  s.tempo = tempo_.load(std::memory_order_relaxed);
  s.songFrame = songFramePublished_.load(std::memory_order_relaxed);
  return s;
}

double AudioDevice::longestCallbackMs() const {
  return static_cast<double>(longestTicks_.load()) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

// ---- The audio thread -------------------------------------------------------------

void AudioDevice::TickHook(int32_t frameInBlock) {
  AudioDevice& d = *g_HookTarget;
  if (d.songEnded_ || d.endInBlock_ >= 0) return;
  if (SongWatchTick(&d.watch_) && --d.passesLeft_ <= 0) {
    d.endInBlock_ = frameInBlock;
    return;
  }
  if (d.settings_.onTick != nullptr) d.settings_.onTick(d.renderedFrames_ + frameInBlock);
}

// A position within the song: the next row fetched is its first, and what the
// song played before it counts as played, so that the song still ends where it
// comes back. Beyond the song: the current pass ends here.
void AudioDevice::ApplySeek(int32_t position) {
  PlayerState& p = g_PlayerState;
  const bool endOfPass = position >= p.songLength;
  if (endOfPass) {
    if (--passesLeft_ <= 0) {
      endInBlock_ = 0;
      return;
    }
    position = 0;  // the next pass starts from the song's first position
  }
  p.orderPosition = position;
  p.row = 0;
  p.tick = 0;
  p.framesLeftInTick = 0;
  ResetSongWatch(&watch_);
  if (settings_.scan != nullptr && !endOfPass) MarkPlayedBefore(&watch_, *settings_.scan, position);
  const int64_t start = settings_.scan != nullptr && position < 128
                            ? settings_.scan->positionFrame[static_cast<size_t>(position)]
                            : -1;
  if (start >= 0) songFrame_ = start;
}

void AudioDevice::RenderBlock() {
  const uint32_t serial = seekSerial_.load();
  const int32_t seek = seekTo_.exchange(-1);
  endInBlock_ = -1;
  if (seek >= 0) ApplySeek(seek);
  int64_t keep = kBlockFrames;
  if (endInBlock_ == 0) {
    keep = 0;  // the pass was ended by hand
  } else {
    FillAudioBlock(block_);
    if (endInBlock_ >= 0) keep = endInBlock_;
  }
  if (endInBlock_ >= 0) songEnded_ = true;
  const int64_t limit = settings_.limitFrames;
  if (limit >= 0 && renderedFrames_ + keep >= limit) {
    keep = std::max<int64_t>(limit - renderedFrames_, 0);
    songEnded_ = true;
  }
  renderedFrames_ += kBlockFrames;
  blockFrames_ = static_cast<int32_t>(keep);
  blockUsed_ = 0;
  if (settings_.shaping != nullptr && settings_.shaping->Active()) settings_.shaping->Apply(block_, blockFrames_);
  const PlayerState& p = g_PlayerState;
  position_.store(watch_.position >= 0 ? watch_.position : watch_.nextPosition, std::memory_order_relaxed);
  row_.store(std::max(watch_.row, 0), std::memory_order_relaxed);
  speed_.store(p.speed, std::memory_order_relaxed);
  tempo_.store(p.tempo, std::memory_order_relaxed);
  appliedSerial_.store(serial);
}

void AudioDevice::Fill(int16_t* out, int32_t frames) {
  int32_t done = 0;
  while (done < frames) {
    if (blockUsed_ == blockFrames_) {
      if (songEnded_) break;
      RenderBlock();
      continue;
    }
    const int32_t n = std::min(frames - done, blockFrames_ - blockUsed_);
    std::memcpy(out + 2 * done, block_ + 2 * blockUsed_, static_cast<size_t>(n) * 4);
    blockUsed_ += n;
    done += n;
    songFrame_ += n;
  }
  if (done < frames) std::memset(out + 2 * done, 0, static_cast<size_t>(frames - done) * 4);
  delivered_.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
  songFramePublished_.store(songFrame_, std::memory_order_relaxed);
  if (songEnded_ && blockUsed_ == blockFrames_) ended_.store(true, std::memory_order_release);
}

void AudioDevice::Callback(void* self, uint8_t* stream, int len) {
  AudioDevice& d = *static_cast<AudioDevice*>(self);
  const uint64_t start = SDL_GetPerformanceCounter();
  const int32_t frames = len / 4;
  d.Fill(reinterpret_cast<int16_t*>(stream), frames);
  const uint64_t took = SDL_GetPerformanceCounter() - start;
  if (took > d.longestTicks_.load(std::memory_order_relaxed)) d.longestTicks_.store(took);
  if (static_cast<double>(took) * kOutputRate >
      static_cast<double>(frames) * static_cast<double>(SDL_GetPerformanceFrequency()))
    d.underruns_.fetch_add(1, std::memory_order_relaxed);
}
