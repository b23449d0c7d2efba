// The image that brimora-modplay loads for a module file: the file as the
// demo's player reads it, or its true layout for the classic way.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_LAYOUT_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_LAYOUT_H

#include <string>
#include <vector>

enum class PlayStyle {
  kDemo,     // the demo's player, as the program plays
  kClassic,  // the classic tracker's rules (classic_flow.h)
};

struct PreparedModule {
  std::vector<unsigned char> image;  // what the loader is given
  std::string layout;                // for the header lines: "31 samples, tag M.K.", ...
  std::vector<std::string> notes;    // what was read differently from the file, one line each
};

// Both ways: "M!K!" and "4CHN" name the four-channel layout of "M.K.", and
// are read as "M.K.". For the classic way "FLT8" is read as its tracker
// wrote it: each 8-channel pattern stored as two 4-channel patterns
// (channels 1-4, then 5-8) and an order list of even numbers naming the
// first of each pair; the image is rewritten as the 8-channel layout of
// "8CHN". Bytes after the last sample are not part of the module: a note
// says how many (the loader never reads them).
PreparedModule PrepareModule(const std::vector<unsigned char>& file, PlayStyle style);

// Which timing the module players libxmp and libopenmpt pick for a module
// file whose Fxx from F20 up could be a tempo or a speed, in one sentence:
// libxmp takes every 15-sample module, and a 31-sample one whose restart
// byte is not the 127 that the later trackers write there, as one of
// vertical-blank timing; libopenmpt keeps tempo timing for these layouts.
std::string PeersTiming(const std::vector<unsigned char>& file);

#endif
