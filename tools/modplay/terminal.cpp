#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// What signal handlers and the exit handler need: flags and the saved
// terminal settings, owned by this file alone. A signal for the process may
// be handled on any of its threads (SDL's audio thread included), so the
// flags the handlers raise are atomics, not volatile sig_atomic_t, which is
// safe only for a handler running on the thread that reads the flag; being
// lock-free, they may be used in a signal handler. A flag is taken (read and
// lowered) in one step, so that a signal arriving meanwhile is not lost.
std::atomic<int> g_Interrupted{0};
std::atomic<int> g_Resized{0};
std::atomic<int> g_SuspendAsked{0};
std::atomic<int> g_Continued{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers' flags must be lock-free");
bool g_RawMode = false;
bool g_Saved = false;
struct termios g_SavedTermios;
bool g_ExitHandlerInstalled = false;
struct sigaction g_OldInt, g_OldTerm, g_OldHup, g_OldWinch, g_OldTstp, g_OldCont;

void OnInterrupt(int) { g_Interrupted = 1; }
void OnResize(int) { g_Resized = 1; }
void OnSuspend(int) { g_SuspendAsked = 1; }
void OnContinue(int) { g_Continued = 1; }

void RestoreTerminal() {
  if (g_RawMode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_SavedTermios);
    g_RawMode = false;
  }
}

bool InForeground() { return isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Keys one by one and unechoed; Ctrl+C still sends SIGINT and Ctrl+Z SIGTSTP.
// A process in the background leaves the terminal alone (changing it would
// stop the process).
void EnterRawMode() {
  if (g_RawMode || !InForeground()) return;
  if (tcgetattr(STDIN_FILENO, &g_SavedTermios) != 0) return;
  g_Saved = true;
  struct termios raw = g_SavedTermios;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_RawMode = true;
}

int ReadColumns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

Terminal::Terminal() {
  g_Interrupted = 0;
  g_Resized = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, &g_OldInt);
  sigaction(SIGTERM, &action, &g_OldTerm);
  sigaction(SIGHUP, &action, &g_OldHup);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &g_OldWinch);

  status_ = isatty(STDOUT_FILENO) != 0;
  columns_ = ReadColumns();
  raw_ = isatty(STDIN_FILENO) != 0;
  if (!raw_) return;
  g_SuspendAsked = 0;
  g_Continued = 0;
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, &g_OldTstp);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &g_OldCont);
  if (!g_ExitHandlerInstalled) std::atexit(RestoreTerminal);
  g_ExitHandlerInstalled = true;
  EnterRawMode();
}

Terminal::~Terminal() {
  EndStatus();
  RestoreTerminal();
  sigaction(SIGINT, &g_OldInt, nullptr);
  sigaction(SIGTERM, &g_OldTerm, nullptr);
  sigaction(SIGHUP, &g_OldHup, nullptr);
  sigaction(SIGWINCH, &g_OldWinch, nullptr);
  if (raw_) {
    sigaction(SIGTSTP, &g_OldTstp, nullptr);
    sigaction(SIGCONT, &g_OldCont, nullptr);
  }
}

bool Terminal::interrupted() const { return g_Interrupted != 0; }

bool Terminal::FollowJobControl() {
  if (!raw_) return false;
  bool redraw = false;
  if (g_SuspendAsked.exchange(0) != 0) {
    // The terminal as it was found, the status line ended, then stop as the
    // default action of SIGTSTP would have.
    EndStatus();
    RestoreTerminal();
    struct sigaction stop, ours;
    std::memset(&stop, 0, sizeof stop);
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);
    // Continued (SIGCONT has been delivered).
    sigaction(SIGTSTP, &ours, nullptr);
    g_Continued = 1;
  }
  if (g_Continued.exchange(0) != 0) {
    g_Resized = 1;  // the terminal may have changed size meanwhile
    EnterRawMode();
    redraw = true;
  }
  return redraw;
}

std::vector<Key> Terminal::ReadKeys() {
  std::vector<Key> pressed;
  // In the background a read would stop the process; in cooked mode (another
  // program took the terminal) it would wait for a whole line.
  if (!raw_ || !g_RawMode || !InForeground()) return pressed;
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0 || (in.revents & POLLIN) == 0) return pressed;
  unsigned char keys[32];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = keys[i];
    if (c == 'q' || c == 'Q') {
      pressed.push_back(Key::kQuit);
    } else if (c == ' ') {
      pressed.push_back(Key::kPause);
    } else if (c == 'n' || c == 'N') {
      pressed.push_back(Key::kNextFile);
    } else if (c == 'p' || c == 'P') {
      pressed.push_back(Key::kPreviousFile);
    } else if (c == 0x1B && i + 2 < n && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
      const unsigned char arrow = keys[i + 2];
      i += 2;
      if (arrow == 'D') pressed.push_back(Key::kPreviousPosition);
      if (arrow == 'C') pressed.push_back(Key::kNextPosition);
      if (arrow == 'A') pressed.push_back(Key::kPreviousSong);
      if (arrow == 'B') pressed.push_back(Key::kNextSong);
    }
  }
  return pressed;
}

void Terminal::Wait() const {
  if (g_RawMode) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, 1);
  } else {
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

int Terminal::columns() {
  if (g_Resized.exchange(0) != 0) {
    columns_ = ReadColumns();
  }
  return columns_;
}

void Terminal::ShowStatus(const std::string& line) {
  if (!status_) return;
  std::fprintf(stdout, "\r%s\x1b[K", line.c_str());
  std::fflush(stdout);
  statusShown_ = true;
}

void Terminal::EndStatus() {
  if (!statusShown_) return;
  std::fputs("\n", stdout);
  std::fflush(stdout);
  statusShown_ = false;
}
