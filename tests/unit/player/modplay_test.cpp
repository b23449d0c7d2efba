// brimora-modplay end to end: outputs, the song's end, repairs, failures,
// and playing aloud through SDL's disk driver and in a terminal (tmux).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "brimora_version.h"
#include "module_builder.h"
#include "player.h"

namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when the shell did not exit normally, so a killed run can't pass
// for one of the tool's own codes.
struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

// Each test gets a scratch folder of its own. Because Exec runs there and removes its log, a test
// can list the folder with Entries and see what the tool itself left behind.
class ModplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer; dir_ is set from the changed string afterwards.
    std::string pattern = (fs::temp_directory_path() / "modplay_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool in the scratch folder through the shell; `env` is put in
  // front of the command ("NAME=value ..."). Standard output and error are
  // collected unless `args` redirects them itself.
  ToolRun Exec(const std::string& args, const std::string& env = "") {
    const std::string log = (dir_ / "log.txt").string();
    // The braces put the whole of args under one redirection, even when it holds several commands,
    // as the FIFO test does. A redirection inside args is applied later and wins for that command.
    // The log is opened for appending, so processes running side by side don't overwrite each
    // other's text.
    const std::string cmd = std::string("cd '") + dir_.string() + "' && { " + env + " '" + BRIMORA_MODPLAY + "' " +
                            args + "; } >>'" + log + "' 2>&1";
    // std::system returns a wait status, not an exit code, so it has to be unpacked first.
    const int raw = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(log)};
    // Without this the log would show up in Entries, and the next run would append to the old
    // text.
    fs::remove(log);
    return r;
  }
  // Reads in binary mode, without newline translation. A file that can't be opened gives an empty
  // string, so a missing output shows up as a size or content mismatch.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Goes into subfolders and lists folders too, by last name only. The order is whatever the file
  // system gives, so callers test for membership or expect a single entry.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

// Renders the expected bytes inside the test process with the player itself, starting afresh on
// each call. One block is 960 samples, that is 480 stereo frames or 1920 bytes, so the result is
// blocks * 1920 bytes long.
std::string Reference(int blocks) {
  LoadModule();
  StartPlayer();
  std::string bytes;
  int16_t out[960];
  for (int b = 0; b < blocks; ++b) {
    FillAudioBlock(out);
    for (int16_t v : out) {
      // Low byte first, as in WAV data. The cast to uint16_t keeps the sign out of the shift: -2
      // is 0xFFFE and gives FE, then FF.
      bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
      bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return bytes;
}

}  // namespace

TEST_F(ModplayTest, WritesAWavOfWholeBlocksExactlyAsFillAudioBlockRenders) {
  const ToolRun r = Exec("-o out/a.wav --seconds 1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("title:    brimora"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("channels: 4"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("31 samples, tag M.K."), std::string::npos) << r.output;
  const std::string wav = Read(dir_ / "out/a.wav");
  // Output comes in whole blocks: 44100 / 480 is 91.875, so one second is rounded up to 92 blocks,
  // or 44160 frames.
  const size_t blocks = 92;  // ceil(44100 / 480)
  // 44 bytes of header come before the samples; the offsets below are those of the plain RIFF
  // layout with a 16-byte format chunk.
  ASSERT_EQ(wav.size(), 44 + blocks * 1920);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 2);                      // channels
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | (static_cast<uint8_t>(wav[25]) << 8), 44100 & 0xFFFF);
  EXPECT_EQ(static_cast<uint8_t>(wav[34]), 16);                     // bits
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of some 176 KB each.
  EXPECT_TRUE(wav.substr(44) == Reference(static_cast<int>(blocks)));
}

TEST_F(ModplayTest, RawOutputAndAGivenModuleFile) {
  // The copied file must render to the same bytes as Reference, which loads its module without
  // being given a file.
  fs::copy_file(fs::path(BRIMORA_CARRIED_MODULE), dir_ / "in.mod");
  const ToolRun r = Exec("in.mod --raw --seconds 0.5 -o a.raw");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string raw = Read(dir_ / "a.raw");
  ASSERT_EQ(raw.size(), 46u * 1920u);  // ceil(22050 / 480) blocks
  EXPECT_TRUE(raw == Reference(46));
}

TEST_F(ModplayTest, TimelineHasOneLinePerTickBoundary) {
  const ToolRun r = Exec("--seconds 1 --raw -o a.raw --timeline t.tsv");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(dir_ / "t.tsv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A tick at tempo 125 lasts 44100 * 2.5 / 125 = 882 frames. The 44160 rendered frames hold
  // boundaries 0 to 50, so 51 lines follow the heading.
  ASSERT_EQ(lines.size(), 1u + 51u);  // 92 * 480 frames hold boundaries 0, 882, ..., 44100
  EXPECT_EQ(lines[0], "frame\torderPosition\trow\ttick\tspeed\ttempo");
  EXPECT_EQ(lines[1], "0\t0\t1\t1\t6\t125");
  EXPECT_EQ(lines[2], "882\t0\t1\t2\t6\t125");
  EXPECT_EQ(lines[7], "5292\t0\t2\t1\t6\t125");
  // Boundary 50 at 6 ticks a row is 8 full rows and 2 ticks. Rows and ticks count from 1 here,
  // which gives row 9, tick 3; the order position counts from 0.
  EXPECT_EQ(lines[51], "44100\t0\t9\t3\t6\t125");
}

// The carried tune comes back to position 0 after 96 s (8,820 blocks).
TEST_F(ModplayTest, StopsWhereTheSongComesBackAndLoopPlaysMorePasses) {
  const size_t pass = 8820u * 1920u;
  // Both passes are rendered in one go without reloading, so the second holds whatever state the
  // first left in the player. --loop 1 has to match that, not two copies of the first pass.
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
    const ToolRun r = Exec("--raw -o a.raw --loop 1");
    ASSERT_EQ(r.status, 0) << r.output;
    // The number given to --loop counts extra passes: 1 means the song is heard twice.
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
    // --info adds no file; a.raw is what the runs before it wrote.
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.raw"});
  }
}

// "-" is standard output; an existing device or FIFO is written in place and
// stays what it is. The null device's node is made in the scratch folder.
TEST_F(ModplayTest, StandardOutputDevicesAndFifosAreWrittenInPlace) {
  const std::string reference = Reference(92);
  {
    // Standard output goes to stdout.raw, so the log holds standard error alone. Text printed to
    // the wrong stream would break the byte comparison below.
    const ToolRun r = Exec("--raw -o - --seconds 1 >stdout.raw");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "stdout.raw") == reference);  // the header lines went to standard error
    EXPECT_NE(r.output.find("title:    brimora"), std::string::npos) << r.output;
  }
  {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // Opening a FIFO blocks until both ends are open, so the tool runs in the background while cat
    // reads. wait $! then makes the tool's exit code, not cat's, the status of the whole command.
    const ToolRun r = Exec("--raw -o pipe --seconds 1 & cat pipe >fifo.raw; wait $!");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Read(dir_ / "fifo.raw") == reference);
    struct stat st;
    // The tool must write into the FIFO, not put a regular file in its place under the same name.
    ASSERT_EQ(stat((dir_ / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  // Making a device node needs privileges; where mknod fails, this part is passed over. On Linux
  // 1, 3 is the null device.
  if (mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    for (const char* args : {"--raw -o null --seconds 1", "-o null --seconds 1 --timeline null"}) {
      const ToolRun r = Exec(args);
      EXPECT_EQ(r.status, 0) << r.output;
      struct stat st;
      ASSERT_EQ(stat((dir_ / "null").c_str(), &st), 0) << args;
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << args;
      // The device number is compared as well, so that another character device under this name
      // would not pass.
      EXPECT_EQ(st.st_rdev, makedev(1, 3)) << args;
    }
  }
  // A leftover temporary file from any of the runs above would show up here under another name.
  for (const std::string& name : Entries())
    EXPECT_TRUE(name == "stdout.raw" || name == "fifo.raw" || name == "pipe" || name == "null") << name;
}

// One damaged module: image builds its bytes, and message is the text expected after the tool's
// fixed prefix.
struct RepairedFile {
  const char* name;
  std::function<std::vector<char>()> image;
  const char* message;
};

TEST_F(ModplayTest, ModulesFromOutsideArePlayedWithEachRepairReportedOnce) {
  // The smallest start for a 31-sample module: 1084 zero bytes with the tag at 1080, the song
  // length at 950 and the order list from 952. All orders are 0, so a single 1024-byte pattern
  // completes it.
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
         // Four patterns need 1084 + 4 * 1024 = 5180 bytes; cut at 1500, the file is 3680 bytes
         // short, the number in the message.
         v[952] = 3;  // pattern 3 named: four patterns needed
         v.resize(1500);
         return v;
       },
       "pattern data ends 3680 bytes early; the missing cells are empty"},
      {"sample 85",
       [&] {
         auto v = header();
         v.resize(1084 + 1024);
         // A cell keeps the high four bits of its sample number at the top of byte 0 and the low
         // four at the top of byte 2: 0x50 and 5 make 0x55.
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
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool reads it.
    std::ofstream(dir_ / "in.mod", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    const ToolRun r = Exec("in.mod --raw -o a.raw --seconds 1");
    EXPECT_EQ(r.status, 0) << f.name << ": " << r.output;
    const std::string line = std::string("brimora-modplay: in.mod: repaired: ") + f.message + "\n";
    const size_t at = r.output.find(line);
    EXPECT_NE(at, std::string::npos) << f.name << ": " << r.output;
    // Looks for the same line again just past the first hit; a second one would mean that the
    // repair was reported twice.
    EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << f.name << ": reported twice";
    // The repair must not shorten the output: one second is still 92 blocks.
    EXPECT_EQ(Read(dir_ / "a.raw").size(), 92u * 1920u) << f.name;
  }
}

// Exit codes are told apart: 1 when a module or an output can't be used, 2 together with the usage
// text when the arguments themselves are wrong.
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
    // A folder given as the module has to fail like other unusable input.
    const ToolRun r = Exec(". -o a.wav");
    EXPECT_EQ(r.status, 1);
  }
  // --raw is refused here when it stands alone, though other tests use it together with -o.
  for (const char* args : {"--seconds -1", "--seconds x", "-o", "--bogus", "a.mod b.mod", "--loop -1", "--loop x",
                           "--raw"}) {
    const ToolRun r = Exec(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << args;
  }
  {
    // An output folder that cannot be written: no partial file, clear error.
    fs::create_directories(dir_ / "ro");
    // Without write permission on the folder no file can be created in it.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const ToolRun r = Exec("-o ro/a.wav --seconds 1");
    // Given back before the checks, so that a failing check can't leave a folder that TearDown is
    // unable to work with.
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    if (geteuid() != 0) {
      EXPECT_EQ(r.status, 1) << r.output;  // root writes anyway
    }
  }
  // t.tsv is not among the names allowed, so the failed run above must not leave its timeline
  // either. a.wav may exist only when the tests run as root.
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
  // Full equality, so nothing else may be printed to standard output or standard error.
  EXPECT_EQ(version.output, std::string("brimora-modplay ") + BRIMORA_VERSION + "\n");
  const ToolRun help = Exec("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"-o OUT.wav", "--raw", "--seconds S", "--loop N", "--timeline", "--info", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// ---- Playing aloud --------------------------------------------------------------

TEST_F(ModplayTest, WithoutAnAudioDeviceItSaysSoInOneLine) {
  const ToolRun r = Exec("--seconds 1", "SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("brimora-modplay: no audio device (", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("); use -o FILE to render to a file\n"), std::string::npos) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

// SDL's disk driver writes exactly the bytes the device was given. Before the
// player starts, the opened device may already have played a buffer of
// silence, so both are compared from their first sound on.
TEST_F(ModplayTest, PlayingAloudSendsTheDeviceExactlyWhatRawOutputHolds) {
  const ToolRun raw = Exec("--raw -o a.raw --seconds 1");
  ASSERT_EQ(raw.status, 0) << raw.output;
  // With input from /dev/null and output going to the log, the tool has no terminal, so no
  // carriage return may appear in its output.
  const ToolRun live = Exec("--seconds 1 </dev/null", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw");
  ASSERT_EQ(live.status, 0) << live.output;
  // Whole blocks again: 44160 / 44100 is 1.00136 seconds.
  EXPECT_NE(live.output.find("played: 1.001 s, "), std::string::npos) << live.output;
  EXPECT_EQ(live.output.find("\r"), std::string::npos) << "a status line where there is no terminal";
  std::string expected = Read(dir_ / "a.raw");
  std::string played = Read(dir_ / "live.raw");
  // Rounds the first non-zero byte down to a multiple of 4, the size of a stereo frame. Byte 1923
  // gives 1920, so a sample or a channel is never cut apart and both strings start on the same
  // frame.
  expected.erase(0, expected.find_first_not_of('\0') / 4 * 4);
  played.erase(0, played.find_first_not_of('\0') / 4 * 4);
  // Guards against an empty comparison: silent output would be erased completely above and then
  // match anything.
  ASSERT_GT(expected.size(), 150000u);
  ASSERT_GE(played.size(), expected.size());
  EXPECT_TRUE(played.compare(0, expected.size(), expected) == 0);
  // After the end the device only got silence.
  EXPECT_EQ(played.find_first_not_of('\0', expected.size()), std::string::npos);
}

namespace {

// A tmux server of the test's own, with one window of 160 x 20 cells.
class Tmux {
 public:
  // The process id in the socket name keeps test processes that run at the same time on separate
  // servers.
  explicit Tmux(const fs::path& dir) : socket_("modplay-test-" + std::to_string(getpid())), dir_(dir) {}
  // Also runs when an assertion leaves the test early, so neither the server nor the sleeping
  // script outlives the object.
  ~Tmux() { Run("kill-server"); }
  // Starting the server was seen to fail once in a loaded run without saying
  // why: try again a few times, and keep tmux's own message for the failure.
  bool Start(const std::string& command) {
    const fs::path errors = dir_ / "tmux-start.txt";
    // The command is quoted twice because two shells read it: the one behind std::system and the
    // one tmux starts. Errors are appended, so startErrors holds the messages of all three
    // attempts.
    const std::string start = "tmux -L " + socket_ + " new-session -d -x 160 -y 20 " +
                              Quote("bash --norc --noprofile -c " + Quote(command)) + " >/dev/null 2>>'" +
                              errors.string() + "'";
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (std::system(start.c_str()) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::ifstream in(errors);
    startErrors = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
  }
  std::string startErrors;  // what tmux said when it could not start
  int Run(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Screen() {
    const fs::path file = dir_ / "screen.txt";
    // capture-pane prints the visible text of the pane. The redirection empties the file first, so
    // a failed capture reads as an empty screen and WaitFor goes on polling.
    std::system(("tmux -L " + socket_ + " capture-pane -p -t 0 >'" + file.string() + "' 2>/dev/null").c_str());
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits (up to 30 s, polling) until the screen shows `text`.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }
  // Makes one shell word of s. A quote inside closes the word, adds an escaped quote and opens it
  // again: it's becomes 'it'\''s'.
  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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
  // Position and pattern numbers rise together, so each key press changes both numbers in the
  // status line.
  m.orders = {0, 1, 2, 3};
  for (int pattern = 0; pattern < 4; ++pattern) {
    // Effect F sets the speed for values below 32 and the tempo from 32 up, so two channels of row
    // 0 carry one each. A tick lasts 2.5 / 32 s; 31 ticks make about 2.42 s a row, and 64 rows
    // about 155 s.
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
  // Both ways out must restore the terminal; they differ in the exit code expected below.
  for (const char* quitKey : {"q", "C-c"}) {
    Tmux tmux(dir_);
    // stty records the terminal settings before and after the tool. The second record is written
    // under another name and then moved, so once after.txt exists it is complete. The sleep keeps
    // the pane open, so the screen can still be captured for a failure message.
    const std::string script = "cd '" + d + "' && stty -a >before.txt && SDL_AUDIODRIVER=disk "
                               "SDL_DISKAUDIOFILE=live.raw '" + std::string(BRIMORA_MODPLAY) +
                               "' slow.mod; echo \"status=$?\" >status.txt; stty -a >after.tmp; mv after.tmp after.txt; sleep 60";
    ASSERT_TRUE(tmux.Start(script)) << tmux.startErrors;
    // Waiting for the first status line makes sure that the tool is running before keys are sent.
    ASSERT_TRUE(tmux.WaitFor("slow  pos 1/4  pattern 0  row")) << tmux.Screen();
    tmux.Run("send-keys -t 0 Space");
    ASSERT_TRUE(tmux.WaitFor("  paused")) << tmux.Screen();
    // Space resumes, then two steps right lead from position 1 to 3; Left below goes back to 2.
    tmux.Run("send-keys -t 0 Space Right Right");
    ASSERT_TRUE(tmux.WaitFor("pos 3/4  pattern 2")) << tmux.Screen();
    tmux.Run("send-keys -t 0 Left");
    ASSERT_TRUE(tmux.WaitFor("pos 2/4  pattern 1")) << tmux.Screen();
    // Checked after the moves have shown up, so the second Space has been handled by then.
    EXPECT_EQ(tmux.Screen().find("paused"), std::string::npos) << tmux.Screen();
    tmux.Run(std::string("send-keys -t 0 ") + quitKey);
    for (int i = 0; i < 300 && !fs::exists(dir_ / "after.txt"); ++i) usleep(100000);
    ASSERT_TRUE(fs::exists(dir_ / "after.txt")) << quitKey << ": " << tmux.Screen();
    // 130 is the shell's usual code for an end by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(Read(dir_ / "status.txt"), std::string(quitKey) == "q" ? "status=0\n" : "status=130\n") << quitKey;
    // Two empty records would compare equal below, so the first one must hold something.
    EXPECT_FALSE(Read(dir_ / "before.txt").empty());
    EXPECT_EQ(Read(dir_ / "before.txt"), Read(dir_ / "after.txt")) << quitKey;
    // Otherwise the wait in the next round would end at once on this round's file.
    fs::remove(dir_ / "after.txt");
  }
}
