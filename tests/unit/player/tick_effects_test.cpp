// The effects between row ticks, tick by tick at speed 6.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

// One sample, looped over its whole length, at default volume 40, the level the tremolo and tone
// portamento tests start from.
TestModule Base() {
  TestModule m;
  m.orders = {0};
  m.samples[1] = RampSample(4000, 40, 0, 4000);
  return m;
}

// The periods that ticks first..first+4 played, read back from `frequency`.
void ExpectPlayedPeriods(const std::vector<TickRecord>& r, int first, std::vector<int> periods, const char* what) {
  for (size_t i = 0; i < periods.size(); ++i)
    EXPECT_EQ(r[first + i].channel[0].frequency, FrequencyOf(periods[i])) << what << ", tick " << first + i;
}

}  // namespace

TEST(TickEffects, Arpeggio037CyclesThroughTheChord) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 855, 0x0, 0x37);  // fine note 8: period 856
  StartTickByTick(m);
  const auto r = RenderAndRecord(7);
  // 037 adds 3 and 7 semitones of 8 table steps each: index 8 + 24 = 32 plays 720 and 8 + 56 = 64
  // plays 570. Tick 6 starts the next row, where the bare period is back.
  ExpectPlayedPeriods(r, 0, {856, 720, 570, 856, 720, 570, 856}, "037");
  // Arpeggio changes just the played frequency; the channel's own period stays on the base note.
  EXPECT_EQ(r[5].channel[0].period, 856);
}

TEST(TickEffects, ArpeggioBeyondTheTableFallsBackToIndexZero) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 213, 0x0, 0xF0);  // fine note 200: period 214
  StartTickByTick(m);
  const auto r = RenderAndRecord(6);
  // 15 semitones are 120 steps, and 200 + 120 = 320 lies past the last index 295, so tick 1 plays
  // entry 0, which is 907.
  ExpectPlayedPeriods(r, 0, {214, 907, 214, 214, 907, 214}, "0F0");
}

TEST(TickEffects, PortamentoUpStopsAtPeriod54) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 1, 0xE, 0x1F);  // 108 - 15 = 93
  m.Cell(0, 1, 0, 0, 0, 0xE, 0x1F);  // 78
  m.Cell(0, 2, 0, 0, 0, 0xE, 0x1F);  // 63
  m.Cell(0, 3, 0, 0, 0, 0xE, 0x13);  // 60
  // Taking 16 off 60 would give 44, so the first step already lands on the limit 54.
  m.Cell(0, 4, 0, 0, 0, 0x1, 0x10);
  m.Cell(0, 5, 0, 0, 0, 0x2, 0x07);
  StartTickByTick(m);
  const auto r = RenderAndRecord(36);
  EXPECT_EQ(r[24].channel[0].period, 60);
  for (int t = 25; t < 30; ++t) EXPECT_EQ(r[t].channel[0].period, 54) << t;
  // Tick 30 starts the row with 207 and does not slide yet; the first 7 is added at tick 31.
  ExpectPlayedPeriods(r, 25, {54, 54, 54, 54, 54, 54, 61, 68, 75, 82, 89}, "110 then 207");
}

TEST(TickEffects, VibratoSharesItsWaveAcrossRows) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 320, 0x4, 0xA2);
  m.Cell(0, 1, 0, 0, 0, 0x4, 0x00);
  StartTickByTick(m);
  const auto r = RenderAndRecord(12);
  // Speed 10 moves the wave 10 of 64 positions per tick: at tick 2 VibratoTable[10] = 212, and 212
  // * 2 / 128 gives 3, hence 323. Row tick 6 plays the bare 320 but does not reset the wave: tick
  // 7 takes up position 50, in the negative half, and plays 317.
  ExpectPlayedPeriods(r, 0, {320, 320, 323, 323, 320, 318, 320, 317, 319, 322, 323, 322}, "4A2 then 400");
  EXPECT_EQ(r[11].channel[0].period, 320);
}

TEST(TickEffects, TremoloSwingsMixVolumeAndLeavesVolume) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 428, 0x7, 0x88);
  m.Cell(0, 1, 0, 0, 0, 0x7, 0x00);
  StartTickByTick(m);
  const auto r = RenderAndRecord(12);
  // At wave position 8 the swing is 180 * 8 / 64 = 22, giving 62; at the peak 255 * 8 / 64 = 31
  // would give 71, which is capped at 64. On the low side 40 - 31 = 9.
  const int expected[] = {40, 40, 62, 64, 62, 40, 40, 18, 9, 18, 40, 62};
  for (int t = 0; t < 12; ++t) {
    EXPECT_EQ(r[t].channel[0].mixVolume, expected[t]) << "tick " << t;
    EXPECT_EQ(r[t].channel[0].volume, 40);
  }
}

TEST(TickEffects, TonePortamentoNeverOvershoots) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 401);
  m.Cell(0, 1, 0, 0, 381, 0x3, 0x0F);
  m.Cell(0, 2, 0, 0, 428, 0x5, 0x20);  // back down toward 431, speed 15 kept, volume +2 per tick
  StartTickByTick(m);
  const auto r = RenderAndRecord(18);
  // 386 - 15 would be 371, past the target 381, so the period stops there; likewise 426 + 15 stops
  // at 431.
  const int periods[] = {401, 386, 381, 381, 381, 381, 381, 396, 411, 426, 431, 431};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r[6 + i].channel[0].period, periods[i]) << "tick " << 6 + i;
  ExpectPlayedPeriods(r, 7, {386, 381}, "3 0F");
  EXPECT_EQ(r[17].channel[0].volume, 50);
  EXPECT_EQ(r[17].channel[0].mixVolume, 50);
}

struct SlideCase {
  const char* name;
  int startVolume;  // via Cxx on the row before
  int effect, parameter;
  int expect[5];  // volume after ticks 1..5
};
class VolumeSlideTest : public ::testing::TestWithParam<SlideCase> {};

TEST_P(VolumeSlideTest, VolumeStaysWithin0To64) {
  const SlideCase c = GetParam();
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 428, 0xC, c.startVolume);
  m.Cell(0, 1, 0, 0, 0, c.effect, c.parameter);
  StartTickByTick(m);
  const auto r = RenderAndRecord(12);
  // Row 1 begins at tick 6, so r[7] is its tick 1, the first at which a slide acts.
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(r[7 + t].channel[0].volume, c.expect[t]) << c.name << " tick " << t + 1;
    EXPECT_EQ(r[7 + t].channel[0].mixVolume, c.expect[t]) << c.name << " tick " << t + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Slides, VolumeSlideTest,
                         ::testing::Values(SlideCase{"A53 adds 2", 30, 0xA, 0x53, {32, 34, 36, 38, 40}},
                                           SlideCase{"A0F floors at 0", 10, 0xA, 0x0F, {0, 0, 0, 0, 0}},
                                           SlideCase{"AF0 caps at 64", 60, 0xA, 0xF0, {64, 64, 64, 64, 64}},
                                           SlideCase{"EC3 cuts at tick 3", 30, 0xE, 0xC3, {30, 30, 0, 0, 0}},
                                           SlideCase{"EC0 never cuts", 30, 0xE, 0xC0, {30, 30, 30, 30, 30}},
                                           SlideCase{"EC6 never cuts at speed 6", 30, 0xE, 0xC6, {30, 30, 30, 30, 30}},
                                           SlideCase{"6xy slides too", 30, 0x6, 0x01, {29, 28, 27, 26, 25}}));

// Open case: tone portamento toward the target 0 that StartPlayer leaves
// reaches period 0; the channel keeps its last frequency instead of dividing
// by zero, and vibrato below period 0 does the same.
TEST(TickEffects, PeriodsOfZeroOrBelowKeepTheLastFrequency) {
  TestModule m = Base();
  m.Cell(0, 0, 0, 1, 1);                // period 108
  m.Cell(0, 1, 0, 0, 0, 0x5, 0x00);     // toward target 0 at portaSpeed 0: stays
  m.Cell(0, 2, 0, 0, 0, 0xE, 0x2F);     // 123
  m.Cell(0, 3, 0, 0, 0, 0x3, 0xFF);     // speed 255 toward 0: 0 at the first tick
  StartTickByTick(m);
  const auto r = RenderAndRecord(24);
  // Row 3 still holds 123 on its row tick; one tick later 123 - 255 would pass the target and is
  // held at 0.
  EXPECT_EQ(r[18].channel[0].period, 123);
  EXPECT_EQ(r[18].channel[0].portaTarget, 0);
  for (int t = 19; t < 24; ++t) {
    EXPECT_EQ(r[t].channel[0].period, 0) << t;
    EXPECT_EQ(r[t].channel[0].frequency, FrequencyOf(123)) << t;
  }
}
