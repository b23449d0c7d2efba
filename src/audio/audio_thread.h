// The audio thread: plays the carried module through XAudio2 for as long as
// the process lives. It owns the module player; nothing is shared with the
// main thread.
#ifndef BRIMORA_SRC_AUDIO_AUDIO_THREAD_H
#define BRIMORA_SRC_AUDIO_AUDIO_THREAD_H

#include <windows.h>

#include <cstdint>

// The thread's start routine (the parameter is ignored). Returns 0, and only
// after a failed set-up.
DWORD WINAPI AudioThreadProc(LPVOID parameter);

// Sets up COM and XAudio2, loads and starts the player, then keeps at most
// three blocks of kBlockFrames frames (player.h) queued on the source voice. A failed set-up
// shows one "Error" box and returns 0; once streaming it never returns.
int32_t RunAudioStream();

#endif
