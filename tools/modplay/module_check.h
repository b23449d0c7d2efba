// Where a module relies on behaviour that the demo's player does not share
// with the classic tracker that such modules are written with.
//
// The demo's player keeps rules of its own on purpose (a tempo applied per
// 480-frame block, a break on the last row that skips a position, several E
// effects that do nothing, ...). A musician who brings a module from the
// tracker learns here, by order position, row and channel, what will sound
// different, and how long the song plays in the demo against an estimate of
// how long the tracker's row flow plays it.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_CHECK_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class CheckKind {
  kInertEffect,     // an E effect the demo ignores (E0, E3, E4, E6, E7, E8, E9, ED, EE, EF)
  kTempoTick,       // Fxx whose tick length the demo's integer rule changes
  kTempoNextBlock,  // a tempo change, applied by the demo only from the next block
  kSpeedZero,       // F00: the tracker stops, the demo plays on
  kBreakLastRow,    // Dxx on row 63: the demo skips a position
  kJumpAndBreak,    // Bxx and Dxx on one row, where the two players go to different places
  kFlt8Layout,      // "FLT8": patterns stored as pairs of four-channel patterns
  kExtraChannels,   // "M.K." with more than four channels' worth of pattern data
};

struct CheckFinding {
  CheckKind kind;
  int32_t position;  // order position, or -1 for the whole module
  int32_t row;       // 0..63, or -1
  int32_t channel;   // 0-based, or -1
  std::string text;  // what the module asks for and what the demo does instead
};

struct ModuleCheck {
  // Sorted: whole-module findings first, then by position, row and channel.
  std::vector<CheckFinding> findings;
  // How long the demo plays the song up to its end (the rule of song_end.h),
  // in whole frames; demoEnded is false when the end lies beyond the limit.
  bool demoEnded = false;
  int64_t demoFrames = 0;
  // The classic row flow up to the same kind of end, or F00; an estimate
  // (tick = 2.5 / tempo s exactly, a row = speed ticks times 1 + pattern
  // delay, pattern loops, jumps and breaks as the tracker takes them).
  bool classicEnded = false;
  double classicSeconds = 0.0;
};

// Loads an image from outside the program for a check, refusing what playing
// refuses. Returns false with the reason in *message; on success *message
// lists the loader's repairs ("" if none).
bool AdmitModuleForCheck(const std::vector<unsigned char>& image, std::string* message);

// Checks the module loaded in g_PlayerState; `image` is the bytes it was
// loaded from (for its tag and length). Durations are followed up to
// limitFrames frames of the demo's output and as many seconds of the classic
// flow. The module is left loaded and stopped, as ScanSong leaves it.
ModuleCheck CheckLoadedModule(const std::vector<unsigned char>& image, int64_t limitFrames);

// Writes the findings and both durations, one line each.
void PrintModuleCheck(std::FILE* out, const std::string& source, const ModuleCheck& check);

// brimora-modplay --check: admits and checks the image, prints the report on
// `out` and the repairs or the refusal on `err` (prefixed with the program
// name and source). Returns the exit status: 0 when nothing differs, 3 when
// something does, 1 when the image is refused.
int RunModuleCheck(const std::string& source, const std::vector<unsigned char>& image, std::FILE* out,
                   std::FILE* err);

#endif
