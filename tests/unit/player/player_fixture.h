// Helpers for driving the player tick by tick.
#pragma once

#include <vector>

#include "module_builder.h"
#include "player.h"

// Loads and starts `module`, then makes every RenderBlock cover exactly one
// tick at tempo 125 (882 frames), so that call k handles tick boundary k.
void StartTickByTick(const TestModule& module);

struct TickRecord {
  int frame;  // first frame of the tick, counted from the start
  int orderPosition, row, tick, speed, tempo;
  ChannelState channel[8];
};

// Renders `blocks` blocks of blockFrames and records every tick boundary.
std::vector<TickRecord> RenderAndRecord(int blocks);

// Period that produced a channel's frequency by the frequency rule.
float FrequencyOf(int period);
