// Images from outside the program: what is rejected, what is repaired.
#include <gtest/gtest.h>

#include <functional>

#include "module_builder.h"
#include "player.h"

namespace {

TestModule Valid() {
  TestModule m;
  m.title = "valid";
  m.orders = {0, 1};
  m.songLength = 2;
  m.samples[1] = RampSample(100, 50, 10, 40);
  m.Cell(1, 5, 2, 1, 428);
  return m;
}

}  // namespace

struct RejectCase {
  const char* name;
  std::function<std::vector<uint8_t>()> image;
  const char* messagePart;
};
class RejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectTest, IsRejectedWithAClearMessageAndTheOldModuleStays) {
  const RejectCase c = GetParam();
  LoadTestModule(Valid());
  const std::vector<uint8_t> image = c.image();
  std::string message;
  EXPECT_FALSE(LoadModuleImage(image.data(), image.size(), &message)) << c.name;
  EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
  EXPECT_STREQ(g_PlayerState.title, "valid");
  EXPECT_EQ(g_PlayerState.patterns[1].rows[5].notes[2].sampleNumber, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rejected, RejectTest,
    ::testing::Values(
        RejectCase{"empty", [] { return std::vector<uint8_t>(); }, "shorter than"},
        RejectCase{"header only", [] { auto v = Valid().Build(); v.resize(1084); return v; }, "truncated"},
        RejectCase{"one pattern byte short", [] { auto v = Valid().Build(); v.resize(1084 + 2048 - 1); return v; },
                   "2 patterns need 3132 bytes"},
        RejectCase{"song length 129", [] { auto m = Valid(); m.songLength = 129; return m.Build(); }, "song length 129"},
        RejectCase{"sample 32 in the 31-sample layout",
                   [] { auto m = Valid(); m.Cell(1, 7, 3, 32, 428); return m.Build(); },
                   "pattern 1 row 7 channel 3 names sample 32"},
        RejectCase{"sample 16 in the 15-sample layout",
                   [] {
                     auto m = Valid();
                     m.headerCount = 15;
                     m.Cell(0, 1, 0, 16, 428);
                     return m.Build();
                   },
                   "names sample 16, but the module has 15 sample slots"}));

struct RepairCase {
  const char* name;
  std::function<std::vector<uint8_t>()> image;
  const char* messagePart;
  std::function<void()> check;
};
class RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, IsRepairedAndPlaysSafely) {
  const RepairCase c = GetParam();
  const std::vector<uint8_t> image = c.image();
  std::string message;
  ASSERT_TRUE(LoadModuleImage(image.data(), image.size(), &message)) << c.name << ": " << message;
  EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
  c.check();
  StartPlayer();
  int16_t out[960];
  for (int b = 0; b < 100; ++b) ASSERT_EQ(FillAudioBlock(out), 1920);
}

INSTANTIATE_TEST_SUITE_P(
    Repaired, RepairTest,
    ::testing::Values(
        RepairCase{"volume 65",
                   [] { auto m = Valid(); m.samples[1].volume = 65; m.Cell(0, 0, 0, 1, 428); return m.Build(); },
                   "default volume(s) above 64 set to 64",
                   [] { EXPECT_EQ(g_PlayerState.samples[1].volume, 64); }},
        RepairCase{"loop starts at the end",
                   [] { auto m = Valid(); m.samples[1].loopStartBytes = 100; m.Cell(0, 0, 0, 1, 428); return m.Build(); },
                   "loop(s) starting at or after the sample end dropped",
                   [] { EXPECT_EQ(g_PlayerState.samples[1].loopEnd, 0); }},
        RepairCase{"period 4095",
                   [] { auto m = Valid(); m.Cell(0, 0, 0, 1, 4095); return m.Build(); },
                   "period 4095 treated as no note",
                   [] { EXPECT_EQ(g_PlayerState.patterns[0].rows[0].notes[0].fineNote, -1); }},
        RepairCase{"sample data cut short",
                   [] { auto v = Valid().Build(); v.resize(v.size() - 30); return v; },
                   "sample data ends 30 bytes early",
                   [] {
                     EXPECT_EQ(g_PlayerState.samples[1].data[69], 69);
                     EXPECT_EQ(g_PlayerState.samples[1].data[70], 0);
                   }}));

TEST(Validation, AValidImageLoadsWithoutRepairs) {
  const std::vector<uint8_t> image = Valid().Build();
  std::string message = "stale";
  ASSERT_TRUE(LoadModuleImage(image.data(), image.size(), &message));
  EXPECT_EQ(message, "");
  EXPECT_STREQ(g_PlayerState.title, "valid");
}

// The carried module is loaded unchecked; it must pass every check untouched.
TEST(Validation, TheCarriedModuleNeedsNoRepair) {
  extern const unsigned char g_CarriedModule[];
  extern const unsigned long g_CarriedModuleSize;
  std::string message;
  ASSERT_TRUE(LoadModuleImage(g_CarriedModule, g_CarriedModuleSize, &message)) << message;
  EXPECT_EQ(message, "");
  LoadModule();
  EXPECT_EQ(g_PlayerState.channelCount, 4);
  StartPlayer();
  int16_t out[960];
  long long energy = 0;
  for (int b = 0; b < 200; ++b) {
    FillAudioBlock(out);
    for (int16_t v : out) energy += v < 0 ? -v : v;
  }
  EXPECT_GT(energy, 0);
}
