/*
 * Turns a module described in memory into the byte image that the player loads. Tests fill in a
 * TestModule, and LoadTestModule has Build write title, sample headers, order table, tag, patterns
 * and sample data in that order. Cells are kept sparsely, and a cell that was not set comes out as
 * four zero bytes. Nothing here checks that the fields agree with each other.
 */
#include "module_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "player.h"

// The sample number is split over two bytes and the period keeps 12 bits: sample 1, period 428
// (0x1AC), effect 0xF, parameter 0x7D gives 01 AC 1F 7D.
void TestModule::Cell(int pattern, int row, int channel, int sample, int period, int effect, int parameter) {
  RawCell(pattern, row, channel, static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)),
          static_cast<uint8_t>(period & 0xFF), static_cast<uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F)),
          static_cast<uint8_t>(parameter));
}

void TestModule::RawCell(int pattern, int row, int channel, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  cells[{pattern, row, channel}] = {b0, b1, b2, b3};
}

// Scans the whole order list, also entries past songLength. An empty list still gives one pattern,
// and cells in patterns above the highest order are not written.
int TestModule::PatternCount() const {
  int highest = 0;
  for (int o : orders) highest = std::max(highest, o);
  return highest + 1;
}

std::vector<uint8_t> TestModule::Build() const {
  std::vector<uint8_t> out(20, 0);
  std::copy_n(title.begin(), std::min<size_t>(title.size(), 20), out.begin());
  auto put16 = [&](int v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  };
  for (int s = 1; s <= headerCount; ++s) {
    const auto it = samples.find(s);
    const TestSample smp = it != samples.end() ? it->second : TestSample();
    const std::string name = "s" + std::to_string(s);
    for (int i = 0; i < 22; ++i) out.push_back(i < static_cast<int>(name.size()) ? name[i] : 0);
    put16(smp.lengthWordsOverride >= 0 ? smp.lengthWordsOverride : static_cast<int>(smp.data.size() / 2));
    out.push_back(static_cast<uint8_t>(smp.fineTuneByte));
    out.push_back(static_cast<uint8_t>(smp.volume));
    put16(smp.loopStartBytes / 2);
    put16(smp.loopLengthBytes / 2);
  }
  out.push_back(static_cast<uint8_t>(songLength));
  out.push_back(static_cast<uint8_t>(restart));
  for (int i = 0; i < 128; ++i) out.push_back(i < static_cast<int>(orders.size()) ? static_cast<uint8_t>(orders[i]) : 0);
  // The tag needs at least four characters. It lands at 20 + 31 * 30 + 2 + 128 = 1080.
  if (headerCount == 31) out.insert(out.end(), tag.begin(), tag.begin() + 4);
  for (int p = 0; p < PatternCount(); ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < channels; ++c) {
        const auto it = cells.find({p, r, c});
        if (it != cells.end()) {
          out.insert(out.end(), it->second.begin(), it->second.end());
        } else {
          out.insert(out.end(), 4, 0);
        }
      }
    }
  }
  // Sample data follows in slot order without padding, so each header length must match its data
  // for later samples to be found.
  for (int s = 1; s <= headerCount; ++s) {
    const auto it = samples.find(s);
    if (it != samples.end()) out.insert(out.end(), it->second.data.begin(), it->second.data.end());
  }
  return out;
}

TestSample ConstantSample(int length, int value, int volume, int loopStart, int loopLength) {
  TestSample s;
  s.data.assign(static_cast<size_t>(length), static_cast<uint8_t>(value));
  s.volume = volume;
  s.loopStartBytes = loopStart;
  s.loopLengthBytes = loopLength;
  return s;
}

TestSample RampSample(int length, int volume, int loopStart, int loopLength) {
  TestSample s = ConstantSample(length, 0, volume, loopStart, loopLength);
  for (int i = 0; i < length; ++i) s.data[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return s;
}

void LoadTestModule(const TestModule& module) {
  const std::vector<uint8_t> image = module.Build();
  std::string message;
  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
  ASSERT_TRUE(LoadModuleImage(image.data(), image.size(), &message)) << message;
}
