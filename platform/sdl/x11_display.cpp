// A lost X display ends the program, with one line saying what happened.
//
// Left to Xlib, a broken connection (the X server ended or reset, or another
// client had it closed) prints Xlib's own lines and ends the process with
// status 1, and a window destroyed by another client ends it the same way at
// the next request naming it (BadWindow). SDL gives no hook for either, so
// Xlib's handlers are set here, after SDL's video subsystem is up on X11:
//
//  - the I/O error handler (the connection is gone): "brimora: the
//    connection to the X display NAME was lost (...)";
//  - the error handler, for BadWindow or BadDrawable naming one of the
//    program's windows, and DestroyNotify for one of them (SDL's window
//    events, SDL_SYSWMEVENT): "brimora: the window "TITLE" was destroyed by
//    another X client". The layer never destroys its SDL windows itself
//    (they are hidden), so any such end of one came from outside. Every
//    other error goes to the handler that was there before (SDL's).
//
// Both end the process with exit(-1), as the program's other failures do,
// through the layer's exit steps (exit_steps.h), once: an error met again
// while the process ends adds nothing. Xlib's own default ends the process
// from inside its call in the same way. In a process forked from this one
// (SDL's message box helper, which opens a connection of its own) the I/O
// handler ends that process at once and silently, as its parent reports the
// box that could not be shown; other errors there go to the handler before.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

struct X11Window {
  Window id;
  std::string title;
};

// Heap-held and never freed: the handlers run until the process has ended.
// The handlers' own fields are atomic, so that they take no lock in a forked
// child (where a lock may have been held by a thread the fork left behind).
struct Watch {
  std::mutex mutex;
  std::vector<X11Window> windows;  // every SDL window made on X11
  std::atomic<XErrorHandler> previousErrorHandler{nullptr};
  std::atomic<pid_t> process{0};  // the process that set the handlers
  std::atomic<bool> ending{false};
};

Watch& Shared() {
  static auto* watch = new Watch();
  return *watch;
}

bool InForkedChild() { return getpid() != Shared().process.load(); }

// Ends the process once with `line` on standard error; false when it is
// already ending.
bool EndBecause(const std::string& line) {
  if (Shared().ending.exchange(true)) return false;
  std::fprintf(stderr, "brimora: %s\n", line.c_str());
  std::fflush(stderr);
  std::exit(-1);
}

// The title of the program's window `id`, or false if it is none of them.
bool TitleOf(Window id, std::string* title) {
  Watch& watch = Shared();
  std::lock_guard<std::mutex> lock(watch.mutex);
  for (const X11Window& window : watch.windows) {
    if (window.id == id) {
      *title = window.title;
      return true;
    }
  }
  return false;
}

// Ends the process if `id` is one of the program's windows (unless it is
// ending already); false if it is none of them.
bool EndIfOurs(Window id) {
  std::string title;
  if (!TitleOf(id, &title)) return false;
  EndBecause("the window \"" + title + "\" was destroyed by another X client");
  return true;
}

int OnIOError(Display* display) {
  if (InForkedChild()) _exit(1);
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  EndBecause(std::string("the connection to the X display ") +
             (name != nullptr && name[0] != '\0' ? name : "(unnamed)") +
             " was lost (the X server ended or reset, or the connection was closed)");
  _exit(255);  // met again while the process ends: no second exit
}

int OnError(Display* display, XErrorEvent* error) {
  if (!InForkedChild() && (error->error_code == BadWindow || error->error_code == BadDrawable) &&
      EndIfOurs(error->resourceid)) {
    return 0;  // met again while the process ends
  }
  XErrorHandler previous = Shared().previousErrorHandler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void WatchX11Display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || SDL_strcmp(driver, "x11") != 0) return;
  Watch& watch = Shared();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.process.store(getpid());
  // SDL sets its own error handler when its video comes up: ours goes on
  // top each time, and keeps the one it found for everything else.
  XErrorHandler before = XSetErrorHandler(OnError);
  if (before != OnError) watch.previousErrorHandler.store(before);
  XSetIOErrorHandler(OnIOError);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for DestroyNotify
}

void NoteX11Window(SDL_Window* window, const char* title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Watch& watch = Shared();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.windows.push_back({info.info.x11.window, title != nullptr ? title : ""});
}

void ForgetX11Windows() {
  Watch& watch = Shared();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.windows.clear();
}

void NoteSystemEvent(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify) EndIfOurs(event.xdestroywindow.window);
}

}  // namespace brimora::sdl
