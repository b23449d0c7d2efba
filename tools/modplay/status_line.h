// The one-line status shown while playing aloud in a terminal.
#ifndef BRIMORA_TOOLS_MODPLAY_STATUS_LINE_H
#define BRIMORA_TOOLS_MODPLAY_STATUS_LINE_H

#include <cstdint>
#include <string>

struct StatusFields {
  std::string title;  // as the module holds it; shown through DisplayText
  int track = 1;      // which file of how many (shown when more than one)
  int trackCount = 1;
  int song = 0;       // which song of the module (from 0; shown when it holds more than one)
  int songCount = 1;
  int position = 0;  // order position, from 0 as everywhere
  int songLength = 0;
  int pattern = 0;
  int row = 0;
  int speed = 6;
  int tempo = 125;
  int64_t nowFrames = 0;
  int64_t totalFrames = 0;  // 0: unknown
  bool paused = false;
};

// The status line for a terminal `columns` wide: at most columns - 1
// characters (the last column would wrap in some terminals). When the whole
// line does not fit, the speed and tempo go first, then the pattern, then the
// progress bar shrinks (to 8 cells) and goes, then the song's length after
// the clock; only then is the title cut (to one character and "~"). What is
// left (file and song counters, position, row, clock) is never cut within a
// field: in a terminal too narrow even for that, whole fields go from the end
// (clock, row, position) before the title loses its last characters.
std::string FormatStatusLine(const StatusFields& fields, int columns);

#endif
