// Builds without SDL2 (the Windows cross build) play nothing aloud.
#include <cstdio>

#include "live_playback.h"

bool OpenAudioOutput() {
  std::fprintf(stderr,
               "brimora-modplay: no audio device (this build has no audio output); "
               "use -o FILE to render to a file\n");
  return false;
}

int PlayAloud(const LivePlayback&) { return 1; }
