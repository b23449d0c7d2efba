// Constant pitch and waveform tables of the module player, and the volume
// table that the loader builds once.
#pragma once

#include <cstdint>

// Fine-note index (0..295) -> period. Index 8 is period 856 at finetune 0.
extern const int32_t PeriodTable[296];
// Cell period (0..4094) -> fine-note index. Period 4095 has no entry.
extern const int32_t FineNoteTable[4095];
// Half a sine period, 0..255; vibrato and tremolo add or subtract it.
extern const uint8_t VibratoTable[32];
// [mix volume 0..64][sample byte taken as unsigned] = volume * signed byte.
extern int32_t VolumeTable[65][256];
