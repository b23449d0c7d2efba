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

// An OSC title sequence ended by BEL, then a CSI colour sequence. Three of its bytes are controls
// (ESC, BEL, ESC), so the cleaned text has three question marks and keeps the printable rest.
const char kInjection[] = "\x1b]0;PWNED\x07\x1b[31mRED";

// Going through unsigned char gives the same answer whether plain char is signed or not: 0x9B
// compares as 155, above 0x7E.
bool HasRawByte(const std::string& text) {
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return true;
  }
  return false;
}

TEST(DisplayTextTest, ControlAndNonAsciiBytesBecomeQuestionMarks) {
  EXPECT_EQ(DisplayText(kInjection), "?]0;PWNED??[31mRED");
  // The literal is split because \x9bb would be read as a single hex escape. The length 6 counts
  // a, 0x9B, b, 0xFC, 0x7F and the newline.
  EXPECT_EQ(DisplayText(std::string("a\x9b" "b\xfc\x7f\n", 6)), "a?b???");
  EXPECT_EQ(DisplayText("st-01:bass (#2)"), "st-01:bass (#2)");
}

// position counts from 0, so 12 of 13 is shown as 13/13. 95 of 96 seconds fill 19.79 of 20 bar
// cells, which is drawn as 19 full cells and one dash.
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

TEST(StatusLineTest, FitsEveryWidthKeepingPositionClockAndBar) {
  const std::string longTitle(20, 'T');
  for (int columns : {40, 50, 60, 80, 100, 120, 200}) {
    for (const std::string& title : {std::string(kInjection), longTitle, std::string()}) {
      const std::string line = FormatStatusLine(Playing(title), columns);
      // The last column stays free, since a line that fills the full width can make a terminal
      // wrap.
      EXPECT_LE(line.size(), static_cast<size_t>(columns - 1)) << columns << ": " << line;
      EXPECT_FALSE(HasRawByte(line)) << line;
      EXPECT_EQ(line.rfind("[12/49] ", 0), 0u) << line;
      // At 40 and 50 columns only the length, the bytes and the leading counter are checked; the
      // parts below are required from 60 columns on.
      if (columns < 60) continue;
      for (const char* part : {"pos 13/13", "row 63", "1:35 / 1:36 [", "-]", "paused"})
        EXPECT_NE(line.find(part), std::string::npos) << columns << ": " << part << " in " << line;
    }
  }
  // Where there is room, everything is there, the bar at its full 20 cells.
  const std::string wide = FormatStatusLine(Playing(longTitle), 200);
  EXPECT_EQ(wide, "[12/49] " + longTitle + "  pos 13/13  pattern 10  row 63  speed 31 tempo 255  1:35 / 1:36 " +
                      "[###################-]  paused");
  // In 80 columns the title and the bar stay whole; speed, tempo and pattern give way.
  EXPECT_EQ(FormatStatusLine(Playing("brimora"), 80),
            "[12/49] brimora  pos 13/13  row 63  1:35 / 1:36 [###################-]  paused");
  // A single file shows no counter.
  StatusFields one = Playing("brimora");
  one.trackCount = 1;
  EXPECT_EQ(FormatStatusLine(one, 80).rfind("brimora  pos 13/13", 0), 0u);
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

// Samples are interleaved left, right. Width scales each side's distance from the middle: 1000 and
// 0 have middle 500 and distance 500, so 50 % gives 750 and 250. Halves round away from zero: 301
// and 100 average 200.5 and become 201, -7 and -8 become -8. The gain constant is log10(2), so 20
// times it is a factor of 2.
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
    // A new object for each case, so that the clipped and shaped counts start from zero.
    OutputShaping shaping;
    shaping.Configure(c.gainDb, c.stereo);
    ASSERT_TRUE(shaping.Active()) << c.name;
    std::vector<int16_t> samples = c.in;
    // Apply takes frames, half the number of samples, while the counters checked below count
    // single samples.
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
  // 30 dB is a factor of about 31.6: 2000 and -3000 go past the 16-bit range, 100 becomes about
  // 3162 and 0 stays, hence 2 of 4.
  loud.Configure(30.0, 100);
  std::vector<int16_t> block = Frames({2000, 100, -3000, 0});
  loud.Apply(block.data(), 2);
  EXPECT_EQ(loud.Report(), "clipped: 2 of 4 samples (50.000 %)");
}

}  // namespace
