// The terminal while playing aloud: keys read one by one, the signals that end
// playing, the width of the status line, and the terminal left as it was found.
#ifndef BRIMORA_TOOLS_MODPLAY_TERMINAL_H
#define BRIMORA_TOOLS_MODPLAY_TERMINAL_H

#include <string>
#include <vector>

enum class Key {
  kQuit,
  kPause,
  kPreviousPosition,
  kNextPosition,
  kPreviousSong,
  kNextSong,
  kPreviousFile,
  kNextFile
};

// One at a time. Construction takes over SIGINT, SIGTERM and SIGHUP (they end
// playing, see interrupted()), SIGWINCH, and the job control signals SIGTSTP
// and SIGCONT, and puts standard input in raw mode when it is a terminal this
// process has in the foreground; destruction (or the process's exit) gives
// all of it back. Ctrl+Z gives the terminal back as it was found before the
// process stops; when it is continued in the foreground, raw mode returns.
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
  // Carries out a Ctrl+Z asked for since the last call (the terminal given
  // back and the status line ended, then the process stops), and takes the
  // terminal again after the process was continued. Returns true when the
  // status line must be shown afresh.
  bool FollowJobControl();
  // The keys pressed since the last call; unknown keys are skipped. Nothing
  // is read while the process is not in the terminal's foreground.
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
  bool raw_ = false;      // standard input is a terminal whose keys are read raw when in the foreground
  bool status_ = false;
  bool statusShown_ = false;
  int columns_ = 80;
};

#endif
