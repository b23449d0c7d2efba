// Images from outside the program: what is rejected, what is repaired, and
// that everything the program's own path plays safely plays exactly as there.
#include <gtest/gtest.h>

#include <functional>

#include "module_builder.h"
#include "player.h"

namespace {

// A small image that needs no repair, from which the cases below start. Its cell at pattern 1, row
// 5, channel 2 also serves as a mark that an old module survived a rejected load.
TestModule Valid() {
  TestModule m;
  m.title = "valid";
  m.orders = {0, 1};
  m.songLength = 2;
  m.samples[1] = RampSample(100, 50, 10, 40);
  m.Cell(1, 5, 2, 1, 428);
  return m;
}

using Image = std::vector<uint8_t>;

// The first `blocks` blocks of the image as FillAudioBlock renders them after
// the given load.
std::vector<int16_t> Render(const std::function<void()>& load, int blocks = 300) {
  // The module must be loaded before StartPlayer. Both load paths share this one sequence, so a
  // difference in the output comes from the load itself.
  load();
  StartPlayer();
  std::vector<int16_t> out(static_cast<size_t>(blocks) * kBlockSamples);
  for (int b = 0; b < blocks; ++b) EXPECT_EQ(FillAudioBlock(out.data() + kBlockSamples * b), kBlockBytes);
  return out;
}

std::vector<int16_t> RenderChecked(const Image& image, std::string* message) {
  // ASSERT_TRUE returns from the function around it, which must return void, so it sits in the
  // lambda. On failure just the lambda ends and Render still goes on to play. The message pointer
  // must not be null, as the failure text reads through it.
  return Render([&] { ASSERT_TRUE(LoadModuleImage(image.data(), image.size(), message)) << *message; });
}

std::vector<int16_t> RenderAsTheProgram(const Image& image) {
  return Render([&] { LoadModuleFromImage(image.data(), image.size()); });
}

}  // namespace

TEST(Validation, ImagesShorterThanTheSmallestHeaderAreRejectedAndTheOldModuleStays) {
  // 599 is one byte less than the 600-byte header of the 15-sample layout, which a case below
  // still loads. At size 0 the vector's data() may be null.
  for (const size_t size : {size_t{0}, size_t{599}}) {
    // Reloaded on each pass, so that the title and cell checked below show that the rejected load
    // left the state alone.
    LoadTestModule(Valid());
    const Image image(size, 0);
    std::string message;
    EXPECT_FALSE(LoadModuleImage(image.data(), image.size(), &message)) << size;
    EXPECT_NE(message.find("not a module: " + std::to_string(size) + " bytes, shorter than"), std::string::npos)
        << message;
    EXPECT_STREQ(g_PlayerState.title, "valid");
    EXPECT_EQ(g_PlayerState.patterns[1].rows[5].notes[2].sampleNumber, 1);
  }
}

// An image the program's path could not play safely, the message that names
// the repair, and the image it then plays as: the repaired image renders
// exactly as the program renders that mended twin.
struct RepairCase {
  const char* name;
  // A function, so that the image is built in the test body and not while the parameters are
  // registered.
  std::function<Image()> image;
  const char* messagePart;
  std::function<Image()> mended;
};
class RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, IsReportedAndPlaysAsItsMendedTwinPlaysInTheProgram) {
  const RepairCase c = GetParam();
  std::string message;
  // Both renders use the one global player, so the first must be finished and held in its own
  // vector before the twin is loaded.
  const std::vector<int16_t> repaired = RenderChecked(c.image(), &message);
  EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
  EXPECT_TRUE(repaired == RenderAsTheProgram(c.mended())) << c.name;
}

// Each twin differs from its image in the repaired field alone: the song length becomes 128 or the
// sample number 0. Period, effect and parameter stay, so a repair that dropped the whole cell
// would fail. The jump to 200 is in both images and must play the same.
INSTANTIATE_TEST_SUITE_P(
    Repaired, RepairTest,
    ::testing::Values(
        RepairCase{"song length 129",
                   [] { auto m = Valid(); m.songLength = 129; return m.Build(); },
                   "song length 129 is above 128, the size of the order list; 128 positions are played",
                   [] { auto m = Valid(); m.songLength = 128; return m.Build(); }},
        RepairCase{"song length 255 with a jump to position 200",
                   [] { auto m = Valid(); m.songLength = 255; m.Cell(0, 3, 0, 0, 0, 0xB, 200); return m.Build(); },
                   "song length 255",
                   [] { auto m = Valid(); m.songLength = 128; m.Cell(0, 3, 0, 0, 0, 0xB, 200); return m.Build(); }},
        RepairCase{"sample 32 in the 31-sample layout",
                   [] { auto m = Valid(); m.Cell(0, 0, 3, 1, 428); m.Cell(0, 7, 3, 32, 214); return m.Build(); },
                   "1 cell(s) name a sample above slot 31; they are played as cells without a sample number",
                   [] { auto m = Valid(); m.Cell(0, 0, 3, 1, 428); m.Cell(0, 7, 3, 0, 214); return m.Build(); }},
        RepairCase{"sample 255 with a note and a volume slide",
                   [] { auto m = Valid(); m.Cell(0, 0, 0, 1, 428); m.Cell(0, 2, 0, 255, 300, 0xA, 0x02); return m.Build(); },
                   "above slot 31",
                   [] { auto m = Valid(); m.Cell(0, 0, 0, 1, 428); m.Cell(0, 2, 0, 0, 300, 0xA, 0x02); return m.Build(); }},
        RepairCase{"sample 16 in the 15-sample layout",
                   [] {
                     auto m = Valid();
                     // The limit follows the layout: sample 16 fits 31 headers but not 15.
                     m.headerCount = 15;
                     m.Cell(0, 1, 0, 16, 428);
                     return m.Build();
                   },
                   "1 cell(s) name a sample above slot 15",
                   [] {
                     auto m = Valid();
                     m.headerCount = 15;
                     m.Cell(0, 1, 0, 0, 428);
                     return m.Build();
                   }}));

// Images the program's own path plays safely, though they break the format's
// rules or end early: the checked load renders them exactly as the program
// does, and says what it found where something is missing.
struct AgreementCase {
  const char* name;
  std::function<Image()> image;
  const char* messagePart;  // "" = no message at all
};
class AgreementTest : public ::testing::TestWithParam<AgreementCase> {};

// One image goes through both loads, unlike the repair cases with their twin, since reporting a
// finding must not alter the sound.
TEST_P(AgreementTest, RendersExactlyAsTheProgramRendersIt) {
  const AgreementCase c = GetParam();
  const Image image = c.image();
  std::string message;
  const std::vector<int16_t> checked = RenderChecked(image, &message);
  if (*c.messagePart == 0) {
    EXPECT_EQ(message, "") << c.name;
  } else {
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
  }
  EXPECT_TRUE(checked == RenderAsTheProgram(image)) << c.name;
}

// The cut sizes follow from the layout of Valid(): 1084 header bytes, two patterns of 64 * 4 * 4 =
// 1024 bytes up to 3132, then the sample data. Losing 30 bytes therefore hits the sample, while
// cutting to 3131 loses all sample data and one pattern byte, and there the pattern message is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Agreed, AgreementTest,
    ::testing::Values(
        AgreementCase{"default volume 80 with a fine slide down",
                      [] {
                        auto m = Valid();
                        m.samples[1].volume = 80;
                        m.Cell(0, 0, 0, 1, 428, 0xE, 0xB4);
                        m.Cell(0, 1, 1, 1, 428, 0x7, 0x48);
                        return m.Build();
                      },
                      ""},
        AgreementCase{"default volume 255 with tremolo and a volume slide",
                      [] {
                        auto m = Valid();
                        m.samples[1].volume = 255;
                        m.Cell(0, 0, 0, 1, 428, 0x7, 0x8F);
                        m.Cell(0, 0, 1, 1, 428, 0xA, 0x01);
                        return m.Build();
                      },
                      ""},
        AgreementCase{"loop starting exactly at the sample's end",
                      [] {
                        auto m = Valid();
                        // The loop would span 100 to 120, wholly past the sample's length of 100.
                        m.samples[1] = RampSample(100, 64, 100, 20);
                        m.Cell(0, 0, 0, 1, 214);
                        return m.Build();
                      },
                      ""},
        AgreementCase{"loop starting beyond the sample's end",
                      [] {
                        auto m = Valid();
                        m.samples[1] = RampSample(100, 64, 300, 40);
                        m.Cell(0, 0, 0, 1, 214);
                        return m.Build();
                      },
                      ""},
        AgreementCase{"finetune byte 200 and a period of 1",
                      [] {
                        auto m = Valid();
                        m.samples[1].fineTuneByte = 200;
                        // Period 1 lies beyond the table's end and plays as its last entry, 108,
                        // so the arpeggio's added steps run past the table too.
                        m.Cell(0, 0, 0, 1, 1, 0x0, 0x37);
                        // A tone portamento in a channel that has not yet played a note.
                        m.Cell(0, 1, 1, 1, 900, 0x3, 0x10);
                        return m.Build();
                      },
                      ""},
        AgreementCase{"period 4095",
                      [] { auto m = Valid(); m.Cell(0, 0, 0, 1, 4095); return m.Build(); },
                      "1 cell(s) with period 4095 treated as no note"},
        AgreementCase{"sample data cut short",
                      [] { auto v = Valid().Build(); v.resize(v.size() - 30); return v; },
                      "sample data ends 30 bytes early; the missing bytes play as silence"},
        AgreementCase{"pattern data cut short by one byte",
                      [] { auto v = Valid().Build(); v.resize(1084 + 2048 - 1); return v; },
                      "pattern data ends 1 bytes early; the missing cells are empty"},
        AgreementCase{"header only",
                      [] { auto v = Valid().Build(); v.resize(1084); return v; },
                      "pattern data ends 2048 bytes early"},
        AgreementCase{"header of the 15-sample layout only",
                      [] { auto v = Valid().Build(); v.resize(600); return v; },
                      "pattern data ends"}));

TEST(Validation, AFineSlideDownFromDefaultVolume80Gives64AsInTheProgram) {
  auto m = Valid();
  m.samples[1].volume = 80;
  m.Cell(0, 0, 0, 1, 428, 0xE, 0xB4);
  LoadTestModule(m);
  // The load keeps a default volume above 64. The fine slide takes 4 from 80 and the cap turns 76
  // into 64, while lowering the default to 64 first would end at 60.
  EXPECT_EQ(g_PlayerState.samples[1].volume, 80);
  StartPlayer();
  int16_t out[kBlockSamples];
  FillAudioBlock(out);
  EXPECT_EQ(g_PlayerState.channels[0].volume, 64);
}

TEST(Validation, AValidImageLoadsWithoutRepairs) {
  const Image image = Valid().Build();
  // A load without findings must clear the string, not just leave it as it was.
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
  // The checked load above must find nothing; this one then takes the program's own path for the
  // playing check.
  LoadModule();
  EXPECT_EQ(g_PlayerState.channelCount, 4);
  StartPlayer();
  int16_t out[kBlockSamples];
  long long energy = 0;
  for (int b = 0; b < 200; ++b) {
    FillAudioBlock(out);
    // v is promoted to int before the negation, so -32768 gives 32768 without overflow. Summing
    // magnitudes keeps positive and negative samples from cancelling out.
    for (int16_t v : out) energy += v < 0 ? -v : v;
  }
  EXPECT_GT(energy, 0);
}
