// Runs one scenario of the program in a process of its own, on the null
// backend, and hands back what it did: the program keeps its globals between
// calls and ends itself with exit(), so every scenario gets a fresh process.
#ifndef BRIMORA_TESTS_SHELL_SCENARIO_H
#define BRIMORA_TESTS_SHELL_SCENARIO_H

#include <functional>
#include <string>
#include <vector>

struct ScenarioResult {
  bool exited = false;             // ended through exit()/return, not by a signal
  int status = -1;                 // exit status as the shell sees it (-1 -> 255)
  int signal = 0;                  // the signal that ended it, if any
  std::vector<std::string> calls;  // the null backend's log
  std::vector<std::string> live;   // objects alive at the end
  std::vector<std::string> notes;  // what the scenario wrote with Note()

  // Lines whose call name is `name`.
  std::vector<std::string> Named(const std::string& name) const;
  // Number of lines whose call name is `name`.
  size_t Count(const std::string& name) const;
  // Index of the first line starting with `prefix`, or -1.
  int Find(const std::string& prefix, int from = 0) const;
  // The lines whose call name is one of `names`, in log order.
  std::vector<std::string> Only(const std::vector<std::string>& names) const;
  // The whole log, one line each, for failure messages.
  std::string Text() const;
};

// In the child: resets the null backend, runs `setup` (scripts, failures),
// then `body`, and ends with body's result as exit status. Whatever ends the
// process through exit() (the program's own exits included) still reports
// the log.
ScenarioResult RunScenario(const std::function<void()>& setup, const std::function<int()>& body);

// Runs the program's entry point as the platform would.
int RunProgram();

// Adds a line to ScenarioResult::notes (child side).
void Note(const std::string& text);

// Decodes the data words of an UpdateSubresource line.
std::vector<float> UploadedFloats(const std::string& line);
std::vector<int> UploadedInts(const std::string& line);

#endif
