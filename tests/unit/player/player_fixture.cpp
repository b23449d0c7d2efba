#include "player_fixture.h"

#include <gtest/gtest.h>

namespace {
std::vector<TickRecord>* g_Records = nullptr;
int g_BlockStart = 0;

void Record(int32_t frameInBlock) {
  const PlayerState& p = g_PlayerState;
  TickRecord r{};
  r.frame = g_BlockStart + frameInBlock;
  r.orderPosition = p.orderPosition;
  r.row = p.row;
  r.tick = p.tick;
  r.speed = p.speed;
  r.tempo = p.tempo;
  for (int c = 0; c < p.channelCount && c < 8; ++c) r.channel[c] = p.channels[c];
  g_Records->push_back(r);
}
}  // namespace

void StartTickByTick(const TestModule& module) {
  LoadTestModule(module);
  StartPlayer();
  g_PlayerState.blockFrames = 882;
}

std::vector<TickRecord> RenderAndRecord(int blocks) {
  std::vector<TickRecord> records;
  g_Records = &records;
  g_TickBoundaryHook = Record;
  g_BlockStart = 0;
  for (int b = 0; b < blocks; ++b) {
    RenderBlock();
    g_BlockStart += g_PlayerState.blockFrames;
  }
  g_TickBoundaryHook = nullptr;
  g_Records = nullptr;
  return records;
}

// The clock is written out here rather than taken from the player's format
// header, so that a changed constant there fails these tests.
float FrequencyOf(int period) { return 3579545.25f / static_cast<float>(period); }
