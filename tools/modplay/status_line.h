// The one-line status shown while playing aloud in a terminal.
#ifndef BRIMORA_TOOLS_MODPLAY_STATUS_LINE_H
#define BRIMORA_TOOLS_MODPLAY_STATUS_LINE_H

#include <cstdint>
#include <string>

struct StatusFields {
  std::string title;  // as the module holds it; shown through DisplayText
  int track = 1;      // which file of how many (shown when more than one)
  int trackCount = 1;
  int position = 0;  // 0-based order position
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
// progress bar shrinks (to 8 cells); only then is the title cut. Everything
// else stays whole from 60 columns up (narrower, the line is cut at the width).
std::string FormatStatusLine(const StatusFields& fields, int columns);

#endif
