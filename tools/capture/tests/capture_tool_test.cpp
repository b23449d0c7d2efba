// Runs brimora-capture as a user would and checks what it leaves behind: the
// frames against the C++ model of the pixel program, the music against
// brimora-modplay, and its answers to bad arguments and folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "frame_clock.h"
#include "model_compare.h"
#include "pixel_model.h"
#include "player.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

using brimora::testing::ShellQuote;
using brimora::testing::ToolRun;

// Runs a program with the arguments, standard output discarded: what the
// result holds is what it wrote on standard error. extraEnv entries
// ("NAME=value") are set for the program alone.
ToolRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  std::string command;
  for (const std::string& assignment : extraEnv) {
    const size_t equals = assignment.find('=');
    command += assignment.substr(0, equals + 1) + ShellQuote(assignment.substr(equals + 1)) + " ";
  }
  for (const std::string& arg : args) command += ShellQuote(arg) + " ";
  return brimora::testing::RunInFolder(fs::temp_directory_path(), command + ">/dev/null");
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Every test works in a folder of its own below this process's scratch
// folder, which is removed when the tests end.
fs::path ScratchRoot() {
  return fs::temp_directory_path() / ("brimora_capture_test_" + std::to_string(getpid()));
}

fs::path FreshFolder(const std::string& name) {
  const fs::path folder = ScratchRoot() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

class Cleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(ScratchRoot(), ec);
  }
};
const auto* const g_Cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// The frame as RGB bytes, or empty if it cannot be read.
std::vector<unsigned char> ReadPng(const fs::path& path, int* width, int* height) {
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), width, height, &channels, 3);
  if (pixels == nullptr) return {};
  std::vector<unsigned char> rgb(pixels, pixels + static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
  stbi_image_free(pixels);
  return rgb;
}

// Counts the pixels of the PNG that differ from the model's frame for these
// constants. The model takes its sines and cosines from the GPU (evaluated by
// the pixel program's own intrinsics on the same device), so a faithful frame
// equals it byte for byte at every instant.
int64_t PixelsUnlikeModel(const fs::path& png, const FrameConstants& c) {
  int width = 0, height = 0;
  const std::vector<unsigned char> rgb = ReadPng(png, &width, &height);
  EXPECT_EQ(width, c.sizex) << png;
  EXPECT_EQ(height, c.sizey) << png;
  if (width != c.sizex || height != c.sizey) return -1;
  const Rgba8Frame model = ModelFrameWithGpuTrig(SharedTrigProbe(), c.time, c.sizex, c.sizey, c.count, width, height);
  int64_t differing = 0;
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i) {
    const uint8_t* m = &model.pixels[4 * i];
    if (rgb[3 * i] != m[0] || rgb[3 * i + 1] != m[1] || rgb[3 * i + 2] != m[2] || m[3] != 255) ++differing;
  }
  return differing;
}

TEST(CaptureTool, FirstFramesAndTheirMusic) {
  // At 1 frame per second: frame 0 at 0 ms, frame 1 at 1000 ms.
  const fs::path folder = FreshFolder("first");
  const ToolRun run = RunProgram({BRIMORA_CAPTURE_EXE, "--fps", "1", "--frames", "0..1", "--out", folder.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");  // quiet when standard error is not a terminal
  EXPECT_EQ(FileNames(folder), (std::set<std::string>{"frame_00000.png", "frame_00001.png", "music.wav"}));

  EXPECT_EQ(PixelsUnlikeModel(folder / "frame_00000.png", FrameConstants{0, 1280, 720, 0}), 0);

  // Two seconds of music: 183.75 blocks, so 184 whole ones: the first 184
  // blocks of brimora-modplay's render, in the same WAV format.
  const fs::path reference = folder.parent_path() / "modplay_3s.wav";
  const ToolRun modplay = RunProgram({BRIMORA_MODPLAY_EXE, "--seconds", "3", "-o", reference.string()});
  ASSERT_EQ(modplay.status, 0) << modplay.output;
  const std::vector<unsigned char> whole = ReadBytes(reference);
  const std::vector<unsigned char> music = ReadBytes(folder / "music.wav");
  ASSERT_EQ(whole.size(), 44u + 3u * kOutputRate * 4u);
  ASSERT_EQ(music.size(), 44u + 184u * kBlockBytes);
  EXPECT_TRUE(std::equal(music.begin() + 44, music.end(), whole.begin() + 44));
  EXPECT_TRUE(std::equal(music.begin() + 8, music.begin() + 40, whole.begin() + 8));  // same format
}

TEST(CaptureTool, LaterFramesShowTheirInstantAndCutTheMusicAtBlocks) {
  // Frames 3 and 4 at 1 frame per second: the clock still runs through frames
  // 0 to 2, so frame 4 is the demo at count 4000 and time 400, with the W of
  // the greeting crossing the left half of the picture.
  const fs::path folder = FreshFolder("later");
  const ToolRun run = RunProgram({BRIMORA_CAPTURE_EXE, "--fps", "1", "--frames", "3..4", "--out", folder.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FileNames(folder), (std::set<std::string>{"frame_00003.png", "frame_00004.png", "music.wav"}));

  // One step of the clock off would show: in the model, count 3999 changes
  // 21,270 pixels of this frame (the letter's red bands), time 399 207,120.
  EXPECT_EQ(PixelsUnlikeModel(folder / "frame_00004.png", FrameConstants{400, 1280, 720, 4000}), 0);

  // 3 s .. 5 s: blocks 275.625 .. 459.375, so blocks 275 to 459 of the song.
  const fs::path reference = folder.parent_path() / "modplay_6s.wav";
  const ToolRun modplay = RunProgram({BRIMORA_MODPLAY_EXE, "--seconds", "6", "-o", reference.string()});
  ASSERT_EQ(modplay.status, 0) << modplay.output;
  const std::vector<unsigned char> whole = ReadBytes(reference);
  const std::vector<unsigned char> cut = ReadBytes(folder / "music.wav");
  ASSERT_EQ(whole.size(), 44u + 6u * kOutputRate * 4u);
  ASSERT_EQ(cut.size(), 44u + 185u * kBlockBytes);
  EXPECT_TRUE(std::equal(cut.begin() + 44, cut.end(), whole.begin() + 44 + 275 * kBlockBytes));
  const uint32_t riffBytes = cut[4] | cut[5] << 8 | cut[6] << 16 | static_cast<uint32_t>(cut[7]) << 24;
  const uint32_t dataBytes = cut[40] | cut[41] << 8 | cut[42] << 16 | static_cast<uint32_t>(cut[43]) << 24;
  EXPECT_EQ(riffBytes, 36u + 185u * kBlockBytes);
  EXPECT_EQ(dataBytes, 185u * kBlockBytes);
  EXPECT_TRUE(std::equal(cut.begin() + 8, cut.begin() + 40, whole.begin() + 8));  // same format
}

TEST(CaptureTool, FullHdFirstFrameEqualsTheModel) {
  const fs::path folder = FreshFolder("fullhd");
  const ToolRun run =
      RunProgram({BRIMORA_CAPTURE_EXE, "--size", "1920x1080", "--frames", "0..0", "--out", folder.string()});
  ASSERT_EQ(run.status, 0) << run.output;
#ifdef BRIMORA_CAPTURE_SKIP_1080_MODEL
  // Under the sanitizers the model of a 1920 x 1080 frame takes over a
  // minute; the capture ran the same code as at 1280 x 720, so its size is
  // what is checked here.
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPng(folder / "frame_00000.png", &width, &height).empty());
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
#else
  EXPECT_EQ(PixelsUnlikeModel(folder / "frame_00000.png", FrameConstants{0, 1920, 1080, 0}), 0);
#endif
}

TEST(CaptureTool, BadArgumentsGiveStatus2AndSayWhy) {
  const fs::path folder = FreshFolder("badargs");
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "1024x768"}, {"--fps", "0"}, {"--seconds", "-3"}, {"--frames", "9..2"},
      {"--seconds", "1", "--frames", "0..1"}, {"--bogus"}, {"--out"}};
  for (const auto& args : cases) {
    std::vector<std::string> command = {BRIMORA_CAPTURE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    if (args.back() != "--out") command.insert(command.end(), {"--out", (folder / "out").string()});
    const ToolRun run = RunProgram(command);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_NE(run.output.find("brimora-capture: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage: brimora-capture"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(folder / "out"));  // nothing was started
}

// Files that exist in the output folder as a device or a FIFO are written in
// place and stay what they are (the null device's node is made here).
TEST(CaptureTool, DevicesAndFifosInTheOutputFolderAreWrittenInPlace) {
  const fs::path folder = FreshFolder("devices");
  const fs::path music = folder / "music.wav", frame = folder / "frame_00000.png";
  if (mknod(music.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  ASSERT_EQ(mkfifo(frame.c_str(), 0600), 0);
  std::vector<unsigned char> png;
  std::thread reader([&] { png = ReadBytes(frame); });
  const ToolRun run = RunProgram({BRIMORA_CAPTURE_EXE, "--fps", "1", "--frames", "0..0", "--out", folder.string()});
  // Should the tool not have opened the FIFO, open it once so the reader ends.
  const int unblock = open(frame.c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat st;
  ASSERT_EQ(stat(music.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  ASSERT_EQ(stat(frame.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 3);
  EXPECT_NE(pixels, nullptr) << png.size() << " bytes";
  stbi_image_free(pixels);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(FileNames(folder), (std::set<std::string>{"frame_00000.png", "music.wav"}));
}

TEST(CaptureTool, UnusableFolderIsAClearError) {
  const fs::path folder = FreshFolder("unusable");
  std::ofstream(folder / "plain-file") << "x";
  const ToolRun inFile = RunProgram({BRIMORA_CAPTURE_EXE, "--frames", "0..0", "--out", (folder / "plain-file" / "sub").string()});
  EXPECT_EQ(inFile.status, 1);
  EXPECT_NE(inFile.output.find("cannot create the folder"), std::string::npos) << inFile.output;
  const ToolRun isFile = RunProgram({BRIMORA_CAPTURE_EXE, "--frames", "0..0", "--out", (folder / "plain-file").string()});
  EXPECT_EQ(isFile.status, 1);
  EXPECT_NE(isFile.output.find("is not a folder"), std::string::npos) << isFile.output;
  EXPECT_EQ(FileNames(folder), std::set<std::string>{"plain-file"});
}

TEST(CaptureTool, Mp4WithoutFfmpegSaysSoBeforeRendering) {
  const fs::path folder = FreshFolder("noffmpeg");
  const ToolRun run = RunProgram({BRIMORA_CAPTURE_EXE, "--frames", "0..0", "--out", (folder / "out").string(), "--mp4",
                             (folder / "v.mp4").string()},
                            {"PATH=" + folder.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("needs the ffmpeg program"), std::string::npos) << run.output;
  EXPECT_TRUE(FileNames(folder).empty());
}

TEST(CaptureTool, Mp4HoldsH264VideoAndTheMusic) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const fs::path folder = FreshFolder("mp4");
  // A name that ffmpeg would take for an option or a pattern if handed on raw.
  const fs::path video = folder / "-100%d.mp4";
  // Two frames from 0.5 s on: the frame files start at number 2, and the
  // music starts 10 ms before the first frame (at a block boundary).
  const ToolRun run = RunProgram({BRIMORA_CAPTURE_EXE, "--fps", "4", "--frames", "2..3", "--out",
                                    (folder / "frames%d").string(), "--mp4", video.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(fs::exists(video));
  const fs::path probe = folder / "probe.txt";
  const std::string command = "ffprobe -v error -show_entries stream=codec_name,duration,nb_frames -of csv=p=0 '" +
                              video.string() + "' > '" + probe.string() + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  std::ifstream in(probe);
  std::map<std::string, std::pair<double, int>> streams;  // codec -> duration, frames
  for (std::string line; std::getline(in, line);) {
    char codec[32] = {};
    double duration = 0;
    int frames = 0;
    if (std::sscanf(line.c_str(), "%31[^,],%lf,%d", codec, &duration, &frames) == 3) {
      streams[codec] = {duration, frames};
    }
  }
  ASSERT_EQ(streams.count("h264"), 1u);
  ASSERT_EQ(streams.count("aac"), 1u);
  EXPECT_EQ(streams["h264"].second, 2);
  EXPECT_NEAR(streams["h264"].first, 0.5, 1e-3);
  EXPECT_NEAR(streams["aac"].first, 0.5, 0.03);  // the whole span, in whole AAC frames
  EXPECT_EQ(FileNames(folder), (std::set<std::string>{"-100%d.mp4", "frames%d", "probe.txt"}));
}

}  // namespace
