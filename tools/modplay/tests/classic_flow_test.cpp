// The classic flow on modules built in code, against timings and channel
// states worked out by hand, one table per kind of effect: the row flow (Bxx,
// Dxx), pattern loops (E6x), pattern delays (EEx), timing (Fxx, vertical
// blank), where notes start, pitch and volume.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "classic_flow.h"
#include "module_builder.h"
#include "module_format.h"
#include "module_layout.h"
#include "playback.h"
#include "player.h"

namespace {

// A tick lasts 110250 / tempo frames, here 110250 / 125 = 882, so a row is 5292 frames.
constexpr int kRowFrames = 6 * 882;  // speed 6, tempo 125
// Put into each channel's position between ticks; as nothing is mixed, any other value was set by
// the tick. 0 would not do, since a note started at byte 0 sets it.
constexpr int32_t kUntouched = std::numeric_limits<int32_t>::min();

// What one run left behind. The three lists grow together, one entry per tick, and stop before the
// tick at which the song came back.
struct Recorded {
  std::vector<FlowTick> ticks;
  std::vector<int64_t> frames;      // where each tick starts
  std::vector<std::string> channel;  // channel 0 at each tick, as State() writes it
  int64_t endFrame = -1;             // where the song came back, -1 if not within the span
  int64_t blockFirstFrame = 0;
};

// Channel 0 after a tick: "s<sample> p<period> v<volume>", then "@<byte>"
// when the tick set its position.
std::string State(const ChannelState& ch) {
  std::string text = "s" + std::to_string(ch.sampleNumber);
  // The frequency is kPeriodClock over the period, so dividing again gives the period, and
  // rounding takes away the float error. A channel with no frequency gives p0 instead of a
  // division by zero.
  text += " p" + std::to_string(ch.frequency > 0.0f ? std::lround(kPeriodClock / ch.frequency) : 0);
  text += " v" + std::to_string(ch.mixVolume);
  // The shift drops the fraction of a byte. 9xx counts in units of 256 bytes: 904 shows as @1024,
  // while 920 on sample 1 would be byte 8192, past its 4000, and shows as @4000.
  if (ch.position != kUntouched) text += " @" + std::to_string(ch.position >> 10);
  return text;
}

void Record(void* user, int32_t frameInBlock, const FlowTick& tick) {
  Recorded& r = *static_cast<Recorded*>(user);
  const int64_t frame = r.blockFirstFrame + frameInBlock;
  // Only the first return sets the end; the ticks after it belong to the next pass and are left
  // out.
  if (tick.cameBack && r.endFrame < 0) r.endFrame = frame;
  if (r.endFrame >= 0) return;
  r.ticks.push_back(tick);
  r.frames.push_back(frame);
  r.channel.push_back(State(g_PlayerState.channels[0]));
  // Marked again once channel 0 is written down, so that a start shows at its own tick and not at
  // those after it.
  for (int32_t c = 0; c < g_PlayerState.channelCount; ++c) g_PlayerState.channels[c].position = kUntouched;
}

// Plays `m` the classic way for up to `seconds`, or to the song's end.
Recorded PlayClassic(const TestModule& m, double seconds = 60.0, bool vblank = false) {
  const std::vector<uint8_t> bytes = m.Build();
  const PreparedModule prepared = PrepareModule(std::vector<unsigned char>(bytes.begin(), bytes.end()),
                                                PlayStyle::kClassic);
  std::string message;
  EXPECT_TRUE(LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) << message;
  // The order counts: the image is loaded, then read for the classic flow, and only then is the
  // Playback made, which keeps the finetunes it finds.
  ClassicPrepare(prepared.image);
  PlaybackOptions options;
  options.style = PlayStyle::kClassic;
  options.vblank = vblank;
  Playback playback(options);
  playback.Start(0);
  Recorded r;
  // Marked before the first block too, so that tick 0 shows a position only if it sets one.
  for (int32_t c = 0; c < g_PlayerState.channelCount; ++c) g_PlayerState.channels[c].position = kUntouched;
  const int64_t frames = static_cast<int64_t>(seconds * kOutputRate);
  // Whole blocks are played, so the run may go somewhat past `frames`.
  for (int64_t f = 0; f < frames && r.endFrame < 0; f += kBlockFrames) {
    r.blockFirstFrame = f;
    playback.Block(nullptr, Record, &r);
  }
  return r;
}

// The rows played, as runs "P:A-B" (a single row "P:A").
std::string Rows(const Recorded& r) {
  // Rows 0 to 8 and then 4 to 63 of position 0 give "0:0-8 0:4-63". A jump to the very next row of
  // the same position looks like running on.
  std::string text;
  int32_t position = -1, first = -1, last = -1;
  auto flush = [&] {
    if (position < 0) return;
    text += (text.empty() ? "" : " ") + std::to_string(position) + ":" + std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  };
  for (const FlowTick& t : r.ticks) {
    // The extra passes of a delayed row must not count as row starts: row 1 after row 1 would
    // break the run in two.
    if (!t.rowStart) continue;
    if (t.position == position && t.row == last + 1) {
      last = t.row;
      continue;
    }
    flush();
    position = t.position;
    first = last = t.row;
  }
  // The last run is still open when the ticks are used up.
  flush();
  return text;
}

// Channel 0 at ticks first .. first + count - 1.
std::vector<std::string> Ticks(const Recorded& r, size_t first, size_t count) {
  std::vector<std::string> out;
  // A recording that ends early gives a shorter list, so the comparison fails instead of reading
  // past the end.
  for (size_t i = first; i < first + count && i < r.channel.size(); ++i) out.push_back(r.channel[i]);
  return out;
}

// The song each case starts from. The orders may name a pattern twice: {0, 0} plays pattern 0 at
// positions 0 and 1, with its effects at both.
TestModule Song(std::vector<int> orders) {
  TestModule m;
  m.restart = 127;
  m.orders = orders;
  m.songLength = static_cast<int>(orders.size());
  // The two differ in volume, length and loop, so a state tells which sample set what.
  m.samples[1] = ConstantSample(4000, 40, 48);
  m.samples[2] = ConstantSample(3000, -30, 20, 1000, 2000);
  return m;
}

// One cell of a pattern. A 0 in sample or period means none: {0, 10, 0, 0, 0, 0xD, 0x05} is D05
// alone on row 10 of channel 0 in pattern 0.
struct Effect {
  int pattern, row, channel, sample, period, effect, parameter;
};

// Gives back a builder instead of a module: the cases are made when the suites are instantiated,
// the module only when its test runs. The lambda holds copies, as the parameters are gone by then.
std::function<TestModule()> With(std::vector<int> orders, std::vector<Effect> cells) {
  return [orders, cells] {
    TestModule m = Song(orders);
    for (const Effect& c : cells) m.Cell(c.pattern, c.row, c.channel, c.sample, c.period, c.effect, c.parameter);
    return m;
  };
}

// ---- The row flow ------------------------------------------------------------------

struct FlowCase {
  const char* name;
  std::function<TestModule()> module;
  const char* rows;  // the rows played up to the song's end
  // Checked apart from the rows, since a pattern delay changes only the duration.
  int64_t frames;    // how long that lasts
};
class ClassicRowFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(ClassicRowFlow, RowsAndDuration) {
  const FlowCase& c = GetParam();
  // The longest of these songs is 140 rows of 0.12 s, or 16.8 s, well within the default 60 s.
  // With no end found, endFrame stays -1 and the second check fails.
  const Recorded r = PlayClassic(c.module());
  EXPECT_EQ(Rows(r), c.rows) << c.name;
  EXPECT_EQ(r.endFrame, c.frames) << c.name;
}

// The digits of Dxx are read as decimal: D10 goes to row 10, and D64, past row 63, to row 0.
// Effects on one row are taken in channel order, and Bxx sets the row to 0, so only a break after
// it keeps its row. The song ends at a row already played, not at a position already entered,
// which is why position 0 may be entered again at row 10. For D05, 11 rows and then 59 make 70
// rows of 5292 frames.
INSTANTIATE_TEST_SUITE_P(
    JumpsAndBreaks, ClassicRowFlow,
    ::testing::Values(
        FlowCase{"D05 continues at row 5 of the next position", With({0, 1}, {{0, 10, 0, 0, 0, 0xD, 0x05}}),
                 "0:0-10 1:5-63", (11 + 59) * kRowFrames},
        FlowCase{"D10 on row 63 goes to the next position, not the one after",
                 With({0, 0}, {{0, 63, 0, 0, 0, 0xD, 0x10}}), "0:0-63 1:10-63", (64 + 54) * kRowFrames},
        FlowCase{"D64 is row 0", With({0, 1}, {{0, 3, 2, 0, 0, 0xD, 0x64}}), "0:0-3 1:0-63", (4 + 64) * kRowFrames},
        FlowCase{"B02 then D03 on one row: position 2, row 3",
                 With({0, 1, 2}, {{0, 4, 0, 0, 0, 0xB, 2}, {0, 4, 1, 0, 0, 0xD, 0x03}}), "0:0-4 2:3-63",
                 (5 + 61) * kRowFrames},
        FlowCase{"D03 then B02 on one row: position 2, row 0",
                 With({0, 1, 2}, {{0, 4, 0, 0, 0, 0xD, 0x03}, {0, 4, 1, 0, 0, 0xB, 2}}), "0:0-4 2:0-63",
                 (5 + 64) * kRowFrames},
        FlowCase{"a jump back to a row played ends the song", With({0, 1}, {{1, 2, 3, 0, 0, 0xB, 0}}),
                 "0:0-63 1:0-2", (64 + 3) * kRowFrames},
        FlowCase{"a jump and a break back to position 0 at a row not played yet play on",
                 With({0, 1}, {{0, 1, 0, 0, 0, 0xB, 0}, {0, 1, 1, 0, 0, 0xD, 0x10}}), "0:0-1 0:10-63 1:0-63",
                 (2 + 54 + 64) * kRowFrames},
        FlowCase{"a jump beyond the song goes to position 0", With({0, 1}, {{1, 0, 0, 0, 0, 0xB, 9}}),
                 "0:0-63 1:0", (64 + 1) * kRowFrames}));

// Going back for a loop replays rows without ending the song. E62 on row 8 plays rows 4 to 8 twice
// more, hence 64 + 10. With loops on two channels, channel 1 goes back from row 10 to row 2 twice,
// and each time row 8 is passed again, where channel 0's finished count starts anew; that makes 97
// rows. A break on the loop's row is taken only on the last pass.
INSTANTIATE_TEST_SUITE_P(
    PatternLoops, ClassicRowFlow,
    ::testing::Values(
        FlowCase{"E60 on row 4 and E62 on row 8: rows 4 to 8 three times",
                 With({0}, {{0, 4, 0, 0, 0, 0xE, 0x60}, {0, 8, 0, 0, 0, 0xE, 0x62}}), "0:0-8 0:4-8 0:4-63",
                 (64 + 10) * kRowFrames},
        FlowCase{"without E60 the loop goes back to the channel's last start, kept from another pattern",
                 With({0, 1}, {{0, 4, 0, 0, 0, 0xE, 0x60}, {0, 8, 0, 0, 0, 0xE, 0x61}, {1, 10, 0, 0, 0, 0xE, 0x61}}),
                 "0:0-8 0:4-63 1:0-10 1:4-63", (9 + 60 + 11 + 60) * kRowFrames},
        FlowCase{"loops on two channels run each with its own start and count",
                 With({0}, {{0, 4, 0, 0, 0, 0xE, 0x60}, {0, 8, 0, 0, 0, 0xE, 0x61}, {0, 2, 1, 0, 0, 0xE, 0x60},
                            {0, 10, 1, 0, 0, 0xE, 0x62}}),
                 "0:0-8 0:4-10 0:2-8 0:4-10 0:2-8 0:4-63", (9 + 7 + 7 + 7 + 7 + 60) * kRowFrames},
        FlowCase{"a loop and a break on one row: the loop first, then the break",
                 With({0, 0}, {{0, 4, 0, 0, 0, 0xE, 0x60}, {0, 8, 0, 0, 0, 0xE, 0x62}, {0, 8, 1, 0, 0, 0xD, 0x20}}),
                 "0:0-8 0:4-8 0:4-8 1:20-63", (9 + 5 + 5 + 44) * kRowFrames}));

// A delay of x adds x times the row's length but no new row start, so the rows still read 0:0-63.
// EE2 and EE4 together add 4 rows, not 6. In the last case the loop replays 5 rows, and row 8 is
// lengthened by one on both passes: 64 + 5 + 2 = 71 rows.
INSTANTIATE_TEST_SUITE_P(
    PatternDelays, ClassicRowFlow,
    ::testing::Values(
        FlowCase{"EE2 plays row 1 three times as long", With({0}, {{0, 1, 0, 0, 0, 0xE, 0xE2}}), "0:0-63",
                 (64 + 2) * kRowFrames},
        FlowCase{"of two EEx on a row the last in channel order counts",
                 With({0}, {{0, 1, 0, 0, 0, 0xE, 0xE2}, {0, 1, 1, 0, 0, 0xE, 0xE4}}), "0:0-63", (64 + 4) * kRowFrames},
        FlowCase{"a delay on a looped row delays each pass",
                 With({0}, {{0, 4, 0, 0, 0, 0xE, 0x60}, {0, 8, 0, 0, 0, 0xE, 0x61}, {0, 8, 1, 0, 0, 0xE, 0xE1}}),
                 "0:0-8 0:4-63", (64 + 5 + 2) * kRowFrames}));

// ---- Timing ---------------------------------------------------------------------------

struct TimingCase {
  const char* name;
  std::function<TestModule()> module;
  bool vblank;
  // Only the first few, enough to see how fractions are carried; songFrames checks that none is
  // lost over the whole song.
  std::vector<int64_t> tickFrames;  // the lengths of the first ticks
  int64_t songFrames;
};
class ClassicTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ClassicTiming, TickLengthsAndDuration) {
  const TimingCase& c = GetParam();
  // The vertical blank case lasts 6400 ticks of 1/50 s, or 128 s, more than the default 60. The
  // long span costs nothing where the song ends, as PlayClassic stops there.
  const Recorded r = PlayClassic(c.module(), 7000.0, c.vblank);
  std::vector<int64_t> lengths;
  for (size_t i = 1; i < r.frames.size() && lengths.size() < c.tickFrames.size(); ++i)
    lengths.push_back(r.frames[i] - r.frames[i - 1]);
  EXPECT_EQ(lengths, c.tickFrames) << c.name;
  EXPECT_EQ(r.endFrame, c.songFrames) << c.name;
}

// A tick starts at its exact time rounded down: at tempo 33 the starts are 0, 3340, 6681, 10022,
// 13363 and 16704. The song's length multiplies before it divides for the same reason: 384 *
// 110250 / 33 is 1282909, while 384 ticks of 3340 would be 349 frames short. A new tempo holds
// from the very tick that sets it.
INSTANTIATE_TEST_SUITE_P(
    Fxx, ClassicTiming,
    ::testing::Values(
        TimingCase{"F00 does nothing: speed 3 plays on", With({0}, {{0, 0, 0, 0, 0, 0xF, 3}, {0, 32, 1, 0, 0, 0xF, 0}}),
                   false, {882, 882, 882}, 64 * 3 * 882},
        // 2.5 / 100 s = 1102.5 frames: the half frame carried from tick to tick.
        TimingCase{"tempo 100 at once: ticks of 1102 and 1103 frames", With({0}, {{0, 0, 0, 0, 0, 0xF, 100}}), false,
                   {1102, 1103, 1102, 1103}, 64 * 6 * 110250 / 100},
        // 110250 / 33 = 3340 10/33: a frame more every 3.3 ticks.
        TimingCase{"tempo 33: 3340 or 3341 frames, 3340.9 on average", With({0}, {{0, 0, 1, 0, 0, 0xF, 33}}), false,
                   {3340, 3341, 3341, 3341, 3341}, 64 * 6 * 110250 / 33},
        TimingCase{"vertical blank: F64 is speed 100 of 882-frame ticks", With({0}, {{0, 0, 0, 0, 0, 0xF, 100}}), true,
                   {882, 882, 882}, 64 * 100 * 882},
        TimingCase{"a speed and a tempo on one row", With({0}, {{0, 0, 0, 0, 0, 0xF, 2}, {0, 0, 1, 0, 0, 0xF, 250}}),
                   false, {441, 441, 441}, 64 * 2 * 441}));

// ---- Channels: notes, pitch and volume --------------------------------------------------

struct ChannelCase {
  const char* name;
  std::function<TestModule()> module;
  // The channel cases all play at speed 6, so 6 is the first tick of row 1 and 5 the last of row
  // 0.
  size_t firstTick;
  std::vector<std::string> expected;  // channel 0 at ticks firstTick, firstTick + 1, ...
};
class ClassicChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ClassicChannel, StatesTickByTick) {
  const ChannelCase& c = GetParam();
  // 3 s are 150 ticks at the default tempo, and the longest table ends within the first 19.
  const Recorded r = PlayClassic(c.module(), 3.0);
  EXPECT_EQ(Ticks(r, c.firstTick, c.expected.size()), c.expected) << c.name;
}

// Sample 1: 4000 bytes, volume 48, no loop; sample 2: 3000 bytes, volume 20,
// looping from byte 1000 for 2000 bytes.
INSTANTIATE_TEST_SUITE_P(
    NoteStarts, ClassicChannel,
    ::testing::Values(
        ChannelCase{"a sample number without a note sets the volume only",
                    With({0}, {{0, 0, 0, 1, 428, 0xC, 10}, {0, 1, 0, 1, 0, 0, 0}}), 5,
                    {"s1 p428 v10", "s1 p428 v48"}},
        ChannelCase{"another sample without a note: the next note plays it",
                    With({0}, {{0, 0, 0, 1, 428, 0, 0}, {0, 1, 0, 2, 0, 0, 0}, {0, 2, 0, 0, 320, 0, 0}}), 6,
                    {"s1 p428 v20", "s1 p428 v20", "s1 p428 v20", "s1 p428 v20", "s1 p428 v20", "s1 p428 v20",
                     "s2 p320 v20 @0"}},
        ChannelCase{"a note without a sample number restarts the sample, with any effect",
                    With({0}, {{0, 0, 0, 1, 428, 0, 0}, {0, 1, 0, 0, 381, 0xC, 30}}), 6, {"s1 p381 v30 @0"}},
        ChannelCase{"tone portamento: the target is set, the sample plays on",
                    With({0}, {{0, 0, 0, 1, 428, 0, 0}, {0, 1, 0, 1, 381, 0x3, 8}}), 6,
                    {"s1 p428 v48", "s1 p420 v48", "s1 p412 v48", "s1 p404 v48", "s1 p396 v48", "s1 p388 v48"}},
        ChannelCase{"9xx starts the note there, 900 where the last did, beyond the end a one-shot is silent",
                    With({0}, {{0, 0, 0, 1, 428, 0x9, 4}, {0, 1, 0, 1, 428, 0x9, 0}, {0, 2, 0, 1, 428, 0x9, 0x20},
                               {0, 3, 0, 2, 428, 0x9, 0x20}}),
                    0,
                    {"s1 p428 v48 @1024", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48",
                     "s1 p428 v48 @1024", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48",
                     "s1 p428 v48 @4000", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48",
                     "s2 p428 v20 @1000"}},
        ChannelCase{"ED3 starts the note at tick 3; ED6 at speed 6 never",
                    With({0}, {{0, 0, 0, 1, 428, 0, 0}, {0, 1, 0, 2, 381, 0xE, 0xD3}, {0, 2, 0, 1, 320, 0xE, 0xD6}}), 6,
                    {"s1 p428 v48", "s1 p428 v48", "s1 p428 v48", "s2 p381 v20 @0", "s2 p381 v20", "s2 p381 v20",
                     "s2 p381 v20", "s2 p381 v20", "s2 p381 v20", "s2 p381 v20", "s2 p381 v20", "s2 p381 v20"}},
        ChannelCase{"E92 restarts at ticks 2 and 4 (not again at 0 with a note); without a note at 0 too",
                    With({0}, {{0, 0, 0, 1, 428, 0xE, 0x92}, {0, 1, 0, 0, 0, 0xE, 0x93}}), 0,
                    {"s1 p428 v48 @0", "s1 p428 v48", "s1 p428 v48 @0", "s1 p428 v48", "s1 p428 v48 @0", "s1 p428 v48",
                     "s1 p428 v48 @0", "s1 p428 v48", "s1 p428 v48", "s1 p428 v48 @0", "s1 p428 v48", "s1 p428 v48"}},
        ChannelCase{"EC2 cuts at tick 2, EC0 at once",
                    With({0}, {{0, 0, 0, 1, 428, 0xE, 0xC2}, {0, 1, 0, 1, 428, 0xE, 0xC0}}), 0,
                    {"s1 p428 v48 @0", "s1 p428 v48", "s1 p428 v0", "s1 p428 v0", "s1 p428 v0", "s1 p428 v0",
                     "s1 p428 v0 @0"}}));

// Slides skip the row's first tick: 127 - 9 = 118, then 109 is held at 113. Glissando keeps the
// sliding period and plays the semitone nearest to it: 416, 404, 392 and 381 sound as 404, 404,
// 381 and 381. Vibrato is added to an unchanged 428 and loses its fraction: 180 * 8 / 128 gives
// 11. The first vibrato row leaves the wave in mid-course, so 428 at tick 7 shows that a new note
// starts it afresh.
INSTANTIATE_TEST_SUITE_P(
    Pitch, ClassicChannel,
    ::testing::Values(
        ChannelCase{"the nearest semitone of a period: 856 stays 856, 168 is 170, 1000 is 856",
                    With({0}, {{0, 0, 0, 1, 856, 0, 0}, {0, 1, 0, 1, 168, 0, 0}, {0, 2, 0, 1, 1000, 0, 0}}), 0,
                    {"s1 p856 v48 @0", "s1 p856 v48", "s1 p856 v48", "s1 p856 v48", "s1 p856 v48", "s1 p856 v48",
                     "s1 p170 v48 @0", "s1 p170 v48", "s1 p170 v48", "s1 p170 v48", "s1 p170 v48", "s1 p170 v48",
                     "s1 p856 v48 @0"}},
        ChannelCase{"E53 with a note plays that note at finetune +3, and the next on the channel",
                    With({0}, {{0, 0, 0, 1, 428, 0xE, 0x53}, {0, 1, 0, 0, 856, 0, 0}}), 0,
                    {"s1 p419 v48 @0", "s1 p419 v48", "s1 p419 v48", "s1 p419 v48", "s1 p419 v48", "s1 p419 v48",
                     "s1 p838 v48 @0"}},
        ChannelCase{"1xx stops at period 113, 2xx at 856",
                    With({0}, {{0, 0, 0, 1, 127, 0x1, 9}, {0, 1, 0, 1, 808, 0x2, 30}}), 0,
                    {"s1 p127 v48 @0", "s1 p118 v48", "s1 p113 v48", "s1 p113 v48", "s1 p113 v48", "s1 p113 v48",
                     "s1 p808 v48 @0", "s1 p838 v48", "s1 p856 v48", "s1 p856 v48"}},
        ChannelCase{"arpeggio 037 on C-2: C, D#, G by tick",
                    With({0}, {{0, 0, 0, 1, 428, 0x0, 0x37}}), 0,
                    {"s1 p428 v48 @0", "s1 p360 v48", "s1 p285 v48", "s1 p428 v48", "s1 p360 v48", "s1 p285 v48"}},
        ChannelCase{"tone portamento with glissando moves by semitones",
                    With({0}, {{0, 0, 0, 1, 428, 0xE, 0x31}, {0, 1, 0, 0, 381, 0x3, 12}}), 6,
                    {"s1 p428 v48", "s1 p404 v48", "s1 p404 v48", "s1 p381 v48", "s1 p381 v48"}},
        // Sine at speed 8, depth 8: table values 0, 180, 255, 180 scaled by 8 / 128.
        ChannelCase{"vibrato keeps speed and depth over a new note; 400 goes on with them",
                    With({0}, {{0, 0, 0, 1, 428, 0x4, 0x88}, {0, 1, 0, 1, 428, 0x4, 0x00}}), 6,
                    {"s1 p428 v48 @0", "s1 p428 v48", "s1 p439 v48", "s1 p443 v48", "s1 p439 v48", "s1 p428 v48"}},
        ChannelCase{"vibrato with the square wave (E42)",
                    With({0}, {{0, 0, 0, 0, 0, 0xE, 0x42}, {0, 1, 0, 1, 428, 0x4, 0x88}}), 6,
                    {"s1 p428 v48 @0", "s1 p443 v48", "s1 p443 v48", "s1 p443 v48", "s1 p443 v48", "s1 p413 v48"}}));

// Volume slides skip the row's first tick as well: A53 gives 53, 58, 63 and then stays at 64, the
// highest volume. EA2 and EB3 work on the first tick alone: 48 + 2 = 50, then 50 - 3 = 47. Tremolo
// swings around the kept volume: 180 * 4 / 64 gives 11, so 59, and later 48 again. The vibrato row
// has moved its own wave on, and a shared position would not give 48 at tick 7.
INSTANTIATE_TEST_SUITE_P(
    Volume, ClassicChannel,
    ::testing::Values(
        ChannelCase{"A53 slides up by 5 (up before down); A05 down by 5",
                    With({0}, {{0, 0, 0, 1, 428, 0xA, 0x53}, {0, 1, 0, 0, 0, 0xA, 0x05}}), 0,
                    {"s1 p428 v48 @0", "s1 p428 v53", "s1 p428 v58", "s1 p428 v63", "s1 p428 v64", "s1 p428 v64",
                     "s1 p428 v64", "s1 p428 v59", "s1 p428 v54"}},
        ChannelCase{"EA2 and EB3 once at the row's first tick; C7F is 64",
                    With({0}, {{0, 0, 0, 1, 428, 0xE, 0xA2}, {0, 1, 0, 0, 0, 0xE, 0xB3}, {0, 2, 0, 0, 0, 0xC, 0x7F}}),
                    0,
                    {"s1 p428 v50 @0", "s1 p428 v50", "s1 p428 v50", "s1 p428 v50", "s1 p428 v50", "s1 p428 v50",
                     "s1 p428 v47", "s1 p428 v47", "s1 p428 v47", "s1 p428 v47", "s1 p428 v47", "s1 p428 v47",
                     "s1 p428 v64"}},
        // Tremolo depth 4 at speed 8: table 0, 180, 255 scaled by 4 / 64.
        ChannelCase{"tremolo keeps its own position, apart from vibrato's",
                    With({0}, {{0, 0, 0, 1, 428, 0x4, 0x88}, {0, 1, 0, 0, 0, 0x7, 0x84}}), 6,
                    {"s1 p428 v48", "s1 p428 v48", "s1 p428 v59", "s1 p428 v63", "s1 p428 v59", "s1 p428 v48"}}));

}  // namespace
