// brimora-modplay --check: every difference from the classic tracker found at
// its place (and nothing where the two players agree), the classic duration
// estimate against durations worked out by hand, and the command itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "module_builder.h"
#include "module_check.h"
#include "player.h"

namespace {

using Place = std::tuple<CheckKind, int, int, int>;  // kind, position, row, channel

ModuleCheck Check(const TestModule& m) {
  const std::vector<uint8_t> bytes = m.Build();
  const std::vector<unsigned char> image(bytes.begin(), bytes.end());
  std::string message;
  EXPECT_TRUE(AdmitModuleForCheck(image, &message)) << message;
  return CheckLoadedModule(image, 44100 * 3600);
}

std::vector<Place> Places(const ModuleCheck& check) {
  std::vector<Place> places;
  for (const CheckFinding& f : check.findings) places.emplace_back(f.kind, f.position, f.row, f.channel);
  return places;
}

// One position of 64 rows at speed 6, tempo 125: 64 x 6 x 20 ms = 7.68 s.
TestModule OnePattern() {
  TestModule m;
  m.orders = {0};
  m.songLength = 1;
  m.samples[1] = ConstantSample(64, 40);
  m.Cell(0, 0, 0, 1, 428);
  return m;
}

TestModule ThreePositions() {
  TestModule m = OnePattern();
  m.orders = {0, 1, 2};
  m.songLength = 3;
  return m;
}

struct EffectCell {
  int pattern, row, channel, effect, parameter;
};

// The module with cells that carry an effect and no note.
std::function<TestModule()> With(TestModule (*base)(), std::vector<EffectCell> cells) {
  return [base, cells] {
    TestModule m = base();
    for (const EffectCell& c : cells) m.Cell(c.pattern, c.row, c.channel, 0, 0, c.effect, c.parameter);
    return m;
  };
}

}  // namespace

struct FindingCase {
  const char* name;
  std::function<TestModule()> module;
  std::vector<Place> expected;  // in the report's order
};
class ModuleCheckFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(ModuleCheckFindings, EachDifferenceAtItsPlaceAndNothingWhereThePlayersAgree) {
  const FindingCase& c = GetParam();
  const ModuleCheck check = Check(c.module());
  EXPECT_EQ(Places(check), c.expected) << c.name;
  for (const CheckFinding& f : check.findings) EXPECT_FALSE(f.text.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleCheckFindings,
    ::testing::Values(
        FindingCase{"inert E effects, and their parameters that ask for what the demo does anyway",
                    [] {
                      TestModule m = OnePattern();
                      // (row, channel, parameter of Exy, note?)
                      const std::vector<std::tuple<int, int, int, bool>> cells = {
                          {1, 0, 0x01, false}, {1, 1, 0x31, false}, {1, 2, 0x44, false}, {1, 3, 0x71, false},
                          {2, 0, 0x81, false}, {2, 1, 0x93, false}, {2, 2, 0xD2, true},  {2, 3, 0xE2, false},
                          {3, 0, 0xF1, false}, {3, 1, 0x60, false}, {5, 1, 0x62, false},
                          // Alike in both players, or acted on here:
                          {4, 0, 0x30, false}, {4, 1, 0x40, false}, {4, 2, 0x70, false}, {4, 3, 0x90, false},
                          {6, 0, 0xD0, true},  {6, 1, 0xD3, false}, {6, 2, 0xE0, false}, {6, 3, 0xF0, false},
                          {7, 0, 0x60, false},  // a loop start no loop returns to
                          {8, 0, 0x12, false}, {8, 1, 0x22, false}, {8, 2, 0xA1, false}, {8, 3, 0xC3, false},
                          {9, 0, 0xB1, false}, {9, 1, 0x52, true}};
                      for (const auto& [row, ch, parameter, note] : cells)
                        m.Cell(0, row, ch, note ? 1 : 0, note ? 428 : 0, 0xE, parameter);
                      return m;
                    },
                    {{CheckKind::kInertEffect, 0, 1, 0}, {CheckKind::kInertEffect, 0, 1, 1},
                     {CheckKind::kInertEffect, 0, 1, 2}, {CheckKind::kInertEffect, 0, 1, 3},
                     {CheckKind::kInertEffect, 0, 2, 0}, {CheckKind::kInertEffect, 0, 2, 1},
                     {CheckKind::kInertEffect, 0, 2, 2}, {CheckKind::kInertEffect, 0, 2, 3},
                     {CheckKind::kInertEffect, 0, 3, 0}, {CheckKind::kInertEffect, 0, 3, 1},
                     {CheckKind::kInertEffect, 0, 5, 1}}},
        FindingCase{"tempos: 127 plays as 125 (same tick, so no late change), 150 is exact but late, 128 both",
                    // F82 (130): 848 frames against 848.08, the same whole frames; F05: speeds are alike.
                    With(OnePattern, {{0, 0, 1, 0xF, 127},
                                      {0, 1, 2, 0xF, 150},
                                      {0, 2, 3, 0xF, 150},
                                      {0, 3, 0, 0xF, 128},
                                      {0, 4, 0, 0xF, 130},
                                      {0, 5, 0, 0xF, 5}}),
                    {{CheckKind::kTempoTick, 0, 0, 1},
                     {CheckKind::kTempoNextBlock, 0, 1, 2},
                     {CheckKind::kTempoTick, 0, 3, 0},
                     {CheckKind::kTempoNextBlock, 0, 3, 0},
                     {CheckKind::kTempoNextBlock, 0, 4, 0}}},
        FindingCase{"F00",
                    With(OnePattern, {{0, 5, 3, 0xF, 0}}),
                    {{CheckKind::kSpeedZero, 0, 5, 3}}},
        FindingCase{"a break on row 63 skips a position; the classic rows of the skipped one are checked too",
                    // Pattern 1 plays only in the classic flow.
                    With(ThreePositions, {{0, 63, 2, 0xD, 0x00}, {1, 7, 1, 0xE, 0x93}}),
                    {{CheckKind::kBreakLastRow, 0, 63, 2}, {CheckKind::kInertEffect, 1, 7, 1}}},
        FindingCase{"a break on row 63 of a one-position song goes to position 0 in both",
                    With(OnePattern, {{0, 63, 0, 0xD, 0x10}}),
                    {}},
        FindingCase{"a jump then a break: the demo takes the break's position; a break then a jump: alike",
                    With(ThreePositions,
                         {{0, 10, 0, 0xB, 2}, {0, 10, 1, 0xD, 0x05}, {1, 20, 0, 0xD, 0x05}, {1, 20, 3, 0xB, 2}}),
                    {{CheckKind::kJumpAndBreak, 0, 10, 1}}},
        FindingCase{"FLT8",
                    [] {
                      TestModule m = OnePattern();
                      m.tag = "FLT8";
                      m.channels = 8;
                      return m;
                    },
                    {{CheckKind::kFlt8Layout, -1, -1, -1}}},
        FindingCase{"8CHN is read as written",
                    [] {
                      TestModule m = OnePattern();
                      m.tag = "8CHN";
                      m.channels = 8;
                      return m;
                    },
                    {}},
        FindingCase{"eight channels of pattern data under M.K.",
                    [] {
                      TestModule m;
                      m.orders = {0, 1};
                      m.songLength = 2;
                      m.channels = 8;
                      m.samples[1] = ConstantSample(64, 40);
                      return m;
                    },
                    {{CheckKind::kExtraChannels, -1, -1, -1}}},
        FindingCase{"a clean module", OnePattern, {}}));

struct DurationCase {
  const char* name;
  std::function<TestModule()> module;
  int64_t demoFrames;
  double classicSeconds;
};
class ModuleCheckDurations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ModuleCheckDurations, DemoAndClassicDurations) {
  const DurationCase& c = GetParam();
  const ModuleCheck check = Check(c.module());
  EXPECT_TRUE(check.demoEnded) << c.name;
  EXPECT_TRUE(check.classicEnded) << c.name;
  EXPECT_EQ(check.demoFrames, c.demoFrames) << c.name;
  EXPECT_NEAR(check.classicSeconds, c.classicSeconds, 1e-9) << c.name;
}

// A row at speed 6 and tempo 125: 6 ticks of 882 frames (20 ms) in both.
constexpr int64_t kRow = 6 * 882;

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleCheckDurations,
    ::testing::Values(
        // 64 rows x 0.12 s = 7.68 s in both.
        DurationCase{"plain", OnePattern, 64 * kRow, 7.68},
        // Classic: rows 0-3 three times (E62 repeats them twice) and rows
        // 4-63 once: 12 + 60 = 72 rows x 0.12 s = 8.64 s. Demo: 64 rows.
        DurationCase{"pattern loop",
                     With(OnePattern, {{0, 0, 1, 0xE, 0x60}, {0, 3, 1, 0xE, 0x62}}),
                     64 * kRow, 8.64},
        // Classic: row 10 lasts 1 + 3 times its 6 ticks: 63 + 4 = 67 rows x
        // 0.12 s = 8.04 s. Demo: 64 rows.
        DurationCase{"pattern delay",
                     // Of EE3 and EE5 the first in channel order counts.
                     With(OnePattern, {{0, 10, 2, 0xE, 0xE3}, {0, 10, 3, 0xE, 0xE5}}),
                     64 * kRow, 8.04},
        // Classic: positions 0, 1, 2, then back to 0: 192 rows x 0.12 s =
        // 23.04 s. Demo: D00 on row 63 of position 0 goes on to position 2,
        // then back to 0: 128 rows.
        DurationCase{"break on row 63",
                     With(ThreePositions, {{0, 63, 0, 0xD, 0x00}}),
                     128 * kRow, 23.04},
        // Classic: B02 with D05 after it goes to position 2 row 5: rows 0-10
        // of position 0 (11) and rows 5-63 of position 2 (59), then back to
        // 0: 70 rows x 0.12 s = 8.4 s. Demo: D05 decides, position 1 row 5:
        // 11 + 59 rows, then position 2 (64): 134 rows.
        DurationCase{"jump and break",
                     With(ThreePositions, {{0, 10, 0, 0xB, 2}, {0, 10, 1, 0xD, 0x05}}),
                     134 * kRow, 8.4},
        // Classic: 384 ticks of 2.5 / 127 s = 960 / 127 s. Demo: tempo 127
        // gives 44100 / (254 / 5) = 44100 / 50 = 882 frames, as 125.
        DurationCase{"tempo 127",
                     With(OnePattern, {{0, 0, 1, 0xF, 127}}),
                     64 * kRow, 960.0 / 127.0},
        // Classic: 384 ticks of 2.5 / 150 s = 6.4 s. Demo: the row-0 tick
        // began in the first block at 882 frames; the 383 ticks after it
        // take 44100 / 60 = 735 frames: 882 + 383 x 735 = 282387 frames.
        DurationCase{"tempo 150 from the next block",
                     With(OnePattern, {{0, 0, 1, 0xF, 150}}),
                     882 + 383 * 735, 6.4},
        // Classic: F03 on row 0, rows 0-31 of 3 ticks (0.06 s): 1.92 s, then
        // F00 stops it at the start of row 32. Demo: 32 x 3 ticks, then every
        // tick a row for rows 32-63: 96 + 32 = 128 ticks of 882 frames.
        DurationCase{"F00",
                     With(OnePattern, {{0, 0, 1, 0xF, 3}, {0, 32, 1, 0xF, 0}}),
                     128 * 882, 1.92}));

// ---- The command -------------------------------------------------------------------

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun RunCheck(const std::string& args) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("module_check_test_" + std::to_string(getpid()) + ".log");
  const std::string command = std::string(BRIMORA_MODPLAY) + " --check " + args + " >" + log.string() + " 2>&1";
  const int raw = std::system(command.c_str());
  std::ifstream in(log);
  ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  std::filesystem::remove(log);
  return r;
}

std::string WriteModule(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("module_check_test_" + std::to_string(getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path.string();
}

}  // namespace

TEST(ModuleCheckCommand, TheCarriedTuneIsCleanAModuleWithDifferencesExits3AndJunkIsRefused) {
  const ToolRun carried = RunCheck(BRIMORA_CARRIED_MODULE);
  EXPECT_EQ(carried.status, 0) << carried.out;
  EXPECT_NE(carried.out.find("no differences"), std::string::npos) << carried.out;

  TestModule m = ThreePositions();
  m.Cell(0, 63, 2, 0, 0, 0xD, 0x00);
  m.Cell(0, 4, 0, 0, 0, 0xE, 0x93);
  const std::string path = WriteModule("differs.mod", m.Build());
  const ToolRun differs = RunCheck(path);
  std::filesystem::remove(path);
  EXPECT_EQ(differs.status, 3) << differs.out;
  EXPECT_NE(differs.out.find("position 0 (pattern 0), row 4, channel 1: E93 (retrigger) does nothing here"),
            std::string::npos)
      << differs.out;
  EXPECT_NE(differs.out.find("position 0 (pattern 0), row 63, channel 3: D00 on row 63"), std::string::npos)
      << differs.out;
  EXPECT_NE(differs.out.find("demo plays:       15.360 s\nclassic estimate: 23.040 s\n"), std::string::npos)
      << differs.out;

  const std::string junk = WriteModule("junk.mod", std::vector<uint8_t>(100, 'x'));
  const ToolRun refused = RunCheck(junk);
  std::filesystem::remove(junk);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("not a module"), std::string::npos) << refused.out;
}
