#include "exit_steps.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace brimora::exit_steps {
namespace {

// Heap-held and never freed: the steps are run by exit handlers, and parked
// threads still look at the flag while the process ends.
struct State {
  std::mutex mutex;
  std::vector<Step> steps;
  std::atomic<pid_t> process{0};  // the process whose parts added the steps
  std::atomic<bool> ending{false};
  std::thread::id runner;
};

// A process forked from the one that added the steps (a helper that ends
// with exit()) has none of the threads they stop, and may hold a copy of a
// lock that a thread it left behind had taken: it runs and parks nothing.
bool InForkedChild(const State& state) { return getpid() != state.process.load(); }

State& Shared() {
  static auto* state = new State();
  return *state;
}

void RunAtExit() { RunNow(); }

[[noreturn]] void Park() {
  for (;;) pause();
}

}  // namespace

void Add(Step step) {
  State& state = Shared();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.process.store(getpid());
    state.steps.push_back(step);
  }
  // Again at every step: its place among the exit handlers moves to the
  // latest start-up work. The runner does its work once.
  std::atexit(RunAtExit);
}

void RunNow() {
  State& state = Shared();
  if (InForkedChild(state)) return;
  std::vector<Step> steps;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.ending.load()) {
      if (state.runner == std::this_thread::get_id()) return;  // a step ending the process again
    } else {
      state.runner = std::this_thread::get_id();
      state.ending.store(true);
      steps = state.steps;
    }
  }
  if (state.runner != std::this_thread::get_id()) Park();  // another thread is ending it
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
}

bool Ending() { return Shared().ending.load(); }

void ParkIfEnding() {
  State& state = Shared();
  if (!state.ending.load() || InForkedChild(state)) return;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.runner == std::this_thread::get_id()) return;
  }
  Park();
}

}  // namespace brimora::exit_steps
