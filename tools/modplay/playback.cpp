/*
 * Runs one song block by block under either the demo's player or the classic rules, and reports
 * ticks to a callback in the same form for both. The module must already be in g_PlayerState when
 * a Playback is built. Start or Seek sets the position, then Block produces audio while a hook
 * passes each tick on. The player state and the hook are global, so playbacks share them and
 * cannot run side by side.
 */
#include "playback.h"

#include "player.h"

namespace {

// The player's tick hook is a plain function: it reaches the playback that
// runs a block through this pointer, set for the length of the block.
Playback* g_Running = nullptr;

}  // namespace

// Keeps the finetunes as they are now, so that each Start can put them back whatever playing did
// to them in between.
Playback::Playback(const PlaybackOptions& options) : options_(options) {
  const PlayerState& p = g_PlayerState;
  fineTunes_.resize(static_cast<size_t>(p.sampleSlotCount));
  for (int32_t s = 0; s < p.sampleSlotCount; ++s) fineTunes_[static_cast<size_t>(s)] = p.samples[s].fineTune;
}

void Playback::Start(int32_t position, const std::vector<int32_t>& playedBefore) {
  PlayerState& p = g_PlayerState;
  for (int32_t s = 0; s < p.sampleSlotCount && static_cast<size_t>(s) < fineTunes_.size(); ++s)
    p.samples[s].fineTune = fineTunes_[static_cast<size_t>(s)];
  if (options_.style == PlayStyle::kClassic) {
    ClassicStart(position, options_.vblank);
    for (const int32_t before : playedBefore) ClassicMarkPlayed(before);
    return;
  }
  p.playing = 0;
  StartPlayer();
  if (position != 0) {
    p.orderPosition = position;
    // The mask keeps the index within the 128 entries of the order list.
    p.currentRow = &p.patterns[p.orders[position & 0x7F]].rows[0];
  }
  ResetSongWatch(&watch_);
  // Marked after the reset, so that the marks belong to the new run; coming back to one of these
  // positions can then be recognised.
  for (const int32_t before : playedBefore) watch_.played[before & 0xFF] = true;
}

void Playback::DemoHook(int32_t frameInBlock) {
  Playback& self = *g_Running;
  const PlayerState& p = g_PlayerState;
  FlowTick tick;
  // The tick number is taken before SongWatchTick moves the watch on, the position and row after
  // it. Keep this order.
  tick.tick = self.watch_.nextTick;
  tick.rowStart = tick.tick == 0;
  tick.cameBack = SongWatchTick(&self.watch_);
  tick.position = self.watch_.position;
  tick.row = self.watch_.row;
  tick.speed = p.speed;
  tick.tempo = p.tempo;
  if (self.onTick_ != nullptr) self.onTick_(self.user_, frameInBlock, tick);
}

void Playback::ClassicHook(int32_t frameInBlock) {
  Playback& self = *g_Running;
  if (self.onTick_ != nullptr) self.onTick_(self.user_, frameInBlock, ClassicLastTick());
}

void Playback::Block(int16_t* out, TickCallback onTick, void* user) {
  onTick_ = onTick;
  user_ = user;
  // The earlier pointer and hook are put back at the end, so a Block called within another leaves
  // the outer one working.
  Playback* const previous = g_Running;
  void (*const previousHook)(int32_t) = g_TickBoundaryHook;
  g_Running = this;
  if (options_.style == PlayStyle::kClassic) {
    g_TickBoundaryHook = ClassicHook;
    ClassicBlock(out);
  } else {
    g_TickBoundaryHook = DemoHook;
    if (out != nullptr) {
      FillAudioBlock(out);
    } else {
      AdvanceBlockUnmixed();
    }
  }
  g_TickBoundaryHook = previousHook;
  g_Running = previous;
}

void Playback::Seek(int32_t position, const SongScan* scan) {
  if (options_.style == PlayStyle::kClassic) {
    ClassicSeek(position);
    if (scan != nullptr) {
      for (const int32_t before : PositionsPlayedBefore(*scan, position)) ClassicMarkPlayed(before);
    }
    return;
  }
  PlayerState& p = g_PlayerState;
  p.orderPosition = position;
  p.row = 0;
  p.tick = 0;
  // Row, tick and remaining frames are cleared together, so nothing of the interrupted tick
  // carries over. Unlike Start, this does not restore finetunes.
  p.framesLeftInTick = 0;
  ResetSongWatch(&watch_);
  if (scan != nullptr) {
    for (const int32_t before : PositionsPlayedBefore(*scan, position)) watch_.played[before] = true;
  }
}
