/*
 * Writes diagnostics to stderr: Info adds its label and passes the text to Line.
 */
#include "platform_log.h"

#include <cstdio>

namespace brimora::log {

void Line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Info(const std::string& text) { Line("INFO: " + text); }

}  // namespace brimora::log
