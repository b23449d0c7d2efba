// Output files: regular files appear whole or not at all; devices, FIFOs and
// standard output are written in place and never replaced or removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "output_file.h"
#include "tool_run.h"
#include "wav_file.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fixture of its own with a scratch folder, so EntryCount sees only what that
// test left behind.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch folder"; }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) { return brimora::testing::ReadWholeFile(path); }
  size_t EntryCount() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().empty() ? 0 : 1;
    return n;
  }
  brimora::testing::ScratchFolder scratch_{"output_file_test"};
  // Initialised from scratch_, so it has to be declared after it.
  const fs::path dir_ = scratch_.path();
};

}  // namespace

TEST_F(OutputFileTest, ARegularFileAppearsOnlyWhenCompleteAndADiscardKeepsTheOldOne) {
  // The folder "sub" does not exist yet, so this also covers the creation of parent folders.
  const std::string target = Path("sub/a.bin");
  std::string error;
  ASSERT_TRUE(WriteWholeFile(target, "first", 5, &error)) << error;
  EXPECT_EQ(Read(target), "first");

  OutputFile out;
  ASSERT_TRUE(OpenOutputFile(target, &out, &error)) << error;
  EXPECT_FALSE(out.inPlace);
  ASSERT_TRUE(WriteOutputFile(&out, "second", 6, &error)) << error;
  EXPECT_EQ(Read(target), "first");  // still the old file while the new one is written
  DiscardOutputFile(&out);
  EXPECT_EQ(Read(target), "first");
  // The distance to the end iterator is the number of entries, so 1 means that the target is there
  // and no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1);

  ASSERT_TRUE(OpenOutputFile(target, &out, &error)) << error;
  ASSERT_TRUE(WriteOutputFile(&out, "third", 5, &error)) << error;
  ASSERT_TRUE(CommitOutputFile(&out, &error)) << error;
  EXPECT_EQ(Read(target), "third");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1);
  // A folder is refused before any temporary file is made.
  EXPECT_FALSE(OpenOutputFile(dir_.string(), &out, &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// A character device made in the scratch folder (the null device's numbers):
// written in place, and still the same device afterwards, also after a discard.
TEST_F(OutputFileTest, ADeviceIsWrittenInPlaceAndStaysADevice) {
  const std::string node = Path("null");
  // Making a device node usually needs privileges, so the test is skipped where mknod is refused.
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  EXPECT_TRUE(IsInPlaceTarget(node));
  std::string error;
  ASSERT_TRUE(WriteWholeFile(node, "data", 4, &error)) << error;
  OutputFile out;
  ASSERT_TRUE(OpenOutputFile(node, &out, &error)) << error;
  EXPECT_TRUE(out.inPlace);
  ASSERT_TRUE(WriteOutputFile(&out, "more", 4, &error));
  // The discard has no temporary name to remove here, and the checks below show that the node
  // itself survived.
  DiscardOutputFile(&out);
  struct stat st;
  ASSERT_EQ(stat(node.c_str(), &st), 0) << "the device was removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(EntryCount(), 1u);  // no temporary file beside it
}

// Sends a payload through a FIFO while a second thread reads it, then checks that the bytes and
// the FIFO are intact.
TEST_F(OutputFileTest, AFifoReceivesEveryByteAndStaysAFifo) {
  const std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string received;
  // The reader must run alongside, because opening a FIFO for writing waits until someone opens it
  // for reading.
  std::thread reader([&] { received = Read(fifo); });
  // 200000 bytes exceed the 65536 that a Linux pipe holds by default, so the writer has to wait
  // for the reader midway. The repeating alphabet lets lost or shifted bytes show.
  std::string payload(200000, 'x');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  std::string error;
  // The result is checked only after the join, since a failed ASSERT returns at once and
  // destroying a thread that is still joinable ends the program.
  const bool written = WriteWholeFile(fifo, payload.data(), payload.size(), &error);
  reader.join();
  ASSERT_TRUE(written) << error;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
  EXPECT_TRUE(received == payload);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(OutputFileTest, DashIsStandardOutputAndIsNeverClosed) {
  EXPECT_TRUE(IsInPlaceTarget("-"));
  OutputFile out;
  std::string error;
  ASSERT_TRUE(OpenOutputFile("-", &out, &error)) << error;
  EXPECT_EQ(out.file, stdout);
  ASSERT_TRUE(CommitOutputFile(&out, &error)) << error;
  EXPECT_NE(std::fputs("", stdout), EOF);  // still open
  EXPECT_EQ(EntryCount(), 0u);
}

TEST(WavFile, HeaderDescribes44100Hz16BitStereoPcm) {
  unsigned char h[kWavHeaderBytes];
  // 1920 bytes are 480 frames of 4 bytes.
  BuildWavHeader(1920, h);
  // Reads a little-endian number from its highest byte down: 80 07 00 00 gives 7 * 256 + 128 =
  // 1920.
  auto le = [&](int at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v * 256 + h[at + i];
    return v;
  };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
  EXPECT_EQ(le(4, 4), 36u + 1920u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 8, 8), "WAVEfmt ");
  EXPECT_EQ(le(16, 4), 16u);
  EXPECT_EQ(le(20, 2), 1u);
  EXPECT_EQ(le(22, 2), 2u);
  EXPECT_EQ(le(24, 4), 44100u);
  // 44100 frames a second times 4 bytes a frame.
  EXPECT_EQ(le(28, 4), 176400u);
  EXPECT_EQ(le(32, 2), 4u);
  EXPECT_EQ(le(34, 2), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 36, 4), "data");
  EXPECT_EQ(le(40, 4), 1920u);
  // The negative values check two's complement: -2 is 0xFFFE, stored as FE FF, and -32768 is
  // 0x8000, stored as 00 80.
  const int16_t samples[3] = {0x1234, -2, -32768};
  unsigned char bytes[6];
  EncodeSamplesLE(samples, 3, bytes);
  const unsigned char expected[6] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
}
