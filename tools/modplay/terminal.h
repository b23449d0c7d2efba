// The terminal while playing aloud: keys read one by one, the signals that end
// playing, the width of the status line, and the terminal left as it was found.
#ifndef BRIMORA_TOOLS_MODPLAY_TERMINAL_H
#define BRIMORA_TOOLS_MODPLAY_TERMINAL_H

#include <string>
#include <vector>

enum class Key { kQuit, kPause, kPreviousPosition, kNextPosition, kPreviousFile, kNextFile };

// One at a time. Construction takes over SIGINT, SIGTERM and SIGHUP (they end
// playing, see interrupted()) and SIGWINCH, and puts standard input in raw
// mode when it is a terminal this process has in the foreground; destruction
// (or the process's exit) gives all of it back.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool readsKeys() const { return raw_; }
  // A status line is shown only where standard output is a terminal.
  bool showsStatus() const { return status_; }
  bool interrupted() const;
  // The keys pressed since the last call; unknown keys are skipped.
  std::vector<Key> ReadKeys();
  // Waits about a millisecond, or until a key arrives.
  void Wait() const;
  // Replaces the status line with `line`, fitted by the caller to columns().
  void ShowStatus(const std::string& line);
  // Ends the status line, so that what follows starts on a line of its own.
  void EndStatus();
  // The terminal's width, read again after every change of size (SIGWINCH).
  int columns();

 private:
  bool raw_ = false;
  bool status_ = false;
  bool statusShown_ = false;
  int columns_ = 80;
};

#endif
