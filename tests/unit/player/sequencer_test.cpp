// The clock, the order list walk and the row tick.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

// Despite the name the module keeps the default four channels, which the jump tests and the E5
// test use. The samples have different volumes (40, 20, 50), so a recorded volume shows which
// sample was taken. Samples 1 and 2 loop over their full 2000 bytes, long enough that a few ticks
// of playing do not reach the loop end.
TestModule OneChannelModule() {
  TestModule m;
  m.orders = {0};
  m.samples[1] = RampSample(2000, 40, 0, 2000);
  m.samples[2] = RampSample(2000, 20, 0, 2000);
  m.samples[3] = RampSample(200, 50);
  m.samples[3].fineTuneByte = 8;  // -8
  return m;
}

}  // namespace

// Uses the player's own block size instead of StartTickByTick, so ticks fall inside blocks: 11040
// / 23 = 480 frames each. Ticks 0 to 12 start before frame 11040 (12 * 882 = 10584), which gives
// the 13 records.
TEST(Clock, RowTicksFall5292FramesApartAtTempo125Speed6) {
  TestModule m = OneChannelModule();
  LoadTestModule(m);
  StartPlayer();
  const auto r = RenderAndRecord(23);  // 11040 frames
  ASSERT_GE(r.size(), 13u);
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].frame, static_cast<int>(882 * i));
  EXPECT_EQ(r[0].tick, 1);  // the row tick was handled: next is tick 1
  EXPECT_EQ(r[6].tick, 1);
  // Records are taken after the tick was handled, so row names the next row to play: tick 6
  // handled row 1 and left 2.
  EXPECT_EQ(r[6].row, 2);
}

struct TempoCase {
  int parameter;
  int framesPerTick;
};
class TempoTest : public ::testing::TestWithParam<TempoCase> {};

// Fxx at frame 0 changes the tempo, but the first block keeps the 882 frames of
// tempo 125 for the tick it started; the new length applies from the next block.
TEST_P(TempoTest, TempoTakesEffectFromTheNextBlock) {
  const TempoCase c = GetParam();
  TestModule m = OneChannelModule();
  // Sample 0 and period 0 make a cell that carries only the effect.
  m.Cell(0, 0, 0, 0, 0, 0xF, c.parameter);
  LoadTestModule(m);
  StartPlayer();
  // 40 blocks of 480 frames are 19200, enough for the slowest case, whose fourth tick starts at
  // 882 + 2 * 3675 = 8232.
  const auto r = RenderAndRecord(40);
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r[0].tempo, c.parameter);
  EXPECT_EQ(r[1].frame, 882);
  EXPECT_EQ(r[2].frame, 882 + c.framesPerTick);
  EXPECT_EQ(r[3].frame, 882 + 2 * c.framesPerTick);
}

// The lengths come from whole-number division, 44100 / (2 * tempo / 5). Tempo 128 gives 256 / 5 =
// 51 and 44100 / 51 = 864, where exact arithmetic would give about 861.
INSTANTIATE_TEST_SUITE_P(Tempos, TempoTest,
                         ::testing::Values(TempoCase{125, 882}, TempoCase{128, 864}, TempoCase{32, 3675},
                                           TempoCase{255, 432}));

// With either speed the tick counter is back at 0 after every boundary, so boundary i handles row
// i and leaves row i + 1 as the next.
TEST(Clock, SpeedZeroAndOneMakeEveryTickARowTick) {
  for (int speed : {0, 1}) {
    TestModule m = OneChannelModule();
    m.Cell(0, 0, 0, 0, 0, 0xF, speed);
    StartTickByTick(m);
    const auto r = RenderAndRecord(5);
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].tick, 0) << "speed " << speed;
      EXPECT_EQ(r[i].row, static_cast<int>(i) + 1) << "speed " << speed;
      EXPECT_EQ(r[i].speed, speed);
    }
  }
}

TEST(Clock, SongWrapsToPositionZeroAndShortSongsRepeatPositionZero) {
  for (int songLength : {0, 1, 2}) {
    TestModule m = OneChannelModule();
    // Position 0 plays pattern 1, so a mix-up of position and pattern number shows. The speed cell
    // below sits in pattern 1 for the same reason: it must be the first row played.
    m.orders = {1, 0};
    m.songLength = songLength;
    m.Cell(1, 0, 0, 0, 0, 0xF, 1);
    StartTickByTick(m);
    // Speed 1 makes one boundary one row, so this plays three positions of 64 rows. The third is
    // position 0 again for every length tested, with length 0 behaving like 1.
    const auto r = RenderAndRecord(64 * 3);
    // Boundary 63 handled the last row of the first position.
    EXPECT_EQ(r[63].orderPosition, songLength == 2 ? 1 : 0) << songLength;
    EXPECT_EQ(r[63].row, 0);
    EXPECT_EQ(r[127].orderPosition, 0) << songLength;
    // currentRow points at the row just played, while row and orderPosition already name the next
    // one.
    EXPECT_EQ(g_PlayerState.currentRow, &g_PlayerState.patterns[1].rows[63]);  // position 0 again
  }
}

struct JumpCase {
  const char* name;
  int position, row;  // where the effects sit
  int effect1, parameter1;
  int effect2, parameter2;  // on channel 2; effect 0 parameter 0 = none
  int expectPosition, expectRow;
};
class JumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpTest, PositionJumpsAndBreaksSetTheNextRow) {
  const JumpCase c = GetParam();
  TestModule m = OneChannelModule();
  m.orders = {0, 1, 2};
  m.songLength = 3;
  // Channel 3 keeps the speed command clear of channels 1 and 2, which hold the effects under
  // test.
  m.Cell(0, 0, 3, 0, 0, 0xF, 1);  // speed 1: boundary k handles the k-th row
  m.Cell(c.position, c.row, 1, 0, 0, c.effect1, c.parameter1);
  m.Cell(c.position, c.row, 2, 0, 0, c.effect2, c.parameter2);
  StartTickByTick(m);
  // Holds because the positions before the effect play all 64 rows: position 1, row 63 is boundary
  // 64 + 63 = 127.
  const int boundary = 64 * c.position + c.row;
  // One boundary more than the effect's own, so that the target row is played and currentRow
  // points at it for the last check.
  const auto r = RenderAndRecord(boundary + 2);
  EXPECT_EQ(r[boundary].orderPosition, c.expectPosition) << c.name;
  EXPECT_EQ(r[boundary].row, c.expectRow) << c.name;
  // The break does not replace the row being played.
  EXPECT_EQ(g_PlayerState.currentRow,
            &g_PlayerState.patterns[c.expectPosition].rows[c.expectRow]) << c.name;
}

// The D parameter is read as two decimal digits: 1F is 1 * 10 + 15 = 25, and 64 is past row 63 and
// becomes 0. A break on row 63 moves two positions on: from 0 to 2, and from 1 to 3, which equals
// the song length and wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Jumps, JumpTest,
    ::testing::Values(JumpCase{"D1F goes to row 25 of the next position", 0, 5, 0xD, 0x1F, 0, 0, 1, 25},
                      JumpCase{"D64 goes to row 0", 0, 5, 0xD, 0x64, 0, 0, 1, 0},
                      JumpCase{"D00 on row 63 skips a position", 0, 63, 0xD, 0x00, 0, 0, 2, 0},
                      JumpCase{"D00 on row 63 wraps at the song length", 1, 63, 0xD, 0x00, 0, 0, 0, 0},
                      JumpCase{"D on the last position wraps", 2, 3, 0xD, 0x10, 0, 0, 0, 10},
                      JumpCase{"B02 jumps", 0, 5, 0xB, 0x02, 0, 0, 2, 0},
                      JumpCase{"B beyond the song goes to 0", 1, 5, 0xB, 0x03, 0, 0, 0, 0},
                      JumpCase{"the last channel decides (D)", 0, 5, 0xB, 0x02, 0xD, 0x10, 1, 10},
                      JumpCase{"the last channel decides (B)", 0, 5, 0xD, 0x10, 0xB, 0x02, 2, 0}));

// Channel 0 only: note and sample handling at the row tick.
namespace {
// Sample positions carry ten fraction bits, so this is the advance per output frame in 1/1024
// byte, cut to a whole number as the position checks expect. Period 431 is about 8305 Hz and gives
// 192, or some 165 bytes in a tick of 882 frames.
int StepOf(float frequency) { return static_cast<int>(frequency * 1024.0f / static_cast<float>(kOutputRate)); }
}  // namespace

TEST(Rows, SampleWithoutNoteRestartsAtTheCurrentPeriodWithItsVolume) {
  TestModule m = OneChannelModule();
  m.Cell(0, 0, 0, 1, 428);
  m.Cell(0, 1, 0, 2, 0);
  StartTickByTick(m);
  // At speed 6 the seventh boundary, r[6], is the row tick of row 1, and r[5] is the last tick of
  // row 0.
  const auto r = RenderAndRecord(7);
  EXPECT_EQ(r[0].channel[0].period, 431);  // 428 maps one step low, to index 103
  EXPECT_EQ(r[0].channel[0].frequency, FrequencyOf(431));
  EXPECT_GT(r[5].channel[0].position, 0);
  const ChannelState& ch = r[6].channel[0];
  EXPECT_EQ(ch.sampleNumber, 2);
  EXPECT_EQ(ch.position, 0);
  EXPECT_EQ(ch.period, 431);
  EXPECT_EQ(ch.volume, 20);
  EXPECT_EQ(ch.mixVolume, 20);
}

// With effect 0 the note restarts the sample. With a volume command on the row only the pitch
// changes and the sample plays on from where it was.
TEST(Rows, NoteWithoutSampleRestartsOnlyWithEffectZero) {
  for (int effect : {0x0, 0xC}) {
    TestModule m = OneChannelModule();
    m.Cell(0, 0, 0, 1, 428);
    m.Cell(0, 1, 0, 0, 856, effect, effect == 0xC ? 0x10 : 0x00);
    StartTickByTick(m);
    const auto r = RenderAndRecord(7);
    const ChannelState& ch = r[6].channel[0];
    EXPECT_EQ(ch.period, 862);  // 856 maps to fine note 7
    EXPECT_EQ(ch.frequency, FrequencyOf(862));
    if (effect == 0) {
      EXPECT_EQ(ch.position, 0);
      EXPECT_EQ(ch.volume, 40);
    } else {
      // A plain sum is enough: six ticks at period 431 reach about byte 992 of 2000, so the loop
      // does not wrap.
      EXPECT_EQ(ch.position, r[5].channel[0].position + 882 * StepOf(r[5].channel[0].frequency));
      EXPECT_EQ(ch.volume, 16);
      EXPECT_EQ(ch.mixVolume, 16);
    }
  }
}

struct NoteCase {
  const char* name;
  int sample, period;
  int expectPeriod;
};
class NotePitchTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NotePitchTest, NotePlaysTheClampedTablePeriod) {
  const NoteCase c = GetParam();
  TestModule m = OneChannelModule();
  // Row 0 leaves the channel at period 431, which is what a cell on row 1 must still show when its
  // period does not count as a note.
  m.Cell(0, 0, 0, 1, 428);
  m.Cell(0, 1, 0, c.sample, c.period);
  StartTickByTick(m);
  const auto r = RenderAndRecord(7);
  EXPECT_EQ(r[6].channel[0].period, c.expectPeriod) << c.name;
  EXPECT_EQ(r[6].channel[0].frequency, FrequencyOf(c.expectPeriod)) << c.name;
}

// Periods snap to table entries, so 856 becomes 862 while 762 is itself an entry. Finetune shifts
// the index, and the result stays within the table: index 0 with -8 still gives 907, and index 295
// gives 108.
INSTANTIATE_TEST_SUITE_P(
    Notes, NotePitchTest,
    ::testing::Values(NoteCase{"856 plays 862", 1, 856, 862}, NoteCase{"762 plays 762", 1, 762, 762},
                      NoteCase{"period 1 clamps to index 295", 1, 1, 108},
                      NoteCase{"period 1000 is no note", 1, 1000, 431},
                      NoteCase{"period 914 is no note", 1, 914, 431},
                      NoteCase{"finetune -8 on fine note 0 clamps to 907", 3, 905, 907}));

TEST(Rows, TonePortamentoSetsTheTargetAndKeepsPeriodAndPosition) {
  TestModule m = OneChannelModule();
  m.Cell(0, 0, 0, 1, 428, 0x3, 0x00);  // no target yet from 3xx: period stays 0
  m.Cell(0, 1, 0, 1, 428);
  m.Cell(0, 2, 0, 2, 856, 0x3, 0x05);  // sample and note with 305
  m.Cell(0, 3, 0, 0, 762, 0x3, 0x00);  // 300 keeps the speed
  m.Cell(0, 4, 0, 3, 905, 0x3, 0x00);  // finetune -8 on fine note 0: target unchanged
  StartTickByTick(m);
  // Row ticks are r[0], r[6], r[12], r[18] and r[24]; 25 boundaries end on the one of row 4.
  const auto r = RenderAndRecord(25);
  EXPECT_EQ(r[0].channel[0].period, 0);
  EXPECT_EQ(r[0].channel[0].frequency, 0.0f);
  EXPECT_EQ(r[0].channel[0].portaTarget, 431);
  const ChannelState& row2 = r[12].channel[0];
  EXPECT_EQ(row2.portaTarget, 862);
  EXPECT_EQ(row2.portaSpeed, 5);
  EXPECT_EQ(row2.volume, 20);
  EXPECT_EQ(row2.sampleNumber, 2);
  EXPECT_EQ(row2.position, r[11].channel[0].position + 882 * StepOf(r[11].channel[0].frequency));
  EXPECT_EQ(r[18].channel[0].portaTarget, 762);
  EXPECT_EQ(r[18].channel[0].portaSpeed, 5);
  EXPECT_EQ(r[24].channel[0].portaTarget, 762);
  // The sample number is taken even though the note on this row left the target alone.
  EXPECT_EQ(r[24].channel[0].sampleNumber, 3);
}

struct RowEffectCase {
  const char* name;
  int effect, parameter;
  int expectPeriod, expectVolume, expectPosition;
};
class RowEffectTest : public ::testing::TestWithParam<RowEffectCase> {};

// A note (period 856 -> 862, sample 1 at volume 40) and one effect on the same row.
TEST_P(RowEffectTest, EffectAtTheRowTick) {
  const RowEffectCase c = GetParam();
  TestModule m = OneChannelModule();
  m.Cell(0, 0, 0, 1, 856, c.effect, c.parameter);
  StartTickByTick(m);
  // One boundary is enough, and the record is taken before the tick's frames are mixed, so
  // position is still the start offset.
  const auto r = RenderAndRecord(1);
  const ChannelState& ch = r[0].channel[0];
  EXPECT_EQ(ch.period, c.expectPeriod) << c.name;
  EXPECT_EQ(ch.frequency, FrequencyOf(c.expectPeriod)) << c.name;
  EXPECT_EQ(ch.volume, c.expectVolume) << c.name;
  EXPECT_EQ(ch.mixVolume, c.expectVolume) << c.name;
  EXPECT_EQ(ch.position, c.expectPosition) << c.name;
}

// Results start from period 862 and volume 40: EBF gives 40 - 15 = 25, E13 gives 862 - 3 = 859.
// 905 starts at byte 5 * 256 = 1280, and with ten fraction bits that is 5 * 262144.
INSTANTIATE_TEST_SUITE_P(
    RowEffects, RowEffectTest,
    ::testing::Values(RowEffectCase{"C7F clamps to 64", 0xC, 0x7F, 862, 64, 0},
                      RowEffectCase{"C00 silences", 0xC, 0x00, 862, 0, 0},
                      RowEffectCase{"EA5 adds", 0xE, 0xA5, 862, 45, 0},
                      RowEffectCase{"EBF subtracts", 0xE, 0xBF, 862, 25, 0},
                      RowEffectCase{"E13 lowers the period", 0xE, 0x13, 859, 40, 0},
                      RowEffectCase{"E24 raises the period", 0xE, 0x24, 866, 40, 0},
                      RowEffectCase{"905 offsets the sample", 0x9, 0x05, 862, 40, 5 * 262144},
                      RowEffectCase{"8xx does nothing", 0x8, 0x55, 862, 40, 0}));

TEST(Rows, VibratoAndTremoloParametersSetOnlyNonZeroNibbles) {
  TestModule m = OneChannelModule();
  m.Cell(0, 0, 0, 1, 856, 0x4, 0x53);
  // A zero nibble keeps the earlier value: 53 then 07 leaves speed 5 and depth 7. Rows 1 to 3 have
  // no note, as a note would clear the settings.
  m.Cell(0, 1, 0, 0, 0, 0x4, 0x07);
  m.Cell(0, 2, 0, 0, 0, 0x7, 0x61);
  m.Cell(0, 3, 0, 0, 0, 0x7, 0x20);
  m.Cell(0, 4, 0, 0, 428, 0x0, 0x00);  // a note clears them
  StartTickByTick(m);
  const auto r = RenderAndRecord(25);
  EXPECT_EQ(r[0].channel[0].vibratoSpeed, 5);
  EXPECT_EQ(r[0].channel[0].vibratoDepth, 3);
  EXPECT_EQ(r[6].channel[0].vibratoSpeed, 5);
  EXPECT_EQ(r[6].channel[0].vibratoDepth, 7);
  EXPECT_EQ(r[12].channel[0].tremoloSpeed, 6);
  EXPECT_EQ(r[12].channel[0].tremoloDepth, 1);
  EXPECT_EQ(r[18].channel[0].tremoloSpeed, 2);
  EXPECT_EQ(r[18].channel[0].tremoloDepth, 1);
  const ChannelState& cleared = r[24].channel[0];
  EXPECT_EQ(cleared.vibratoSpeed + cleared.vibratoDepth + cleared.tremoloSpeed + cleared.tremoloDepth, 0);
  EXPECT_EQ(cleared.wavePosition, 0);
  EXPECT_EQ(cleared.waveSecondHalf, 0);
}

TEST(Rows, E5ChangesTheSampleFinetuneForLaterNotesOnEveryChannel) {
  TestModule m = OneChannelModule();
  // Replaces the shared sample 3, whose finetune is -8, by one with finetune 0.
  m.samples[3] = RampSample(200, 50);
  m.Cell(0, 0, 0, 3, 762, 0xE, 0x5F);
  m.Cell(0, 1, 1, 3, 762);
  StartTickByTick(m);
  const auto r = RenderAndRecord(7);
  EXPECT_EQ(r[0].channel[0].period, 762);  // this row's note keeps the old finetune
  // The low nibble is a signed 4-bit value, so F is -1. It is stored with the sample, which is how
  // channel 1 picks it up on the next row.
  EXPECT_EQ(g_PlayerState.samples[3].fineTune, -1);
  // Period 762 is index 24, and the new finetune moves it one entry down.
  EXPECT_EQ(r[6].channel[1].period, PeriodTable[24 - 1]);
}

TEST(Rows, StartPlayerClearsChannelsOnceAndIgnoresLaterCalls) {
  TestModule m = OneChannelModule();
  m.Cell(0, 0, 0, 1, 428);
  LoadTestModule(m);
  EXPECT_EQ(g_PlayerState.playing, 0);
  int16_t out[kBlockSamples] = {};
  EXPECT_EQ(FillAudioBlock(out), 0);
  StartPlayer();
  // Row 0 holds a note, yet the channels are still empty: StartPlayer itself plays no row, the
  // first rendered block does.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(g_PlayerState.channels[c].sampleNumber, 0);
    EXPECT_EQ(g_PlayerState.channels[c].period, 0);
    EXPECT_EQ(g_PlayerState.channels[c].frequency, 0.0f);
  }
  EXPECT_EQ(g_PlayerState.speed, 6);
  EXPECT_EQ(g_PlayerState.tempo, 125);
  EXPECT_EQ(FillAudioBlock(out), kBlockBytes);
  // The first block has moved the position past 0, so a second StartPlayer that cleared the
  // channels would show here.
  const int32_t position = g_PlayerState.channels[0].position;
  StartPlayer();
  EXPECT_EQ(g_PlayerState.channels[0].position, position);
}
