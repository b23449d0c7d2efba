/*
 * Turns the bytes of a module file into the image the loader gets, and says which timing two other
 * players would choose for it. PrepareModule drives the work: it asks TrueLayoutOf how the
 * patterns are really stored, rewrites the tag or the patterns where the style calls for it, then
 * cuts off what lies beyond the declared size. PeersTimingOf stands apart and judges by the file's
 * own tag, so it needs the original bytes and not a prepared image, whose tag may have been
 * replaced.
 */
#include "module_layout.h"

#include <algorithm>
#include <cstring>

#include "module_format.h"

namespace {

// Overwrites the tag in place, without a terminating zero. The image must already reach past the
// tag, which is why RelayFlt8 pads its header before calling this.
void SetTag(std::vector<unsigned char>* image, const char* tag) {
  std::memcpy(image->data() + kTagOffset, tag, kTagBytes);
}

// The highest pattern that the whole order list names, as the loader counts
// the patterns stored.
unsigned HighestPattern(const ModuleBytes& in, const ModuleLayout& layout) {
  unsigned highest = 0;
  for (int32_t i = 0; i < kOrderEntries; ++i)
    highest = std::max(highest, in.Byte(layout.ordersAt + static_cast<size_t>(i)));
  return highest;
}

// Headers count sample lengths in two-byte words, hence the doubling: a stored length of 500 adds
// 1000 bytes. Samples are numbered from 1.
size_t SampleBytes(const ModuleBytes& in, const ModuleLayout& layout) {
  size_t bytes = 0;
  for (int32_t s = 1; s <= layout.sampleHeaders; ++s) bytes += 2u * in.Word(SampleHeaderAt(s) + kSampleLengthAt);
  return bytes;
}

// FLT8's pairs of 4-channel patterns as 8-channel patterns: pattern k is the
// pair 2k, 2k + 1; the order list names 2k.
std::vector<unsigned char> RelayFlt8(const std::vector<unsigned char>& file) {
  const ModuleBytes in{file.data(), file.size()};
  const ModuleLayout& layout = kLayout31;
  // Halving makes either member of a pair count for the whole pair: a highest entry of 6 or 7
  // gives 4 pairs, 0 to 3.
  const size_t pairs = HighestPattern(in, layout) / 2 + 1;
  const size_t half = PatternBytes(4);
  std::vector<unsigned char> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), layout.patternsAt)));
  // A file that ends inside the header is filled up with zeros, so the order list and tag can be
  // written below.
  out.resize(layout.patternsAt, 0);
  // Entries named 4-channel patterns and must now name 8-channel ones, so entry 6 becomes 3.
  for (int32_t i = 0; i < kOrderEntries; ++i) out[layout.ordersAt + static_cast<size_t>(i)] = static_cast<unsigned char>(in.Byte(layout.ordersAt + static_cast<size_t>(i)) / 2);
  SetTag(&out, "8CHN");
  for (size_t k = 0; k < pairs; ++k) {
    const size_t first = layout.patternsAt + 2 * k * half;
    for (int32_t row = 0; row < kPatternRows; ++row) {
      for (size_t part = 0; part < 2; ++part) {
        // Cells 1-4 of a row come from the first pattern of the pair and cells 5-8 from the same
        // row of the second. For pair 1, row 2, second part, the source lies 2048 + 1024 + 32 =
        // 3104 bytes after the start of the patterns.
        const size_t from = first + part * half + static_cast<size_t>(row) * 4 * kCellBytes;
        for (size_t b = 0; b < 4 * kCellBytes; ++b) out.push_back(static_cast<unsigned char>(in.Byte(from + b)));
      }
    }
  }
  // The pairs take the same space before and after the reordering, so the sample data follows
  // unchanged. A file that ends within its patterns has none to copy.
  const size_t samplesAt = layout.patternsAt + 2 * pairs * half;
  if (samplesAt < file.size()) out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(samplesAt), file.end());
  return out;
}

// The bytes of the module that `image` declares: header, patterns (up to the
// highest entry of the whole order list, as the loader reads them) and samples.
size_t DeclaredBytes(const std::vector<unsigned char>& image) {
  // The tag in the image decides the pattern size, so a rewritten tag must be in place before this
  // is called. With a highest entry of 3, four channels give 4 * 1024 bytes of patterns and eight
  // give 4 * 2048.
  const ModuleBytes in{image.data(), image.size()};
  const int32_t channels = ProgramTagChannels(in);
  const ModuleLayout& layout = channels > 0 ? kLayout31 : kLayout15;
  return layout.patternsAt + (HighestPattern(in, layout) + 1) * PatternBytes(channels > 0 ? channels : 4) +
         SampleBytes(in, layout);
}

// Whether a four-channel module uses an effect that Noisetracker lacked, as
// libxmp tells the trackers apart: 7xy, 8xy, 9xy, or an Exy other than E00,
// E01 and the like (y above 1).
bool UsesLaterEffects(const ModuleBytes& in) {
  // Cells are walked as one flat run, since rows and channels do not matter here: two patterns
  // make 2048 / 4 = 512 cells.
  const size_t cells = (HighestPattern(in, kLayout31) + 1) * PatternBytes(4) / kCellBytes;
  for (size_t i = 0; i < cells; ++i) {
    const ModuleCell cell = DecodeCell(in, kLayout31.patternsAt + i * kCellBytes);
    if (cell.effect >= 0x7 && cell.effect <= 0x9) return true;
    // The low digit alone is tested, so E51 passes and E52 counts as a later effect.
    if (cell.effect == 0xE && (cell.parameter & 0x0F) > 1) return true;
  }
  return false;
}

}  // namespace

// Tells the layout from the header and the file size alone, without looking at pattern data. One
// sample that breaks the Mod's Grave rules is enough to settle on kAsTagged.
TrueLayout TrueLayoutOf(const std::vector<unsigned char>& file) {
  const ModuleBytes in{file.data(), file.size()};
  if (in.HasTag("FLT8")) return TrueLayout::kFlt8Pairs;
  if (in.HasTag("M.K.") && in.Byte(kLayout31.restartAt) == 0) {
    // Mod's Grave keeps no finetune, and plays every sample at volume 64.
    for (int32_t s = 1; s <= kLayout31.sampleHeaders; ++s) {
      const size_t h = SampleHeaderAt(s);
      if (in.Byte(h + kSampleFineTuneAt) != 0) return TrueLayout::kAsTagged;
      // An empty sample may have any volume, but the finetune test above covers empty samples too.
      if (in.Word(h + kSampleLengthAt) != 0 && in.Byte(h + kSampleVolumeAt) != 64) return TrueLayout::kAsTagged;
    }
    // The size is what separates the two readings: with a highest entry of 9, the patterns take
    // 20480 bytes on eight channels and 10240 on four.
    const size_t eight = kLayout31.patternsAt + (HighestPattern(in, kLayout31) + 1) * PatternBytes(8) +
                         SampleBytes(in, kLayout31);
    if (file.size() == eight || file.size() == eight + 1) return TrueLayout::kEightChannelsTaggedMK;
  }
  return TrueLayout::kAsTagged;
}

// Gives an empty string for kAsTagged, which has nothing to explain.
std::string TrueLayoutText(TrueLayout layout) {
  switch (layout) {
    case TrueLayout::kFlt8Pairs:
      return "tag FLT8: the tracker that writes it stores each 8-channel pattern as a pair of 4-channel patterns "
             "(channels 1-4 for all 64 rows, then channels 5-8) and names the first of each pair in the order "
             "list; the demo reads 8 cells a row from 2048 bytes, so its rows 0-31 play that tracker's rows in "
             "pairs (row 2r on channels 1-4, row 2r+1 on channels 5-8) of channels 1-4, and its rows 32-63 the "
             "same of channels 5-8";
    case TrueLayout::kEightChannelsTaggedMK:
      return "tag M.K. on 8 channels: the restart byte is 0, no sample has a finetune or a volume other than 64, "
             "and the file is exactly as long as 8-channel patterns make it, as Mod's Grave writes them (libxmp and "
             "libopenmpt read all 8 channels); the demo reads 4 "
             "cells a row, so every pattern of the file plays as two of its patterns' halves and the samples "
             "start in the middle of the patterns";
    case TrueLayout::kAsTagged:
      break;
  }
  return "";
}

// Works on a copy in m.image and leaves the file's bytes alone. The notes collect the changes a
// listener should hear of, while a rewritten true layout is told in m.layout instead.
PreparedModule PrepareModule(const std::vector<unsigned char>& file, PlayStyle style) {
  PreparedModule m;
  m.image = file;
  const ModuleBytes in{file.data(), file.size()};
  const ModuleTag* tag = FindModuleTag(in);
  const TrueLayout layout = TrueLayoutOf(file);
  if (tag == nullptr) {
    m.layout = "15 samples (no tag)";
  } else {
    m.layout = std::string("31 samples, tag ") + tag->text;
    // Tags handled here cannot have another true layout, because TrueLayoutOf looks into FLT8 and
    // M.K. alone, so testing this first hides nothing.
    if (!tag->programReads) {
      SetTag(&m.image, "M.K.");
      m.notes.push_back(std::string("tag ") + tag->text + " is read as M.K., the same four-channel layout");
    } else if (layout != TrueLayout::kAsTagged && style == PlayStyle::kClassic) {
      if (layout == TrueLayout::kFlt8Pairs) {
        m.image = RelayFlt8(file);
        m.layout += " (pairs of 4-channel patterns)";
      } else {
        // The patterns already hold eight cells a row, so changing the tag is enough. It also
        // makes DeclaredBytes count full patterns; under M.K. the trimming below would cut off
        // real data.
        SetTag(&m.image, "8CHN");
        m.layout += " (8 channels, as Mod's Grave writes them)";
      }
    } else if (layout != TrueLayout::kAsTagged) {
      m.misread = layout;
      // What the demo leaves unread of such a file is its own misreading,
      // not bytes after the module.
      return m;
    }
  }
  // Measured on the rewritten image, not the file, so that tag, order list and pattern size agree.
  // An image shorter than declared is passed on as it is.
  const size_t declared = DeclaredBytes(m.image);
  if (m.image.size() > declared) {
    m.notes.push_back("repaired: " + std::to_string(m.image.size() - declared) +
                      " bytes after the last sample are not part of the module and are left out");
    m.image.resize(declared);
  }
  return m;
}

PeersTiming PeersTimingOf(const std::vector<unsigned char>& file) {
  const ModuleBytes in{file.data(), file.size()};
  const ModuleTag* tag = FindModuleTag(in);
  PeersTiming t;
  if (tag == nullptr) {
    t.libxmpVblank = t.libopenmptVblank = true;
    t.text = "libxmp and libopenmpt both play 15-sample modules with vertical-blank timing (every Fxx a speed; of "
             "F10 and above libopenmpt keeps only the low digit)";
  } else if (std::strcmp(tag->text, "FLT4") == 0 || std::strcmp(tag->text, "FLT8") == 0) {
    t.libopenmptVblank = true;
    t.text = std::string("libxmp plays ") + tag->text +
             " modules with tempo timing, libopenmpt with vertical-blank timing (every Fxx a speed, F20 and above "
             "as 31)";
  } else if (std::strcmp(tag->text, "M.K.") == 0 && in.Byte(kLayout31.restartAt) == 120 && !UsesLaterEffects(in)) {
    t.libxmpVblank = true;
    t.text = "libxmp plays it with vertical-blank timing (it takes it for a Noisetracker module: restart byte 120, "
             "no effect that Noisetracker lacked), libopenmpt with tempo timing";
  } else {
    t.text = "libxmp and libopenmpt both play it with tempo timing";
  }
  // Of the cases above, the 15-sample one alone sets both flags. For FLT4, FLT8 and the
  // Noisetracker case the peers differ, and this stays false.
  t.vblank = t.libxmpVblank && t.libopenmptVblank;
  return t;
}
