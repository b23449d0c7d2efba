// Builds without SDL2 (the Windows cross build) play nothing aloud.
#include <cstdio>

#include "live_playback.h"

struct LivePlayer::Parts {};

LivePlayer::LivePlayer() = default;
LivePlayer::~LivePlayer() = default;

bool LivePlayer::Open() {
  std::fprintf(stderr,
               "brimora-modplay: no audio device (this build has no audio output); "
               "use -o FILE to render to a file\n");
  return false;
}

LiveOutcome LivePlayer::Play(const LiveTrack&) { return LiveOutcome::kQuit; }
