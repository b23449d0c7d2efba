// The ThreadSanitizer stage's self-test (tsan_stage_self_test.py runs it): a
// data race planted on purpose. Two threads write one plain int and nothing
// orders the two writes (the second thread is joined only afterwards), so
// ThreadSanitizer reports it on every run, whichever write comes first. Built
// with the rest of the tsan tree's code, it proves that the tree is
// instrumented and that the stage's TSAN_OPTIONS let a race through and end
// the process on it.
#include <cstdio>
#include <thread>

namespace {

int g_planted = 0;  // deliberately unguarded

[[gnu::noinline]] void PlantedRaceWrite(int value) { g_planted = value; }

}  // namespace

int main() {
  std::thread other([] { PlantedRaceWrite(1); });
  PlantedRaceWrite(2);
  other.join();
  std::printf("the planted race went unreported (the value ended as %d)\n", g_planted);
  return 0;
}
