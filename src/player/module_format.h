// What a module file is: where each part of the image lies, the tags that
// name its layouts, the big-endian reader, and the clock that turns a period
// into a playback rate. The loader, and brimora-modplay's format gate, check
// and classic flow, all read module files through this one description.
//
// The image: a 20-byte title; 31 (or 15) sample headers of 30 bytes; the song
// length; the restart byte; a 128-entry order list; in the 31-sample layout a
// 4-byte tag; then the patterns (64 rows x channels x 4-byte cells); then the
// sample data, slot 1 first. Numbers of more than one byte are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// The clock that a period divides: frequency (sample bytes per second) =
// kPeriodClock / period. Exact in single precision.
constexpr float kPeriodClock = 3579545.25f;

constexpr size_t kTitleBytes = 20;
constexpr size_t kSampleNameBytes = 22;
constexpr size_t kSampleHeaderBytes = 30;
// Offsets within a sample header: length in words, finetune byte, default
// volume, loop start and loop length in words.
constexpr size_t kSampleLengthAt = 22;
constexpr size_t kSampleFineTuneAt = 24;
constexpr size_t kSampleVolumeAt = 25;
constexpr size_t kSampleLoopStartAt = 26;
constexpr size_t kSampleLoopLengthAt = 28;

constexpr int32_t kOrderEntries = 128;
constexpr int32_t kPatternRows = 64;
constexpr size_t kCellBytes = 4;
constexpr size_t kTagOffset = 1080;
constexpr size_t kTagBytes = 4;

// Where the fields after the sample headers lie in each layout.
struct ModuleLayout {
  int32_t sampleHeaders;  // 31 or 15
  size_t songLengthAt;
  size_t restartAt;
  size_t ordersAt;
  size_t patternsAt;  // the first pattern cell
};
constexpr size_t LayoutAfterHeaders(int32_t headers) { return kTitleBytes + kSampleHeaderBytes * static_cast<size_t>(headers); }
constexpr ModuleLayout kLayout31{31, LayoutAfterHeaders(31), LayoutAfterHeaders(31) + 1, LayoutAfterHeaders(31) + 2,
                                 LayoutAfterHeaders(31) + 2 + kOrderEntries + kTagBytes};
constexpr ModuleLayout kLayout15{15, LayoutAfterHeaders(15), LayoutAfterHeaders(15) + 1, LayoutAfterHeaders(15) + 2,
                                 LayoutAfterHeaders(15) + 2 + kOrderEntries};
static_assert(kLayout31.ordersAt + kOrderEntries == kTagOffset, "the tag follows the order list");
static_assert(kLayout31.patternsAt == 1084 && kLayout15.patternsAt == 600, "the two layouts' pattern offsets");

// The first byte of sample slot `slot`'s header (slots count from 1).
constexpr size_t SampleHeaderAt(int32_t slot) { return kTitleBytes + kSampleHeaderBytes * static_cast<size_t>(slot - 1); }
// Bytes of one pattern of `channels` channels.
constexpr size_t PatternBytes(int32_t channels) { return static_cast<size_t>(kPatternRows) * kCellBytes * static_cast<size_t>(channels); }

// An image read as the layouts describe it; reads past its end see zero bytes.
struct ModuleBytes {
  const unsigned char* image;
  size_t size;
  unsigned Byte(size_t offset) const { return offset < size ? image[offset] : 0u; }
  // A big-endian 16-bit number.
  unsigned Word(size_t offset) const { return Byte(offset) * 256u + Byte(offset + 1); }
  // True when the four tag bytes (present only) are `tag`.
  bool HasTag(const char* tag) const;
};

// The tags of the 31-sample layout and the channels each names.
struct ModuleTag {
  char text[5];
  int32_t channels;
  // The program's own loader reads the five tags of its layouts; the other
  // two name the same four-channel layout in the files of other trackers, and
  // brimora-modplay reads them as "M.K.".
  bool programReads;
};
extern const ModuleTag kModuleTags[7];

// The program's tag test: the channels of "M.K.", "FLT4", "FLT8", "6CHN" or
// "8CHN" (case-sensitive), 0 for any other four bytes (the 15-sample layout).
int32_t ProgramTagChannels(const ModuleBytes& in);
// The same over all seven tags, "M!K!" and "4CHN" included; 0 for none.
const ModuleTag* FindModuleTag(const ModuleBytes& in);

// One pattern cell as stored: sample number (0 = none), 12-bit period
// (0 = no note), effect 0..15 and parameter 0..255.
struct ModuleCell {
  int32_t sampleNumber;
  int32_t period;
  int32_t effect;
  int32_t parameter;
};
ModuleCell DecodeCell(const ModuleBytes& in, size_t offset);
