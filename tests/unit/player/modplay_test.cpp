// brimora-modplay end to end: outputs, timeline and failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

class ModplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "modplay_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Exec(const std::string& args) {
    const std::string log = (dir_ / "log.txt").string();
    const std::string cmd = std::string("cd '") + dir_.string() + "' && '" + BRIMORA_MODPLAY + "' " + args + " >'" +
                            log + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(log)};
    fs::remove(log);
    return r;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

std::string Reference(int blocks) {
  LoadModule();
  StartPlayer();
  std::string bytes;
  int16_t out[960];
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

TEST_F(ModplayTest, WritesAWavOfWholeBlocksExactlyAsFillAudioBlockRenders) {
  const ToolRun r = Exec("-o out/a.wav --seconds 1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("title:    brimora"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("channels: 4"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("31 samples, tag M.K."), std::string::npos) << r.output;
  const std::string wav = Read(dir_ / "out/a.wav");
  const size_t blocks = 92;  // ceil(44100 / 480)
  ASSERT_EQ(wav.size(), 44 + blocks * 1920);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 2);                      // channels
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | (static_cast<uint8_t>(wav[25]) << 8), 44100 & 0xFFFF);
  EXPECT_EQ(static_cast<uint8_t>(wav[34]), 16);                     // bits
  EXPECT_TRUE(wav.substr(44) == Reference(static_cast<int>(blocks)));
}

TEST_F(ModplayTest, RawOutputAndAGivenModuleFile) {
  fs::copy_file(fs::path(BRIMORA_CARRIED_MODULE), dir_ / "in.mod");
  const ToolRun r = Exec("in.mod --raw --seconds 0.5 -o a.raw");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string raw = Read(dir_ / "a.raw");
  ASSERT_EQ(raw.size(), 46u * 1920u);  // ceil(22050 / 480) blocks
  EXPECT_TRUE(raw == Reference(46));
}

TEST_F(ModplayTest, TimelineHasOneLinePerTickBoundary) {
  const ToolRun r = Exec("--seconds 1 --timeline t.tsv");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(dir_ / "t.tsv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + 51u);  // 92 * 480 frames hold boundaries 0, 882, ..., 44100
  EXPECT_EQ(lines[0], "frame\torderPosition\trow\ttick\tspeed\ttempo");
  EXPECT_EQ(lines[1], "0\t0\t1\t1\t6\t125");
  EXPECT_EQ(lines[2], "882\t0\t1\t2\t6\t125");
  EXPECT_EQ(lines[7], "5292\t0\t2\t1\t6\t125");
  EXPECT_EQ(lines[51], "44100\t0\t9\t3\t6\t125");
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
    EXPECT_NE(r.output.find("not a module"), std::string::npos) << r.output;
  }
  {
    std::vector<char> truncated(1500, 0);
    std::memcpy(truncated.data() + 1080, "M.K.", 4);
    truncated[952] = 3;  // pattern 3 named: four patterns needed
    std::ofstream(dir_ / "short.mod", std::ios::binary).write(truncated.data(), 1500);
    const ToolRun r = Exec("short.mod -o a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("truncated module"), std::string::npos) << r.output;
  }
  {
    const ToolRun r = Exec(". -o a.wav");
    EXPECT_EQ(r.status, 1);
  }
  for (const char* args : {"--seconds -1", "--seconds x", "-o", "--bogus", "a.mod b.mod"}) {
    const ToolRun r = Exec(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << args;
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
    EXPECT_TRUE(name == "junk.mod" || name == "short.mod" || name == "ro" || name == "a.wav") << name;
    if (name == "a.wav") {
      EXPECT_EQ(geteuid(), 0u);
    }
  }
}
