/*
 * Recognises a module's layout by its four tag bytes and unpacks pattern cells: FindModuleTag
 * scans kModuleTags through HasTag, and ProgramTagChannels narrows that match to the entries with
 * programReads set.
 */
#include "module_format.h"

#include <cstring>

const ModuleTag kModuleTags[7] = {
    {"M.K.", 4, true}, {"FLT4", 4, true}, {"FLT8", 8, true}, {"6CHN", 6, true},
    {"8CHN", 8, true}, {"M!K!", 4, false}, {"4CHN", 4, false},
};

bool ModuleBytes::HasTag(const char* tag) const {
  // The size test comes first because memcmp reads the image directly, without Byte's bound.
  return size >= kTagOffset + kTagBytes && std::memcmp(image + kTagOffset, tag, kTagBytes) == 0;
}

const ModuleTag* FindModuleTag(const ModuleBytes& in) {
  for (const ModuleTag& tag : kModuleTags) {
    if (in.HasTag(tag.text)) return &tag;
  }
  return nullptr;
}

int32_t ProgramTagChannels(const ModuleBytes& in) {
  const ModuleTag* tag = FindModuleTag(in);
  return tag != nullptr && tag->programReads ? tag->channels : 0;
}

ModuleCell DecodeCell(const ModuleBytes& in, size_t offset) {
  const unsigned b0 = in.Byte(offset), b1 = in.Byte(offset + 1);
  const unsigned b2 = in.Byte(offset + 2), b3 = in.Byte(offset + 3);
  ModuleCell cell;
  // The sample number is split over two bytes: 13 58 2C 20 (hex) gives sample 0x10 | 2 = 18,
  // period 3 * 256 + 88 = 856, effect 12 and parameter 32.
  cell.sampleNumber = static_cast<int32_t>((b0 & 0xF0u) | (b2 >> 4));
  cell.period = static_cast<int32_t>((b0 & 0x0Fu) * 256u + b1);
  cell.effect = static_cast<int32_t>(b2 & 0x0Fu);
  cell.parameter = static_cast<int32_t>(b3);
  return cell;
}
