#include "module_layout.h"

#include <algorithm>
#include <cstring>

#include "module_format.h"

namespace {

void SetTag(std::vector<unsigned char>* image, const char* tag) {
  std::memcpy(image->data() + kTagOffset, tag, kTagBytes);
}

// FLT8's pairs of 4-channel patterns as 8-channel patterns: pattern k is the
// pair 2k, 2k + 1; the order list names 2k.
std::vector<unsigned char> RelayFlt8(const std::vector<unsigned char>& file) {
  const ModuleBytes in{file.data(), file.size()};
  const ModuleLayout& layout = kLayout31;
  unsigned highest = 0;
  for (int32_t i = 0; i < kOrderEntries; ++i) highest = std::max(highest, in.Byte(layout.ordersAt + static_cast<size_t>(i)) / 2);
  const size_t pairs = highest + 1;
  const size_t half = PatternBytes(4);
  std::vector<unsigned char> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), layout.patternsAt)));
  out.resize(layout.patternsAt, 0);
  for (int32_t i = 0; i < kOrderEntries; ++i) out[layout.ordersAt + static_cast<size_t>(i)] = static_cast<unsigned char>(in.Byte(layout.ordersAt + static_cast<size_t>(i)) / 2);
  SetTag(&out, "8CHN");
  for (size_t k = 0; k < pairs; ++k) {
    const size_t first = layout.patternsAt + 2 * k * half;
    for (int32_t row = 0; row < kPatternRows; ++row) {
      for (size_t part = 0; part < 2; ++part) {
        const size_t from = first + part * half + static_cast<size_t>(row) * 4 * kCellBytes;
        for (size_t b = 0; b < 4 * kCellBytes; ++b) out.push_back(static_cast<unsigned char>(in.Byte(from + b)));
      }
    }
  }
  const size_t samplesAt = layout.patternsAt + 2 * pairs * half;
  if (samplesAt < file.size()) out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(samplesAt), file.end());
  return out;
}

// The bytes of the module that `image` declares: header, patterns (up to the
// highest entry of the whole order list, as the loader reads them) and samples.
size_t DeclaredBytes(const std::vector<unsigned char>& image) {
  const ModuleBytes in{image.data(), image.size()};
  const int32_t channels = ProgramTagChannels(in);
  const ModuleLayout& layout = channels > 0 ? kLayout31 : kLayout15;
  unsigned highest = 0;
  for (int32_t i = 0; i < kOrderEntries; ++i) highest = std::max(highest, in.Byte(layout.ordersAt + static_cast<size_t>(i)));
  size_t bytes = layout.patternsAt + (highest + 1) * PatternBytes(channels > 0 ? channels : 4);
  for (int32_t s = 1; s <= layout.sampleHeaders; ++s) bytes += 2u * in.Word(SampleHeaderAt(s) + kSampleLengthAt);
  return bytes;
}

}  // namespace

PreparedModule PrepareModule(const std::vector<unsigned char>& file, PlayStyle style) {
  PreparedModule m;
  m.image = file;
  const ModuleBytes in{file.data(), file.size()};
  const ModuleTag* tag = FindModuleTag(in);
  if (tag == nullptr) {
    m.layout = "15 samples (no tag)";
  } else {
    m.layout = std::string("31 samples, tag ") + tag->text;
    if (!tag->programReads) {
      SetTag(&m.image, "M.K.");
      m.notes.push_back(std::string("tag ") + tag->text + " is read as M.K., the same four-channel layout");
    } else if (style == PlayStyle::kClassic && std::strcmp(tag->text, "FLT8") == 0) {
      m.image = RelayFlt8(file);
      m.layout += " (pairs of 4-channel patterns)";
    }
  }
  const size_t declared = DeclaredBytes(m.image);
  if (m.image.size() > declared) {
    m.notes.push_back("repaired: " + std::to_string(m.image.size() - declared) +
                      " bytes after the last sample are not part of the module and are left out");
    m.image.resize(declared);
  }
  return m;
}

std::string PeersTiming(const std::vector<unsigned char>& file) {
  const ModuleBytes in{file.data(), file.size()};
  if (FindModuleTag(in) == nullptr)
    return "libxmp plays 15-sample modules with vertical-blank timing, libopenmpt with tempo timing";
  if (in.Byte(kLayout31.restartAt) == 0x7F) return "libxmp and libopenmpt both play it with tempo timing";
  return "libxmp plays it with vertical-blank timing (its restart byte is " +
         std::to_string(in.Byte(kLayout31.restartAt)) + ", not 127), libopenmpt with tempo timing";
}
