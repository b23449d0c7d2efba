// Running one of the tools (or any shell command) from a C++ test: its exit
// status and everything it printed, in a scratch folder of the test's own.
#ifndef BRIMORA_TESTS_SUPPORT_TOOL_RUN_H
#define BRIMORA_TESTS_SUPPORT_TOOL_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace brimora::testing {

struct ToolRun {
  int status;          // the exit status; -1 when the command did not exit (a signal)
  std::string output;  // standard output and standard error, in the order written
};

// Single quotes for the shell around any text.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // A test may have taken the write bit from a folder of its own.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `command` through the shell in `folder`, collecting what it prints
// unless the command redirects it itself. What it prints goes through a file
// of its own in `folder` (removed afterwards), not a pipe, so that a process
// the command leaves behind cannot hold the call up; processes running side
// by side may share a folder.
inline ToolRun RunInFolder(const std::filesystem::path& folder, const std::string& command) {
  std::string log = (folder / ".tool-run.XXXXXX").string();
  const int logFd = mkstemp(log.data());
  if (logFd < 0) return ToolRun{-1, "no log file could be made in " + folder.string()};
  close(logFd);
  const std::string shell = "cd " + ShellQuote(folder.string()) + " && { " + command + "; } >>" +
                            ShellQuote(log) + " 2>&1";
  const int raw = std::system(shell.c_str());
  ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(log)};
  std::error_code ec;
  std::filesystem::remove(log, ec);
  return run;
}

}  // namespace brimora::testing

#endif
