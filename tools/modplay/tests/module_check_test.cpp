// brimora-modplay --check: every difference between the demo's way and the
// classic way found at its place (and nothing where they agree), one table per
// kind; both durations from the two flows; a module with nothing to report
// renders the same samples both ways; and the command itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "classic_flow.h"
#include "module_builder.h"
#include "module_check.h"
#include "module_layout.h"
#include "playback.h"
#include "player.h"

namespace {

using Place = std::tuple<CheckKind, int, int, int>;  // kind, position, row, channel

// 158,760,000 frames, given to the check as its limit. The longest song here runs 64 * 100 * 882 =
// 5,644,800 frames, 128 s, so no case should come near it.
constexpr int64_t kHour = 44100 * 3600;
constexpr int64_t kRow = 6 * 882;  // speed 6, tempo 125: 6 ticks of 882 frames in both ways

std::vector<unsigned char> Bytes(const TestModule& m) {
  const std::vector<uint8_t> bytes = m.Build();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Runs the check on the built module and hands back its result. EXPECT_TRUE doesn't stop the test,
// so after a failure the callers go on with whatever is in check. The caller's message is
// optional; without one the text goes to scratch, so CheckModuleFile gets a valid string in both
// cases.
ModuleCheck Check(const TestModule& m, std::string* message = nullptr) {
  ModuleCheck check;
  std::string scratch;
  EXPECT_TRUE(CheckModuleFile(Bytes(m), kHour, &check, message != nullptr ? message : &scratch));
  return check;
}

// Reduces the findings to what can be compared with ==, leaving out their text. The order is kept,
// so a case also fails when the right findings come in the wrong order.
std::vector<Place> Places(const ModuleCheck& check) {
  std::vector<Place> places;
  for (const CheckFinding& f : check.findings) places.emplace_back(f.kind, f.position, f.row, f.channel);
  return places;
}

// One position of 64 rows, a note at period 453 (a semitone of both pitch
// grids) on row 0: 7.68 s both ways.
TestModule OnePattern() {
  TestModule m;
  // Neither 0 nor 120: with a file sized for 8 channels a 0 here changes how M.K. is read, and 120
  // changes which timing libxmp picks. Cases that need one of those values set it themselves.
  m.restart = 127;
  m.orders = {0};
  m.songLength = 1;
  // The 50 is the volume, which the 1xx case below finds again in its text as "volume 50".
  m.samples[1] = ConstantSample(3000, 40, 50);
  m.samples[2] = ConstantSample(2000, -20, 30, 500, 1500);
  m.Cell(0, 0, 0, 1, 453);
  return m;
}

// OnePattern as Mod's Grave writes it: 8 channels tagged M.K., restart
// byte 0, every sample at volume 64 and without finetune.
TestModule EightChannelsTaggedMK() {
  TestModule m = OnePattern();
  m.restart = 0;
  m.channels = 8;
  // By reference, so the change reaches the module. OnePattern's volumes of 50 and 30 would
  // otherwise make TrueLayoutOf take the file as tagged, with 4 channels.
  for (auto& [slot, sample] : m.samples) sample.volume = 64;
  return m;
}

// The pattern numbers equal the positions, so a cell put in pattern 1 is reported at position 1.
// Only pattern 0 has a note from the start.
TestModule ThreePositions() {
  TestModule m = OnePattern();
  m.orders = {0, 1, 2};
  m.songLength = 3;
  return m;
}

// The fields stand in the order of TestModule::Cell's arguments. Rows and channels count from 0,
// and sample 0 or period 0 means that the cell has none.
struct Cell {
  int pattern, row, channel, sample, period, effect, parameter;
};

// Notes on both grids' semitones and effects whose rules agree: nothing differs.
std::vector<Cell> Alike() {
  // Each effect stays inside what both ways do alike: the volume slide uses one nibble, 9xx comes
  // with a note, and no period gets near 113. The 300 on row 2 goes on with the 08 of row 1: from
  // 453 to 381 are 72 periods, more than the 40 that five ticks of 8 cover in one row. The F03 on
  // row 13 makes the rows after it 3 ticks long.
  return {{0, 1, 0, 1, 381, 0x3, 0x08}, {0, 2, 0, 0, 0, 0x3, 0x00},  {0, 3, 0, 2, 320, 0x4, 0x43},
          {0, 4, 0, 0, 0, 0xA, 0x02},   {0, 5, 0, 1, 453, 0x7, 0x34}, {0, 6, 0, 0, 0, 0x0, 0x37},
          {0, 7, 0, 1, 508, 0xC, 0x20}, {0, 8, 0, 1, 381, 0x5, 0x20}, {0, 9, 0, 1, 339, 0x9, 0x03},
          {0, 10, 0, 0, 0, 0x2, 0x04},  {0, 11, 0, 0, 0, 0x1, 0x08},  {0, 12, 0, 0, 0, 0xE, 0xC2},
          {0, 13, 0, 2, 762, 0xF, 0x03}};
}

// Returns a builder instead of a module, so each test builds its own when it runs. The cells are
// captured by value, as the caller's list is gone by then. Cells for row 0 go on channel 1 in the
// cases below, which leaves the base's note on channel 0 in place.
std::function<TestModule()> With(TestModule (*base)(), std::vector<Cell> cells) {
  return [base, cells] {
    TestModule m = base();
    for (const Cell& c : cells) m.Cell(c.pattern, c.row, c.channel, c.sample, c.period, c.effect, c.parameter);
    return m;
  };
}

}  // namespace

// One module and exactly the findings it must give. Findings about the module as a whole, such as
// its layout or its pitches, have -1 for position, row and channel.
struct FindingCase {
  const char* name;
  std::function<TestModule()> module;
  std::vector<Place> expected;  // in the report's order
  const char* text = "";        // a part of the first finding's text
};
// Adds nothing to the gtest base class; it ties the four instantiations below to one test body.
// They pass no name generator, so gtest numbers the cases, and the case's own name shows up only
// through the failure messages.
class ModuleCheckFindings : public ::testing::TestWithParam<FindingCase> {};

// The lists must be equal, so a finding too many fails as surely as a missing one. Only the first
// finding's text is compared with the case; the others just have to have one.
TEST_P(ModuleCheckFindings, EachDifferenceAtItsPlaceAndNothingWhereTheWaysAgree) {
  const FindingCase& c = GetParam();
  const ModuleCheck check = Check(c.module());
  EXPECT_EQ(Places(check), c.expected) << c.name;
  for (const CheckFinding& f : check.findings) EXPECT_FALSE(f.text.empty()) << c.name;
  // A case that expects nothing has no findings[0] to read.
  if (!check.findings.empty()) {
    EXPECT_NE(check.findings[0].text.find(c.text), std::string::npos) << check.findings[0].text;
  }
}

// The two cases draw the line between effect and parameter. E60 is reported when an E62 follows on
// its channel, but not alone, since a loop start without an end changes nothing. EC0 is reported
// and EC3 isn't. Parameters of 0, as in E30, E40, E70, E90 and EE0, ask for nothing the demo
// leaves out. All the cells of the first case come back in order of row, then channel.
INSTANTIATE_TEST_SUITE_P(
    EEffects, ModuleCheckFindings,
    ::testing::Values(
        FindingCase{"E effects the demo ignores or takes otherwise",
                    With(OnePattern, {{0, 1, 1, 0, 0, 0xE, 0x31},
                                      {0, 1, 2, 0, 0, 0xE, 0x44},
                                      {0, 1, 3, 0, 0, 0xE, 0x71},
                                      {0, 2, 0, 0, 0, 0xE, 0x52},
                                      {0, 2, 1, 0, 0, 0xE, 0x93},
                                      {0, 2, 2, 1, 453, 0xE, 0xD2},
                                      {0, 2, 3, 0, 0, 0xE, 0xE2},
                                      {0, 3, 1, 0, 0, 0xE, 0x60},
                                      {0, 5, 1, 0, 0, 0xE, 0x62},
                                      {0, 6, 2, 0, 0, 0xE, 0xC0}}),
                    {{CheckKind::kInertEffect, 0, 1, 1},
                     {CheckKind::kInertEffect, 0, 1, 2},
                     {CheckKind::kInertEffect, 0, 1, 3},
                     {CheckKind::kInertEffect, 0, 2, 0},
                     {CheckKind::kInertEffect, 0, 2, 1},
                     {CheckKind::kInertEffect, 0, 2, 2},
                     {CheckKind::kInertEffect, 0, 2, 3},
                     {CheckKind::kInertEffect, 0, 3, 1},
                     {CheckKind::kInertEffect, 0, 5, 1},
                     {CheckKind::kInertEffect, 0, 6, 2}},
                    "E31 (glissando) does nothing here"},
        FindingCase{"E effects alike in both: E0x, E8x, EFx, EAx, EBx, E1x and E2x within the range, ECx that cuts "
                    "at the same tick, and parameters that ask for what the demo does anyway",
                    With(OnePattern, {{0, 1, 0, 0, 0, 0xE, 0x01},
                                      {0, 1, 1, 0, 0, 0xE, 0x81},
                                      {0, 1, 2, 0, 0, 0xE, 0xF1},
                                      {0, 2, 0, 0, 0, 0xE, 0xA2},
                                      {0, 3, 0, 0, 0, 0xE, 0xB3},
                                      {0, 4, 0, 0, 0, 0xE, 0x12},
                                      {0, 5, 0, 0, 0, 0xE, 0x22},
                                      {0, 6, 0, 0, 0, 0xE, 0xC3},
                                      {0, 7, 0, 0, 0, 0xE, 0x30},
                                      {0, 7, 1, 0, 0, 0xE, 0x40},
                                      {0, 7, 2, 0, 0, 0xE, 0x70},
                                      {0, 7, 3, 0, 0, 0xE, 0x90},
                                      {0, 8, 1, 0, 0, 0xE, 0xE0},
                                      {0, 9, 1, 0, 0, 0xE, 0x60}}),
                    {}}));

// The numbers in the texts follow from the cells. A21 is 2 up minus 1 down, so 1 a tick in the
// demo and 2 in the classic way. 902 is 2 * 256 = byte 512. 110 from period 127 gives 127 - 16 =
// 111 on tick 1, already past the classic limit of 113. In the vibrato case row 1's 488 fills the
// memory that the 400 on row 2 relies on; the demo has cleared it at the note and stays at 453.
INSTANTIATE_TEST_SUITE_P(
    NotesAndRules, ModuleCheckFindings,
    ::testing::Values(
        FindingCase{"a sample number without a note",
                    With(OnePattern, {{0, 4, 0, 1, 0, 0, 0}}), {{CheckKind::kNoteStart, 0, 4, 0}},
                    "sample 1 without a note: the demo restarts it"},
        FindingCase{"a note without a sample number, with an effect",
                    With(OnePattern, {{0, 4, 0, 0, 381, 0xC, 0x20}}), {{CheckKind::kNoteStart, 0, 4, 0}},
                    "with C20: the demo plays the new pitch where the sample is"},
        FindingCase{"a volume slide with both nibbles",
                    With(OnePattern, {{0, 1, 0, 0, 0, 0xA, 0x21}}), {{CheckKind::kEffectRule, 0, 1, 0}},
                    "A21 slides the volume by 1 a tick in the demo (up minus down); the classic tracker slides it up "
                    "by 2"},
        FindingCase{"9xx without a note",
                    With(OnePattern, {{0, 1, 0, 0, 0, 0x9, 0x02}}), {{CheckKind::kEffectRule, 0, 1, 0}},
                    "moves the playing sample to byte 512"},
        FindingCase{"a note the demo's grid plays a step off the tracker's scale",
                    With(OnePattern, {{0, 1, 1, 1, 856, 0, 0}}), {{CheckKind::kPitch, -1, -1, -1}},
                    "856 plays 862 (the tracker: 856)"},
        FindingCase{"1xx past period 113: the demo goes on to 54, the tracker stops",
                    With(OnePattern, {{0, 1, 2, 1, 127, 0x1, 0x10}}), {{CheckKind::kChannel, 0, 1, 2}},
                    "tick 1: the demo plays sample 1 at period 111, volume 50, the classic tracker sample 1 at "
                    "period 113"},
        FindingCase{"vibrato from memory after a note: the demo cleared it",
                    With(OnePattern, {{0, 1, 0, 0, 0, 0x4, 0x88}, {0, 2, 0, 1, 453, 0x4, 0x00}}),
                    {{CheckKind::kChannel, 0, 2, 0}}, "the demo plays sample 1 at period 453"},
        FindingCase{"notes, volume slides and effects that both ways play alike",
                    With(OnePattern, Alike()),
                    {}}));

// A tick lasts 110250 / tempo frames: 735 at 150, but no whole number at 127 or 128. The F96 on
// row 2 gives no finding because the tempo is already 150, and the F05 on row 4 sets a speed, not
// a tempo. Where one cell has two findings, as on row 3, kTempoTick comes before kTempoNextBlock.
// The jump-and-break finding stands at the break's channel, 1, not at the jump's.
INSTANTIATE_TEST_SUITE_P(
    FlowAndTiming, ModuleCheckFindings,
    ::testing::Values(
        FindingCase{"tempos: 127 plays as 125 (same tick, so no late change), 150 is exact but late, 128 both",
                    With(OnePattern, {{0, 0, 1, 0, 0, 0xF, 127},
                                      {0, 1, 2, 0, 0, 0xF, 150},
                                      {0, 2, 3, 0, 0, 0xF, 150},
                                      {0, 3, 0, 0, 0, 0xF, 128},
                                      {0, 4, 0, 0, 0, 0xF, 5}}),
                    {{CheckKind::kTempoTick, 0, 0, 1},
                     {CheckKind::kTempoNextBlock, 0, 1, 2},
                     {CheckKind::kTempoTick, 0, 3, 0},
                     {CheckKind::kTempoNextBlock, 0, 3, 0}},
                    "F7F sets tempo 127: the demo's ticks last 882 frames"},
        FindingCase{"F00 makes the demo's speed 0", With(OnePattern, {{0, 5, 3, 0, 0, 0xF, 0}}),
                    {{CheckKind::kSpeedZero, 0, 5, 3}}, "the classic tracker ignores F00 and plays on at speed 6"},
        FindingCase{"F00 with a speed after it in channel order: the demo plays that speed too",
                    With(OnePattern, {{0, 5, 0, 0, 0, 0xF, 0}, {0, 5, 2, 0, 0, 0xF, 31}}), {}},
        FindingCase{"a break on row 63 skips a position; the classic rows of the skipped one are checked too",
                    With(ThreePositions, {{0, 63, 2, 0, 0, 0xD, 0x00}, {1, 7, 1, 0, 0, 0xE, 0x93}}),
                    {{CheckKind::kBreakLastRow, 0, 63, 2}, {CheckKind::kInertEffect, 1, 7, 1}},
                    "D00 on row 63"},
        FindingCase{"a break on row 63 of a one-position song goes to position 0 in both",
                    With(OnePattern, {{0, 63, 0, 0, 0, 0xD, 0x10}}), {}},
        FindingCase{"a jump then a break: the demo takes the break's position; a break then a jump: alike",
                    With(ThreePositions, {{0, 10, 0, 0, 0, 0xB, 2},
                                          {0, 10, 1, 0, 0, 0xD, 0x05},
                                          {1, 20, 0, 0, 0, 0xD, 0x05},
                                          {1, 20, 3, 0, 0, 0xB, 2}}),
                    {{CheckKind::kJumpAndBreak, 0, 10, 1}},
                    "the demo continues at position 1, row 5; the classic tracker at position 2, row 5"}));

// The builders are lambdas here because With only adds cells, while these cases change the header.
// A layout finding belongs to the whole file, so its place is -1 throughout.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ModuleCheckFindings,
    ::testing::Values(
        FindingCase{"FLT8 is read as pairs of 4-channel patterns the classic way",
                    [] {
                      // Tag and channel count are set separately, so a case can make the tag say
                      // something other than what the file holds.
                      TestModule m = OnePattern();
                      m.tag = "FLT8";
                      m.channels = 8;
                      return m;
                    },
                    {{CheckKind::kLayout, -1, -1, -1}}, "tag FLT8"},
        FindingCase{"M.K. on 8 channels (restart byte 0, the file sized for 8) is read with 8 the classic way",
                    EightChannelsTaggedMK, {{CheckKind::kLayout, -1, -1, -1}}, "tag M.K. on 8 channels"},
        FindingCase{"M.K. with restart byte 0 is 4 channels where the file is not sized for 8",
                    [] {
                      // The counterpart to the case before it: the restart byte is 0 here too, but
                      // the file has the size of 4 channels, so the byte alone doesn't make the
                      // layout.
                      TestModule m = OnePattern();
                      m.restart = 0;
                      return m;
                    },
                    {}},
        FindingCase{"8CHN is read as written",
                    [] {
                      // Has 8 channels like the two layout findings above, but the tag says so and
                      // the patterns are stored that way, so both ways read the same cells.
                      TestModule m = OnePattern();
                      m.tag = "8CHN";
                      m.channels = 8;
                      return m;
                    },
                    {}},
        FindingCase{"M!K! is M.K.",
                    [] {
                      TestModule m = OnePattern();
                      m.tag = "M!K!";
                      return m;
                    },
                    {}},
        FindingCase{"a clean module", OnePattern, {}}));

// Pins the size rule from both sides. With n as the exact 8-channel size, n and n + 1 bytes are
// read as 8 channels, n + 2 and n - 1 as tagged.
TEST(ModuleCheckNotes, AFileSizedForEightChannelsTaggedMKIsALayoutFindingNotTrailingBytes) {
  TestModule m = EightChannelsTaggedMK();
  ModuleCheck check;
  std::string message;
  ASSERT_TRUE(CheckModuleFile(Bytes(m), kHour, &check, &message));
  EXPECT_EQ(message.find("after the last sample"), std::string::npos) << message;
  // One byte more is still the 8-channel layout, as both peers read it; more
  // is a 4-channel module with trailing bytes.
  std::vector<unsigned char> file = Bytes(m);
  file.push_back(0);
  EXPECT_EQ(TrueLayoutOf(file), TrueLayout::kEightChannelsTaggedMK);
  file.push_back(0);
  EXPECT_EQ(TrueLayoutOf(file), TrueLayout::kAsTagged);
  // Three bytes off n + 2 leaves n - 1: the file is now one byte short of its 8-channel size.
  file.pop_back();
  file.pop_back();
  file.pop_back();
  EXPECT_EQ(TrueLayoutOf(file), TrueLayout::kAsTagged);
  // Sized for 8 channels, but with what Mod's Grave never writes: a sample's
  // finetune, a volume other than 64.
  for (const auto& [fineTune, volume] : {std::make_pair(1, 64), std::make_pair(0, 63)}) {
    // Each round breaks one condition and leaves the other as it was, (1, 64) the finetune and (0,
    // 63) the volume, and in sample 2 alone, so a single sample is enough to rule the layout out.
    // The size still fits 8 channels.
    TestModule other = EightChannelsTaggedMK();
    other.samples[2].fineTuneByte = fineTune;
    other.samples[2].volume = volume;
    EXPECT_EQ(TrueLayoutOf(Bytes(other)), TrueLayout::kAsTagged) << fineTune << " " << volume;
  }
}

// Both remarks go into the message and not into the findings, because neither makes the demo and
// the classic way play differently.
TEST(ModuleCheckNotes, TrailingBytesAreARepairNoteAndTagsReadAsMKSaySo) {
  TestModule m = OnePattern();
  m.tag = "4CHN";
  std::vector<unsigned char> file = Bytes(m);
  // A 4-channel pattern is 64 rows * 4 channels * 4 bytes = 1024 bytes, so this makes the 9216 of
  // the message. Even a whole number of patterns at the end must not be counted as part of the
  // module.
  file.insert(file.end(), 9 * 1024, 0x55);  // as much as 9 patterns of 4 channels
  ModuleCheck check;
  std::string message;
  ASSERT_TRUE(CheckModuleFile(file, kHour, &check, &message));
  EXPECT_TRUE(check.findings.empty());
  EXPECT_NE(message.find("tag 4CHN is read as M.K., the same four-channel layout\n"), std::string::npos) << message;
  EXPECT_NE(message.find("repaired: 9216 bytes after the last sample are not part of the module and are left out"),
            std::string::npos)
      << message;
}

// ---- Durations: the demo's and the classic flow's own -----------------------------------

struct DurationCase {
  const char* name;
  std::function<TestModule()> module;
  int64_t demoFrames;
  int64_t classicFrames;
};
class ModuleCheckDurations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ModuleCheckDurations, DemoAndClassicDurations) {
  const DurationCase& c = GetParam();
  const ModuleCheck check = Check(c.module());
  // Both songs must end by themselves; without this a length could come from the limit of kHour
  // and still be compared.
  EXPECT_TRUE(check.demoEnded) << c.name;
  EXPECT_TRUE(check.classicEnded) << c.name;
  EXPECT_EQ(check.demoFrames, c.demoFrames) << c.name;
  EXPECT_EQ(check.classicFrames, c.classicFrames) << c.name;
}

// Lengths count up to the point where the song returns to position 0, row 0. A tick is 110250 /
// tempo frames, with 110250 = 44100 * 2.5. 384 * 110250 is worked out before the division, so the
// result, 42336000 / 127, loses its fraction only once. Dxx takes decimal digits: D10 goes to row
// 10. The remark on rows 0-1 and 10-63 describes the last case of the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleCheckDurations,
    ::testing::Values(
        DurationCase{"plain: 64 rows both ways", OnePattern, 64 * kRow, 64 * kRow},
        // Classic: rows 0-3 three times and rows 4-63 once: 72 rows.
        DurationCase{"pattern loop", With(OnePattern, {{0, 0, 1, 0, 0, 0xE, 0x60}, {0, 3, 1, 0, 0, 0xE, 0x62}}),
                     64 * kRow, 72 * kRow},
        // Classic: of EE3 and EE5 the last counts: row 10 six times as long.
        DurationCase{"pattern delay", With(OnePattern, {{0, 10, 2, 0, 0, 0xE, 0xE3}, {0, 10, 3, 0, 0, 0xE, 0xE5}}),
                     64 * kRow, 69 * kRow},
        // Classic: positions 0, 1, 2, then back to 0: 192 rows. Demo: D00 on
        // row 63 of position 0 goes on to position 2, then back to 0: 128.
        DurationCase{"break on row 63", With(ThreePositions, {{0, 63, 0, 0, 0, 0xD, 0x00}}), 128 * kRow, 192 * kRow},
        // Classic: B02 with D05 after it: rows 0-10 of position 0 and 5-63 of
        // position 2: 70 rows. Demo: D05 decides, position 1 row 5: 11 + 59
        // rows, then position 2: 134.
        DurationCase{"jump and break",
                     With(ThreePositions, {{0, 10, 0, 0, 0, 0xB, 2}, {0, 10, 1, 0, 0, 0xD, 0x05}}), 134 * kRow,
                     70 * kRow},
        // Classic: 384 ticks of 2.5 / 127 s, 868.11 frames: 333354 frames
        // (the fractions carried). Demo: 882 frames, as at 125.
        DurationCase{"tempo 127", With(OnePattern, {{0, 0, 1, 0, 0, 0xF, 127}}), 64 * kRow, 384 * 110250 / 127},
        // Classic: 384 ticks of 735 frames. Demo: the row-0 tick began in the
        // first block at 882 frames; the 383 after it take 735.
        DurationCase{"tempo 150 at once, and from the next block",
                     With(OnePattern, {{0, 0, 1, 0, 0, 0xF, 150}}), 882 + 383 * 735, 384 * 735},
        // Classic: F00 does nothing: 64 rows of 3 ticks. Demo: rows 0-31 of
        // 3 ticks, then every tick a row: 96 + 32 ticks.
        DurationCase{"F00", With(OnePattern, {{0, 0, 1, 0, 0, 0xF, 3}, {0, 32, 1, 0, 0, 0xF, 0}}), 128 * 882,
                     192 * 882},
        // Classic: a jump and a break back to position 0, row 10, which has
        // not played: rows 0-1, 10-63, then positions 1 and 2: 184 rows.
        // Demo: the break decides, position 1 row 10: 2 + 54 + 64 rows.
        // The true layouts: the classic way meets the D00 of row 10; the
        // demo, reading the file's cells in another order, on its row 37
        // (FLT8: 8 cells a row from the pair) or 21 (M.K. on 8 channels: 4).
        DurationCase{"FLT8, a D00 on row 10 of channel 7",
                     [] {
                       TestModule m = OnePattern();
                       m.tag = "FLT8";
                       m.orders = {0, 1};  // the pair is stored; the song plays position 0
                       // Channel 7 counted from 1 is channel 2 of the pair's second pattern. In
                       // the file this is cell 256 + 10 * 4 + 2 = 298. Read 8 to a row, 298 / 8 is
                       // row 37 with 2 left over, so the demo breaks after 38 rows and the classic
                       // way after 11.
                       m.Cell(1, 10, 2, 0, 0, 0xD, 0x00);
                       return m;
                     },
                     38 * kRow, 11 * kRow},
        DurationCase{"M.K. on 8 channels, a D00 on row 10 of channel 7",
                     [] {
                       TestModule m = EightChannelsTaggedMK();
                       // Stored 8 to a row, this is cell 10 * 8 + 6 = 86. The demo reads 4 to a
                       // row: 86 / 4 is row 21, channel 2, hence its 22 rows.
                       m.Cell(0, 10, 6, 0, 0, 0xD, 0x00);
                       return m;
                     },
                     22 * kRow, 11 * kRow},
        DurationCase{"a jump and a break back to position 0 do not end the song",
                     With(ThreePositions, {{0, 1, 0, 0, 0, 0xB, 0}, {0, 1, 1, 0, 0, 0xD, 0x10}}),
                     (2 + 54 + 64) * kRow, (2 + 54 + 128) * kRow}));

// The same F64 can be a tempo or a speed, so each module has two lengths: 423,360 frames (9.6 s)
// or 5,644,800 (128 s). The check must report both and name the one it takes as classic.
TEST(ModuleCheckTiming, AModuleWithTemposGivesBothTimingsAndWhatThePeersPick) {
  // F64: tempo 100 with tempo timing (384 ticks of 1102.5 frames), speed 100
  // with vertical-blank timing (64 rows of 100 ticks of 882 frames).
  constexpr int64_t kTempo = 384 * 110250 / 100, kVblank = 64 * 100 * 882;
  struct Case {
    // peers is only the beginning of the expected sentence, so the rest of it can be reworded
    // without touching this table.
    const char* name;
    const char* tag;
    int headers, restart, laterEffect;  // laterEffect: a 9xx somewhere, or 0
    // The timing the check takes for the classic way. Where libxmp and libopenmpt disagree, as for
    // restart byte 120 or FLT4, the expected choice is tempo timing; only the 15-sample module
    // goes by the vertical blank.
    bool vblank;
    const char* peers;
  } const cases[] = {
      {"the later trackers' restart byte", "M.K.", 31, 127, 0, false,
       "libxmp and libopenmpt both play it with tempo timing"},
      {"restart byte 0", "M.K.", 31, 0, 0, false, "libxmp and libopenmpt both play it with tempo timing"},
      {"Noisetracker's restart byte", "M.K.", 31, 120, 0, false,
       "libxmp plays it with vertical-blank timing (it takes it for a Noisetracker module"},
      {"Noisetracker's restart byte with an effect it lacked", "M.K.", 31, 120, 0x9, false,
       "libxmp and libopenmpt both play it with tempo timing"},
      {"Noisetracker's restart byte on 6 channels", "6CHN", 31, 120, 0, false,
       "libxmp and libopenmpt both play it with tempo timing"},
      {"Startrekker", "FLT4", 31, 127, 0, false,
       "libxmp plays FLT4 modules with tempo timing, libopenmpt with vertical-blank timing"},
      {"15 samples", "", 15, 120, 0, true,
       "libxmp and libopenmpt both play 15-sample modules with vertical-blank timing"},
  };
  for (const Case& c : cases) {
    TestModule m = OnePattern();
    m.tag = c.tag;
    // The channel count has to fit the tag, or the file would be stored in another layout than the
    // one the case is about.
    m.channels = std::string(c.tag) == "6CHN" ? 6 : 4;
    m.headerCount = c.headers;
    m.restart = c.restart;
    m.Cell(0, 0, 1, 0, 0, 0xF, 100);
    // The 901 counts as a sign against Noisetracker and turns the choice back to tempo timing. It
    // has no note, so it brings a finding of its own; that's why this test never compares the
    // whole list.
    if (c.laterEffect != 0) m.Cell(0, 20, 1, 0, 0, c.laterEffect, 0x01);
    const ModuleCheck check = Check(m);
    EXPECT_TRUE(check.timingAmbiguous) << c.name;
    EXPECT_EQ(check.classicVblank, c.vblank) << c.name;
    // The two lengths change places with the choice: what isn't reported as the classic length
    // must turn up as the other timing's.
    EXPECT_EQ(check.classicFrames, c.vblank ? kVblank : kTempo) << c.name;
    EXPECT_TRUE(check.otherTimingEnded) << c.name;
    EXPECT_EQ(check.otherTimingFrames, c.vblank ? kTempo : kVblank) << c.name;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(check.peersTiming.rfind(c.peers, 0), 0u) << c.name << ": " << check.peersTiming;
    // Timed by the vertical blank, F64 is a speed there and a tempo in the demo.
    bool speedFinding = false;
    // Looks through all the findings, since others may stand beside the one about F64.
    for (const CheckFinding& f : check.findings)
      speedFinding = speedFinding || (f.kind == CheckKind::kTempoTick && f.text.find("takes it as speed 100") != std::string::npos);
    EXPECT_EQ(speedFinding, c.vblank) << c.name;
  }
  // Without an Fxx there is nothing to read two ways, and both timings give the same length.
  EXPECT_FALSE(Check(OnePattern()).timingAmbiguous);
}

// ---- Clean modules play the same both ways ---------------------------------------------

namespace {

// Plays the module in one style and returns its samples. The module is loaded through free
// functions and Playback gets only the options, so what sounds is the module loaded last: load,
// ClassicPrepare and Start have to stay in this order, and two renders can't overlap.
std::vector<int16_t> Render(const TestModule& m, PlayStyle style, int64_t frames) {
  const PreparedModule prepared = PrepareModule(Bytes(m), style);
  std::string message;
  EXPECT_TRUE(LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) << message;
  ClassicPrepare(prepared.image);
  PlaybackOptions options;
  options.style = style;
  // The timing comes from the file's own bytes, not from the prepared image, and matters for the
  // classic style only. With another choice than the check's, the samples would not belong to the
  // length the check gave.
  options.vblank = style == PlayStyle::kClassic && PeersTimingOf(Bytes(m)).vblank;  // as the check times it
  Playback playback(options);
  playback.Start(0);
  // Rounds the length up to whole blocks, as Block fills one block at a time. The size is thus a
  // multiple of kBlockSamples, and the loop below ends exactly at the end of out. What plays after
  // the song's end in the last block is compared too.
  std::vector<int16_t> out(static_cast<size_t>((frames + kBlockFrames - 1) / kBlockFrames * kBlockSamples));
  for (size_t at = 0; at < out.size(); at += kBlockSamples) playback.Block(out.data() + at, nullptr, nullptr);
  return out;
}

}  // namespace

// clean says both that the check finds nothing and that the two renders are equal, so one flag
// sets both expectations.
struct CleanCase {
  const char* name;
  std::function<TestModule()> module;
  bool clean;
};
class ModuleCheckClean : public ::testing::TestWithParam<CleanCase> {};

// Tests the report against the sound in both directions: no findings with unequal samples fails,
// and so do findings with equal samples. Each render has its own style's length, and comparing the
// vectors compares their sizes as well.
TEST_P(ModuleCheckClean, NothingToReportMeansTheSameSamplesBothWays) {
  const CleanCase& c = GetParam();
  const TestModule m = c.module();
  const ModuleCheck check = Check(m);
  EXPECT_EQ(check.findings.empty(), c.clean) << c.name;
  const std::vector<int16_t> demo = Render(m, PlayStyle::kDemo, check.demoFrames);
  const std::vector<int16_t> classic = Render(m, PlayStyle::kClassic, check.classicFrames);
  EXPECT_EQ(demo == classic, c.clean) << c.name;
}

// The note at 856 and the A21 leave the length as it was, so there the samples themselves have to
// differ. The loop plays rows 0-3 twice the classic way, 68 rows against 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleCheckClean,
    ::testing::Values(
        CleanCase{"notes, slides, portamento, vibrato, tremolo, arpeggio, offsets, cuts, speed and tempo",
                  [] {
                    std::vector<Cell> cells = Alike();
                    // Takes the song through all three positions: the B02 on row 9 of position 1
                    // has no break beside it, and the D00 on row 40 of the last position leads
                    // back to the start. Both are flows on which the two ways agree. F7D sets 125,
                    // the tempo already in use, so the demo's later change of tempo can't be
                    // heard.
                    cells.insert(cells.end(), {{0, 20, 2, 1, 254, 0xE, 0xA3}, {0, 21, 2, 0, 0, 0xE, 0xB1},
                                               {0, 22, 3, 2, 190, 0xF, 0x7D}, {1, 0, 0, 1, 151, 0xA, 0x01},
                                               {1, 9, 2, 0, 0, 0xB, 2}, {2, 5, 3, 1, 120, 0x0, 0x00},
                                               {2, 40, 1, 0, 0, 0xD, 0x00}});
                    return With(ThreePositions, cells)();
                  },
                  true},
        CleanCase{"a note a step off the tracker's scale", With(OnePattern, {{0, 3, 2, 1, 856, 0, 0}}), false},
        CleanCase{"a volume slide with both nibbles", With(OnePattern, {{0, 1, 0, 0, 0, 0xA, 0x21}}), false},
        CleanCase{"a loop", With(OnePattern, {{0, 0, 1, 0, 0, 0xE, 0x60}, {0, 3, 1, 0, 0, 0xE, 0x61}}), false}));

// ---- The command --------------------------------------------------------------------------

TEST(ModuleCheckReport, TheReportSaysWhatDiffersAndBothDurations) {
  // The cells are added with the later row first, while the report must list row 4 before row 63.
  // It also counts channels from 1: channels 0 and 2 here are printed as 1 and 3.
  TestModule m = ThreePositions();
  m.Cell(0, 63, 2, 0, 0, 0xD, 0x00);
  m.Cell(0, 4, 0, 0, 0, 0xE, 0x93);
  ModuleCheck check = Check(m);
  std::FILE* out = std::tmpfile();
  // Stops the test here, because everything below writes to or reads from this file.
  ASSERT_NE(out, nullptr);
  PrintModuleCheck(out, "differs.mod", check);
  // Going from writing to reading on one stream requires a reposition or flush in between; this
  // also goes back to the start.
  std::rewind(out);
  std::string text(4096, '\0');
  // Cuts the buffer down to what was read, or the zero bytes after it would make the comparison
  // fail. A report longer than 4096 bytes would be cut off and not match.
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  // The whole text is compared, so a change to any wording or spacing in the report has to be made
  // here too. The times are 128 rows * 5292 / 44100 = 15.360 s and 192 rows = 23.040 s: the demo's
  // break skips position 1.
  EXPECT_EQ(text,
            "check: differs.mod\n"
            "  position 0, row 4, channel 1: E93 (retrigger) does nothing here: the note starts once\n"
            "  position 0, row 63, channel 3: D00 on row 63 (the demo's row fetch has already moved to the next "
            "position, and the break moves on once more): the demo continues at position 2, row 0; the classic "
            "tracker at position 1, row 0\n"
            "demo plays:       15.360 s\n"
            "classic plays:    23.040 s\n"
            "2 difference(s) from the classic tracker\n");
}
