#include "status_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Everything but the title: `detail` fields (2: speed, tempo and pattern;
// 1: pattern; 0: neither), a bar of `bar` cells (0: none), the song's length
// after the clock or not. Each field is a piece of its own.
std::vector<std::string> Fields(const StatusFields& f, int detail, int bar, bool total) {
  std::vector<std::string> pieces;
  pieces.push_back("pos " + std::to_string(f.position) + "/" + std::to_string(f.songLength));
  if (detail >= 1) pieces.push_back("pattern " + std::to_string(f.pattern));
  char row[32];
  std::snprintf(row, sizeof row, "row %2d", f.row);
  pieces.push_back(row);
  if (detail >= 2) pieces.push_back("speed " + std::to_string(f.speed) + " tempo " + std::to_string(f.tempo));
  std::string clock = Clock(f.nowFrames);
  if (total) clock += " / " + Clock(f.totalFrames);
  if (bar > 0) {
    const int filled =
        f.totalFrames > 0 ? static_cast<int>(std::clamp<int64_t>(f.nowFrames * bar / f.totalFrames, 0, bar)) : 0;
    clock += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '-') +
             "]";
  }
  pieces.push_back(clock);
  if (f.paused) pieces.push_back("paused");
  return pieces;
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string line;
  for (const std::string& piece : pieces) line += (line.empty() ? "" : "  ") + piece;
  return line;
}

}  // namespace

std::string FormatStatusLine(const StatusFields& f, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
  const std::string title = DisplayText(f.title.empty() ? "(untitled)" : f.title);
  // Which file of how many, and which song of the module.
  std::string counters = f.trackCount > 1 ? "[" + std::to_string(f.track) + "/" + std::to_string(f.trackCount) + "] " : "";
  if (f.songCount > 1) counters += "song " + std::to_string(f.song) + "/" + std::to_string(f.songCount) + "  ";
  // Less and less of the rest with the whole title.
  struct Shape {
    int detail, bar;
    bool total;
  };
  std::vector<Shape> shapes = {{2, 20, true}, {1, 20, true}, {0, 20, true}};
  for (int bar = 19; bar >= 8; --bar) shapes.push_back({0, bar, true});
  shapes.push_back({0, 0, true});
  shapes.push_back({0, 0, false});
  for (const Shape& shape : shapes) {
    const std::string line = counters + title + "  " + Join(Fields(f, shape.detail, shape.bar, shape.total));
    if (line.size() <= width) return line;
  }
  // Then the title is cut, keeping at least one character and "~"; where
  // even that does not fit, whole fields go from the end (the clock, the
  // row, the position) and the title takes what they leave.
  std::vector<std::string> rest = Fields(f, 0, 0, false);
  for (;;) {
    const std::string tail = rest.empty() ? "" : "  " + Join(rest);
    const size_t used = counters.size() + tail.size();
    if (width >= used + title.size()) return counters + title + tail;
    if (width >= used + 2) {
      // A cut that ends in a space keeps no space before the "~".
      std::string cut = title.substr(0, width - used - 1);
      while (cut.size() > 1 && cut.back() == ' ') cut.pop_back();
      return counters + cut + "~" + tail;
    }
    if (rest.empty()) break;
    rest.pop_back();
  }
  // A terminal narrower than the counters and two characters: as much as fits.
  std::string line = counters + title;
  if (line.size() > width) line.resize(width);
  return line;
}
