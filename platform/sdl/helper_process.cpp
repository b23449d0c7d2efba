#include "helper_process.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

namespace brimora::sdl {
namespace {

// Per thread, and copied into a child with the forking thread's memory.
thread_local bool t_inScope = false;
thread_local pid_t t_process = 0;  // the process that opened the scope

// Runs in every child right after fork(), on the copy of the forking thread.
// Only system calls here: the child of a multi-threaded process may call
// nothing that takes a lock. It never returns into code that could run the
// parent's exit handlers: SDL's child leaves with _exit, and so do we.
void AfterForkInChild() {
  if (!t_inScope) return;
  t_inScope = false;  // the child's own children are its business
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended between fork() and prctl(): the child has then
  // been handed to another process already and no signal will come.
  if (getppid() != t_process) _exit(0);
}

void InstallForkHandler() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, AfterForkInChild); });
}

}  // namespace

ChildrenEndWithThisThread::ChildrenEndWithThisThread() : nested_(t_inScope) {
  InstallForkHandler();
  if (nested_) return;
  t_process = getpid();
  t_inScope = true;
}

ChildrenEndWithThisThread::~ChildrenEndWithThisThread() {
  if (!nested_) t_inScope = false;
}

}  // namespace brimora::sdl
