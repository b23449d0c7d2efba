/*
 * Plays a song through SDL, whose audio thread pulls samples by way of Callback, Fill and
 * RenderBlock, the last of which renders one block at a time and cuts it where the song ends.
 * Start and Stop change the shared state under the device lock. Seek and the state queries take no
 * lock and exchange values with the audio thread through atomics. Open has to succeed before
 * Start, and until Start the device plays silence.
 */
#include "audio_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "player.h"

namespace {

constexpr int kDeviceFrames = 512;

// Standard error goes to the null device for the length of a call: the sound
// libraries under SDL print their own complaints there while SDL looks for a
// device, and the user is to read one line of ours instead.
class QuietStandardError {
 public:
  // Text already buffered is flushed first so that it still reaches the real standard error. If
  // dup fails nothing is redirected, as there would be no way back.
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

bool AudioDevice::Open() {
  std::string failure;
  {
    // The scope ends before the message below is printed, otherwise that would go to the null
    // device as well.
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) failure = SDL_GetError();
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", failure.c_str());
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
  {
    QuietStandardError quiet;
    // Allowing no changes (the last 0) makes SDL convert where the hardware differs, so the
    // callback can count on 16-bit stereo at kOutputRate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) failure = SDL_GetError();
  }
  if (device_ == 0) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", failure.c_str());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  deviceFrames_ = have.samples;
  deviceRate_ = have.freq;
  // Set before the device is unpaused, because the callback may run at once and Fill renders
  // nothing while songEnded_ holds.
  songEnded_ = true;
  ended_ = true;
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
}

void AudioDevice::Start(const TrackSettings& settings) {
  // The lock keeps the callback out, so the audio thread cannot see a half-reset state.
  SDL_LockAudioDevice(device_);
  settings_ = settings;
  passesLeft_ = std::max(settings.passes, 1);
  renderedFrames_ = 0;
  endInBlock_ = -1;
  songFrame_ = 0;
  // An empty block makes the next Fill render a new one.
  blockFrames_ = 0;
  blockUsed_ = 0;
  seekTo_ = -1;
  seekSerial_ = 0;
  appliedSerial_ = 0;
  seekTarget_ = settings.song.position;
  settings_.playback->Start(settings.song.position, settings.song.before);
  now_ = FlowTick();
  now_.position = settings.song.position;
  position_ = settings.song.position;
  row_ = 0;
  speed_ = now_.speed;
  tempo_ = now_.tempo;
  songFramePublished_ = 0;
  songEnded_ = false;
  ended_ = false;
  SDL_UnlockAudioDevice(device_);
}

void AudioDevice::Stop() {
  SDL_LockAudioDevice(device_);
  songEnded_ = true;
  // Drops the rest of the current block, so the next callback gives silence.
  blockUsed_ = blockFrames_;
  ended_ = true;
  SDL_UnlockAudioDevice(device_);
}

void AudioDevice::Drain() const {
  // The last frames are still in the device's buffers once Fill has handed them over. For 512
  // frames at 44100 a second this waits 23 + 10 = 33 ms.
  SDL_Delay(static_cast<Uint32>(2 * deviceFrames_ * 1000 / deviceRate_ + 10));
}

void AudioDevice::SetPaused(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

void AudioDevice::Seek(int32_t position) {
  seekTarget_ = position;
  seekTo_.store(position);
  // Raised after seekTo_ is stored, so whoever sees the new serial also finds the request. The
  // load and the store are separate steps, so only one thread may seek.
  seekSerial_.store(seekSerial_.load() + 1);
}

int32_t AudioDevice::SeekBase() const {
  // While a seek is pending its target is the base, so quick steps add up: from position 5, two
  // steps forward reach 7 and not 6 twice.
  return appliedSerial_.load() == seekSerial_.load() ? position_.load() : seekTarget_;
}

PlayingState AudioDevice::Playing() const {
  PlayingState s;
  // The fields are loaded one by one, so they may come from two neighbouring blocks.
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

void AudioDevice::OnTick(void* self, int32_t frameInBlock, const FlowTick& tick) {
  AudioDevice& d = *static_cast<AudioDevice*>(self);
  if (d.songEnded_ || d.endInBlock_ >= 0) return;
  // With two passes, the first return leaves 1 and the song plays on, and the second leaves 0 and
  // ends it at this frame. The ending tick is not passed on, so now_ keeps the last row played.
  if (tick.cameBack && --d.passesLeft_ <= 0) {
    d.endInBlock_ = frameInBlock;
    return;
  }
  d.now_ = tick;
  if (d.settings_.onTick != nullptr) d.settings_.onTick(d.renderedFrames_ + frameInBlock, tick);
}

// A position within the song: the next row fetched is its first, and what the
// song played before it counts as played, so that the song still ends where it
// comes back. Beyond the song: the current pass ends here.
void AudioDevice::ApplySeek(int32_t position) {
  const PlayerState& p = g_PlayerState;
  const bool endOfPass = position >= p.songLength;
  if (endOfPass) {
    if (--passesLeft_ <= 0) {
      // Tells RenderBlock that nothing of this block is to be played.
      endInBlock_ = 0;
      return;
    }
    position = settings_.song.position;  // the next pass starts from the song's first position
  }
  settings_.playback->Seek(position, settings_.scan != nullptr && !endOfPass ? settings_.scan : nullptr);
  now_.position = position;
  now_.row = 0;
  const int64_t start = settings_.scan != nullptr && position < 128
                            ? settings_.scan->positionFrame[static_cast<size_t>(position)]
                            : -1;
  // A negative start leaves the song time as it was.
  if (start >= 0) songFrame_ = start;
}

void AudioDevice::RenderBlock() {
  // Read before the request is taken. A seek that arrives in between may be applied early but is
  // never reported as applied before it was.
  const uint32_t serial = seekSerial_.load();
  const int32_t seek = seekTo_.exchange(-1);
  endInBlock_ = -1;
  if (seek >= 0) ApplySeek(seek);
  int64_t keep = kBlockFrames;
  if (endInBlock_ == 0) {
    keep = 0;  // the pass was ended by hand
  } else {
    settings_.playback->Block(block_, OnTick, this);
    if (endInBlock_ >= 0) keep = endInBlock_;
  }
  if (endInBlock_ >= 0) songEnded_ = true;
  const int64_t limit = settings_.limitFrames;
  // With a limit of 1000, 900 frames rendered and 200 to keep, only 100 are kept. A negative limit
  // means none.
  if (limit >= 0 && renderedFrames_ + keep >= limit) {
    keep = std::max<int64_t>(limit - renderedFrames_, 0);
    songEnded_ = true;
  }
  // Counted in full even for a cut block, which does no harm as songEnded_ then stops further
  // rendering. It comes after Block because OnTick needs the frame at which the block starts.
  renderedFrames_ += kBlockFrames;
  blockFrames_ = static_cast<int32_t>(keep);
  blockUsed_ = 0;
  if (settings_.shaping != nullptr && settings_.shaping->Active()) settings_.shaping->Apply(block_, blockFrames_);
  position_.store(now_.position, std::memory_order_relaxed);
  row_.store(now_.row, std::memory_order_relaxed);
  speed_.store(now_.speed, std::memory_order_relaxed);
  tempo_.store(now_.tempo, std::memory_order_relaxed);
  // Stored last, so that when SeekBase sees the serials match, position_ already holds the new
  // place.
  appliedSerial_.store(serial);
}

void AudioDevice::Fill(int16_t* out, int32_t frames) {
  int32_t done = 0;
  while (done < frames) {
    // A block cut to no frames comes back here and leaves the loop through songEnded_.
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
  // Counts song frames only, without the silence added at the end.
  delivered_.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
  songFramePublished_.store(songFrame_, std::memory_order_relaxed);
  // Waits until the last kept frame has been copied, not just rendered.
  if (songEnded_ && blockUsed_ == blockFrames_) ended_.store(true, std::memory_order_release);
}

void AudioDevice::Callback(void* self, uint8_t* stream, int len) {
  AudioDevice& d = *static_cast<AudioDevice*>(self);
  const uint64_t start = SDL_GetPerformanceCounter();
  const int32_t frames = len / 4;
  d.Fill(reinterpret_cast<int16_t*>(stream), frames);
  const uint64_t took = SDL_GetPerformanceCounter() - start;
  if (took > d.longestTicks_.load(std::memory_order_relaxed)) d.longestTicks_.store(took);
  // Compares took / frequency with frames / kOutputRate, multiplied out to avoid the divisions. At
  // 44100 frames a second, 512 frames must be ready within about 11.6 ms.
  if (static_cast<double>(took) * kOutputRate >
      static_cast<double>(frames) * static_cast<double>(SDL_GetPerformanceFrequency()))
    d.underruns_.fetch_add(1, std::memory_order_relaxed);
}
