// Playing modules aloud, one after another, with a status line and keys when
// run in a terminal.
#ifndef BRIMORA_TOOLS_MODPLAY_LIVE_PLAYBACK_H
#define BRIMORA_TOOLS_MODPLAY_LIVE_PLAYBACK_H

#include <memory>
#include <string>

#include "audio_device.h"

struct LiveTrack {
  std::string title;  // as the module holds it
  int index = 1;      // which file of how many
  int count = 1;
  int song = 0;       // which song of the module, of how many
  int songCount = 1;
  TrackSettings settings;
};

enum class LiveOutcome {
  kEnded,        // the song (or the time limit) ended
  kNextSong,     // down
  kPreviousSong, // up
  kNextFile,     // n
  kPreviousFile, // p
  kQuit,         // q
  kInterrupted,  // Ctrl+C, SIGTERM or SIGHUP
};

// The sound card and the terminal for the whole run: the device stays open
// from one module to the next, and the terminal is given back as it was found
// when the player is destroyed (and on the process's exit).
class LivePlayer {
 public:
  LivePlayer();
  ~LivePlayer();
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;
  // Opens the sound card. Returns false, after one line on standard error,
  // when there is no audio device.
  bool Open();
  // Plays the loaded module until its song ends, the limit is reached or a key
  // or signal ends it, then prints one line of what was played. The next
  // module may be loaded as soon as it returns.
  LiveOutcome Play(const LiveTrack& track);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

#endif
