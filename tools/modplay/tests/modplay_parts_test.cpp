// brimora-modplay's parts: module text made safe for a terminal, the status
// line fitted to the terminal's width, and --gain and --stereo.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_text.h"
#include "output_shaping.h"
#include "status_line.h"

namespace {

const char kInjection[] = "\x1b]0;PWNED\x07\x1b[31mRED";

bool HasRawByte(const std::string& text) {
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return true;
  }
  return false;
}

TEST(DisplayTextTest, ControlAndNonAsciiBytesBecomeQuestionMarks) {
  EXPECT_EQ(DisplayText(kInjection), "?]0;PWNED??[31mRED");
  EXPECT_EQ(DisplayText(std::string("a\x9b" "b\xfc\x7f\n", 6)), "a?b???");
  EXPECT_EQ(DisplayText("st-01:bass (#2)"), "st-01:bass (#2)");
}

StatusFields Playing(const std::string& title) {
  StatusFields f;
  f.title = title;
  f.position = 12;
  f.songLength = 13;
  f.pattern = 10;
  f.row = 63;
  f.speed = 31;
  f.tempo = 255;
  f.nowFrames = 44100 * 95;
  f.totalFrames = 44100 * 96;
  f.track = 12;
  f.trackCount = 49;
  f.paused = true;
  return f;
}

TEST(StatusLineTest, FitsEveryWidthGivingWayInOrderAndCuttingTheTitleLast) {
  const std::string title = "brimora theme";  // 13 characters
  // Every field in its place where there is room, the bar at its full 20 cells.
  EXPECT_EQ(FormatStatusLine(Playing(title), 200),
            "[12/49] brimora theme  pos 12/13  pattern 10  row 63  speed 31 tempo 255  1:35 / 1:36 "
            "[###################-]  paused");
  // Narrower, in this order: speed and tempo, the pattern, the bar shrinks to
  // 8 cells and goes, then the song's length after the clock; the title only
  // then, to one character and "~", and it is the last to go.
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {100, "[12/49] brimora theme  pos 12/13  pattern 10  row 63  1:35 / 1:36 [###################-]  paused"},
      {90, "[12/49] brimora theme  pos 12/13  row 63  1:35 / 1:36 [###################-]  paused"},
      {75, "[12/49] brimora theme  pos 12/13  row 63  1:35 / 1:36 [#########-]  paused"},
      {64, "[12/49] brimora theme  pos 12/13  row 63  1:35 / 1:36  paused"},
      {57, "[12/49] brimora theme  pos 12/13  row 63  1:35  paused"},
      {50, "[12/49] brimora~  pos 12/13  row 63  1:35  paused"},
      {45, "[12/49] br~  pos 12/13  row 63  1:35  paused"},
      {44, "[12/49] b~  pos 12/13  row 63  1:35  paused"},
      // Narrower still, whole fields go from the end, and the title takes
      // what they leave.
      {43, "[12/49] brimora~  pos 12/13  row 63  1:35"},
      {40, "[12/49] brimo~  pos 12/13  row 63  1:35"},
      {30, "[12/49] b~  pos 12/13  row 63"},
      {20, "[12/49] brimora th~"},
      {8, "[12/49]"},
  };
  for (const auto& c : cases) {
    const std::string line = FormatStatusLine(Playing(title), c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    EXPECT_LE(line.size(), static_cast<size_t>(c.columns - 1)) << c.columns;
  }
  // Text from the module never reaches the terminal raw, at any width; a
  // single file shows no counter; a module of several songs shows which.
  for (int columns = 10; columns <= 200; columns += 7)
    EXPECT_FALSE(HasRawByte(FormatStatusLine(Playing(kInjection), columns))) << columns;
  StatusFields one = Playing("brimora");
  one.trackCount = 1;
  one.song = 2;
  one.songCount = 4;
  EXPECT_EQ(FormatStatusLine(one, 200).rfind("song 2/4  brimora  pos 12/13", 0), 0u) << FormatStatusLine(one, 200);
}

std::vector<int16_t> Frames(std::initializer_list<int16_t> samples) { return std::vector<int16_t>(samples); }

struct ShapingCase {
  const char* name;
  double gainDb;
  int stereo;
  std::vector<int16_t> in;
  std::vector<int16_t> out;
  uint64_t clipped;
};

TEST(OutputShapingTest, GainAndStereoWidthWithClippingCounted) {
  const ShapingCase cases[] = {
      {"mono: both sides the middle", 0.0, 0, Frames({1000, -1000, 301, 100, -7, -8}),
       Frames({0, 0, 201, 201, -8, -8}), 0},
      {"half width", 0.0, 50, Frames({1000, 0}), Frames({750, 250}), 0},
      {"double width", 0.0, 200, Frames({1000, 0, 30000, -30000}), Frames({1500, -500, 32767, -32768}), 2},
      {"minus 6.02 dB halves", -20.0 * 0.3010299956639812, 100, Frames({1000, -1001, 32767, -32768}),
       Frames({500, -501, 16384, -16384}), 0},
      {"plus 6.02 dB doubles and clips", 20.0 * 0.3010299956639812, 100, Frames({1000, -1000, 20000, -20000}),
       Frames({2000, -2000, 32767, -32768}), 2},
  };
  for (const ShapingCase& c : cases) {
    OutputShaping shaping;
    shaping.Configure(c.gainDb, c.stereo);
    ASSERT_TRUE(shaping.Active()) << c.name;
    std::vector<int16_t> samples = c.in;
    shaping.Apply(samples.data(), static_cast<int32_t>(samples.size() / 2));
    EXPECT_EQ(samples, c.out) << c.name;
    EXPECT_EQ(shaping.clippedSamples(), c.clipped) << c.name;
    EXPECT_EQ(shaping.shapedSamples(), c.in.size()) << c.name;
  }
  OutputShaping none;
  none.Configure(0.0, 100);
  EXPECT_FALSE(none.Active());
  EXPECT_EQ(none.Report(), "");
  OutputShaping loud;
  loud.Configure(30.0, 100);
  std::vector<int16_t> block = Frames({2000, 100, -3000, 0});
  loud.Apply(block.data(), 2);
  EXPECT_EQ(loud.Report(), "clipped: 2 of 4 samples (50.000 %)");
}

}  // namespace
