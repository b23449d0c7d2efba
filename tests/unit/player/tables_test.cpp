// The constant tables against the rules that define them, and their quirks.
#include <gtest/gtest.h>

#include <cmath>

#include "module_builder.h"
#include "player.h"

// The whole table is checked against its generator (a CTest of its own);
// here the values and quirks that the player relies on.
TEST(PeriodTable, HoldsTheGridsPeriodsWithItsQuirks) {
  const std::pair<int, int> spots[] = {{0, 907},   {8, 856},   {24, 762},  {40, 678},  {209, 200},
                                       {274, 125}, {275, 125}, {276, 123}, {288, 113}, {295, 108}};
  for (const auto& [index, period] : spots) EXPECT_EQ(PeriodTable[index], period) << "index " << index;
  // Periods fall as the index rises, but LE lets equal neighbours pass, such as the 125 at both
  // 274 and 275.
  for (int i = 1; i < 296; ++i) EXPECT_LE(PeriodTable[i], PeriodTable[i - 1]) << "index " << i;
}

TEST(FineNoteTable, TruncatesTowardZeroAndStepsInAtWholeNumbers) {
  EXPECT_EQ(FineNoteTable[0], 0);
  // Period 0 has no finite logarithm, so its entry is checked apart from the formula.
  for (int p = 1; p < 4095; ++p) {
    // Index 8 stands for period 856 and 96 steps make an octave, so period 428 gives w = 104.
    const double w = 8.0 + 96.0 * std::log2(856.0 / p);
    // Truncation toward zero, except that a whole w also moves one step toward zero: 856 gives
    // exactly 8 and so 7, 1712 gives -88 and so -87, while 855 gives 8.16 and stays 8.
    const int expected = w > 0 ? static_cast<int>(std::ceil(w)) - 1 : static_cast<int>(std::floor(w)) + 1;
    ASSERT_EQ(FineNoteTable[p], expected) << "period " << p;
  }
  const std::pair<int, int> spots[] = {{1, 943},   {2, 847},   {3, 791},     {107, 295},   {113, 288},   {453, 96},
                                       {762, 24},  {808, 15},  {856, 7},     {862, 7},     {863, 6},     {900, 1},
                                       {901, 0},   {913, 0},   {914, -1},    {1712, -87},  {3424, -183}, {4094, -208}};
  for (const auto& [period, index] : spots) EXPECT_EQ(FineNoteTable[period], index) << "period " << period;
}

TEST(FineNoteTable, MapsEveryPeriodTableEntryToItsIndexOrOneBelow) {
  int own = 0, below = 0;
  for (int i = 0; i < 296; ++i) {
    const int back = FineNoteTable[PeriodTable[i]];
    if (back == i) ++own;
    // Equal neighbours (125, 125 ...) map both indices to the lower one's image.
    else if (back < i) ++below;
    else ADD_FAILURE() << "index " << i << " maps back to " << back;
  }
  EXPECT_EQ(own + below, 296);
}

TEST(VibratoTable, IsTheFlooredHalfSine) {
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(VibratoTable[i], static_cast<int>(std::floor(255.0 * std::sin(M_PI * i / 32.0)))) << i;
  EXPECT_EQ(VibratoTable[16], 255);
  // 255 * sin(31 pi / 32) is about 24.99, so rounding instead of flooring would give 25.
  EXPECT_EQ(VibratoTable[31], 24);
}

TEST(VolumeTable, HoldsVolumeTimesSignedByteAfterLoading) {
  TestModule m;
  m.orders = {0};
  LoadTestModule(m);
  EXPECT_EQ(VolumeTable[64][0x7F], 8128);
  // The column is the raw sample byte, taken as signed: 0x80 counts as -128, and 64 * -128 =
  // -8192.
  EXPECT_EQ(VolumeTable[64][0x80], -8192);
  EXPECT_EQ(VolumeTable[1][0xFF], -1);
  EXPECT_EQ(VolumeTable[33][0xFE], -66);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(VolumeTable[0][b], 0);
}
