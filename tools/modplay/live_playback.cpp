// Live playback: the main thread renders 480-frame blocks with FillAudioBlock
// (the program's own player and block size) into a ring that SDL's audio
// callback drains; at most four blocks wait there, as the program keeps a few
// blocks queued. Nothing allocates while playing. Seeking and pausing happen
// on the rendering thread, between blocks.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

constexpr int32_t kBlockFrames = 480;
constexpr uint64_t kRingFrames = 8 * kBlockFrames;
constexpr uint64_t kQueueFrames = 4 * kBlockFrames;  // render while fewer wait
constexpr int kDeviceFrames = 512;

// Single producer (the rendering thread), single consumer (SDL's callback).
struct Ring {
  int16_t samples[kRingFrames * 2];
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> underruns{0};
  std::atomic<bool> draining{false};
};
Ring g_Ring;

void AudioCallback(void*, Uint8* stream, int len) {
  Ring& ring = g_Ring;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const uint64_t frames = static_cast<uint64_t>(len) / 4;
  const uint64_t read = ring.read.load(std::memory_order_relaxed);
  const uint64_t available = ring.written.load(std::memory_order_acquire) - read;
  const uint64_t n = std::min(available, frames);
  for (uint64_t done = 0; done < n;) {
    const uint64_t at = (read + done) % kRingFrames;
    const uint64_t run = std::min(n - done, kRingFrames - at);
    std::memcpy(out + 2 * done, ring.samples + 2 * at, run * 4);
    done += run;
  }
  ring.read.store(read + n, std::memory_order_release);
  if (n < frames) {
    std::memset(out + 2 * n, 0, (frames - n) * 4);
    if (!ring.draining.load(std::memory_order_relaxed)) ring.underruns.fetch_add(1, std::memory_order_relaxed);
  }
}

uint64_t Queued() {
  return g_Ring.written.load(std::memory_order_relaxed) - g_Ring.read.load(std::memory_order_acquire);
}

void Push(const int16_t* frames, uint64_t count) {
  Ring& ring = g_Ring;
  const uint64_t written = ring.written.load(std::memory_order_relaxed);
  for (uint64_t done = 0; done < count;) {
    const uint64_t at = (written + done) % kRingFrames;
    const uint64_t run = std::min(count - done, kRingFrames - at);
    std::memcpy(ring.samples + 2 * at, frames + 2 * done, run * 4);
    done += run;
  }
  ring.written.store(written + count, std::memory_order_release);
}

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

// Keys arrive one by one and unechoed; Ctrl+C still sends SIGINT.
void EnterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_SavedTermios) != 0) return;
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
  const int64_t seconds = std::max<int64_t>(frames, 0) / 44100;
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

// ---- Rendering -----------------------------------------------------------------

struct Live {
  const LivePlayback* settings = nullptr;
  SongWatch watch;
  int passesLeft = 1;
  int64_t blockFirstFrame = 0;  // frames rendered before the current block
  int32_t endInBlock = -1;      // where in the current block the song ended
  bool ended = false;
  bool paused = false;
  // Song time of the audio the device plays: songBase + (read - readBase).
  int64_t songBase = 0;
  uint64_t readBase = 0;
};
Live g_Live;

void LiveHook(int32_t frameInBlock) {
  Live& live = g_Live;
  if (live.endInBlock >= 0) return;
  if (SongWatchTick(&live.watch) && --live.passesLeft <= 0) {
    live.endInBlock = frameInBlock;
    return;
  }
  if (live.settings->onTick != nullptr) live.settings->onTick(live.blockFirstFrame + frameInBlock);
}

void RenderOne() {
  Live& live = g_Live;
  int16_t block[kBlockFrames * 2];
  live.endInBlock = -1;
  FillAudioBlock(block);
  int64_t keep = live.endInBlock >= 0 ? live.endInBlock : kBlockFrames;
  if (live.endInBlock >= 0) live.ended = true;
  const int64_t limit = live.settings->limitFrames;
  if (limit >= 0 && live.blockFirstFrame + keep >= limit) {
    keep = std::max<int64_t>(limit - live.blockFirstFrame, 0);
    live.ended = true;
  }
  Push(block, static_cast<uint64_t>(keep));
  live.blockFirstFrame += kBlockFrames;
}

int32_t HeardPosition() {
  return g_Live.watch.position >= 0 ? g_Live.watch.position : g_Live.watch.nextPosition;
}

int64_t SongFrame() {
  const uint64_t read = g_Ring.read.load(std::memory_order_acquire);
  return g_Live.songBase + (read > g_Live.readBase ? static_cast<int64_t>(read - g_Live.readBase) : 0);
}

// Sets the order position that the next row tick fetches, between blocks.
void SeekTo(int32_t position) {
  PlayerState& p = g_PlayerState;
  Live& live = g_Live;
  const int64_t now = SongFrame();
  p.orderPosition = position;
  p.row = 0;
  p.tick = 0;
  p.framesLeftInTick = 0;
  ResetSongWatch(&live.watch);
  const int64_t start = live.settings->scan != nullptr && position < 128
                            ? live.settings->scan->positionFrame[static_cast<size_t>(position)]
                            : -1;
  live.songBase = start >= 0 ? start : now;
  live.readBase = g_Ring.written.load(std::memory_order_relaxed);
}

void HandleKeys(SDL_AudioDeviceID device, bool* quit) {
  unsigned char keys[32];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  const PlayerState& p = g_PlayerState;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = keys[i];
    if (c == 'q' || c == 'Q') {
      *quit = true;
    } else if (c == ' ') {
      g_Live.paused = !g_Live.paused;
      SDL_PauseAudioDevice(device, g_Live.paused ? 1 : 0);
    } else if (c == 0x1B && i + 2 < n && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
      const unsigned char arrow = keys[i + 2];
      i += 2;
      const int32_t here = HeardPosition();
      if (arrow == 'D') SeekTo(std::max(here - 1, 0));
      if (arrow == 'C' && here + 1 < p.songLength) SeekTo(here + 1);
    }
  }
}

void ShowStatus(const LivePlayback& settings) {
  const PlayerState& p = g_PlayerState;
  const int32_t position = HeardPosition();
  const int32_t row = g_Live.watch.row >= 0 ? g_Live.watch.row : 0;
  const int64_t now = SongFrame();
  int64_t total = settings.scan != nullptr ? settings.scan->endFrame : 0;
  if (settings.limitFrames >= 0 && (total <= 0 || settings.limitFrames < total)) total = settings.limitFrames;
  constexpr int kBar = 20;
  const int filled = total > 0 ? static_cast<int>(std::min<int64_t>(now * kBar / total, kBar)) : 0;
  char text[512];
  std::snprintf(text, sizeof text, "%s  pos %d/%d  pattern %d  row %2d  speed %d tempo %d  %s / %s [%s%s]%s",
                settings.title.empty() ? "(untitled)" : settings.title.c_str(), position + 1, p.songLength,
                p.orders[position & 0x7F], row, p.speed, p.tempo, Clock(now).c_str(), Clock(total).c_str(),
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kBar - filled), '-').c_str(), g_Live.paused ? "  paused" : "");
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
  want.freq = 44100;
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
  g_Ring.written = 0;
  g_Ring.read = 0;
  g_Ring.underruns = 0;
  g_Ring.draining = false;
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
  while (!g_Live.ended && Queued() < kQueueFrames) RenderOne();
  SDL_PauseAudioDevice(device, 0);

  bool quit = false;
  uint32_t lastStatus = 0;
  while (!quit && g_Interrupted == 0) {
    if (keys) HandleKeys(device, &quit);
    if (!g_Live.paused) {
      while (!g_Live.ended && Queued() < kQueueFrames) RenderOne();
    }
    if (g_Live.ended) {
      g_Ring.draining = true;
      if (Queued() == 0) break;
    }
    const uint32_t now = SDL_GetTicks();
    if (status && now - lastStatus >= 100) {
      ShowStatus(settings);
      lastStatus = now;
    }
    Wait(keys);
  }
  g_Ring.draining = true;
  if (!quit && g_Interrupted == 0) {
    // The last callback's audio is on its way out of the device.
    SDL_Delay(static_cast<Uint32>(2 * have.samples * 1000 / have.freq + 10));
  }
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_TickBoundaryHook = previousHook;

  if (status) {
    ShowStatus(settings);
    std::fputs("\n", stdout);
  }
  RestoreTerminal();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  const uint64_t played = g_Ring.read.load();
  const uint64_t underruns = g_Ring.underruns.load();
  std::printf("played: %.3f s, %llu underrun%s\n", static_cast<double>(played) / 44100.0,
              static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s");
  g_Device = 0;
  return g_Interrupted != 0 ? 130 : 0;
}
