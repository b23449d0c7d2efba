// Playing the loaded module aloud through the sound card (SDL2's audio
// device), with a status line and keys when run in a terminal.
#ifndef BRIMORA_TOOLS_MODPLAY_LIVE_PLAYBACK_H
#define BRIMORA_TOOLS_MODPLAY_LIVE_PLAYBACK_H

#include <cstdint>
#include <string>

#include "song_end.h"

struct LivePlayback {
  std::string title;
  int passes = 1;            // the song ends after coming back this many times
  int64_t limitFrames = -1;  // stop after this many frames; -1: no limit
  const SongScan* scan = nullptr;  // the song's length and where each position starts
  // Called for every tick boundary with its frame counted from the start of
  // playback (the --timeline writer); may be null.
  void (*onTick)(int64_t frame) = nullptr;
};

// Opens the sound card (44,100 Hz, 16-bit stereo). Returns false, after one
// line on standard error, when there is no audio device.
bool OpenAudioOutput();

// Needs OpenAudioOutput. Starts the player and plays until the song ends, the limit is reached or the
// user quits (q, Ctrl+C). Returns the exit status: 0 when done or quit by q,
// 130 after an interrupt signal. Closes the sound card. Leaves the terminal as it found it on every path.
int PlayAloud(const LivePlayback& settings);

#endif
