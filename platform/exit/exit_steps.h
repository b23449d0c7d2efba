// The process's end, in order: what the layer's own threads and devices must
// stop before the C library's exit clean-up runs.
//
// On Windows every other thread ends with the process before anything is
// cleaned up. glibc's exit() instead runs the atexit handlers and static
// destructors (last registered first) and then flushes stdio, while every
// other thread runs on: SDL's audio thread could be writing the disk
// driver's file as exit flushes it, the program's audio thread could call
// into an audio device that is gone, a warm-up thread could be inside a
// library whose destructors are running. Each part of the layer that starts
// such a thread or opens such a device adds an exit step when it does; the
// steps stop them before the clean-up.
//
// The steps run once, on the thread that ends the process, last added first:
//  - when the program's WinMain returns (the Linux main() calls RunNow
//    before it returns the status);
//  - at exit() from anywhere: every Add registers the runner with atexit()
//    again, so the steps run before every atexit handler and static
//    destructor registered before the latest Add, and before stdio is
//    flushed. What a step stops must therefore not depend on objects whose
//    destructors were registered after that: the layer keeps what such
//    threads touch in objects that are never destroyed.
// An abort() (a failed assertion) runs no clean-up at all, so it needs none:
// the threads end with the process where they are, as on Windows.
//
// Once the steps have begun, a thread of ours that comes back into the layer
// at a park point (the audio voice's calls, a message box) stops there for
// good, as it would have ended on Windows; so does a second thread that
// calls exit() meanwhile. The thread running the steps passes.
//
// A process forked from this one (a helper that ends with exit()) has none
// of the threads the steps stop: there they neither run nor park.
#ifndef BRIMORA_PLATFORM_EXIT_EXIT_STEPS_H
#define BRIMORA_PLATFORM_EXIT_EXIT_STEPS_H

namespace brimora::exit_steps {

using Step = void (*)();

// Adds a step (a part of the layer calls this once, when it starts what the
// step stops). Safe from any thread.
void Add(Step step);

// Runs the steps now, unless they have run or are running: on the thread
// running them this returns at once, on any other it parks (see above).
void RunNow();

// True once the steps have begun.
bool Ending();

// On a thread other than the one running the steps, once they have begun:
// never returns. Otherwise returns at once.
void ParkIfEnding();

}  // namespace brimora::exit_steps

#endif
