// Helper processes that end with the program.
//
// SDL shows an X11 message box from a child process it forks for the purpose
// and waits for on the calling thread. A forked child holds copies of all the
// program's descriptors, its X connection among them, and the X server keeps
// a connection's windows for as long as any process holds it. A child left
// behind when the program ends (a box still open on another thread) would
// therefore keep the box and every window of the program on the screen.
//
// While a ChildrenEndWithThisThread lives on a thread, every child forked on
// that thread asks the kernel for SIGKILL when the thread that forked it ends
// (PR_SET_PDEATHSIG), and ends at once if that process is already gone. A
// thread that waits for its child cannot end before the child has, except
// when the whole process ends: so the child ends exactly when the program
// does, or earlier by itself. Forks on other threads, and outside the scope,
// are left alone (libdbus, for one, starts helpers meant to outlive us).
#ifndef BRIMORA_PLATFORM_SDL_HELPER_PROCESS_H
#define BRIMORA_PLATFORM_SDL_HELPER_PROCESS_H

#include <sys/types.h>

namespace brimora::sdl {

class ChildrenEndWithThisThread {
 public:
  ChildrenEndWithThisThread();
  ~ChildrenEndWithThisThread();
  ChildrenEndWithThisThread(const ChildrenEndWithThisThread&) = delete;
  ChildrenEndWithThisThread& operator=(const ChildrenEndWithThisThread&) = delete;

 private:
  bool nested_;
};

}  // namespace brimora::sdl

#endif
