// Live playback. SDL's audio thread (which SDL runs at a raised priority)
// renders: its callback takes 480-frame blocks from FillAudioBlock (the
// program's own player and block size) and hands them to the device, so no
// other work on a busy machine stands between the player and the sound card.
// At most one block waits beyond the device's buffer of 512 frames. Nothing
// allocates while playing. The main thread reads keys and shows the status
// line; a seek is handed to the audio thread, which applies it between two
// blocks; pausing pauses the device.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "live_playback.h"
#include "player.h"

namespace {

constexpr int kDeviceFrames = 512;

// What the two threads share: requests from the main thread, and what the
// audio thread last rendered, for the status line.
struct Shared {
  std::atomic<int32_t> seekTo{-1};
  // Seek requests are numbered; the position shown below reflects every
  // request up to appliedSerial.
  std::atomic<uint32_t> seekSerial{0};
  std::atomic<uint32_t> appliedSerial{0};
  std::atomic<bool> ended{false};
  std::atomic<int64_t> songFrame{0};  // song time of the audio handed over last
  std::atomic<int32_t> position{0};
  std::atomic<int32_t> row{0};
  std::atomic<int32_t> speed{6};
  std::atomic<int32_t> tempo{125};
  std::atomic<uint64_t> delivered{0};  // frames of the song handed to the device
  // Callbacks that took longer than the device's buffer lasts: the sound card
  // would have run dry waiting for them. And the longest callback.
  std::atomic<uint64_t> underruns{0};
  std::atomic<uint64_t> longestTicks{0};
};
Shared g_Shared;

// ---- Terminal ------------------------------------------------------------------

volatile sig_atomic_t g_Interrupted = 0;
void OnSignal(int) { g_Interrupted = 1; }

bool g_RawMode = false;
struct termios g_SavedTermios;

void RestoreTerminal() {
  if (g_RawMode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_SavedTermios);
    g_RawMode = false;
  }
}

// Keys arrive one by one and unechoed; Ctrl+C still sends SIGINT. A player
// started in the background leaves the terminal alone (changing it would
// stop the process).
void EnterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &g_SavedTermios) != 0) return;
  struct termios raw = g_SavedTermios;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    g_RawMode = true;
    std::atexit(RestoreTerminal);
  }
}

std::string Clock(int64_t frames) {
  const int64_t seconds = std::max<int64_t>(frames, 0) / kOutputRate;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// ---- Rendering (on SDL's audio thread) ------------------------------------------

struct Live {
  const LivePlayback* settings = nullptr;
  SongWatch watch;
  int passesLeft = 1;
  int64_t renderedFrames = 0;  // frames rendered before the current block
  int32_t endInBlock = -1;     // where in the current block the song ended
  bool ended = false;
  int64_t songFrame = 0;       // song time of the next frame handed over
  int16_t block[kBlockFrames * 2];
  int32_t blockFrames = 0;     // frames of the block that are kept
  int32_t blockUsed = 0;       // of those, frames already handed over
};
Live g_Live;

void LiveHook(int32_t frameInBlock) {
  Live& live = g_Live;
  if (live.endInBlock >= 0) return;
  if (SongWatchTick(&live.watch) && --live.passesLeft <= 0) {
    live.endInBlock = frameInBlock;
    return;
  }
  if (live.settings->onTick != nullptr) live.settings->onTick(live.renderedFrames + frameInBlock);
}

// Sets the order position that the next row tick fetches, between blocks.
void SeekTo(int32_t position) {
  PlayerState& p = g_PlayerState;
  Live& live = g_Live;
  p.orderPosition = position;
  p.row = 0;
  p.tick = 0;
  p.framesLeftInTick = 0;
  ResetSongWatch(&live.watch);
  const int64_t start = live.settings->scan != nullptr && position < 128
                            ? live.settings->scan->positionFrame[static_cast<size_t>(position)]
                            : -1;
  if (start >= 0) live.songFrame = start;
}

void RenderBlockForDevice() {
  Live& live = g_Live;
  const uint32_t serial = g_Shared.seekSerial.load();
  const int32_t seek = g_Shared.seekTo.exchange(-1);
  if (seek >= 0) SeekTo(seek);
  live.endInBlock = -1;
  FillAudioBlock(live.block);
  int64_t keep = live.endInBlock >= 0 ? live.endInBlock : kBlockFrames;
  if (live.endInBlock >= 0) live.ended = true;
  const int64_t limit = live.settings->limitFrames;
  if (limit >= 0 && live.renderedFrames + keep >= limit) {
    keep = std::max<int64_t>(limit - live.renderedFrames, 0);
    live.ended = true;
  }
  live.renderedFrames += kBlockFrames;
  live.blockFrames = static_cast<int32_t>(keep);
  live.blockUsed = 0;
  const PlayerState& p = g_PlayerState;
  const int32_t position = live.watch.position >= 0 ? live.watch.position : live.watch.nextPosition;
  g_Shared.position.store(position, std::memory_order_relaxed);
  g_Shared.row.store(std::max(live.watch.row, 0), std::memory_order_relaxed);
  g_Shared.speed.store(p.speed, std::memory_order_relaxed);
  g_Shared.tempo.store(p.tempo, std::memory_order_relaxed);
  g_Shared.appliedSerial.store(serial);
}

void AudioCallback(void*, Uint8* stream, int len) {
  Live& live = g_Live;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const int32_t frames = len / 4;
  const uint64_t start = SDL_GetPerformanceCounter();
  int32_t done = 0;
  while (done < frames) {
    if (live.blockUsed == live.blockFrames) {
      if (live.ended) break;
      RenderBlockForDevice();
      continue;
    }
    const int32_t n = std::min(frames - done, live.blockFrames - live.blockUsed);
    std::memcpy(out + 2 * done, live.block + 2 * live.blockUsed, static_cast<size_t>(n) * 4);
    live.blockUsed += n;
    done += n;
    live.songFrame += n;
  }
  if (done < frames) std::memset(out + 2 * done, 0, static_cast<size_t>(frames - done) * 4);
  g_Shared.delivered.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
  g_Shared.songFrame.store(live.songFrame, std::memory_order_relaxed);
  if (live.ended && live.blockUsed == live.blockFrames) g_Shared.ended.store(true, std::memory_order_release);
  const uint64_t took = SDL_GetPerformanceCounter() - start;
  if (took > g_Shared.longestTicks.load(std::memory_order_relaxed)) g_Shared.longestTicks.store(took);
  if (static_cast<double>(took) * kOutputRate > static_cast<double>(frames) * static_cast<double>(SDL_GetPerformanceFrequency()))
    g_Shared.underruns.fetch_add(1, std::memory_order_relaxed);
}

// ---- Main thread -------------------------------------------------------------------

struct SeekRequests {
  uint32_t serial = 0;
  int32_t target = 0;
};

void HandleKeys(SDL_AudioDeviceID device, bool* quit, bool* paused, int32_t songLength, SeekRequests* seeks) {
  unsigned char keys[32];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = keys[i];
    if (c == 'q' || c == 'Q') {
      *quit = true;
    } else if (c == ' ') {
      *paused = !*paused;
      SDL_PauseAudioDevice(device, *paused ? 1 : 0);
    } else if (c == 0x1B && i + 2 < n && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
      const unsigned char arrow = keys[i + 2];
      i += 2;
      // From the last position asked for, until the audio thread has taken it.
      const int32_t here = g_Shared.appliedSerial.load() == seeks->serial ? g_Shared.position.load() : seeks->target;
      int32_t target = here;
      if (arrow == 'D') target = std::max(here - 1, 0);
      if (arrow == 'C' && here + 1 < songLength) target = here + 1;
      if (target != here) {
        seeks->target = target;
        g_Shared.seekTo.store(target);
        g_Shared.seekSerial.store(++seeks->serial);
      }
    }
  }
}

void ShowStatus(const LivePlayback& settings, bool paused) {
  const PlayerState& p = g_PlayerState;  // the module's fixed fields only
  const int32_t position = g_Shared.position.load(std::memory_order_relaxed);
  const int64_t now = g_Shared.songFrame.load(std::memory_order_relaxed);
  int64_t total = settings.scan != nullptr ? settings.scan->endFrame : 0;
  if (settings.limitFrames >= 0 && (total <= 0 || settings.limitFrames < total)) total = settings.limitFrames;
  constexpr int kBar = 20;
  const int filled = total > 0 ? static_cast<int>(std::clamp<int64_t>(now * kBar / total, 0, kBar)) : 0;
  char text[512];
  std::snprintf(text, sizeof text, "%s  pos %d/%d  pattern %d  row %2d  speed %d tempo %d  %s / %s [%s%s]%s",
                settings.title.empty() ? "(untitled)" : settings.title.c_str(), position + 1, p.songLength,
                p.orders[position & 0x7F], g_Shared.row.load(std::memory_order_relaxed),
                g_Shared.speed.load(std::memory_order_relaxed), g_Shared.tempo.load(std::memory_order_relaxed),
                Clock(now).c_str(), Clock(total).c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kBar - filled), '-').c_str(), paused ? "  paused" : "");
  std::string line = text;
  const size_t width = static_cast<size_t>(std::max(TerminalColumns() - 1, 10));
  if (line.size() > width) line.resize(width);
  std::fprintf(stdout, "\r%s\x1b[K", line.c_str());
  std::fflush(stdout);
}

void Wait(bool keys) {
  if (keys) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, 1);
  } else {
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

SDL_AudioDeviceID g_Device = 0;
SDL_AudioSpec g_Have;

}  // namespace

bool OpenAudioOutput() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceFrames;
  want.callback = AudioCallback;
  g_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &g_Have, 0);
  if (g_Device == 0) {
    std::fprintf(stderr, "brimora-modplay: no audio device (%s); use -o FILE to render to a file\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

int PlayAloud(const LivePlayback& settings) {
  const SDL_AudioDeviceID device = g_Device;
  const SDL_AudioSpec have = g_Have;
  g_Live = Live();
  g_Live.settings = &settings;
  g_Live.passesLeft = std::max(settings.passes, 1);
  g_Shared.seekTo = -1;
  g_Shared.seekSerial = 0;
  g_Shared.appliedSerial = 0;
  g_Shared.ended = false;
  g_Shared.songFrame = 0;
  g_Shared.position = 0;
  g_Shared.row = 0;
  g_Shared.delivered = 0;
  g_Shared.underruns = 0;
  g_Shared.longestTicks = 0;
  g_Interrupted = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt, oldTerm, oldHup;
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  sigaction(SIGHUP, &action, &oldHup);

  const bool status = isatty(STDOUT_FILENO) != 0;
  EnterRawMode();
  const bool keys = g_RawMode;

  void (*const previousHook)(int32_t) = g_TickBoundaryHook;
  g_TickBoundaryHook = LiveHook;
  g_PlayerState.playing = 0;
  StartPlayer();
  ResetSongWatch(&g_Live.watch);
  g_Shared.speed = g_PlayerState.speed;
  g_Shared.tempo = g_PlayerState.tempo;
  // Keep the player's code and data in memory, so that no page fault on a
  // busy machine holds up the audio thread. Where the limits forbid it, the
  // player plays all the same.
  mlockall(MCL_CURRENT);
  SDL_PauseAudioDevice(device, 0);

  bool quit = false;
  bool paused = false;
  SeekRequests seeks;
  uint32_t lastStatus = 0;
  while (!quit && g_Interrupted == 0 && !g_Shared.ended.load(std::memory_order_acquire)) {
    if (keys) HandleKeys(device, &quit, &paused, g_PlayerState.songLength, &seeks);
    const uint32_t now = SDL_GetTicks();
    if (status && now - lastStatus >= 100) {
      ShowStatus(settings, paused);
      lastStatus = now;
    }
    Wait(keys);
  }
  if (!quit && g_Interrupted == 0) {
    // The last block is in the device's buffer: let it play out.
    SDL_Delay(static_cast<Uint32>(2 * have.samples * 1000 / have.freq + 10));
  }
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_Device = 0;
  g_TickBoundaryHook = previousHook;

  if (status) {
    ShowStatus(settings, paused);
    std::fputs("\n", stdout);
  }
  RestoreTerminal();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  const uint64_t played = g_Shared.delivered.load();
  const uint64_t underruns = g_Shared.underruns.load();
  const double longest =
      static_cast<double>(g_Shared.longestTicks.load()) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
  std::printf("played: %.3f s, %llu underrun%s (longest callback %.2f ms)\n", static_cast<double>(played) / kOutputRate,
              static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s", longest);
  return g_Interrupted != 0 ? 130 : 0;
}
