/*
 * Checks ParseCaptureArgs by its two results: the returned message, empty on success, and the
 * CaptureOptions it fills. Parse puts a program name ahead of the arguments, as in a real argv.
 * The tables run each argument list against a fresh CaptureOptions, so no setting carries over
 * from one row to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_options.h"

namespace {

// The vector is taken by value, so inserting the name leaves the caller's table unchanged.
std::string Parse(std::vector<const char*> args, CaptureOptions* options) {
  args.insert(args.begin(), "brimora-capture");
  return ParseCaptureArgs(static_cast<int>(args.size()), args.data(), options);
}

// Five seconds at 30 fps are 150 frames; lastFrame is inclusive, hence 149.
TEST(CaptureOptions, DefaultsAreFiveSecondsAt30FpsIn720p) {
  CaptureOptions o;
  ASSERT_EQ(Parse({}, &o), "");
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.firstFrame, 0);
  EXPECT_EQ(o.lastFrame, 149);
  EXPECT_EQ(o.outDir, "capture");
  EXPECT_EQ(o.mp4, "");
}

TEST(CaptureOptions, SoundArguments) {
  struct Case {
    std::vector<const char*> args;
    int32_t width, height, fps;
    int64_t first, last;
  };
  // Each row states all five numbers, so an option that disturbs another's default is noticed too.
  const Case cases[] = {
      {{"--size", "1920x1080"}, 1920, 1080, 30, 0, 149},
      {{"--fps", "25", "--seconds", "2"}, 1280, 720, 25, 0, 49},
      // --seconds after --fps or before it: the same frames.
      {{"--seconds", "2", "--fps", "25"}, 1280, 720, 25, 0, 49},
      // Frames whose instants lie before S: 0.5 s at 30 fps is frames 0..14,
      // 0.51 s takes one more (frame 15 is at 0.5 s).
      {{"--seconds", "0.5"}, 1280, 720, 30, 0, 14},
      {{"--seconds", "0.51"}, 1280, 720, 30, 0, 15},
      {{"--seconds", "0.001"}, 1280, 720, 30, 0, 0},
      {{"--frames", "7..7"}, 1280, 720, 30, 7, 7},
      {{"--frames", "0..299", "--fps", "60"}, 1280, 720, 60, 0, 299},
  };
  for (const Case& c : cases) {
    CaptureOptions o;
    const std::string error = Parse(c.args, &o);
    // Labels a failure with the row's first option and value; reading args[1] relies on non-empty
    // rows having at least two entries.
    const std::string where = c.args.empty() ? "" : std::string(c.args[0]) + " " + c.args[1];
    // Stops the whole test at a rejected row, since the fields of a failed parse are not worth
    // comparing.
    ASSERT_EQ(error, "") << where;
    EXPECT_EQ(o.width, c.width) << where;
    EXPECT_EQ(o.height, c.height) << where;
    EXPECT_EQ(o.fps, c.fps) << where;
    EXPECT_EQ(o.firstFrame, c.first) << where;
    EXPECT_EQ(o.lastFrame, c.last) << where;
  }
}

// A leading dash, spaces and a percent sign must come back unchanged: what follows these options
// is their value, even when it looks like an option itself.
TEST(CaptureOptions, OutAndMp4AreTakenAsGiven) {
  CaptureOptions o;
  ASSERT_EQ(Parse({"--out", "-dir with space", "--mp4", "a%d.mp4"}, &o), "");
  EXPECT_EQ(o.outDir, "-dir with space");
  EXPECT_EQ(o.mp4, "a%d.mp4");
}

// --help and --version answer at once: the arguments after them are not
// read, so they can be asked for on any command line. Before them a bad
// argument is still an error.
TEST(CaptureOptions, HelpAndVersionStopTheParsing) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
  };
  // The unknown option and the --fps without a value would both be errors if they were read. With
  // -h first, version stays false because parsing has already ended.
  const Case cases[] = {
      {{"--version"}, false, true},
      {{"--version", "--bogus"}, false, true},
      {{"--size", "1920x1080", "--version", "--fps"}, false, true},
      {{"-h", "--version"}, true, false},
      {{"--help"}, true, false},
  };
  for (const Case& c : cases) {
    CaptureOptions o;
    EXPECT_EQ(Parse(c.args, &o), "") << c.args[0];
    EXPECT_EQ(o.help, c.help) << c.args[0];
    EXPECT_EQ(o.version, c.version) << c.args[0];
  }
  CaptureOptions o;
  // The reverse order: the unknown option is met first, so --version cannot hide it.
  EXPECT_NE(Parse({"--bogus", "--version"}, &o), "");
  EXPECT_NE(std::string(kCaptureUsage).find("--version"), std::string::npos);
}

// Only a fragment of each message is matched, so the wording around it can change without touching
// the table.
TEST(CaptureOptions, BadArgumentsNameTheProblem) {
  struct Case {
    std::vector<const char*> args;
    const char* mentions;
  };
  // The rows include values just outside the --fps range (0 and 241), a number too large for 64
  // bits, text after a number, missing values, and --seconds with --frames in both orders.
  const Case cases[] = {
      {{"--size", "800x600"}, "--size must be 1280x720 or 1920x1080"},
      {{"--size"}, "--size needs a value"},
      {{"--fps", "0"}, "--fps must be"},
      {{"--fps", "241"}, "--fps must be"},
      {{"--fps", "30.5"}, "--fps must be"},
      {{"--fps", "-5"}, "--fps must be"},
      {{"--fps", "99999999999999999999"}, "--fps must be"},
      {{"--seconds", "0"}, "--seconds must be"},
      {{"--seconds", "-1"}, "--seconds must be"},
      {{"--seconds", "nan"}, "--seconds must be"},
      {{"--seconds", "inf"}, "--seconds must be"},
      {{"--seconds", "2s"}, "--seconds must be"},
      {{"--frames", "5..4"}, "--frames must be A..B"},
      {{"--frames", "5"}, "--frames must be A..B"},
      {{"--frames", "..5"}, "--frames must be A..B"},
      {{"--frames", "1..x"}, "--frames must be A..B"},
      {{"--frames", "-1..5"}, "--frames must be A..B"},
      {{"--seconds", "2", "--frames", "0..1"}, "either --seconds or --frames"},
      {{"--frames", "0..1", "--seconds", "2"}, "either --seconds or --frames"},
      {{"--out", ""}, "--out needs a folder name"},
      {{"--mp4"}, "--mp4 needs a value"},
      {{"--colour", "red"}, "unknown argument '--colour'"},
      {{"extra"}, "unknown argument 'extra'"},
  };
  for (const Case& c : cases) {
    CaptureOptions o;
    const std::string error = Parse(c.args, &o);
    // A wrongly accepted argument fails here as well, since an empty message contains none of the
    // fragments.
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.args[0] << " gave: '" << error << "'";
  }
}

}  // namespace
