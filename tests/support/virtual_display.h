// A private X server (Xvfb) for tests. The server picks a free display number
// itself (-displayfd), so two runs, or anything else on the machine, never
// collide; the same starter exists for Python (virtual_display.py) and shell
// (scripts/lib/virtual-display.sh).
#ifndef BRIMORA_TESTS_SUPPORT_VIRTUAL_DISPLAY_H
#define BRIMORA_TESTS_SUPPORT_VIRTUAL_DISPLAY_H

#include <sys/types.h>

#include <optional>
#include <string>

namespace brimora::testing {

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `size` (WIDTHxHEIGHTxDEPTH) and returns once
  // it accepts connections, or after `timeout_seconds` without that. When it
  // is up, DISPLAY names it and WAYLAND_DISPLAY is unset for this process until
  // the object ends, which puts both back as they were. When it is not, ok() is
  // false, error() says why with the server's own messages, and the
  // environment is untouched.
  explicit VirtualDisplay(const std::string& size = "2560x1440x24", int timeout_seconds = 30);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

 private:
  void Start(const std::string& size, int timeout_seconds);
  std::string Messages() const;
  void Stop();

  pid_t pid_ = 0;
  int log_fd_ = -1;
  std::string name_;
  std::string error_;
  std::optional<std::string> saved_display_;
  std::optional<std::string> saved_wayland_display_;
};

}  // namespace brimora::testing

#endif
