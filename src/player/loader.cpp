// Loading a module image into the player's records. The layout is described
// in module_format.h; the restart byte is read by nothing.
#include <algorithm>
#include <cstring>
#include <new>

#include "module_format.h"
#include "player.h"

PlayerState g_PlayerState;

namespace {

// Every block a load allocates is chained behind a small header, so that the
// whole module stays reachable from g_LoadedBlocks (the program frees nothing
// on purpose) and ReleaseModule can still hand it all back when a tool or a
// test loads another image.
struct BlockHeader {
  BlockHeader* next;
  alignas(std::max_align_t) unsigned char payload[1];
};
BlockHeader* g_LoadedBlocks = nullptr;

void* AllocateZeroed(size_t bytes) {
  const size_t total = offsetof(BlockHeader, payload) + bytes;
  BlockHeader* block = static_cast<BlockHeader*>(::operator new(total));
  std::memset(block, 0, total);
  block->next = g_LoadedBlocks;
  g_LoadedBlocks = block;
  return block->payload;
}

template <typename T>
T* AllocateArray(size_t count) {
  return static_cast<T*>(AllocateZeroed(sizeof(T) * count));
}

// Reads that run past the image see zero bytes.
using ImageReader = ModuleBytes;

void CopyText(char* dest, const ImageReader& in, size_t offset, size_t maxChars) {
  size_t n = 0;
  while (n < maxChars && in.Byte(offset + n) != 0) {
    dest[n] = static_cast<char>(in.Byte(offset + n));
    ++n;
  }
  dest[n] = 0;
}

// Repairs applied to images from outside the program (see LoadModuleImage).
// Only what the program's own path could not play safely is changed; the
// rest is counted so that the tool can say what it found.
struct Repairs {
  bool enabled = false;
  int32_t songLengthAbove128 = 0;  // the length byte, when it was above 128
  int sampleNumbersDropped = 0;
  int periods4095 = 0;
  size_t missingPatternBytes = 0;
  size_t missingSampleBytes = 0;
};

void BuildVolumeTable() {
  for (int v = 0; v <= 64; ++v) {
    for (int b = 0; b < 256; ++b) {
      const int s = b < 128 ? b : b - 256;
      VolumeTable[v][b] = v * s;
    }
  }
}

void Load(const ImageReader& in, Repairs* repairs) {
  PlayerState& p = g_PlayerState;
  p.blockFrames = kBlockFrames;
  p.initialTempo = 125;
  p.channelCount = 4;

  // The layout follows from the four bytes at the tag's place: the channels of
  // the five 31-sample tags, or none (the 15-sample layout).
  const int32_t tagChannels = ProgramTagChannels(in);
  const ModuleLayout& layout = tagChannels > 0 ? kLayout31 : kLayout15;
  const int32_t headerCount = layout.sampleHeaders;
  if (tagChannels > 0) p.channelCount = tagChannels;
  p.sampleSlotCount = headerCount + 1;

  p.channels = AllocateArray<ChannelState>(static_cast<size_t>(p.channelCount));
  CopyText(p.title, in, 0, kTitleBytes);

  p.samples = AllocateArray<ModuleSample>(static_cast<size_t>(p.sampleSlotCount));
  for (int32_t s = 1; s <= headerCount; ++s) {
    const size_t h = SampleHeaderAt(s);
    ModuleSample& smp = p.samples[s];
    CopyText(smp.name, in, h, kSampleNameBytes);
    smp.length = static_cast<int32_t>(in.Word(h + kSampleLengthAt) * 2);
    const int32_t fine = static_cast<int32_t>(in.Byte(h + kSampleFineTuneAt));
    smp.fineTune = fine > 7 ? fine - 16 : fine;
    smp.volume = static_cast<int32_t>(in.Byte(h + kSampleVolumeAt));
    smp.loopStart = static_cast<int32_t>(in.Word(h + kSampleLoopStartAt) * 2);
    smp.loopLength = static_cast<int32_t>(in.Word(h + kSampleLoopLengthAt) * 2);
    smp.loopEnd = std::min(smp.loopStart + smp.loopLength, smp.length);
  }

  p.songLength = static_cast<int32_t>(in.Byte(layout.songLengthAt));
  // The order list has 128 entries; the sequencer relies on positions below it.
  if (repairs->enabled && p.songLength > 128) {
    repairs->songLengthAbove128 = p.songLength;
    p.songLength = 128;
  }
  int32_t highest = 0;
  for (int i = 0; i < kOrderEntries; ++i) {
    p.orders[i] = static_cast<int32_t>(in.Byte(layout.ordersAt + static_cast<size_t>(i)));
    highest = std::max(highest, p.orders[i]);
  }
  p.patternCount = highest + 1;
  size_t offset = layout.patternsAt;

  p.patterns = AllocateArray<Pattern>(static_cast<size_t>(p.patternCount));
  // Cells beyond the end of the image read as zero bytes: empty cells.
  const size_t patternEnd = offset + static_cast<size_t>(p.patternCount) * PatternBytes(p.channelCount);
  if (patternEnd > in.size) repairs->missingPatternBytes = patternEnd - std::max(offset, in.size);
  for (int32_t pat = 0; pat < p.patternCount; ++pat) {
    Pattern& pattern = p.patterns[pat];
    pattern.rowCount = kPatternRows;
    pattern.rows = AllocateArray<PatternRow>(kPatternRows);
    for (int r = 0; r < kPatternRows; ++r) {
      PatternRow& row = pattern.rows[r];
      row.channelCount = p.channelCount;
      row.notes = AllocateArray<ModuleNote>(static_cast<size_t>(p.channelCount));
      for (int32_t c = 0; c < p.channelCount; ++c, offset += kCellBytes) {
        const ModuleCell cell = DecodeCell(in, offset);
        ModuleNote& note = row.notes[c];
        note.sampleNumber = cell.sampleNumber;
        // A sample number without a slot would index past the samples: the
        // cell is taken as one that names no sample (the channel keeps the
        // sample and volume it has; the note and effect still apply).
        if (repairs->enabled && note.sampleNumber > headerCount) {
          note.sampleNumber = 0;
          ++repairs->sampleNumbersDropped;
        }
        const int32_t period = cell.period;
        // FineNoteTable ends at 4094: period 4095 (outside every pitch the
        // grid knows) counts as no note, as periods of 914 and above do.
        if (period == 0) {
          note.fineNote = -1;
        } else if (period >= 4095) {
          note.fineNote = -1;
          ++repairs->periods4095;
        } else {
          note.fineNote = FineNoteTable[period];
        }
        note.effect = cell.effect;
        note.parameter = cell.parameter;
      }
    }
  }

  for (int32_t s = 1; s <= headerCount; ++s) {
    ModuleSample& smp = p.samples[s];
    smp.dataLength = smp.length;
    // length + 1 bytes: the sample and its guard byte; 15 zero bytes more,
    // which nothing plays, let the mixer load 16 bytes from any index.
    smp.data = AllocateArray<unsigned char>(static_cast<size_t>(smp.length) + 16);
    // Bytes beyond the end of the image stay zero: silence.
    if (offset < in.size) {
      const size_t have = std::min(static_cast<size_t>(smp.length), in.size - offset);
      std::memcpy(smp.data, in.image + offset, have);
      repairs->missingSampleBytes += static_cast<size_t>(smp.length) - have;
    } else {
      repairs->missingSampleBytes += static_cast<size_t>(smp.length);
    }
    offset += static_cast<size_t>(smp.length);
    if (smp.length > 0) {
      smp.data[smp.length] = smp.data[smp.length - 1];
      // A loop start beyond the data (only in an unchecked image) has no byte
      // to copy; the guard then stays the copy of the last byte.
      if (smp.loopLength > 2 && smp.loopStart <= smp.length) smp.data[smp.loopEnd] = smp.data[smp.loopStart];
    }
  }

  BuildVolumeTable();
  p.playing = 0;
}

}  // namespace

void ReleaseModule() {
  while (g_LoadedBlocks != nullptr) {
    BlockHeader* next = g_LoadedBlocks->next;
    ::operator delete(g_LoadedBlocks);
    g_LoadedBlocks = next;
  }
  g_PlayerState = PlayerState();
}

void LoadModuleFromImage(const unsigned char* image, size_t size) {
  ReleaseModule();
  ImageReader in{image, size};
  Repairs none;
  Load(in, &none);
}

// Checks for images from outside the program.
//
// Rejected (the image is not loaded, the message says why): an image shorter
// than the header of the smallest layout (600 bytes), which cannot be a module.
//
// Everything else loads. The image goes through the same loader as the
// program's own module, so whatever that path plays safely plays exactly as
// the program would play it: a default volume above 64 is kept (the mixer and
// the volume slides clamp it as they would in the program), a loop that
// starts at or beyond the end of its sample keeps looping as it would there,
// pattern and sample data that the image cuts short read as zero bytes, and a
// cell period of 4095 counts as no note. These are reported but unchanged.
// Repaired, because the program's path would read outside its records:
//  - a song length above 128 (the order list has 128 entries): 128;
//  - a cell sample number above the sample slots (31, or 15 in the 15-sample
//    layout): the cell names no sample.
bool LoadModuleImage(const unsigned char* image, size_t size, std::string* message) {
  std::string scratch;
  std::string& msg = message != nullptr ? *message : scratch;
  msg.clear();
  if (image == nullptr || size < kLayout15.patternsAt) {
    msg = "not a module: " + std::to_string(size) + " bytes, shorter than the 600-byte header of the smallest layout";
    return false;
  }
  ImageReader in{image, size};
  ReleaseModule();
  Repairs repairs;
  repairs.enabled = true;
  Load(in, &repairs);
  if (repairs.missingPatternBytes > 0)
    msg += "repaired: pattern data ends " + std::to_string(repairs.missingPatternBytes) +
           " bytes early; the missing cells are empty\n";
  if (repairs.missingSampleBytes > 0)
    msg += "repaired: sample data ends " + std::to_string(repairs.missingSampleBytes) +
           " bytes early; the missing bytes play as silence\n";
  if (repairs.songLengthAbove128 > 0)
    msg += "repaired: song length " + std::to_string(repairs.songLengthAbove128) +
           " is above 128, the size of the order list; 128 positions are played\n";
  if (repairs.sampleNumbersDropped > 0)
    msg += "repaired: " + std::to_string(repairs.sampleNumbersDropped) + " cell(s) name a sample above slot " +
           std::to_string(g_PlayerState.sampleSlotCount - 1) + "; they are played as cells without a sample number\n";
  if (repairs.periods4095 > 0)
    msg += "repaired: " + std::to_string(repairs.periods4095) + " cell(s) with period 4095 treated as no note\n";
  return true;
}
