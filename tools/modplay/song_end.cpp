#include "song_end.h"

#include <algorithm>
#include <iterator>

#include "player.h"

void ResetSongWatch(SongWatch* watch) {
  const PlayerState& p = g_PlayerState;
  *watch = SongWatch();
  watch->nextPosition = p.orderPosition;
  watch->nextRow = p.row;
  watch->nextTick = p.tick;
}

bool SongWatchTick(SongWatch* watch) {
  const PlayerState& p = g_PlayerState;
  const bool rowTick = watch->nextTick == 0;
  const int32_t fetchedPosition = watch->nextPosition;
  const int32_t fetchedRow = watch->nextRow;
  watch->nextPosition = p.orderPosition;
  watch->nextRow = p.row;
  watch->nextTick = p.tick;
  if (!rowTick) return false;
  // The next row of the same position continues it; anything else (the next
  // position, a wrap to the start, a jump or break, even to the same
  // position) enters a position.
  const bool continues = fetchedPosition == watch->position && fetchedRow == watch->row + 1;
  watch->position = fetchedPosition;
  watch->row = fetchedRow;
  if (continues) return false;
  bool& played = watch->played[fetchedPosition & 0xFF];
  if (!played) {
    played = true;
    return false;
  }
  // A new pass starts here: only this position counts as played.
  std::fill(std::begin(watch->played), std::end(watch->played), false);
  played = true;
  return true;
}

void MarkPlayedBefore(SongWatch* watch, const SongScan& scan, int32_t position) {
  const size_t count = std::min<size_t>(scan.positionFrame.size(), 128);
  const int64_t entered =
      position >= 0 && static_cast<size_t>(position) < count ? scan.positionFrame[static_cast<size_t>(position)] : -1;
  for (size_t i = 0; i < count; ++i) {
    const int64_t frame = scan.positionFrame[i];
    if (static_cast<int32_t>(i) != position && frame >= 0 && (entered < 0 || frame < entered)) watch->played[i] = true;
  }
}

namespace {

struct ScanState {
  SongWatch watch;
  SongScan* scan = nullptr;
  int64_t blockFirstFrame = 0;
  int passesLeft = 0;
  int64_t endInBlock = -1;
};
ScanState* g_Scan = nullptr;

void ScanHook(int32_t frameInBlock) {
  ScanState& s = *g_Scan;
  if (s.endInBlock >= 0) return;
  const bool back = SongWatchTick(&s.watch);
  const int64_t frame = s.blockFirstFrame + frameInBlock;
  if (back && --s.passesLeft <= 0) {
    s.endInBlock = frameInBlock;
    return;
  }
  const int32_t position = s.watch.position;
  if (position >= 0 && position < 128 && s.scan->positionFrame[static_cast<size_t>(position)] < 0)
    s.scan->positionFrame[static_cast<size_t>(position)] = frame;
}

}  // namespace

SongScan ScanSong(int passes, int64_t limitFrames) {
  PlayerState& p = g_PlayerState;
  std::vector<int32_t> fineTunes(static_cast<size_t>(p.sampleSlotCount));
  for (int32_t s = 0; s < p.sampleSlotCount; ++s) fineTunes[static_cast<size_t>(s)] = p.samples[s].fineTune;

  SongScan scan;
  ScanState state;
  state.scan = &scan;
  state.passesLeft = std::max(passes, 1);
  g_Scan = &state;
  void (*const previousHook)(int32_t) = g_TickBoundaryHook;
  g_TickBoundaryHook = ScanHook;
  p.playing = 0;
  StartPlayer();
  ResetSongWatch(&state.watch);
  scan.endFrame = limitFrames;
  for (int64_t frame = 0; frame < limitFrames; frame += p.blockFrames) {
    state.blockFirstFrame = frame;
    AdvanceBlockUnmixed();
    if (state.endInBlock >= 0) {
      scan.ended = frame + state.endInBlock < limitFrames;
      scan.endFrame = std::min(frame + state.endInBlock, limitFrames);
      break;
    }
  }
  g_TickBoundaryHook = previousHook;
  g_Scan = nullptr;
  p.playing = 0;
  for (int32_t s = 0; s < p.sampleSlotCount; ++s) p.samples[s].fineTune = fineTunes[static_cast<size_t>(s)];
  return scan;
}
