// brimora-modplay --check: the demo's way and the classic way of playing a
// module side by side (playback.h), and every place where they part.
//
// Both ways are played through, tick by tick, up to the song's end. Where a
// rule of the demo's player is known to differ from the classic tracker's for
// a cell (an effect it ignores or takes otherwise, a note it starts
// otherwise, a tempo it rounds, a jump it takes elsewhere), the finding says
// what the module asks for and what the demo does instead. Where the two ways
// part for any other reason, the first place where the channel they play
// differs is named with what each plays there. A module with no finding
// renders the same, sample for sample, both ways.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_CHECK_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class CheckKind {
  kLayout,          // the demo reads the file's patterns otherwise (FLT8)
  kPitch,           // notes the demo plays off the tracker's scale
  kInertEffect,     // an E effect the demo ignores or takes otherwise
  kTempoTick,       // Fxx whose tick length the demo's integer rule changes
  kTempoNextBlock,  // a tempo change, applied by the demo only from the next block
  kSpeedZero,       // F00: the demo plays every tick a row, the tracker plays on
  kBreakLastRow,    // Dxx on row 63: the demo skips a position
  kJumpAndBreak,    // Bxx and Dxx on one row, where the two players go to different places
  kNoteStart,       // a sample number or a note that the demo starts otherwise
  kEffectRule,      // an effect whose rule differs (a volume slide with both nibbles, 9xx without a note)
  kChannel,         // anything else: what the channel plays differs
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
  // How long each way plays the song up to its end, in whole frames; Ended
  // is false when the end lies beyond the limit.
  bool demoEnded = false;
  int64_t demoFrames = 0;
  bool classicEnded = false;
  int64_t classicFrames = 0;
  // The classic way's timing: the peers' pick for the module (module_layout.h).
  bool classicVblank = false;
  // The classic way meets an Fxx from F20 up, which is a tempo with tempo
  // timing and a speed with vertical-blank timing: with the other timing the
  // song would last otherTimingFrames.
  bool timingAmbiguous = false;
  bool otherTimingEnded = false;
  int64_t otherTimingFrames = 0;
  std::string peersTiming;  // which timing the peers pick for this module
};

// Checks a module file (the bytes as read), following each way up to
// limitFrames frames. Returns false with the reason in *message when the file
// is refused, as playing refuses it; on success *message lists the loader's
// repairs and the layout notes ("" if none). The module is left unloaded.
bool CheckModuleFile(const std::vector<unsigned char>& file, int64_t limitFrames, ModuleCheck* check,
                     std::string* message);

// Writes the findings (at most a few of each kind one by one, the rest
// counted) and the durations, one line each.
void PrintModuleCheck(std::FILE* out, const std::string& source, const ModuleCheck& check);

// brimora-modplay --check: checks the file, prints the report on `out` and
// the repairs or the refusal on `err` (prefixed with the program name and
// source). Returns the exit status: 0 when nothing differs, 3 when something
// does, 1 when the file is refused.
int RunModuleCheck(const std::string& source, const std::vector<unsigned char>& image, std::FILE* out,
                   std::FILE* err);

#endif
