// Bringing SDL's video subsystem up, once, for windows, key state and the
// message queue.
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

std::mutex g_videoMutex;
bool g_hooked = false;
std::thread::id g_videoThread;

// Sees every SDL event as it is queued, including those that are pumped inside
// GetAsyncKeyState, so that a press and release between two polls still sets
// the "pressed since last query" bit.
int WatchEvents(void*, SDL_Event* event) {
  if (event->type == SDL_KEYDOWN && event->key.repeat == 0) {
    NotePress(event->key.keysym.scancode);
  }
  return 0;
}

bool NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool DisplayNamed() {
  return NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY") || NonEmpty("SDL_VIDEODRIVER");
}

bool InitVideoSubsystem() {
  // Signals stay with the process: SIGTERM from a supervisor must end the
  // program, not turn into an SDL_QUIT event that nothing reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the display servers the environment names (an SDL_VIDEODRIVER of the
  // user's own comes first): with none of them reachable SDL 2.26 would go on
  // to its offscreen driver and the program would run drawing nowhere.
  const bool x11 = NonEmpty("DISPLAY");
  const bool wayland = NonEmpty("WAYLAND_DISPLAY");
  if (x11 || wayland) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  } else {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  WatchX11Display();
  return true;
}

void QuitVideoSubsystem() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) ForgetX11Windows();
}

bool EnsureVideo() {
  std::lock_guard<std::mutex> lock(g_videoMutex);
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    if (!DisplayNamed()) {
      SDL_SetError("no display");
      return false;
    }
    if (!InitVideoSubsystem()) return false;
  }
  if (!g_hooked) {
    SDL_AddEventWatch(WatchEvents, nullptr);
    g_videoThread = std::this_thread::get_id();
    g_hooked = true;
  }
  return true;
}

bool OnVideoThread() {
  std::lock_guard<std::mutex> lock(g_videoMutex);
  return g_hooked && g_videoThread == std::this_thread::get_id() &&
         SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace brimora::sdl
