// Where a song ends: the first row fetch that comes back to an order position
// already played, on modules built in code.
#include <gtest/gtest.h>

#include <functional>

#include "module_builder.h"
#include "player.h"
#include "song_end.h"

namespace {

// At speed 6 and tempo 125 a row lasts 6 ticks of 882 frames.
constexpr int64_t kRow = 6 * 882;

TestModule ThreePositions() {
  TestModule m;
  m.orders = {0, 1, 2};
  m.songLength = 3;
  m.samples[1] = RampSample(200, 64, 0, 200);
  m.Cell(0, 0, 0, 1, 428);
  return m;
}

}  // namespace

struct EndCase {
  const char* name;
  std::function<TestModule()> module;
  int64_t rowsPlayed;     // rows fetched before the one that comes back
  int64_t rowsTwoPasses;  // the same with one more pass (from where it came back)
};
class SongEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SongEndTest, EndsAtTheFetchThatComesBackAndASecondPassRunsOnFromThere) {
  const EndCase c = GetParam();
  LoadTestModule(c.module());
  const SongScan one = ScanSong(1, 100000000);
  EXPECT_TRUE(one.ended) << c.name;
  EXPECT_EQ(one.endFrame, c.rowsPlayed * kRow) << c.name;
  const SongScan two = ScanSong(2, 100000000);
  EXPECT_EQ(two.endFrame, c.rowsTwoPasses * kRow) << c.name;
  const SongScan capped = ScanSong(1, 1000);
  EXPECT_FALSE(capped.ended) << c.name;
  EXPECT_EQ(capped.endFrame, 1000) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Songs, SongEndTest,
    ::testing::Values(
        EndCase{"ends on its last position and wraps to the start", ThreePositions, 3 * 64, 6 * 64},
        EndCase{"a single position", [] { auto m = ThreePositions(); m.songLength = 1; return m; }, 64, 128},
        EndCase{"B back to the start",
                [] { auto m = ThreePositions(); m.Cell(1, 10, 2, 0, 0, 0xB, 0x00); return m; }, 64 + 11,
                2 * (64 + 11)},
        EndCase{"B to its own position",
                [] { auto m = ThreePositions(); m.Cell(1, 3, 0, 0, 0, 0xB, 0x01); return m; }, 64 + 4,
                64 + 4 + 4},
        EndCase{"B forward skips a position that is then never played",
                [] { auto m = ThreePositions(); m.Cell(0, 0, 0, 0, 0, 0xB, 0x02); return m; }, 1 + 64,
                2 * (1 + 64)},
        EndCase{"D from the last position to a position already played",
                [] { auto m = ThreePositions(); m.Cell(2, 5, 1, 0, 0, 0xD, 0x10); return m; }, 64 + 64 + 6,
                (64 + 64 + 6) + (54 + 64 + 6)},
        EndCase{"D forward continues into a new position",
                [] { auto m = ThreePositions(); m.Cell(0, 5, 1, 0, 0, 0xD, 0x32); return m; },
                6 + (64 - 32) + 64, 2 * (6 + (64 - 32) + 64)}));

// The last case needs its own arithmetic: 63 rows of six ticks, one of one.
TEST(SongEnd, CountsTicksNotRowsWhenTheSpeedChanges) {
  auto m = ThreePositions();
  m.songLength = 1;
  m.Cell(0, 63, 3, 0, 0, 0xF, 0x01);
  LoadTestModule(m);
  EXPECT_EQ(ScanSong(1, 100000000).endFrame, 63 * kRow + 882);
}

TEST(SongEnd, RecordsWhereEachPositionStarts) {
  auto m = ThreePositions();
  m.Cell(0, 0, 0, 0, 0, 0xB, 0x02);
  LoadTestModule(m);
  const SongScan scan = ScanSong(1, 100000000);
  EXPECT_EQ(scan.positionFrame[0], 0);
  EXPECT_EQ(scan.positionFrame[1], -1);
  EXPECT_EQ(scan.positionFrame[2], kRow);
}

// The scan runs the song's effects; E5y changes a sample's finetune. After the
// scan the module must render exactly as freshly loaded.
TEST(SongEnd, TheScanLeavesTheModuleAsLoaded) {
  auto m = ThreePositions();
  m.Cell(0, 2, 1, 1, 428, 0xE, 0x5F);
  m.Cell(1, 0, 1, 1, 428);
  const std::vector<uint8_t> image = m.Build();
  auto render = [] {
    StartPlayer();
    std::vector<int16_t> out(kBlockSamples * 900);
    for (int b = 0; b < 900; ++b) FillAudioBlock(out.data() + kBlockSamples * b);
    return out;
  };
  LoadModuleFromImage(image.data(), image.size());
  const std::vector<int16_t> fresh = render();
  LoadModuleFromImage(image.data(), image.size());
  ScanSong(1, 100000000);
  EXPECT_EQ(g_PlayerState.samples[1].fineTune, 0);
  EXPECT_EQ(g_PlayerState.playing, 0);
  EXPECT_TRUE(render() == fresh);
}

namespace {

SongWatch* g_SeekWatch = nullptr;
int64_t g_BlockStart = 0;
int64_t g_CameBackAt = -1;
void SeekWatchHook(int32_t frameInBlock) {
  if (g_CameBackAt < 0 && SongWatchTick(g_SeekWatch)) g_CameBackAt = g_BlockStart + frameInBlock;
}

// Rows played after a jump by hand to `position` until the song comes back.
int64_t RowsAfterSeek(const TestModule& module, int32_t position) {
  LoadTestModule(module);
  const SongScan scan = ScanSong(1, 100000000);
  SongWatch watch;
  g_SeekWatch = &watch;
  g_CameBackAt = -1;
  StartPlayer();
  PlayerState& p = g_PlayerState;
  p.orderPosition = position;
  p.row = 0;
  p.tick = 0;
  p.framesLeftInTick = 0;
  ResetSongWatch(&watch);
  MarkPlayedBefore(&watch, scan, position);
  g_TickBoundaryHook = SeekWatchHook;
  for (g_BlockStart = 0; g_BlockStart < 100000000 && g_CameBackAt < 0; g_BlockStart += 480) AdvanceBlockUnmixed();
  g_TickBoundaryHook = nullptr;
  p.playing = 0;
  EXPECT_EQ(g_CameBackAt % kRow, 0);
  return g_CameBackAt / kRow;
}

}  // namespace

// After a jump by hand the song still ends where it comes back to a position
// it played before the one jumped to, rather than wrapping and playing on.
TEST(SongEnd, AJumpByHandKeepsTheSongsEnd) {
  struct Case {
    const char* name;
    TestModule module;
    int32_t position;
    int64_t rows;  // rows played from the jump to the end
  };
  auto breakBack = ThreePositions();
  breakBack.Cell(1, 10, 2, 0, 0, 0xB, 0x00);  // position 1 jumps back at row 10; position 2 is never played
  const Case cases[] = {
      {"the last position, wrapping to the first", ThreePositions(), 2, 64},
      {"the middle position", ThreePositions(), 1, 128},
      {"the first position", ThreePositions(), 0, 192},
      {"a position the song never reaches by itself", breakBack, 2, 64},
  };
  for (const Case& c : cases) {
    const int64_t rows = RowsAfterSeek(c.module, c.position);
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}
