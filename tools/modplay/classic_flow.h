// The classic tracker's way of playing the module loaded in g_PlayerState:
// brimora-modplay's own row flow and tick effects, driving the player's own
// channel records, period and waveform tables and mixer (MixChannels and
// the cross-mix of FillAudioBlock), so that where the two ways agree they
// render the same samples to the bit.
//
// What differs from the demo's player (the rules of the tracker as the module
// players libxmp and libopenmpt follow them; where those two differ, the
// choice is said at the rule):
//  - timing: a tick lasts 2.5 / tempo s (frames carried exactly, no block
//    rounding), applied from the next tick; with vertical-blank timing every
//    tick lasts 1/50 s and every Fxx from F01 up is a speed; F00 does nothing;
//  - notes: the semitone nearest the cell's period (as both peers read a
//    period), played at the finetune of the channel's sample from the pitch
//    grid's semitone row; a note always restarts its sample (unless 3xx/5xx);
//    a sample number without a note sets the volume and the sample that the
//    next note plays, and the playing sample plays on;
//  - memory: 3xx, 4xy, 7xy and 9xx keep their last non-zero parameters; a
//    note resets the vibrato and tremolo positions (each its own) unless E4x
//    or E7x asked to keep them;
//  - slides: A, 5 and 6 slide up by x, else down by y; 1xx and E1x stop at
//    period 113, 2xx and E2x at 856;
//  - the row flow: Bxx and Dxx (the last of them on a row in channel order
//    decides the row, libxmp's choice: after Bxx a Dxx's row is kept, where
//    libopenmpt goes to row 0), a break on row 63 to the next position, E6x
//    pattern loops per channel (the start row kept across patterns), EEx
//    pattern delay (the last on a row in channel order, libopenmpt's choice;
//    libxmp adds them), a loop and a break on one row loop first (libopenmpt's
//    choice);
//  - every E effect: E1x/E2x fine slides, E3x glissando, E4x/E7x waveforms
//    (sine, ramp, square; 3 plays as square), E5x finetune (for the note on
//    the same row and later ones on the channel), E9x retrigger, EAx/EBx fine
//    volume slides, ECx note cut (EC0 at once), EDx note delay (never, when x
//    is not below the speed), E0x, E8x and EFx do nothing (no filter, no
//    sample rewriting).
#ifndef BRIMORA_TOOLS_MODPLAY_CLASSIC_FLOW_H
#define BRIMORA_TOOLS_MODPLAY_CLASSIC_FLOW_H

#include <cstdint>
#include <vector>

// The place and clock of the tick that began at a tick boundary.
struct FlowTick {
  int32_t position = 0;  // order position of the row played
  int32_t row = 0;
  int32_t tick = 0;       // within the row, counted over pattern-delay repeats
  int32_t speed = 6;
  int32_t tempo = 125;
  bool rowStart = false;  // the first tick of a row
  // The row begun here is one the song has played before: the song has come
  // back (the end of a pass). Rows that a pattern loop plays again do not count.
  bool cameBack = false;
};

// Reads the cells of `image`, which must be the image that was loaded into
// g_PlayerState (its periods as stored, which the loaded records keep only as
// the demo's pitch index). Call after every load, before ClassicStart.
void ClassicPrepare(const std::vector<unsigned char>& image);

// Starts from row 0 of order position `position` with fresh channels, speed 6
// and tempo 125. With `vblank` every tick lasts 1/50 s and Fxx is a speed.
void ClassicStart(int32_t position, bool vblank);

// Renders one block of kBlockFrames stereo frames into `out` (interleaved,
// left first, as FillAudioBlock writes them), or only moves the song on
// when `out` is null. Calls g_TickBoundaryHook after each tick boundary.
void ClassicBlock(int16_t* out);

// The tick that began at the last tick boundary.
const FlowTick& ClassicLastTick();

// The next row played is row 0 of `position` (between blocks).
void ClassicSeek(int32_t position);

// The cell at a place of the prepared image, as stored (sample numbers
// beyond the sample slots read as 0, as the loader repairs them).
struct ModuleCell;
ModuleCell ClassicCellAt(int32_t position, int32_t row, int32_t channel);

// Counts every row of order position `position` as played (after a seek).
void ClassicMarkPlayed(int32_t position);

// The nearest semitone (0..35, the pitch grid's three octaves) of a cell
// period from 1 to 4095, as both peers read a period.
int32_t ClassicSemitone(int32_t period);

#endif
