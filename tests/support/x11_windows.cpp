/*
 * Drives windows on an X display by loading a shell helper and calling its functions. The focus,
 * key and title calls go through RunInFolder and wait for the command, giving back its success or
 * its printed text. SpawnKeyPresser instead leaves a shell running in the background, and its pid
 * goes to StopHelper to be killed and reaped.
 */
#include "x11_windows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tool_run.h"

extern char** environ;

namespace brimora::testing {

namespace {

// The shell helper, where the build found it (a compile definition).
std::string SourceHelper() { return ". " + ShellQuote(BRIMORA_X11_WINDOWS_SH) + " && "; }

bool Succeeds(const std::string& command) {
  return RunInFolder(std::filesystem::temp_directory_path(), SourceHelper() + command + " >/dev/null 2>&1")
             .status == 0;
}

}  // namespace

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

bool HaveTool(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string ShellOutput(const std::string& command) {
  // The outer braces also drop error messages from loading the helper, which RunInFolder would
  // otherwise mix into the text.
  return RunInFolder(std::filesystem::temp_directory_path(), "{ " + SourceHelper() + command + "; } 2>/dev/null")
      .output;
}

std::string WaitForWindowTitled(const std::string& title, int seconds) {
  std::string id = ShellOutput("x11_wait_for_window " + ShellQuote(title) + " " + std::to_string(seconds));
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::vector<std::string> TopLevelWindowTitles() {
  std::vector<std::string> titles;
  std::istringstream lines(ShellOutput("x11_window_titles"));
  for (std::string line; std::getline(lines, line);) titles.push_back(line);
  return titles;
}

bool FocusWindow(const std::string& window) {
  return Succeeds("x11_focus " + ShellQuote(window));
}

bool PressKey(const std::string& window, const std::string& key) {
  return Succeeds("x11_press_key " + ShellQuote(window) + " " + ShellQuote(key));
}

// The semicolon after the key press lets the sleep and kill run even when no window came or the
// press failed, so the watched process is signalled either way unless StopHelper comes first.
pid_t SpawnKeyPresser(const std::string& title, const std::string& key, pid_t watched) {
  // The title, key and pid reach the script as its arguments: no quoting.
  const std::string script = SourceHelper() +
                             "id=$(x11_wait_for_window \"$1\" 20) && x11_press_key \"$id\" \"$2\"; "
                             "sleep 20; kill \"$3\"";
  const std::string watchedText = std::to_string(watched);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The second sh fills $0, so title, key and pid become $1, $2 and $3.
  const char* argv[] = {"sh", "-c", script.c_str(), "sh", title.c_str(), key.c_str(), watchedText.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

void StopHelper(pid_t pid) {
  // Zero, which a failed spawn returns, must not reach kill: it would signal the caller's own
  // process group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace brimora::testing
