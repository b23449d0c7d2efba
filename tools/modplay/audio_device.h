// The sound card while playing aloud: SDL2's audio device, fed from SDL's own
// audio thread by the program's player.
#ifndef BRIMORA_TOOLS_MODPLAY_AUDIO_DEVICE_H
#define BRIMORA_TOOLS_MODPLAY_AUDIO_DEVICE_H

#include <atomic>
#include <cstdint>

#include "output_shaping.h"
#include "playback.h"
#include "player.h"
#include "song_end.h"

// How one module is played; the pointers must outlive its playing.
struct TrackSettings {
  Playback* playback = nullptr;  // the way it plays; used by the audio thread alone while playing
  SongStart song;                // where the song starts, and what the songs before it played
  int passes = 1;            // the song ends after coming back this many times
  int64_t limitFrames = -1;  // stop after this many frames; -1: no limit
  const SongScan* scan = nullptr;  // the song's length and where each position starts
  // Called on the audio thread for every tick boundary with its frame counted
  // from the start of playback and the tick begun there (the --timeline
  // writer); may be null.
  void (*onTick)(int64_t frame, const FlowTick& tick) = nullptr;
  OutputShaping* shaping = nullptr;  // --gain and --stereo; null or inactive: none
};

// What the audio thread rendered last, for the status line.
struct PlayingState {
  int32_t position = 0;
  int32_t row = 0;
  int32_t speed = 6;
  int32_t tempo = 125;
  int64_t songFrame = 0;  // song time of the audio handed to the device last
};

// At most one open device at a time (the player it plays is the process's one
// player). The audio thread renders: its callback takes 480-frame blocks from
// FillAudioBlock and hands them to the device, so no other work on a busy
// machine stands between the player and the sound card. At most one block
// waits beyond the device's buffer of 512 frames; nothing allocates while
// playing. The main thread only hands requests over (a seek, applied between
// two blocks) and reads what was played.
class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice() { Close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens the device (44,100 Hz, 16-bit stereo), silent until Start. Returns
  // false, after one line on standard error, when there is none.
  bool Open();
  void Close();
  // Plays the loaded module from its start. The device stays open between
  // modules; the module must be loaded (and scanned) only while nothing plays,
  // that is before Start or after Stop or ended().
  void Start(const TrackSettings& settings);
  // Ends playing at once (the device then plays silence).
  void Stop();
  // Lets what was handed to the device last play out.
  void Drain() const;
  void SetPaused(bool paused);
  // The next row fetched is the first of `position`. A position at or beyond
  // the song's length ends the song's current pass there.
  void Seek(int32_t position);
  // The position the last seek asked for until the audio thread has applied
  // it, then the one playing.
  int32_t SeekBase() const;
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  PlayingState Playing() const;
  // Frames of music handed to the device since Open, callbacks that took
  // longer than the device's buffer lasts (the sound card would have run dry
  // waiting for them), and the longest callback in milliseconds.
  uint64_t delivered() const { return delivered_.load(); }
  uint64_t underruns() const { return underruns_.load(); }
  double longestCallbackMs() const;

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  static void OnTick(void* self, int32_t frameInBlock, const FlowTick& tick);
  void Fill(int16_t* out, int32_t frames);
  void RenderBlock();
  void ApplySeek(int32_t position);

  uint32_t device_ = 0;  // SDL's device id; 0: none open
  int deviceFrames_ = 0;  // the size of the device's buffer, as granted
  int deviceRate_ = kOutputRate;

  // Requests from the main thread. Seeks are numbered; the position shown
  // reflects every request up to appliedSerial_.
  std::atomic<int32_t> seekTo_{-1};
  std::atomic<uint32_t> seekSerial_{0};
  std::atomic<uint32_t> appliedSerial_{0};
  int32_t seekTarget_ = 0;  // main thread: the last position asked for

  // What the audio thread publishes.
  std::atomic<bool> ended_{true};
  std::atomic<int64_t> songFramePublished_{0};
  std::atomic<int32_t> position_{0};
  std::atomic<int32_t> row_{0};
  std::atomic<int32_t> speed_{6};
  std::atomic<int32_t> tempo_{125};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> longestTicks_{0};

  // The audio thread's own (set up by Start under the device's lock).
  TrackSettings settings_;
  FlowTick now_;                // the tick playing last
  int passesLeft_ = 1;
  int64_t renderedFrames_ = 0;  // frames rendered before the current block
  int32_t endInBlock_ = -1;     // where in the current block the song ended
  bool songEnded_ = true;
  int64_t songFrame_ = 0;       // song time of the next frame handed over
  int16_t block_[kBlockSamples] = {};
  int32_t blockFrames_ = 0;     // frames of the block that are kept
  int32_t blockUsed_ = 0;       // of those, frames already handed over
};

#endif
