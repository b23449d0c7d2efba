#include "status_line.h"

#include <algorithm>
#include <cstdio>

#include "display_text.h"
#include "player.h"

namespace {

std::string Clock(int64_t frames) {
  const int64_t seconds = std::max<int64_t>(frames, 0) / kOutputRate;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// Everything but the title, with `detail` fields (2: speed, tempo and
// pattern; 1: pattern; 0: neither) and a bar of `bar` cells.
std::string Fields(const StatusFields& f, int detail, int bar) {
  char text[256];
  std::string line = "pos " + std::to_string(f.position + 1) + "/" + std::to_string(f.songLength);
  if (detail >= 1) line += "  pattern " + std::to_string(f.pattern);
  std::snprintf(text, sizeof text, "  row %2d", f.row);
  line += text;
  if (detail >= 2) line += "  speed " + std::to_string(f.speed) + " tempo " + std::to_string(f.tempo);
  const int filled =
      f.totalFrames > 0 ? static_cast<int>(std::clamp<int64_t>(f.nowFrames * bar / f.totalFrames, 0, bar)) : 0;
  line += "  " + Clock(f.nowFrames) + " / " + Clock(f.totalFrames) + " [" +
          std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '-') + "]";
  if (f.paused) line += "  paused";
  return line;
}

}  // namespace

std::string FormatStatusLine(const StatusFields& f, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
  const std::string title = DisplayText(f.title.empty() ? "(untitled)" : f.title);
  // Which file of how many is never cut.
  const std::string track =
      f.trackCount > 1 ? "[" + std::to_string(f.track) + "/" + std::to_string(f.trackCount) + "] " : "";
  constexpr size_t kShortestTitle = 8;
  // Less and less detail with a full bar, then a shorter and shorter bar:
  // first with the whole title, then with the title cut.
  for (const bool cutTitle : {false, true}) {
    for (int step = 0; step <= 2 + 12; ++step) {
      const int detail = std::max(2 - step, 0);
      const int bar = 20 - std::max(step - 2, 0);
      const std::string rest = Fields(f, detail, bar);
      const size_t used = track.size() + rest.size() + 2;
      const size_t titleRoom = width > used ? width - used : 0;
      if (titleRoom < (cutTitle ? std::min(title.size(), kShortestTitle) : title.size())) continue;
      if (title.size() > titleRoom) return track + title.substr(0, titleRoom - 1) + "~  " + rest;
      return track + title + "  " + rest;
    }
  }
  std::string line = track + Fields(f, 0, 8);
  if (line.size() > width) line.resize(width);
  return line;
}
