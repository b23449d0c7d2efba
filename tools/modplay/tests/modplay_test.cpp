// brimora-modplay end to end: outputs, the song's end, repairs, failures,
// and playing aloud through SDL's disk driver and in a terminal (tmux).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brimora_version.h"
#include "module_builder.h"
#include "player.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using brimora::testing::ShellQuote;
using brimora::testing::ToolRun;

namespace {

class ModplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the tool in the scratch folder through the shell; `env` is put in
  // front of the command ("NAME=value ..."). Standard output and error are
  // collected unless `args` redirects them itself.
  ToolRun Exec(const std::string& args, const std::string& env = "") {
    return Shell(env + " '" + BRIMORA_MODPLAY + "' " + args);
  }
  // Runs a shell command in the scratch folder, collecting what it prints.
  ToolRun Shell(const std::string& command) { return brimora::testing::RunInFolder(dir_, command); }
  static std::string Read(const fs::path& path) { return brimora::testing::ReadWholeFile(path); }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  brimora::testing::ScratchFolder scratch_{"modplay_test"};
  const fs::path& dir_ = scratch_.path();
};

std::string Reference(int blocks) {
  LoadModule();
  StartPlayer();
  std::string bytes;
  int16_t out[kBlockSamples];
  for (int b = 0; b < blocks; ++b) {
    FillAudioBlock(out);
    for (int16_t v : out) {
      bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
      bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return bytes;
}

}  // namespace

TEST_F(ModplayTest, WritesAWavExactlyAsFillAudioBlockRenders) {
  const ToolRun r = Exec("-o a.wav --seconds 1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("title:    brimora"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("channels: 4"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("31 samples, tag M.K."), std::string::npos) << r.output;
  const std::string wav = Read(dir_ / "a.wav");
  ASSERT_EQ(wav.size(), 44u + 44100u * 4u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 2);                      // channels
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | (static_cast<uint8_t>(wav[25]) << 8), kOutputRate & 0xFFFF);
  EXPECT_EQ(static_cast<uint8_t>(wav[34]), 16);                     // bits
  EXPECT_TRUE(wav.substr(44) == Reference(92).substr(0, 44100 * 4));
}

TEST_F(ModplayTest, RawOutputAndAGivenModuleFile) {
  fs::copy_file(fs::path(BRIMORA_CARRIED_MODULE), dir_ / "in.mod");
  const ToolRun r = Exec("in.mod --raw --seconds 0.5 -o a.raw");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string raw = Read(dir_ / "a.raw");
  ASSERT_EQ(raw.size(), 22050u * 4u);
  EXPECT_TRUE(raw == Reference(46).substr(0, 22050 * 4));
}

TEST_F(ModplayTest, TimelineHasOneLinePerTickBoundary) {
  const ToolRun r = Exec("--seconds 1 --raw -o a.raw --timeline t.tsv");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(dir_ / "t.tsv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + 50u);  // 44100 frames hold boundaries 0, 882, ..., 43218
  // Each line: the position, row and tick that start at its frame.
  EXPECT_EQ(lines[0], "frame\torderPosition\trow\ttick\tspeed\ttempo");
  EXPECT_EQ(lines[1], "0\t0\t0\t0\t6\t125");
  EXPECT_EQ(lines[2], "882\t0\t0\t1\t6\t125");
  EXPECT_EQ(lines[7], "5292\t0\t1\t0\t6\t125");
  EXPECT_EQ(lines[50], "43218\t0\t8\t1\t6\t125");
}

// The carried tune comes back to position 0 after 96 s (8,820 blocks).
TEST_F(ModplayTest, StopsWhereTheSongComesBackAndLoopPlaysMorePasses) {
  const size_t pass = 8820u * kBlockBytes;
  const std::string reference = Reference(2 * 8820);
  {
    const ToolRun r = Exec("--raw -o a.raw");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("rendered: 96.000 s (4233600 frames, to the song's end)"), std::string::npos) << r.output;
    const std::string raw = Read(dir_ / "a.raw");
    ASSERT_EQ(raw.size(), pass);
    EXPECT_TRUE(raw == reference.substr(0, pass));
  }
  {
    const ToolRun r = Exec("--raw -o a.raw --loop 1 --force");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "a.raw") == reference);
  }
  {
    const ToolRun r = Exec("--info");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("duration: 1:36.000\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("layout:   31 samples, tag M.K."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("song:     13 positions, 11 patterns"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("   1  kick                      3552           0            2         0      64\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.raw"});
  }
}

// "-" is standard output; an existing device or FIFO is written in place and
// stays what it is. The null device's node is made in the scratch folder.
TEST_F(ModplayTest, StandardOutputDevicesAndFifosAreWrittenInPlace) {
  const std::string reference = Reference(92).substr(0, 44100 * 4);
  {
    const ToolRun r = Exec("--raw -o - --seconds 1 >stdout.raw");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "stdout.raw") == reference);  // the header lines went to standard error
    EXPECT_NE(r.output.find("title:    brimora"), std::string::npos) << r.output;
  }
  {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    const ToolRun r = Exec("--raw -o pipe --seconds 1 & cat pipe >fifo.raw; wait $!");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "fifo.raw") == reference);
    struct stat st;
    ASSERT_EQ(stat((dir_ / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  if (mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    for (const char* args : {"--raw -o null --seconds 1", "-o null --seconds 1 --timeline null"}) {
      const ToolRun r = Exec(args);
      EXPECT_EQ(r.status, 0) << r.output;
      struct stat st;
      ASSERT_EQ(stat((dir_ / "null").c_str(), &st), 0) << args;
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << args;
      EXPECT_EQ(st.st_rdev, makedev(1, 3)) << args;
    }
  }
  for (const std::string& name : Entries())
    EXPECT_TRUE(name == "stdout.raw" || name == "fifo.raw" || name == "pipe" || name == "null") << name;
}

struct RepairedFile {
  const char* name;
  std::function<std::vector<char>()> image;
  const char* message;
};

TEST_F(ModplayTest, ModulesFromOutsideArePlayedWithEachRepairReportedOnce) {
  auto header = [] {
    std::vector<char> v(1084, 0);
    std::memcpy(v.data() + 1080, "M.K.", 4);
    v[950] = 1;  // song length
    return v;
  };
  const RepairedFile files[] = {
      {"patterns cut short",
       [&] {
         auto v = header();
         v[952] = 3;  // pattern 3 named: four patterns needed
         v.resize(1500);
         return v;
       },
       "pattern data ends 3680 bytes early; the missing cells are empty"},
      {"sample 85",
       [&] {
         auto v = header();
         v.resize(1084 + 1024);
         v[1084] = 0x50;      // sample number 0x55 = 85
         v[1086] = 0x50;
         return v;
       },
       "1 cell(s) name a sample above slot 31; they are played as cells without a sample number"},
      {"song length 200",
       [&] {
         auto v = header();
         v[950] = static_cast<char>(200);
         v.resize(1084 + 1024);
         return v;
       },
       "song length 200 is above 128, the size of the order list; 128 positions are played"},
  };
  for (const RepairedFile& f : files) {
    const std::vector<char> image = f.image();
    std::ofstream(dir_ / "in.mod", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    const ToolRun r = Exec("in.mod --raw -o a.raw --force --seconds 1");
    EXPECT_EQ(r.status, 0) << f.name << ": " << r.output;
    const std::string line = std::string("brimora-modplay: in.mod: repaired: ") + f.message + "\n";
    const size_t at = r.output.find(line);
    EXPECT_NE(at, std::string::npos) << f.name << ": " << r.output;
    EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << f.name << ": reported twice";
    EXPECT_EQ(Read(dir_ / "a.raw").size(), 44100u * 4u) << f.name;
  }
}

TEST_F(ModplayTest, FailuresExitNonZeroAndLeaveNoFileBehind) {
  {
    const ToolRun r = Exec("missing.mod -o a.wav --timeline t.tsv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot open missing.mod"), std::string::npos) << r.output;
  }
  {
    std::ofstream(dir_ / "junk.mod") << "this is not a module";
    const ToolRun r = Exec("junk.mod -o a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("not a module: 20 bytes"), std::string::npos) << r.output;
  }
  {
    // A device that never ends is refused once it passes the largest image.
    const ToolRun r = Exec("/dev/zero -o a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("/dev/zero: longer than 4588542 bytes, the largest module the layouts allow"),
              std::string::npos)
        << r.output;
  }
  {
    const ToolRun r = Exec(". -o a.wav");
    EXPECT_EQ(r.status, 1);
  }
  // A bad command line: one line saying what is wrong, and where to look.
  for (const char* args : {"--seconds -1", "--seconds x", "--seconds 0x10", "--seconds 1e3", "--seconds=", "-o",
                           "--bogus", "a.mod b.mod -o x.wav", "--loop -1", "--loop x", "--loop 0x10", "--raw",
                           "--gain x", "--gain 31", "--stereo 201", "--stereo 1.5", "a.mod b.mod --timeline t.tsv",
                           "--info --check", "--check -o x.wav", "--check --timeline t.tsv", "--check --classic",
                           "--info -o x.wav", "--vblank", "--raw=1", "- - -o x.wav", "--subsong 128"}) {
    const ToolRun r = Exec(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << args << ": " << r.output;
    EXPECT_EQ(r.output.rfind("brimora-modplay: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("; try --help\n"), std::string::npos) << args << ": " << r.output;
  }
  {
    // An output folder that cannot be written: no partial file, clear error.
    fs::create_directories(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const ToolRun r = Exec("-o ro/a.wav --seconds 1");
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    if (geteuid() != 0) {
      EXPECT_EQ(r.status, 1) << r.output;  // root writes anyway
    }
  }
  for (const std::string& name : Entries()) {
    EXPECT_TRUE(name == "junk.mod" || name == "ro" || name == "a.wav") << name;
    if (name == "a.wav") {
      EXPECT_EQ(geteuid(), 0u);
    }
  }
}

TEST_F(ModplayTest, VersionAndHelp) {
  const ToolRun version = Exec("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("brimora-modplay ") + BRIMORA_VERSION + "\n");
  const ToolRun help = Exec("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"-o OUT.wav", "--raw", "--seconds S", "--loop N", "--gain DB", "--stereo PERCENT",
                             "--timeline", "--info", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// "At the latest": the last block is cut at S seconds' frame, rounded down.
TEST_F(ModplayTest, SecondsIsAnUpperBoundToTheFrame) {
  const std::string reference = Reference(92);
  const struct {
    const char* seconds;
    size_t frames;
  } cases[] = {{"0.5", 22050}, {"0.1", 4410}, {"0.29", 12789}, {"1", 44100}, {"0.0109", 480}};
  for (const auto& c : cases) {
    const ToolRun r = Exec(std::string("-o a.wav --force --seconds=") + c.seconds);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string wav = Read(dir_ / "a.wav");
    ASSERT_EQ(wav.size(), 44 + c.frames * 4) << c.seconds;
    uint32_t dataBytes = 0;
    for (int i = 3; i >= 0; --i) dataBytes = dataBytes << 8 | static_cast<uint8_t>(wav[40 + static_cast<size_t>(i)]);
    EXPECT_EQ(dataBytes, c.frames * 4) << c.seconds;
    EXPECT_TRUE(wav.substr(44) == reference.substr(0, c.frames * 4)) << c.seconds;
  }
}

namespace {

// A 15-sample module with a sound from its first row on: `positions`
// positions of one pattern at speed 1 (64 ticks each).
TestModule ShortModule(const std::string& title, int value, int positions) {
  TestModule m;
  m.headerCount = 15;
  m.title = title;
  m.songLength = positions;
  m.orders.assign(static_cast<size_t>(positions), 0);
  m.samples[1] = ConstantSample(1000, value, 64, 0, 1000);
  m.Cell(0, 0, 0, 1, 428, 0xF, 1);
  m.Cell(0, 0, 1, 1, 214);
  return m;
}

}  // namespace

// Text, random bytes and other formats are refused in one line, before
// anything is written, whatever was asked for.
TEST_F(ModplayTest, WhatIsNotAModuleIsRefusedInOneLine) {
  std::vector<uint8_t> random(3072);
  uint32_t x = 12345;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  const std::string text = "# Brimora\n\nA small real-time audiovisual demo.\n" + std::string(2000, '=') + "\n";
  std::vector<uint8_t> xm(4000, 0);
  const std::string xmHeader = "Extended Module: tune                \x1a" "FastTracker v2.00   ";
  std::copy(xmHeader.begin(), xmHeader.end(), xm.begin());
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;
  } cases[] = {
      {"a text file", std::vector<uint8_t>(text.begin(), text.end()),
       "not a module: the title holds the control byte 0x0A"},
      {"random bytes", random, "not a module: "},
      {"an extended module", xm, "not a module this player reads: an extended module (XM)"},
  };
  for (const auto& c : cases) {
    Write("in.mod", c.image);
    for (const char* args : {"in.mod -o a.wav", "in.mod --info", "in.mod"}) {
      const ToolRun r = Exec(args, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw");
      EXPECT_EQ(r.status, 1) << c.name << ", " << args << ": " << r.output;
      EXPECT_EQ(r.output.rfind(std::string("brimora-modplay: in.mod: ") + c.reason, 0), 0u)
          << c.name << ": " << r.output;
      EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.name << ", " << args << ": " << r.output;
      EXPECT_FALSE(fs::exists(dir_ / "a.wav")) << c.name;
    }
  }
}

// Nothing a module names reaches the terminal raw: not through --info, not
// through the header lines before playing.
TEST_F(ModplayTest, TheModulesTextIsShownWithoutItsControlBytes) {
  TestModule m = ShortModule("", 40, 1);
  m.headerCount = 31;
  std::vector<uint8_t> image = m.Build();
  const std::string title = "\x1b]0;PWNED\x07\x1b[31mRED";
  const std::string name = "\x1b[2J\x9b" "31m\xe9t\xe9";
  std::copy(title.begin(), title.end(), image.begin());
  std::copy(name.begin(), name.end(), image.begin() + 20);
  Write("in.mod", image);
  for (const char* args : {"in.mod --info", "in.mod -o a.wav"}) {
    const ToolRun r = Exec(args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("title:    ?]0;PWNED??[31mRED\n"), std::string::npos) << r.output;
    for (const char c : r.output) {
      const unsigned char b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << args << ": byte " << static_cast<int>(b);
    }
  }
  EXPECT_NE(Exec("in.mod --info").output.find("   1  ?[2J?31m?t?  "), std::string::npos);
}

// Outputs that would destroy the input, land where the user did not mean,
// or spill binary audio over a terminal are refused before anything is written.
TEST_F(ModplayTest, DangerousOutputsAreRefused) {
  fs::copy_file(fs::path(BRIMORA_CARRIED_MODULE), dir_ / "in.mod");
  fs::create_hard_link(dir_ / "in.mod", dir_ / "link.mod");
  const std::string module = Read(dir_ / "in.mod");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"in.mod -o in.mod", "will not write in.mod: it is the input module in.mod"},
      {"in.mod -o ./link.mod --raw", "will not write ./link.mod: it is the input module in.mod"},
      {"in.mod -o a.wav --timeline ../$(basename $PWD)/in.mod", "it is the input module in.mod"},
      {"-o missing/deeper/a.wav", "cannot create missing/deeper/a.wav: No such file or directory"},
      {"-o a.wav --timeline missing/t.tsv", "cannot create missing/t.tsv: No such file or directory"},
      {"-o in.mod/a.wav", "cannot create in.mod/a.wav: Not a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun r = Exec(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << ": " << r.output;
  }
  EXPECT_TRUE(Read(dir_ / "in.mod") == module);
  for (const std::string& name : Entries()) EXPECT_TRUE(name == "in.mod" || name == "link.mod") << name;
  // Standard output on a terminal (script gives the tool one).
  if (std::system("command -v script >/dev/null 2>&1") == 0) {
    const ToolRun r = Shell("script -qec \"'" + std::string(BRIMORA_MODPLAY) + "' -o - --raw --seconds 1\" /dev/null");
    EXPECT_NE(r.output.find("will not write audio to a terminal"), std::string::npos) << r.output;
    EXPECT_LT(r.output.size(), 400u) << "audio reached the terminal";
  }
}

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

// --gain and --stereo change the player's mix afterwards; given as 0 dB and
// 100 % they change nothing, to the bit.
TEST_F(ModplayTest, GainAndStereoApplyAfterTheMixWithClippingReported) {
  ASSERT_EQ(Exec("--raw -o plain.raw --seconds 1").status, 0);
  const std::vector<int16_t> plain = Samples(Read(dir_ / "plain.raw"));
  ASSERT_EQ(plain.size(), 88200u);
  {
    const ToolRun r = Exec("--raw -o same.raw --seconds 1 --gain 0 --stereo 100");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "same.raw") == Read(dir_ / "plain.raw"));
    EXPECT_EQ(r.output.find("clipped"), std::string::npos) << r.output;
  }
  {
    const ToolRun r = Exec("--raw -o mono.raw --seconds 1 --stereo 0");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("clipped: 0 of 88200 samples (0.000 %)\n"), std::string::npos) << r.output;
    const std::vector<int16_t> mono = Samples(Read(dir_ / "mono.raw"));
    ASSERT_EQ(mono.size(), plain.size());
    size_t differing = 0;
    for (size_t i = 0; i < plain.size(); i += 2) {
      const long middle = std::lround((plain[i] + plain[i + 1]) / 2.0);
      if (mono[i] != middle || mono[i + 1] != middle) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
  {
    const ToolRun r = Exec("--raw -o loud.raw --seconds 1 --gain 30");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<int16_t> loud = Samples(Read(dir_ / "loud.raw"));
    ASSERT_EQ(loud.size(), plain.size());
    size_t clipped = 0, wrong = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      const double exact = plain[i] * std::pow(10.0, 1.5);
      if (exact > 32767.5 || exact < -32768.5) ++clipped;
      const double expected = std::clamp(exact, -32768.0, 32767.0);
      if (std::abs(loud[i] - expected) > 0.5) ++wrong;
    }
    EXPECT_GT(clipped, 1000u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(r.output.find("clipped: " + std::to_string(clipped) + " of 88200 samples"), std::string::npos)
        << r.output;
  }
}

// ---- Playing aloud --------------------------------------------------------------

// Without a device: one line of ours, and nothing the sound libraries print
// while SDL looks for one (ALSA names the device it could not open).
TEST_F(ModplayTest, WithoutAnAudioDeviceItSaysSoInOneLine) {
  for (const char* env : {"SDL_AUDIODRIVER=no-such-driver", "SDL_AUDIODRIVER=alsa AUDIODEV=brimora-no-such-device"}) {
    const ToolRun r = Exec("--seconds 1 </dev/null", env);
    EXPECT_EQ(r.status, 1) << env;
    EXPECT_EQ(r.output.rfind("brimora-modplay: no audio device (", 0), 0u) << env << ": " << r.output;
    EXPECT_NE(r.output.find("); use -o FILE to render to a file\n"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << env << ": " << r.output;
  }
}

// SDL's disk driver writes exactly the bytes the device was given. Before the
// player starts, the opened device may already have played a buffer of
// silence, so both are compared from their first sound on.
TEST_F(ModplayTest, PlayingAloudSendsTheDeviceExactlyWhatRawOutputHolds) {
  const ToolRun raw = Exec("--raw -o a.raw --seconds 1");
  ASSERT_EQ(raw.status, 0) << raw.output;
  const ToolRun live = Exec("--seconds 1 </dev/null", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw");
  ASSERT_EQ(live.status, 0) << live.output;
  EXPECT_NE(live.output.find("played: 1.000 s, "), std::string::npos) << live.output;
  EXPECT_EQ(live.output.find("\r"), std::string::npos) << "a status line where there is no terminal";
  std::string expected = Read(dir_ / "a.raw");
  std::string played = Read(dir_ / "live.raw");
  expected.erase(0, expected.find_first_not_of('\0') / 4 * 4);
  played.erase(0, played.find_first_not_of('\0') / 4 * 4);
  ASSERT_GT(expected.size(), 150000u);
  ASSERT_GE(played.size(), expected.size());
  EXPECT_TRUE(played.compare(0, expected.size(), expected) == 0);
  // After the end the device only got silence.
  EXPECT_EQ(played.find_first_not_of('\0', expected.size()), std::string::npos);
}

// Several files play one after another on the same device. The device plays
// silence between them (while the next is loaded), so the recording is read
// as: silence, the first render, silence, the second render, silence.
TEST_F(ModplayTest, APlaylistDeliversEachModuleInTurnExactlyAsItsRender) {
  Write("a.mod", ShortModule("first", 60, 1).Build());
  Write("b.mod", ShortModule("second", -90, 2).Build());
  ASSERT_EQ(Exec("a.mod --raw -o a.raw").status, 0);
  ASSERT_EQ(Exec("b.mod --raw -o b.raw").status, 0);
  const std::string a = Read(dir_ / "a.raw");
  const std::string b = Read(dir_ / "b.raw");
  ASSERT_EQ(a.size(), 64u * 882u * 4u);
  ASSERT_EQ(b.size(), 2u * 64u * 882u * 4u);
  for (size_t at = 0; at < a.size(); at += 4)
    ASSERT_NE(a.compare(at, 4, std::string(4, '\0')), 0) << "the fixture must sound in every frame";
  const ToolRun live = Exec("a.mod b.mod </dev/null", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw");
  ASSERT_EQ(live.status, 0) << live.output;
  const size_t first = live.output.find("title:    first");
  const size_t second = live.output.find("title:    second");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << live.output;
  std::string played = Read(dir_ / "live.raw");
  auto skipSilence = [&](size_t at) {
    while (at + 4 <= played.size() && played.compare(at, 4, std::string(4, '\0')) == 0) at += 4;
    return at;
  };
  const size_t aAt = skipSilence(0);
  ASSERT_LE(aAt + a.size(), played.size());
  EXPECT_TRUE(played.compare(aAt, a.size(), a) == 0) << "the first module";
  const size_t bAt = skipSilence(aAt + a.size());
  ASSERT_LE(bAt + b.size(), played.size());
  EXPECT_TRUE(played.compare(bAt, b.size(), b) == 0) << "the second module";
  EXPECT_EQ(skipSilence(bAt + b.size()), played.size()) << "only silence after the second";
}

namespace {

// A tmux server of the test's own, with one window of 160 x 20 cells.
class Tmux {
 public:
  explicit Tmux(const fs::path& dir) : socket_("modplay-test-" + std::to_string(getpid())), dir_(dir) {}
  ~Tmux() { Run("kill-server"); }
  // tmux can fail to start its server on a loaded machine without saying why:
  // three tries half a second apart, and tmux's own message kept for the
  // failure.
  bool Start(const std::string& command, int columns = 160) {
    const fs::path errors = dir_ / "tmux-start.txt";
    const std::string start = "tmux -L " + socket_ + " new-session -d -x " + std::to_string(columns) + " -y 20 " +
                              ShellQuote("bash --norc --noprofile -c " + ShellQuote(command)) + " >/dev/null 2>>'" +
                              errors.string() + "'";
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (std::system(start.c_str()) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    startErrors = brimora::testing::ReadWholeFile(errors);
    return false;
  }
  // An interactive shell of its own (job control on), to type into.
  bool StartShell() { return Start("exec bash --norc --noprofile -i"); }
  // Types `line` and Enter into the pane.
  void Type(const std::string& line) {
    Run("send-keys -t 0 -l " + ShellQuote(line));
    Run("send-keys -t 0 Enter");
  }
  std::string startErrors;  // what tmux said when it could not start
  int Run(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Screen() {
    const fs::path file = dir_ / "screen.txt";
    std::system(("tmux -L " + socket_ + " capture-pane -p -t 0 >'" + file.string() + "' 2>/dev/null").c_str());
    return brimora::testing::ReadWholeFile(file);
  }
  // What tmux says about the pane, in its format language.
  std::string Query(const std::string& format) {
    const fs::path file = dir_ / "query.txt";
    std::system(("tmux -L " + socket_ + " display-message -p -t 0 " + ShellQuote(format) + " >'" + file.string() +
                 "' 2>/dev/null").c_str());
    return brimora::testing::ReadWholeFile(file);
  }
  // Waits (up to 30 s, polling) until the screen shows `text`.
  bool WaitFor(const std::string& text) {
    return WaitUntil([&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }
  bool WaitUntil(const std::function<bool(const std::string&)>& shows) {
    for (int i = 0; i < 300; ++i) {
      if (shows(Screen())) return true;
      usleep(100000);
    }
    return false;
  }

 private:
  std::string socket_;
  fs::path dir_;
};

// A module whose positions last minutes: every pattern starts at speed 31 and
// tempo 32 (2.4 s a row), so that only the keys move the position while the
// test looks for it, however slowly a busy machine lets the test poll.
std::vector<uint8_t> SlowModule() {
  TestModule m;
  m.title = "slow";
  m.songLength = 4;
  m.orders = {0, 1, 2, 3};
  for (int pattern = 0; pattern < 4; ++pattern) {
    m.Cell(pattern, 0, 0, 0, 0, 0xF, 31);
    m.Cell(pattern, 0, 1, 0, 0, 0xF, 32);
  }
  return m.Build();
}

}  // namespace

TEST_F(ModplayTest, InATerminalTheStatusLineAndKeysWorkAndTheTerminalIsRestored) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string d = dir_.string();
  const std::vector<uint8_t> slow = SlowModule();
  std::ofstream(dir_ / "slow.mod", std::ios::binary)
      .write(reinterpret_cast<const char*>(slow.data()), static_cast<std::streamsize>(slow.size()));
  for (const char* quitKey : {"q", "C-c"}) {
    Tmux tmux(dir_);
    const std::string script = "cd '" + d + "' && stty -a >before.txt && SDL_AUDIODRIVER=disk "
                               "SDL_DISKAUDIOFILE=live.raw '" + std::string(BRIMORA_MODPLAY) +
                               "' slow.mod; echo \"status=$?\" >status.txt; stty -a >after.tmp; mv after.tmp after.txt; sleep 60";
    ASSERT_TRUE(tmux.Start(script)) << tmux.startErrors;
    ASSERT_TRUE(tmux.WaitFor("slow  pos 0/4  pattern 0  row")) << tmux.Screen();
    tmux.Run("send-keys -t 0 Space");
    ASSERT_TRUE(tmux.WaitFor("  paused")) << tmux.Screen();
    tmux.Run("send-keys -t 0 Space Right Right");
    ASSERT_TRUE(tmux.WaitFor("pos 2/4  pattern 2")) << tmux.Screen();
    tmux.Run("send-keys -t 0 Left");
    ASSERT_TRUE(tmux.WaitFor("pos 1/4  pattern 1")) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("paused"), std::string::npos) << tmux.Screen();
    tmux.Run(std::string("send-keys -t 0 ") + quitKey);
    for (int i = 0; i < 300 && !fs::exists(dir_ / "after.txt"); ++i) usleep(100000);
    ASSERT_TRUE(fs::exists(dir_ / "after.txt")) << quitKey << ": " << tmux.Screen();
    EXPECT_EQ(Read(dir_ / "status.txt"), std::string(quitKey) == "q" ? "status=0\n" : "status=130\n") << quitKey;
    EXPECT_FALSE(Read(dir_ / "before.txt").empty());
    EXPECT_EQ(Read(dir_ / "before.txt"), Read(dir_ / "after.txt")) << quitKey;
    fs::remove(dir_ / "after.txt");
  }
}

// The status line of a module whose title is an escape sequence, in a narrow
// terminal that is then made narrower; n and p move between files; right on
// the last position ends the song (here: on to the next file) rather than
// wrapping to the first position.
TEST_F(ModplayTest, InANarrowTerminalTheStatusLineFitsAndShowsNoEscapesAndFilesChange) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TestModule first = ShortModule("", 30, 3);
  first.headerCount = 31;
  first.title = "\x1b]0;PWNED\x07\x1b[31mRED";
  first.Cell(0, 0, 0, 1, 428, 0xF, 31);  // 40 s a position
  Write("a.mod", first.Build());
  TestModule second = ShortModule("second", 50, 1);
  second.Cell(0, 0, 0, 1, 428, 0xF, 31);
  Write("b.mod", second.Build());
  Tmux tmux(dir_);
  const std::string script = "cd '" + dir_.string() + "' && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw '" +
                             std::string(BRIMORA_MODPLAY) + "' a.mod b.mod; echo \"status=$?\" >status.tmp; " +
                             "mv status.tmp status.txt; sleep 60";
  ASSERT_TRUE(tmux.Start(script, 80)) << tmux.startErrors;
  // Whole status lines only: the title, position and clock (and at 80
  // columns both ends of the bar), within the width.
  auto statusFits = [](int columns, bool bar) {
    return [columns, bar](const std::string& screen) {
      std::istringstream lines(screen);
      for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("[1/2] ?]0;PWNED??[31mRED  pos 0/3", 0) == 0 &&
            line.find(" / 1:59") != std::string::npos && (!bar || line.back() == ']') &&
            line.size() <= static_cast<size_t>(columns - 1))
          return true;
      }
      return false;
    };
  };
  ASSERT_TRUE(tmux.WaitFor("[1/2] ?]0;PWNED??[31mRED  pos 0/3")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitUntil(statusFits(80, true))) << tmux.Screen();
  EXPECT_EQ(tmux.Query("#{pane_title}").find("PWNED"), std::string::npos) << tmux.Query("#{pane_title}");
  tmux.Run("resize-window -t 0 -x 60 -y 20");
  EXPECT_TRUE(tmux.WaitUntil(statusFits(60, false))) << tmux.Screen();
  tmux.Run("send-keys -t 0 n");
  ASSERT_TRUE(tmux.WaitFor("[2/2] second")) << tmux.Screen();
  tmux.Run("send-keys -t 0 p");
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& screen) {
    return screen.rfind("[1/2] ?]0;PWN") != std::string::npos &&
           screen.rfind("[1/2] ?]0;PWN") > screen.rfind("[2/2] second");
  })) << tmux.Screen();
  tmux.Run("send-keys -t 0 Right Right");
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& screen) {
    const size_t last = screen.rfind("pos 2/3");
    return last != std::string::npos && last > screen.rfind("module:   a.mod");
  })) << tmux.Screen();
  tmux.Run("send-keys -t 0 Right");
  // The first file ended there: the second plays.
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& screen) {
    const size_t last = screen.rfind("[2/2] second");
    return last != std::string::npos && last > screen.rfind("module:   a.mod");
  })) << tmux.Screen();
  tmux.Run("send-keys -t 0 q");
  for (int i = 0; i < 300 && !fs::exists(dir_ / "status.txt"); ++i) usleep(100000);
  ASSERT_TRUE(fs::exists(dir_ / "status.txt")) << tmux.Screen();
  EXPECT_EQ(Read(dir_ / "status.txt"), "status=0\n");
  const std::string screen = tmux.Screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\x1b'), 0);
  EXPECT_EQ(screen.find("pos 0/3  row", screen.rfind("pos 2/3")), std::string::npos)
      << "the song went on after its last position: " << screen;
}

// ---- No file is ever lost -----------------------------------------------------------

// -o and --timeline leave an existing file alone unless --force is given; with
// it the new file replaces the old one only when complete.
TEST_F(ModplayTest, AnExistingFileIsReplacedOnlyWithForceAndOnlyWhenComplete) {
  const std::string old = "an existing file that nothing may lose\n";
  const struct {
    const char* args;
    const char* target;
  } outputs[] = {{"-o a.wav --seconds 0.1", "a.wav"},
                 {"--raw -o a.raw --seconds 0.1", "a.raw"},
                 {"-o /dev/null --timeline t.tsv --seconds 0.1", "t.tsv"}};
  for (const auto& o : outputs) {
    std::ofstream(dir_ / o.target) << old;
    const ToolRun refused = Exec(o.args);
    EXPECT_EQ(refused.status, 1) << o.args;
    EXPECT_EQ(refused.output, std::string("brimora-modplay: will not replace ") + o.target +
                                  ": it exists (--force replaces it)\n")
        << o.args;
    EXPECT_EQ(Read(dir_ / o.target), old) << o.args;
    const ToolRun forced = Exec(std::string(o.args) + " --force");
    EXPECT_EQ(forced.status, 0) << o.args << ": " << forced.output;
    EXPECT_NE(Read(dir_ / o.target), old) << o.args;
    EXPECT_GT(Read(dir_ / o.target).size(), old.size()) << o.args;
  }
  // The carried tune's default name: a module is not replaced by its render.
  fs::copy_file(fs::path(BRIMORA_CARRIED_MODULE), dir_ / "song.mod");
  EXPECT_EQ(Exec("-o song.mod").status, 1);
  EXPECT_EQ(Exec("--timeline song.mod -o x.wav").status, 1);
  EXPECT_TRUE(Read(dir_ / "song.mod") == Read(BRIMORA_CARRIED_MODULE));
  EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
  // A render stopped half-way leaves the old file whole: the new one was
  // written beside it, and a signal that can be caught removes it. (The
  // render is stopped once its temporary files grow.)
  std::ofstream(dir_ / "long.wav") << old;
  std::ofstream(dir_ / "long.tsv") << old;
  for (const char* signalName : {"TERM", "HUP", "KILL"}) {
    const ToolRun killed = Shell("'" + std::string(BRIMORA_MODPLAY) +
                                 "' --force -o long.wav --timeline long.tsv --loop 10000 >/dev/null 2>&1 & pid=$!; "
                                 "while [ -z \"$(find . -name 'long.wav.partial.*' -size +100k)\" ]; do sleep 0.05; "
                                 "done; kill -" + std::string(signalName) + " $pid; wait $pid; echo killed $?");
    EXPECT_NE(killed.output.find("killed"), std::string::npos) << killed.output;
    EXPECT_EQ(Read(dir_ / "long.wav"), old) << signalName;
    EXPECT_EQ(Read(dir_ / "long.tsv"), old) << signalName;
    size_t partial = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().find(".partial.") == std::string::npos) continue;
      ++partial;
      fs::remove(entry.path());
    }
    EXPECT_EQ(partial, std::string(signalName) == "KILL" ? 2u : 0u) << signalName;
  }
}

// ---- Reading, options and the classic way -------------------------------------------------

TEST_F(ModplayTest, StandardInputOptionValuesAndTheClassicWay) {
  const std::string reference = Reference(46).substr(0, 22050 * 4);
  {
    const ToolRun r = Shell("cat '" + std::string(BRIMORA_CARRIED_MODULE) + "' | '" + BRIMORA_MODPLAY +
                            "' - --raw -o a.raw --seconds=0.5 --gain=0 --stereo=100");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("module:   standard input"), std::string::npos) << r.output;
    EXPECT_TRUE(Read(dir_ / "a.raw") == reference);
  }
  {
    // A module whose every cell both ways play alike renders the same to the
    // bit; one that relies on a loop does not.
    TestModule m;
    m.restart = 127;
    m.orders = {0, 1};
    m.songLength = 2;
    m.samples[1] = ConstantSample(3000, 50, 40, 100, 2000);
    m.Cell(0, 0, 0, 1, 453, 0x4, 0x46);
    m.Cell(0, 8, 1, 1, 381, 0xA, 0x03);
    m.Cell(1, 3, 2, 1, 320, 0xC, 0x30);
    m.Cell(1, 30, 3, 0, 0, 0xD, 0x00);
    Write("clean.mod", m.Build());
    ASSERT_EQ(Exec("clean.mod --check").status, 0);
    ASSERT_EQ(Exec("clean.mod --raw -o demo.raw").status, 0);
    const ToolRun classic = Exec("clean.mod --classic --raw -o classic.raw");
    ASSERT_EQ(classic.status, 0) << classic.output;
    EXPECT_NE(classic.output.find("played:   the classic way, tempo timing"), std::string::npos) << classic.output;
    EXPECT_GT(Read(dir_ / "demo.raw").size(), 100000u);
    EXPECT_TRUE(Read(dir_ / "demo.raw") == Read(dir_ / "classic.raw"));
    m.Cell(0, 9, 0, 0, 0, 0xE, 0x60);
    m.Cell(0, 12, 0, 0, 0, 0xE, 0x61);
    Write("loop.mod", m.Build());
    const ToolRun check = Exec("loop.mod --check");
    EXPECT_EQ(check.status, 3) << check.output;
    EXPECT_NE(check.output.find("position 0, row 12, channel 1: E61 (pattern loop) does nothing here"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(Exec("/dev/null --check").status, 1);
    ASSERT_EQ(Exec("loop.mod --raw -o demo2.raw").status, 0);
    ASSERT_EQ(Exec("loop.mod --classic --raw -o classic2.raw").status, 0);
    EXPECT_EQ(Read(dir_ / "classic2.raw").size(), Read(dir_ / "demo2.raw").size() + 4u * 6u * 882u * 4u);
  }
  {
    // Two songs: position 1 is reached by nothing that plays from 0.
    TestModule m;
    m.restart = 127;
    m.orders = {0, 1, 2};
    m.songLength = 3;
    m.samples[1] = ConstantSample(1000, 30, 40, 0, 1000);
    m.Cell(0, 0, 0, 1, 453, 0xF, 1);
    m.Cell(0, 4, 0, 0, 0, 0xB, 0);
    m.Cell(1, 0, 0, 1, 381, 0xF, 1);
    m.Cell(1, 9, 0, 0, 0, 0xB, 2);
    Write("songs.mod", m.Build());
    const ToolRun info = Exec("songs.mod --info");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("  song 0: from position 0, 0:00.100\n  song 1: from position 1, 0:01.480\n"),
              std::string::npos)
        << info.output;
    ASSERT_EQ(Exec("songs.mod --subsong 1 --raw -o s1.raw").status, 0);
    EXPECT_EQ(Read(dir_ / "s1.raw").size(), (10u + 64u) * 882u * 4u);
    const ToolRun none = Exec("songs.mod --subsong 2 --raw -o s2.raw");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("has 2 song(s), numbered from 0; there is no song 2"), std::string::npos)
        << none.output;
  }
}

// Ctrl+Z gives the terminal back as it was while the player is stopped; after
// fg the keys work again, unechoed, and the song plays to its end by itself.
TEST_F(ModplayTest, CtrlZSuspendsAndFgResumesWithTheTerminalAsItWas) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::vector<uint8_t> slow = SlowModule();
  Write("slow.mod", slow);
  Tmux tmux(dir_);
  ASSERT_TRUE(tmux.StartShell()) << tmux.startErrors;
  const std::string d = dir_.string();
  // The player a command of its own: a stopped job takes the rest of its
  // command line with it.
  tmux.Type("cd '" + d + "' && stty -a >before.txt");
  tmux.Type("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw '" + std::string(BRIMORA_MODPLAY) + "' slow.mod");
  ASSERT_TRUE(tmux.WaitFor("slow  pos 0/4  pattern 0  row")) << tmux.Screen();
  tmux.Run("send-keys -t 0 C-z");
  ASSERT_TRUE(tmux.WaitFor("Stopped")) << tmux.Screen();
  tmux.Type("stty -a >stopped.txt; echo typed-while-stopped");
  ASSERT_TRUE(tmux.WaitFor("\ntyped-while-stopped")) << tmux.Screen();
  EXPECT_EQ(Read(dir_ / "stopped.txt"), Read(dir_ / "before.txt"));
  tmux.Type("fg");
  // The status line comes back, and a key is taken at once, unechoed.
  ASSERT_TRUE(tmux.WaitUntil([](const std::string& screen) {
    return screen.rfind("slow  pos 0/4") != std::string::npos && screen.rfind("slow  pos 0/4") > screen.rfind("fg");
  })) << tmux.Screen();
  tmux.Run("send-keys -t 0 Right");
  ASSERT_TRUE(tmux.WaitFor("pos 1/4  pattern 1")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("^[[C"), std::string::npos) << tmux.Screen();
  // Right on the last position ends the song: no Enter is needed after it.
  tmux.Run("send-keys -t 0 Right Right Right");
  ASSERT_TRUE(tmux.WaitFor("played: ")) << tmux.Screen();
  tmux.Type("echo \"status=$?\" >status.txt; stty -a >after.tmp; mv after.tmp after.txt");
  for (int i = 0; i < 300 && !fs::exists(dir_ / "after.txt"); ++i) usleep(100000);
  ASSERT_TRUE(fs::exists(dir_ / "after.txt")) << tmux.Screen();
  EXPECT_EQ(Read(dir_ / "status.txt"), "status=0\n");
  EXPECT_EQ(Read(dir_ / "after.txt"), Read(dir_ / "before.txt"));
}
