// The music of a capture: the carried module rendered by the player, block by
// block exactly as the demo's audio thread renders it, written as a WAV file.
#ifndef BRIMORA_TOOLS_CAPTURE_CAPTURE_MUSIC_H
#define BRIMORA_TOOLS_CAPTURE_CAPTURE_MUSIC_H

#include <string>

#include "capture_span.h"

// Writes blocks span.firstBlock .. span.firstBlock + span.blockCount - 1 of
// the player's output (44,100 Hz, 16-bit stereo PCM) to `path`.
bool WriteCaptureMusic(const std::string& path, const MusicSpan& span, std::string* error);

#endif
