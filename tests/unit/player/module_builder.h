// Builds small module images in code for the player tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct TestSample {
  std::vector<uint8_t> data;  // bytes as stored (signed 8-bit values)
  int fineTuneByte = 0;       // header byte 0..15
  int volume = 64;
  int loopStartBytes = 0;
  int loopLengthBytes = 2;
  int lengthWordsOverride = -1;  // header length in words, when it must differ from data
};

struct TestModule {
  std::string title = "test";
  std::string tag = "M.K.";  // four bytes at 1080; ignored when headerCount is 15
  int headerCount = 31;      // 31 or 15
  int channels = 4;          // cells per row; must match what the tag selects
  int songLength = 1;
  int restart = 0;
  std::vector<int> orders;  // the rest of the 128 entries are 0
  std::map<int, TestSample> samples;  // slot -> sample
  std::map<std::tuple<int, int, int>, std::vector<uint8_t>> cells;  // (pattern, row, channel) -> 4 bytes

  // Period 0 means no note.
  void Cell(int pattern, int row, int channel, int sample, int period, int effect = 0, int parameter = 0);
  void RawCell(int pattern, int row, int channel, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
  int PatternCount() const;
  std::vector<uint8_t> Build() const;
};

// A sample of `length` bytes that all hold `value`.
TestSample ConstantSample(int length, int value, int volume = 64, int loopStart = 0, int loopLength = 2);
// A sample whose byte i holds i (mod 256).
TestSample RampSample(int length, int volume = 64, int loopStart = 0, int loopLength = 2);

// Loads an image through the validating entry point; fails the test if rejected.
void LoadTestModule(const TestModule& module);
