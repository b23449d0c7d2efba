/*
 * Runs a test scenario in a forked child and brings back what happened there, so that a program
 * which exits or changes its globals leaves the test process untouched. The child resets the null
 * backend, runs the setup and then the body, and an exit handler writes the call log, the live
 * objects and the notes into a pipe as tagged lines. The parent reads these until the pipe closes,
 * collects the exit status and sorts the lines into a ScenarioResult. The remaining functions
 * search that log and decode the uploaded data in it.
 */
#include "scenario.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <windows.h>

#include "null_backend.h"

namespace {

int g_reportFd = -1;
// A plain pointer has no destructor, so the notes are still there when Report runs during exit().
std::vector<std::string>* g_notes = nullptr;

// A pipe may accept only part of the text at a time, so the rest is offered again until all is
// written or an error ends the attempt.
void WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

// Runs at exit() in the child: the log, then the live objects, then notes.
void Report() {
  if (g_reportFd < 0) return;
  std::string text;
  // One entry takes one line, its first letter naming the list it belongs to. An entry must
  // therefore not contain a line break.
  for (const std::string& line : nullbackend::Calls()) text += "C " + line + "\n";
  for (const std::string& line : nullbackend::LiveObjects()) text += "L " + line + "\n";
  if (g_notes) {
    for (const std::string& line : *g_notes) text += "N " + line + "\n";
  }
  WriteAll(g_reportFd, text);
  close(g_reportFd);
  g_reportFd = -1;
}

}  // namespace

void Note(const std::string& text) {
  if (!g_notes) g_notes = new std::vector<std::string>();
  g_notes->push_back(text);
}

ScenarioResult RunScenario(const std::function<void()>& setup, const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // Text still buffered at the fork would exist in both processes and be printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    g_reportFd = fds[1];
    // As an exit handler, the report is also written when the program calls exit() from deep
    // inside the body.
    std::atexit(Report);
    nullbackend::Reset();
    // Must follow Reset, which would otherwise discard what the setup has scripted.
    setup();
    std::exit(body());
  }

  // While the parent holds its own copy of the write end, read would never report the end of the
  // data.
  close(fds[1]);
  std::string output;
  char buffer[65536];
  // Reads everything before waiting: a child with a log larger than the pipe's capacity blocks in
  // write, and waiting for it first would hang both.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);

  ScenarioResult result;
  if (WIFEXITED(waitStatus)) {
    result.exited = true;
    result.status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    // A child killed by a signal runs no exit handlers, so its lists stay empty.
    result.signal = WTERMSIG(waitStatus);
  }
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2) continue;
    const std::string content = line.substr(2);
    if (line[0] == 'C') result.calls.push_back(content);
    if (line[0] == 'L') result.live.push_back(content);
    if (line[0] == 'N') result.notes.push_back(content);
  }
  return result;
}

int RunProgram() {
  return WinMain(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), nullptr,
                 const_cast<LPSTR>(""), SW_SHOWDEFAULT);
}

// Compares the whole call name, while Find matches any beginning of a line, arguments included.
std::vector<std::string> ScenarioResult::Named(const std::string& name) const {
  std::vector<std::string> lines;
  for (const std::string& line : calls) {
    if (nullbackend::CallName(line) == name) lines.push_back(line);
  }
  return lines;
}

size_t ScenarioResult::Count(const std::string& name) const { return Named(name).size(); }

int ScenarioResult::Find(const std::string& prefix, int from) const {
  for (size_t i = static_cast<size_t>(from); i < calls.size(); ++i) {
    if (calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Keeps the order of the log, not that of the names.
std::vector<std::string> ScenarioResult::Only(const std::vector<std::string>& names) const {
  std::vector<std::string> lines;
  for (const std::string& line : calls) {
    const std::string name = nullbackend::CallName(line);
    for (const std::string& wanted : names) {
      if (name == wanted) {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

std::string ScenarioResult::Text() const {
  std::string text;
  for (const std::string& line : calls) text += "  " + line + "\n";
  return text;
}

namespace {

// Reads the hexadecimal words between the first pair of brackets; a line without such a pair gives
// an empty list.
std::vector<uint32_t> UploadedWords(const std::string& line) {
  std::vector<uint32_t> words;
  const size_t open = line.find('[');
  const size_t close = line.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return words;
  std::istringstream in(line.substr(open + 1, close - open - 1));
  std::string word;
  while (in >> word) words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  return words;
}

}  // namespace

std::vector<float> UploadedFloats(const std::string& line) {
  std::vector<float> values;
  for (uint32_t word : UploadedWords(line)) {
    float value;
    // Copies the bits instead of converting the number: 0x3f800000 becomes 1.0, not 1065353216.0.
    std::memcpy(&value, &word, sizeof value);
    values.push_back(value);
  }
  return values;
}

std::vector<int> UploadedInts(const std::string& line) {
  std::vector<int> values;
  for (uint32_t word : UploadedWords(line)) {
    int32_t value;
    // The same bits read as signed: 0x80000034 becomes -2147483596.
    std::memcpy(&value, &word, sizeof value);
    values.push_back(value);
  }
  return values;
}
