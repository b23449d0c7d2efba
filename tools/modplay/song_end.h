// Where a song ends. The demo's way: the first row fetch that comes back to an
// order position already played (by running on, wrapping at the song length,
// or through a jump or break). The classic way decides it in its own flow
// (classic_flow.h): the first row it has played before, as the module
// players libxmp and libopenmpt count it.
#ifndef BRIMORA_TOOLS_MODPLAY_SONG_END_H
#define BRIMORA_TOOLS_MODPLAY_SONG_END_H

#include <cstdint>
#include <vector>

// Watches g_PlayerState from the tick-boundary hook. It only reads the state:
// what the player renders does not change.
struct SongWatch {
  // State the next tick boundary starts from (what it will fetch on a row tick).
  int32_t nextPosition = 0;
  int32_t nextRow = 0;
  int32_t nextTick = 0;
  // The last row fetched, or -1 before the first.
  int32_t position = -1;
  int32_t row = -1;
  bool played[256] = {};
};

// Starts watching from the player's present state (after StartPlayer, or after
// the position was set by hand): no position counts as played yet.
void ResetSongWatch(SongWatch* watch);

// Call after every tick boundary. Returns true when that boundary fetched a
// row that enters an order position already played: the song has come back.
// The position is then counted as played anew, so that a further pass can be
// watched in the same way.
bool SongWatchTick(SongWatch* watch);

// What a run of the song up to its end looks like.
struct SongScan {
  bool ended = false;        // the end was found within the limit
  int64_t endFrame = 0;      // first frame not played (the limit when !ended)
  // First frame at which each order position was entered, -1 if never.
  std::vector<int64_t> positionFrame = std::vector<int64_t>(128, -1);
};

// After a jump to `position` by hand: the positions to count as played, so
// that the song still ends where it comes back rather than playing on past
// its end: every position the song entered before it in `scan`, or every
// position the song enters when it never reaches `position` by itself.
std::vector<int32_t> PositionsPlayedBefore(const SongScan& scan, int32_t position);
// The same for the demo's watch (ResetSongWatch first).
void MarkPlayedBefore(SongWatch* watch, const SongScan& scan, int32_t position);

class Playback;

// Plays the loaded module from row 0 of `start`, without mixing, until it has
// come back `passes` times or `limitFrames` frames have passed. The module is
// left as it was loaded (the demo's E5y finetune changes are undone at the
// next Start).
// The songs a module holds, as libopenmpt counts them: the first starts at
// position 0; each order position that no earlier song reached starts another,
// which ends where it comes back to its own rows or reaches those of the songs
// before it.
struct SongStart {
  int32_t position = 0;
  std::vector<int32_t> before;  // the positions the songs before it reached
};

SongScan ScanSong(Playback& playback, const SongStart& song, int passes, int64_t limitFrames);
// The demo's way from position 0; the player is left stopped, so a following
// StartPlayer renders exactly what a fresh load would.
SongScan ScanSong(int passes, int64_t limitFrames);

// The songs of the loaded module, each followed for `limitFrames` at most by
// the classic flow, which must be prepared (ClassicPrepare).
std::vector<SongStart> FindSongs(int64_t limitFrames);

#endif
