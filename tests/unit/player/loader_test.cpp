// Decoding module images into the player's records.
#include <gtest/gtest.h>

#include <cstring>

#include "module_builder.h"
#include "player.h"

struct TagCase {
  const char* tag;
  int headers;  // 31 or 15
  int channels;
};

class TagTest : public ::testing::TestWithParam<TagCase> {};

// The layout follows from the tag alone; a marker cell in the last channel of
// row 63 of pattern 1 proves the pattern data offset and size per pattern.
TEST_P(TagTest, SelectsLayoutChannelsAndPatternOffsets) {
  const TagCase c = GetParam();
  TestModule m;
  m.tag = c.tag;
  m.headerCount = c.headers;
  m.channels = c.channels;
  m.orders = {0, 1};
  m.songLength = 2;
  m.samples[c.headers] = ConstantSample(4, 7, 33);
  m.Cell(1, 63, c.channels - 1, c.headers, 428, 0xC, 0x21);
  std::vector<uint8_t> image = m.Build();
  if (c.headers == 31) {
    ASSERT_EQ(image.size(), 1084u + 2u * 64u * 4u * static_cast<unsigned>(c.channels) + 4u);
  } else {
    ASSERT_EQ(image.size(), 600u + 2u * 64u * 4u * static_cast<unsigned>(c.channels) + 4u);
    // In the 15-sample layout offset 1080 lies inside pattern 0; stamp the tag there.
    std::memcpy(image.data() + 1080, c.tag, 4);
  }
  LoadModuleFromImage(image.data(), image.size());
  const PlayerState& p = g_PlayerState;
  EXPECT_EQ(p.channelCount, c.channels);
  EXPECT_EQ(p.sampleSlotCount, c.headers + 1);
  EXPECT_EQ(p.patternCount, 2);
  EXPECT_EQ(p.songLength, 2);
  const ModuleNote& n = p.patterns[1].rows[63].notes[c.channels - 1];
  EXPECT_EQ(n.sampleNumber, c.headers);
  EXPECT_EQ(n.fineNote, FineNoteTable[428]);
  EXPECT_EQ(n.effect, 0xC);
  EXPECT_EQ(n.parameter, 0x21);
  EXPECT_EQ(p.samples[c.headers].length, 4);
  EXPECT_EQ(p.samples[c.headers].volume, 33);
  EXPECT_EQ(p.samples[c.headers].data[0], 7);
  EXPECT_EQ(p.playing, 0);
  EXPECT_EQ(p.blockFrames, 480);
  EXPECT_EQ(p.initialTempo, 125);
}

INSTANTIATE_TEST_SUITE_P(Tags, TagTest,
                         ::testing::Values(TagCase{"M.K.", 31, 4}, TagCase{"FLT4", 31, 4}, TagCase{"FLT8", 31, 8},
                                           TagCase{"6CHN", 31, 6}, TagCase{"8CHN", 31, 8}, TagCase{"M!K!", 15, 4},
                                           TagCase{"m.k.", 15, 4}, TagCase{"4CHN", 15, 4}, TagCase{"8chn", 15, 4}));

TEST(Loader, DecodesCellsTitleAndPatternCountFromAllOrderEntries) {
  TestModule m;
  m.title = "abcdefghijklmnopqrstuvwxyz";  // cut at 20
  m.orders = {0, 1, 2, 3, 0, 0, 9};
  m.songLength = 4;
  m.RawCell(9, 0, 0, 0x13, 0x58, 0x2C, 0x40);
  m.RawCell(9, 0, 1, 0xF0, 0x00, 0x0F, 0xFF);  // no period: fine note -1 whatever else
  m.RawCell(9, 0, 2, 0x03, 0xE8, 0x00, 0x00);  // period 1000: negative fine note
  m.RawCell(9, 0, 3, 0x00, 0x01, 0x00, 0x00);  // period 1: 943
  LoadModuleFromImage(m.Build().data(), m.Build().size());
  const PlayerState& p = g_PlayerState;
  EXPECT_STREQ(p.title, "abcdefghijklmnopqrst");
  EXPECT_EQ(p.patternCount, 10);
  EXPECT_EQ(p.orders[6], 9);
  const ModuleNote* n = p.patterns[9].rows[0].notes;
  EXPECT_EQ(n[0].sampleNumber, 18);
  EXPECT_EQ(n[0].fineNote, 7);
  EXPECT_EQ(n[0].effect, 12);
  EXPECT_EQ(n[0].parameter, 64);
  EXPECT_EQ(n[1].sampleNumber, 0xF0);
  EXPECT_EQ(n[1].fineNote, -1);
  EXPECT_EQ(n[1].effect, 15);
  EXPECT_EQ(n[1].parameter, 255);
  EXPECT_EQ(n[2].fineNote, -13);
  EXPECT_EQ(n[3].fineNote, 943);
}

TEST(Loader, SampleHeadersLoopEndsAndGuardBytes) {
  TestModule m;
  m.orders = {0};
  m.samples[1] = RampSample(10);
  m.samples[1].fineTuneByte = 7;
  m.samples[2] = RampSample(10);
  m.samples[2].fineTuneByte = 8;
  m.samples[3] = RampSample(10);
  m.samples[3].fineTuneByte = 15;
  m.samples[4] = RampSample(1000, 64, 900, 200);  // loop cut back to the length; guard from loop start
  m.samples[5] = RampSample(40, 64, 0, 2);        // one word: no guard but the end copy
  m.samples[6] = RampSample(40, 64, 10, 20);      // loop inside: guard at loop end from loop start
  // slot 7 left empty: length 0
  m.samples[8] = RampSample(6);
  LoadModuleFromImage(m.Build().data(), m.Build().size());
  const ModuleSample* s = g_PlayerState.samples;
  EXPECT_EQ(s[1].fineTune, 7);
  EXPECT_EQ(s[2].fineTune, -8);
  EXPECT_EQ(s[3].fineTune, -1);
  EXPECT_EQ(s[4].loopEnd, 1000);
  EXPECT_EQ(s[4].data[1000], s[4].data[900]);
  EXPECT_EQ(s[5].loopEnd, 2);
  EXPECT_EQ(s[5].data[40], 39);
  EXPECT_EQ(s[6].loopEnd, 30);
  EXPECT_EQ(s[6].data[30], 10);
  EXPECT_EQ(s[6].data[40], 39);
  EXPECT_EQ(s[7].length, 0);
  EXPECT_EQ(s[7].dataLength, 0);
  ASSERT_NE(s[7].data, nullptr);
  // The empty slot does not move the running offset: slot 8 starts right after slot 6.
  EXPECT_EQ(s[8].data[5], 5);
  EXPECT_EQ(s[8].data[6], 5);
}

// The trusted path reads nothing outside the image: bytes past its end read
// as zero (here: no pattern data and no sample data at all).
TEST(Loader, TrustedLoadOfAShortImageReadsZerosPastItsEnd) {
  TestModule m;
  m.orders = {0};
  m.samples[1] = RampSample(100, 64, 0, 100);
  std::vector<uint8_t> image = m.Build();
  image.resize(1084);
  image[20 + 26] = 0;  // slot 1's loop start: 200 words, beyond its 100 bytes
  image[20 + 27] = 200;
  LoadModuleFromImage(image.data(), image.size());
  EXPECT_EQ(g_PlayerState.patternCount, 1);
  EXPECT_EQ(g_PlayerState.samples[1].length, 100);
  EXPECT_EQ(g_PlayerState.samples[1].data[50], 0);
  EXPECT_EQ(g_PlayerState.samples[1].loopStart, 400);
  EXPECT_EQ(g_PlayerState.samples[1].loopEnd, 100);
  g_PlayerState.patterns[0].rows[0].notes[0] = ModuleNote{1, 100, 0, 0};  // play it
  EXPECT_EQ(g_PlayerState.patterns[0].rows[10].notes[3].fineNote, -1);
  StartPlayer();
  int16_t out[kBlockSamples];
  for (int b = 0; b < 20; ++b) EXPECT_EQ(FillAudioBlock(out), kBlockBytes);
}
