#include "module_judge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "module_format.h"

namespace {

constexpr size_t kHeader15 = kLayout15.patternsAt;  // 600

// Ends every refusal of a file that is a module, but of a kind this player does not read.
constexpr const char* kWhatThisPlayerReads =
    " (it reads the tags M.K., M!K!, 4CHN, FLT4, FLT8, 6CHN and 8CHN, and the 15-sample layout)";

using Image = ModuleBytes;

// The channel count of the seven tags the tool reads, 0 for none.
int TagChannels(const Image& in) {
  const ModuleTag* tag = FindModuleTag(in);
  return tag != nullptr ? tag->channels : 0;
}

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
  return text;
}

std::string Plural(size_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// A name is text typed on a keyboard up to its first zero byte. What follows
// the zero is padding that some trackers never cleared, so it is not looked
// at. Bytes from 0x80 up are accepted: names hold Latin-1 and Amiga
// characters. Control bytes (below 0x20, and DEL) are what no keyboard typed
// into a name, and what text files (line ends, tabs) and random bytes are
// full of.
std::optional<std::string> TextFault(const Image& in, size_t offset, size_t length, const std::string& what) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned b = in.Byte(offset + i);
    if (b == 0) break;
    if (b < 0x20 || b == 0x7F)
      return "not a module: " + what + " holds the control byte " + Hex(b) + " (a module's names are text)";
  }
  return std::nullopt;
}

// The highest pattern the order list names among its first `count` entries.
unsigned HighestPattern(const Image& in, size_t ordersAt, size_t count) {
  unsigned highest = 0;
  for (size_t i = 0; i < count; ++i) highest = std::max(highest, in.Byte(ordersAt + i));
  return highest;
}

size_t SampleBytes(const Image& in, int headers) {
  size_t bytes = 0;
  for (int s = 1; s <= headers; ++s) bytes += 2u * in.Word(SampleHeaderAt(s) + kSampleLengthAt);
  return bytes;
}

// The 15-sample layout has no tag to test, so its header must look like one a
// tracker wrote. Returns the reason when it does not.
std::optional<std::string> Judge15SampleHeader(const Image& in) {
  if (auto fault = TextFault(in, 0, kTitleBytes, "the title")) return fault;
  for (int s = 1; s <= kLayout15.sampleHeaders; ++s) {
    const size_t h = SampleHeaderAt(s);
    const std::string sample = "sample " + std::to_string(s);
    if (auto fault = TextFault(in, h, kSampleNameBytes, sample + "'s name")) return fault;
    // The finetune is a four-bit value in a byte of its own; the trackers of
    // this layout wrote 0 there, later ones 0 to 15.
    if (in.Byte(h + kSampleFineTuneAt) > 15)
      return "not a module: " + sample + "'s finetune byte is " + Hex(in.Byte(h + kSampleFineTuneAt)) +
             " (at most 0x0F in a module)";
    // Volumes run from 0 to 64.
    if (in.Byte(h + kSampleVolumeAt) > 64)
      return "not a module: " + sample + "'s volume is " + std::to_string(in.Byte(h + kSampleVolumeAt)) +
             " (at most 64 in a module)";
    // The trackers that wrote this layout kept a sample within 64 KiB (most
    // within 32 KiB); longer ones came with the 31-sample layout.
    if (in.Word(h + kSampleLengthAt) > 32768)
      return "not a module: " + sample + "'s length is " + std::to_string(2u * in.Word(h + kSampleLengthAt)) +
             " bytes (at most 65536 in a 15-sample module)";
  }
  // A 31-sample module whose tag is none of the five reads, from here on, like
  // a 15-sample one with sample headers where the order list should be. In a
  // 15-sample module the bytes at the tag's place are the first byte of a
  // pattern cell, which is below 0x10 (sample numbers up to 15, periods below
  // 4096): four printable characters there are a tag.
  if (in.size >= kTagOffset + kTagBytes) {
    bool printable = true;
    for (size_t i = 0; i < kTagBytes; ++i) {
      const unsigned b = in.Byte(kTagOffset + i);
      printable = printable && b >= 0x20 && b <= 0x7E;
    }
    if (printable)
      return "not a module this player reads: tag \"" +
             std::string(in.image + kTagOffset, in.image + kTagOffset + kTagBytes) +
             "\"" + kWhatThisPlayerReads;
  }
  // The song plays 1 to 128 positions of the order list.
  const unsigned length = in.Byte(kLayout15.songLengthAt);
  if (length == 0 || length > 128)
    return "not a module: the song length is " + std::to_string(length) + " (1 to 128 in a module)";
  // The patterns the song plays are stored right after the header, so each must
  // at least start within the file. (Entries beyond the song length are not
  // looked at: trackers leave old pattern numbers there.)
  const size_t patternBytes = PatternBytes(4);
  const size_t patternsPresent = in.size > kHeader15 ? (in.size - kHeader15 + patternBytes - 1) / patternBytes : 0;
  for (unsigned i = 0; i < length; ++i) {
    const unsigned pattern = in.Byte(kLayout15.ordersAt + i);
    if (pattern >= patternsPresent)
      return "not a module: position " + std::to_string(i) + " plays pattern " + std::to_string(pattern) +
             ", but the file holds " + Plural(patternsPresent, "pattern") + " at most";
  }
  // Beyond the patterns (counted the way the player counts them, up to the
  // highest entry of the whole list) and the sample data the header declares,
  // a module holds at most some padding or a few tracker extras. A file with
  // more after that than the module itself, and more than 64 KiB, is some
  // other file whose first 600 bytes happen to pass the checks above.
  const size_t declared =
      kHeader15 + (HighestPattern(in, kLayout15.ordersAt, kOrderEntries) + 1u) * patternBytes + SampleBytes(in, 15);
  if (in.size > declared && in.size - declared > std::max<size_t>(declared, 65536))
    return "not a module: " + std::to_string(in.size - declared) + " bytes follow the " + std::to_string(declared) +
           " bytes of the module its header declares";
  return std::nullopt;
}

// The later trackers' own formats, found by their signatures, so that a
// musician who gave one of them a .mod name learns what the file is rather than
// which of its bytes broke a 15-sample header's rules. Only untagged files are
// asked: a tagged module's title may say anything.
std::optional<std::string> OtherTrackerFormat(const Image& in) {
  struct Signature {
    size_t offset;
    const char* bytes;
    const char* name;
  };
  static const Signature kSignatures[] = {
      {0, "Extended Module: ", "an extended module (XM)"},
      {44, "SCRM", "an S3M module"},
      {0, "IMPM", "an IT module"},
  };
  for (const Signature& s : kSignatures) {
    const size_t length = std::strlen(s.bytes);
    if (in.size >= s.offset + length && std::memcmp(in.image + s.offset, s.bytes, length) == 0)
      return std::string("not a module this player reads: ") + s.name +
             kWhatThisPlayerReads;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> JudgeModuleImage(const unsigned char* image, size_t size) {
  // Nothing shorter than the smallest header can be a module (the same line the
  // loader gives).
  if (image == nullptr || size < kHeader15)
    return "not a module: " + std::to_string(size) + " bytes, shorter than the 600-byte header of the smallest layout";
  const Image in{image, size};
  const int channels = TagChannels(in);
  if (channels == 0) {
    if (auto format = OtherTrackerFormat(in)) return format;
    if (auto fault = Judge15SampleHeader(in)) return fault;
  }
  // Every layout: the patterns the song plays and the samples the header
  // declares must mostly be there. Real files are found cut short (a transfer
  // that stopped early, a last sample trimmed), and the loader plays what is
  // missing as empty cells and silence; but a file that holds less than half of
  // what it declares, and misses more than 4 KiB, is a damaged header or no
  // module, and would play as minutes of silence. Patterns are counted from
  // the song's own positions, the fewest a tracker stores.
  const ModuleLayout& layout = channels > 0 ? kLayout31 : kLayout15;
  const size_t header = layout.patternsAt;
  const size_t ordersAt = layout.ordersAt;
  const unsigned length = std::clamp(in.Byte(layout.songLengthAt), 1u, 128u);
  const size_t patternBytes = PatternBytes(channels > 0 ? channels : 4);
  const size_t body =
      (HighestPattern(in, ordersAt, length) + 1u) * patternBytes + SampleBytes(in, channels > 0 ? 31 : 15);
  const size_t held = size > header ? std::min(size - header, body) : 0;
  const size_t missing = body - held;
  if (missing > 4096 && missing > body / 2)
    return "not a module: the header declares " + std::to_string(body) +
           " bytes of patterns and samples, but the file holds " + std::to_string(held) + " of them";
  return std::nullopt;
}
