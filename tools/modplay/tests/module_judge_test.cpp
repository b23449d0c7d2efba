// Which files brimora-modplay plays and which it refuses before loading: real
// modules as trackers write them must pass, text, random bytes, other formats
// and damaged headers must not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "module_builder.h"
#include "module_judge.h"

// Feeds JudgeModuleImage whole file images held in memory and checks what it answers: no value for
// an image to be played, or a one-line reason for a refusal. Most images start as a valid module
// from TestModule, and a case then overwrites a few header bytes at fixed offsets or changes the
// size, so that one property decides the verdict. The two tables of cases run through one shared
// test body, and a separate test tries random bytes. Offsets in the 15-sample header: title 0,
// sample headers 20, song length 470, order list 472, patterns 600.
extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

using Image = std::vector<uint8_t>;

// Overwrites bytes in place, with no terminating zero and no growth, so offset plus text length
// must stay within the image. Bytes of an older, longer name remain after the new text.
void PutText(Image* image, size_t offset, const std::string& text) {
  std::memcpy(image->data() + offset, text.data(), text.size());
}

// Samples count from 1: sample 1 is at 20 and sample 15 at 440. Within the 30 bytes, the cases
// reach the length at +22 (big-endian, in 2-byte words), finetune at +24, volume at +25 and loop
// start at +26.
size_t NameAt(int sample) { return 20 + 30 * static_cast<size_t>(sample - 1); }

// A 15-sample module as the trackers of that layout wrote it: three positions
// over two patterns, two samples with loops, names padded with zero bytes,
// and the tempo byte where later layouts have an unused one.
TestModule Tracker15() {
  // Cases rely on the built size: 600 header bytes, 2 patterns of 1024, then 4000 and 6000 sample
  // bytes make 12648. Changing a sample or the orders here shifts the figures expected in the
  // refusals.
  TestModule m;
  m.headerCount = 15;
  m.title = "sound of the 80s";
  m.songLength = 3;
  m.restart = 0x78;
  m.orders = {0, 1, 0};
  m.samples[1] = RampSample(4000, 64, 0, 4000);
  m.samples[2] = ConstantSample(6000, 20, 48, 2000, 2000);
  m.Cell(0, 0, 0, 1, 428);
  m.Cell(1, 0, 1, 2, 214, 0xC, 0x20);
  return m;
}

// The channel count must suit the tag, since it sets the pattern size: 64 rows of 4 bytes a
// channel, so 1024 bytes for 4 channels and 1536 for 6. The note sits in the last channel and uses
// sample 31, the far ends of both ranges.
TestModule Tagged(const char* tag, int channels) {
  TestModule m;
  m.tag = tag;
  m.channels = channels;
  m.songLength = 2;
  m.orders = {0, 1};
  m.samples[1] = RampSample(2000, 64, 0, 2000);
  m.samples[31] = ConstantSample(1000, 5, 40);
  m.Cell(0, 0, channels - 1, 31, 428);
  return m;
}

// Repeats the line and cuts at exactly the wanted size, possibly mid-line. The line must not be
// empty, or the loop would never end.
std::string Text(size_t bytes, const char* line) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text.substr(0, bytes);
}

Image FromText(const std::string& text) { return Image(text.begin(), text.end()); }

// The image is a function so that it is built when its case runs, not while the tables are being
// set up during static initialization.
struct Verdict {
  const char* name;
  std::function<Image()> image;
  const char* reason;  // a part of the refusal; null: played
};

class ModuleJudgeTest : public ::testing::TestWithParam<Verdict> {};

// The name goes into each message because the generated test names carry only an index.
TEST_P(ModuleJudgeTest, PlaysRealModulesAndRefusesTheRestWithItsReason) {
  const Verdict& v = GetParam();
  const Image image = v.image();
  const auto refusal = JudgeModuleImage(image.data(), image.size());
  if (v.reason == nullptr) {
    // The streamed text is evaluated only when the expectation fails, so the empty optional is not
    // dereferenced for a played module.
    EXPECT_FALSE(refusal.has_value()) << v.name << ": " << *refusal;
  } else {
    // ASSERT rather than EXPECT: it leaves the test here, before the lines below dereference a
    // missing refusal.
    ASSERT_TRUE(refusal.has_value()) << v.name;
    EXPECT_NE(refusal->find(v.reason), std::string::npos) << v.name << ": " << *refusal;
    EXPECT_EQ(refusal->find('\n'), std::string::npos) << v.name << ": one line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Played, ModuleJudgeTest,
    ::testing::Values(
        Verdict{"15 samples as a tracker wrote it", [] { return Tracker15().Build(); }, nullptr},
        Verdict{"names with spaces, punctuation and Latin-1 letters",
                [] {
                  Image m = Tracker15().Build();
                  PutText(&m, 0, "(c) 1988 - Gr\xfcn #1");
                  PutText(&m, NameAt(1), "st-01:bassdrum");
                  PutText(&m, NameAt(2), "pi\xe1no (hi) #2 \xa9");
                  PutText(&m, NameAt(15), "~*~ call 555-1234 ~*~");
                  return m;
                },
                nullptr},
        Verdict{"bytes after a name's terminating zero are padding",
                [] {
                  Image m = Tracker15().Build();
                  // The explicit length of 9 keeps the bytes after the embedded zero; without it
                  // the string would end at "kick" and the case would test nothing.
                  PutText(&m, NameAt(3), std::string("kick\0\x01\x1b\x7f\x09", 9));
                  return m;
                },
                nullptr},
        Verdict{"extra bytes after the samples",
                [] {
                  Image m = Tracker15().Build();
                  // Nearly five times the module's own 12648 bytes may still follow it; the last
                  // refused case shows that there is a limit.
                  m.resize(m.size() + 60000, 0x55);
                  return m;
                },
                nullptr},
        Verdict{"cut a little short",
                [] {
                  Image m = Tracker15().Build();
                  // The 9648 bytes left still hold the header, both patterns and sample 1; only
                  // the second half of sample 2 is gone.
                  m.resize(m.size() - 3000);
                  return m;
                },
                nullptr},
        Verdict{"an old pattern number beyond the song length, not stored",
                [] {
                  TestModule t = Tracker15();
                  // Entry 10 lies past the song length of 3, so it is never played. Counting it
                  // would call for 64 patterns, 65536 bytes, in a file of 12648.
                  t.orders = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 63};
                  Image m = t.Build();
                  // Drops patterns 2 to 63, which the builder stored because of the 63, so the
                  // samples follow pattern 1 directly.
                  m.erase(m.begin() + 600 + 2 * 1024, m.begin() + 600 + 64 * 1024);
                  return m;
                },
                nullptr},
        Verdict{"an old pattern number beyond the song length, stored",
                [] {
                  TestModule t = Tracker15();
                  // Here the stale entry does matter to the layout: ten patterns are stored, and
                  // the samples start at 600 + 10 * 1024 = 10840.
                  t.orders = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9};
                  return t.Build();
                },
                nullptr},
        Verdict{"a loop start counted in bytes, beyond the sample",
                [] {
                  Image m = Tracker15().Build();
                  // Sets the high byte, giving 0x1000. Even read as 4096 bytes, this is past the
                  // end of the 4000-byte sample.
                  m[NameAt(1) + 26] = 0x10;  // 4096 words
                  return m;
                },
                nullptr},
        Verdict{"M.K.", [] { return Tagged("M.K.", 4).Build(); }, nullptr},
        Verdict{"FLT4", [] { return Tagged("FLT4", 4).Build(); }, nullptr},
        Verdict{"FLT8", [] { return Tagged("FLT8", 8).Build(); }, nullptr},
        Verdict{"6CHN", [] { return Tagged("6CHN", 6).Build(); }, nullptr},
        Verdict{"8CHN", [] { return Tagged("8CHN", 8).Build(); }, nullptr},
        Verdict{"a tagged module's header is not judged as text",
                [] {
                  Image m = Tagged("M.K.", 4).Build();
                  // The same kind of title is refused in a 15-sample module, which has no tag to
                  // identify it.
                  PutText(&m, 0, "\x1b]0;PWNED\x07\x1b[31mRED");
                  m[NameAt(1) + 25] = 80;  // a volume above 64 plays clamped
                  return m;
                },
                nullptr},
        Verdict{"the carried tune",
                [] { return Image(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize); }, nullptr}));

// Each reason is matched as a substring, so it also pins which check answers first. In the text
// without control bytes, the phrase is 44 characters long and sample 1's finetune is at 20 + 24 =
// 44, so that byte is the "t" of a new repeat, 0x74.
INSTANTIATE_TEST_SUITE_P(
    Refused, ModuleJudgeTest,
    ::testing::Values(
        Verdict{"shorter than any header", [] { return Image(599, 0); }, "599 bytes, shorter than the 600-byte header"},
        Verdict{"a README",
                [] { return FromText(Text(5000, "# Brimora\n\nA small real-time demo. Build it with cmake.\n")); },
                "the title holds the control byte 0x0A"},
        Verdict{"a list of services",
                [] { return FromText(Text(12000, "ftp\t\t21/tcp\nssh\t\t22/tcp\t\t\t# SSH Remote Login Protocol\n")); },
                "control byte 0x09"},
        Verdict{"text without a control byte in its first 600 bytes",
                [] { return FromText(Text(5000, "the quick brown fox jumps over the lazy dog ")); },
                "sample 1's finetune byte is 0x74"},
        Verdict{"an extended module named .mod",
                [] {
                  Image m(3000, 0);
                  PutText(&m, 0, "Extended Module: my song             ");  // the name padded with spaces
                  // Read as a 15-sample header, this byte would be a control byte in sample 1's
                  // name. The expected reason requires the format to be recognised first.
                  m[37] = 0x1A;
                  PutText(&m, 38, "FastTracker v2.00   ");
                  m[58] = 0x04;
                  m[59] = 0x01;
                  return m;
                },
                "an extended module (XM)"},
        Verdict{"an S3M module named .mod",
                [] {
                  Image m(3000, 0);
                  PutText(&m, 0, "song of the stars");
                  m[28] = 0x1A;
                  m[29] = 16;
                  // Offset 44 is also sample 1's finetune byte, where "S" is far above 15, so the
                  // signature has to be checked before the finetune.
                  PutText(&m, 44, "SCRM");
                  return m;
                },
                "an S3M module"},
        Verdict{"an IT module named .mod",
                [] {
                  Image m(3000, 0);
                  PutText(&m, 0, "IMPMsong of the stars");
                  return m;
                },
                "an IT module"},
        Verdict{"a 31-sample module with a tag this player does not read",
                [] { return Tagged("CD81", 4).Build(); }, "tag \"CD81\""},
        Verdict{"a damaged 6-channel file",
                [] {
                  Image m = Tagged("6CHN", 6).Build();
                  // Pattern 90 implies 91 patterns of 1536 bytes, 139776 in all, far more than the
                  // file holds.
                  m[952 + 1] = 90;                 // position 1 plays pattern 90
                  m[NameAt(5) + 22] = 0xF0;  // and sample 5 declares 120 KiB
                  return m;
                },
                "the header declares"},
        Verdict{"a tagged module cut to its first half",
                [] {
                  Image m = Tagged("M.K.", 4).Build();
                  // Keeps the header and the first of two patterns, which leaves the 1024 bytes
                  // that the reason quotes.
                  m.resize(1084 + 1024);
                  m[NameAt(1) + 22] = 0x40;  // 32 KiB of sample 1 declared
                  return m;
                },
                "the file holds 1024 of them"},
        Verdict{"a title holding an escape sequence",
                [] {
                  Image m = Tracker15().Build();
                  PutText(&m, 0, "\x1b]0;PWNED\x07");
                  return m;
                },
                "the title holds the control byte 0x1B"},
        Verdict{"a volume above 64",
                [] {
                  Image m = Tracker15().Build();
                  // Sample 4 has no data and no note plays it, yet its header is still judged.
                  m[NameAt(4) + 25] = 65;
                  return m;
                },
                "sample 4's volume is 65"},
        Verdict{"a finetune byte above 15",
                [] {
                  Image m = Tracker15().Build();
                  m[NameAt(2) + 24] = 0x10;
                  return m;
                },
                "sample 2's finetune byte is 0x10"},
        Verdict{"a sample longer than the layout's trackers wrote",
                [] {
                  Image m = Tracker15().Build();
                  m[NameAt(7) + 22] = 0x80;
                  // 0x8001 is 32769 words, or 65538 bytes: one word more than 65536.
                  m[NameAt(7) + 23] = 0x01;
                  return m;
                },
                "sample 7's length is 65538 bytes"},
        Verdict{"a song of no positions",
                [] {
                  Image m = Tracker15().Build();
                  m[470] = 0;
                  return m;
                },
                "the song length is 0"},
        Verdict{"a song longer than the order list",
                [] {
                  Image m = Tracker15().Build();
                  // The order list has 128 entries, so this is the first length beyond it.
                  m[470] = 129;
                  return m;
                },
                "the song length is 129"},
        Verdict{"a position playing a pattern beyond the file",
                [] {
                  Image m = Tracker15().Build();
                  // The 12048 bytes after the header make 11.8 patterns, rounded up to the 12 in
                  // the reason. Position 2 is the last one played, so its entry counts, unlike the
                  // stale entries above.
                  m[472 + 2] = 40;
                  return m;
                },
                "position 2 plays pattern 40, but the file holds 12 patterns at most"},
        Verdict{"far more after the module than the module itself",
                [] {
                  Image m = Tracker15().Build();
                  // Leaves 187352 bytes after the module's end.
                  m.resize(200000, 0);
                  return m;
                },
                "bytes follow the 12648 bytes of the module"}));

// Random bytes are never taken for a module, whatever the seed.
TEST(ModuleJudgeRandomTest, RandomBytesAreRefused) {
  // Fixed seeds give the same bytes on every run, so a reported seed reproduces its failure.
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    // Larger than both the 600-byte and the 1084-byte header, so size alone does not explain the
    // refusal.
    Image bytes(3072);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    EXPECT_TRUE(JudgeModuleImage(bytes.data(), bytes.size()).has_value()) << "seed " << seed;
  }
}

}  // namespace
