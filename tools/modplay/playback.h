// The loaded module played one way or the other, block by block: the demo's
// player (FillAudioBlock, as the program plays) or the classic flow. Every
// user of the song's time (rendering, the timeline, where a song ends, the
// sound card, --check) goes through here, so both ways are followed alike.
#ifndef BRIMORA_TOOLS_MODPLAY_PLAYBACK_H
#define BRIMORA_TOOLS_MODPLAY_PLAYBACK_H

#include <cstdint>
#include <vector>

#include "classic_flow.h"
#include "module_layout.h"
#include "song_end.h"

struct PlaybackOptions {
  PlayStyle style = PlayStyle::kDemo;
  bool vblank = false;  // classic: every tick 1/50 s, Fxx a speed
};

// Called after each tick boundary with the index within the block of the
// tick's first frame and the place and clock of that tick.
using TickCallback = void (*)(void* user, int32_t frameInBlock, const FlowTick& tick);

// One at a time: both ways drive g_PlayerState. Create it after the module is
// loaded (and, for the classic way, ClassicPrepare has read its image): it
// keeps the finetunes as loaded, which the demo's E5y overwrites, and gives
// them back at every Start.
class Playback {
 public:
  explicit Playback(const PlaybackOptions& options);
  const PlaybackOptions& options() const { return options_; }
  // From row 0 of order position `position`, with fresh channels; the rows
  // of the positions in `playedBefore` (those of the songs before this one)
  // count as played, so the song ends where it reaches them.
  void Start(int32_t position, const std::vector<int32_t>& playedBefore = {});
  // One block of kBlockFrames stereo frames into `out`, or without mixing
  // when `out` is null (the channels' sample positions then stay put).
  void Block(int16_t* out, TickCallback onTick, void* user);
  // The next row played is row 0 of `position`; the rows of the positions
  // that `scan` entered before it (all, if the song never reaches it) count
  // as played, so that the song still ends where it comes back.
  void Seek(int32_t position, const SongScan* scan);

 private:
  static void DemoHook(int32_t frameInBlock);
  static void ClassicHook(int32_t frameInBlock);

  PlaybackOptions options_;
  std::vector<int32_t> fineTunes_;
  SongWatch watch_;
  TickCallback onTick_ = nullptr;
  void* user_ = nullptr;
};

#endif
