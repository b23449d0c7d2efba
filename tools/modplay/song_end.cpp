/*
 * Finds where a song ends and which order positions it enters on the way. The watch compares
 * g_PlayerState at each tick boundary with the place stored at the boundary before, because by
 * then the state already tells what comes next. The scan plays blocks without mixing and notes the
 * frame at which each position is first entered, until enough passes are over or the limit is
 * reached. PositionsPlayedBefore joins the two, turning a scan into the positions to mark after a
 * jump. Marks go in after ResetSongWatch, which clears them.
 */
#include "song_end.h"

#include <algorithm>
#include <iterator>

#include "playback.h"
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
  // The stored place, not the present one, is what this boundary fetched; a stored tick of 0 means
  // that it fetched a row.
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

std::vector<int32_t> PositionsPlayedBefore(const SongScan& scan, int32_t position) {
  const size_t count = std::min<size_t>(scan.positionFrame.size(), 128);
  const int64_t entered =
      position >= 0 && static_cast<size_t>(position) < count ? scan.positionFrame[static_cast<size_t>(position)] : -1;
  std::vector<int32_t> before;
  for (size_t i = 0; i < count; ++i) {
    const int64_t frame = scan.positionFrame[i];
    // With frames 0, 500 and 900 for positions 0, 3 and 1, a jump to 1 gives 0 and 3; a jump to 7,
    // never entered, gives 0, 1 and 3.
    if (static_cast<int32_t>(i) != position && frame >= 0 && (entered < 0 || frame < entered))
      before.push_back(static_cast<int32_t>(i));
  }
  return before;
}

void MarkPlayedBefore(SongWatch* watch, const SongScan& scan, int32_t position) {
  for (const int32_t before : PositionsPlayedBefore(scan, position)) watch->played[before] = true;
}

namespace {

struct ScanState {
  SongScan* scan = nullptr;
  int64_t blockFirstFrame = 0;
  int passesLeft = 0;
  int64_t endInBlock = -1;
  int32_t lastPosition = -1;
  std::vector<uint8_t>* reached = nullptr;  // positions entered, for FindSongs
};

void ScanTick(void* user, int32_t frameInBlock, const FlowTick& tick) {
  ScanState& s = *static_cast<ScanState*>(user);
  // The block is played on after the song's end, so its later ticks are ignored here.
  if (s.endInBlock >= 0) return;
  // With two passes the first return only lowers the count, and the scan goes on.
  if (tick.cameBack && --s.passesLeft <= 0) {
    s.endInBlock = frameInBlock;
    return;
  }
  const int32_t position = tick.position;
  if (position < 0 || position >= 128) return;
  if (s.reached != nullptr) (*s.reached)[static_cast<size_t>(position)] = 1;
  if (s.scan->positionFrame[static_cast<size_t>(position)] < 0)
    s.scan->positionFrame[static_cast<size_t>(position)] = s.blockFirstFrame + frameInBlock;
}

SongScan Scan(Playback& playback, const SongStart& song, int passes, int64_t limitFrames,
              std::vector<uint8_t>* reached) {
  SongScan scan;
  ScanState state;
  state.scan = &scan;
  state.passesLeft = std::max(passes, 1);
  state.reached = reached;
  playback.Start(song.position, song.before);
  scan.endFrame = limitFrames;
  for (int64_t frame = 0; frame < limitFrames; frame += kBlockFrames) {
    state.blockFirstFrame = frame;
    playback.Block(nullptr, ScanTick, &state);
    if (state.endInBlock >= 0) {
      // The end may lie in the last block but at or past a limit that is no multiple of
      // kBlockFrames; that counts as not ended.
      scan.ended = frame + state.endInBlock < limitFrames;
      scan.endFrame = std::min(frame + state.endInBlock, limitFrames);
      break;
    }
  }
  return scan;
}

}  // namespace

SongScan ScanSong(Playback& playback, const SongStart& song, int passes, int64_t limitFrames) {
  return Scan(playback, song, passes, limitFrames, nullptr);
}

SongScan ScanSong(int passes, int64_t limitFrames) {
  Playback playback(PlaybackOptions{});
  const SongScan scan = ScanSong(playback, SongStart{}, passes, limitFrames);
  playback.Start(0);  // gives back the finetunes as loaded
  g_PlayerState.playing = 0;
  return scan;
}

std::vector<SongStart> FindSongs(int64_t limitFrames) {
  PlaybackOptions options;
  options.style = PlayStyle::kClassic;
  Playback playback(options);
  std::vector<uint8_t> reached(128, 0);
  std::vector<SongStart> songs;
  const int32_t length = std::min(g_PlayerState.songLength, 128);
  // A song length of 0 still gives one song, from position 0.
  for (int32_t start = 0; start < std::max(length, 1); ++start) {
    if (reached[static_cast<size_t>(start)] != 0) continue;
    SongStart song;
    song.position = start;
    for (int32_t p = 0; p < 128; ++p)
      if (reached[static_cast<size_t>(p)] != 0) song.before.push_back(p);
    // Scanned only after song.before is filled, so that the song's own positions do not get into
    // it.
    Scan(playback, song, 1, limitFrames, &reached);
    songs.push_back(song);
  }
  return songs;
}
