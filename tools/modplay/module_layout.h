// The image that brimora-modplay loads for a module file: the file as the
// demo's player reads it, or its true layout for the classic way; and which
// timing the module players libxmp and libopenmpt give it.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_LAYOUT_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_LAYOUT_H

#include <string>
#include <vector>

enum class PlayStyle {
  kDemo,     // the demo's player, as the program plays
  kClassic,  // the classic tracker's rules (classic_flow.h)
};

// How a file's patterns are truly laid out, where the demo reads them
// otherwise. The demo reads every tag as the channels it names, 8 cells a
// row for "FLT8", 4 for "M.K.".
enum class TrueLayout {
  kAsTagged,
  // "FLT8": each 8-channel pattern stored as two 4-channel patterns
  // (channels 1-4, then 5-8), the order list naming the first of each pair.
  kFlt8Pairs,
  // "M.K." on 8 channels, as Mod's Grave writes them: restart byte 0, no
  // finetune, every sample with data at volume 64, and the file exactly (or
  // one byte more than) the size of the 8-channel reading. libxmp and
  // libopenmpt both read such a file with 8 channels (libxmp also where an
  // empty sample has a finetune).
  kEightChannelsTaggedMK,
};
TrueLayout TrueLayoutOf(const std::vector<unsigned char>& file);
// One sentence on a layout other than kAsTagged: how the file is laid out
// and how the demo reads it instead.
std::string TrueLayoutText(TrueLayout layout);

struct PreparedModule {
  std::vector<unsigned char> image;  // what the loader is given
  std::string layout;                // for the header lines: "31 samples, tag M.K.", ...
  std::vector<std::string> notes;    // what was read differently from the file, one line each
  // The demo's way of a file whose true layout it misreads (kAsTagged
  // otherwise); TrueLayoutText says how.
  TrueLayout misread = TrueLayout::kAsTagged;
};

// Both ways: "M!K!" and "4CHN" name the four-channel layout of "M.K.", and
// are read as "M.K.". For the classic way a TrueLayout other than kAsTagged
// is rewritten as the 8-channel layout of "8CHN"; the demo's way reads the
// file as the demo does (`misread` says what it misreads). Bytes after the
// last sample are not part of the module: a note says how many (the loader
// never reads them).
PreparedModule PrepareModule(const std::vector<unsigned char>& file, PlayStyle style);

// Which timing the module players libxmp (4.5) and libopenmpt (0.6) give the
// Fxx from F20 up of a module file, where it could be a tempo or a speed:
//  - a 15-sample module: both vertical-blank timing, every Fxx a speed (of
//    F10 and above libopenmpt keeps only the low digit);
//  - "FLT4" and "FLT8": libxmp tempo timing, libopenmpt every Fxx a speed
//    (F20 and above as 31);
//  - an "M.K." module whose restart byte is 120, the mark of Noisetracker,
//    and that uses none of 7xy, 8xy, 9xy and Exy with y above 1, which
//    Noisetracker lacked:
//    libxmp vertical-blank timing, libopenmpt tempo timing;
//  - any other: both tempo timing.
struct PeersTiming {
  bool libxmpVblank = false;
  bool libopenmptVblank = false;
  // The classic way's own timing for the module: the peers' pick where they
  // agree; where they differ, tempo timing (the one of them that keeps it).
  bool vblank = false;
  std::string text;  // one sentence: what each peer picks
};
PeersTiming PeersTimingOf(const std::vector<unsigned char>& file);

#endif
