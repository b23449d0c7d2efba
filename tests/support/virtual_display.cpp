#include "virtual_display.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimora::testing {
namespace {

// The descriptor number the server writes its display number to. Any number
// above the standard three will do: the child gets the pipe there by dup2.
constexpr int kDisplayFd = 20;

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void RestoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Whether the server of display `number` takes a connection on its local socket.
bool Answers(const std::string& number) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + number;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& size, int timeout_seconds) {
  Start(size, timeout_seconds);
  if (!ok()) {
    Stop();
    return;
  }
  saved_display_ = GetEnv("DISPLAY");
  saved_wayland_display_ = GetEnv("WAYLAND_DISPLAY");
  setenv("DISPLAY", name_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
}

VirtualDisplay::~VirtualDisplay() {
  if (ok()) {
    RestoreEnv("DISPLAY", saved_display_);
    RestoreEnv("WAYLAND_DISPLAY", saved_wayland_display_);
  }
  Stop();
}

void VirtualDisplay::Start(const std::string& size, int timeout_seconds) {
  // The server's messages go to an unnamed file, read back when it fails.
  char log_path[] = "/tmp/brimora_xvfb_log_XXXXXX";
  log_fd_ = mkostemp(log_path, O_CLOEXEC);
  if (log_fd_ < 0) {
    error_ = std::string("cannot make a file for Xvfb's messages: ") + std::strerror(errno);
    return;
  }
  unlink(log_path);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd_, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd_, 2);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  const std::string display_fd = std::to_string(kDisplayFd);
  // -noreset: by default the server resets whenever its last client leaves,
  // and a client connecting during that reset is turned away (a test's
  // short-lived helpers come and go while the program under test connects).
  const char* argv[] = {"Xvfb", "-displayfd", display_fd.c_str(), "-noreset", "-screen", "0", size.c_str(),
                        "-nolisten", "tcp", nullptr};
  int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    pid_ = 0;
    close(fds[0]);
    error_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
    return;
  }

  // The server writes "N\n" once it listens; end of file means it exited.
  std::string number;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (!ended && (number.empty() || number.back() != '\n')) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{fds[0], POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[32];
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
    } else {
      number.append(chunk, static_cast<size_t>(got));
    }
  }
  close(fds[0]);

  if (number.empty() || number.back() != '\n') {
    int status = 0;
    if (ended && waitpid(pid_, &status, 0) == pid_) {
      pid_ = 0;
      error_ = "Xvfb ended (" + StatusText(status) + ") before it was ready: " + Messages();
    } else {
      error_ = "Xvfb gave no display number within " + std::to_string(timeout_seconds) +
               " s: " + Messages();
    }
    return;
  }
  number.pop_back();
  if (!Answers(number)) {
    error_ = "Xvfb announced display :" + number + " but does not answer on it: " + Messages();
    return;
  }
  name_ = ":" + number;
}

std::string VirtualDisplay::Messages() const {
  std::string text;
  char buffer[512];
  ssize_t got;
  for (off_t at = 0; (got = pread(log_fd_, buffer, sizeof buffer, at)) > 0; at += got) {
    text.append(buffer, static_cast<size_t>(got));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return "(no output)";
  // A refused option makes the server print its whole usage; the reason is at the end.
  constexpr size_t kKept = 1500;
  if (text.size() > kKept) text = "..." + text.substr(text.size() - kKept);
  return text;
}

void VirtualDisplay::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  if (log_fd_ >= 0) {
    close(log_fd_);
    log_fd_ = -1;
  }
}

}  // namespace brimora::testing
