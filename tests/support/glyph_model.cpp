// The greeting overlay of the pixel program: the font table, the glyph test
// and the overlay colour.
#include <cmath>
#include <cstdint>

#include "pixel_model.h"

namespace {

// Letters A to Z; word 0 = columns 0..3, word 1 = columns 4..7, leftmost
// column in the top byte, bit 0 of a column byte = top row.
const int32_t kFontCBM[26][2] = {
    { 0x007c7e0b, 0x0b7e7c00 }, // A
    { 0x007f7f49, 0x497f3600 }, // B
    { 0x003e7f41, 0x41632200 }, // C
    { 0x007f7f41, 0x633e1c00 }, // D
    { 0x007f7f49, 0x49414100 }, // E
    { 0x007f7f09, 0x09010100 }, // F
    { 0x003e7f41, 0x497b3a00 }, // G
    { 0x007f7f08, 0x087f7f00 }, // H
    { 0x0000417f, 0x7f410000 }, // I
    { 0x00206041, 0x7f3f0100 }, // J
    { 0x007f7f1c, 0x36634100 }, // K
    { 0x007f7f40, 0x40404000 }, // L
    { 0x007f7f06, 0x0c067f7f }, // M
    { 0x007f7f0e, 0x1c7f7f00 }, // N
    { 0x003e7f41, 0x417f3e00 }, // O
    { 0x007f7f09, 0x090f0600 }, // P
    { 0x001e3f21, 0x617f5e00 }, // Q
    { 0x007f7f19, 0x396f4600 }, // R
    { 0x00266f49, 0x497b3200 }, // S
    { 0x0001017f, 0x7f010100 }, // T
    { 0x003f7f40, 0x407f3f00 }, // U
    { 0x001f3f60, 0x603f1f00 }, // V
    { 0x007f7f30, 0x18307f7f }, // W
    { 0x0063771c, 0x1c776300 }, // X
    { 0x00070f78, 0x780f0700 }, // Y
    { 0x00617159, 0x4d474300 }  // Z
};

struct GreetingLetter {
  int zeichen;
  float slot;
};

// WELCOME TO THE WORLD OF FRACTALS, by slot.
const GreetingLetter kGreeting[27] = {
    {'W', 2.0f},  {'E', 3.0f},  {'L', 4.0f},  {'C', 5.0f},  {'O', 6.0f},  {'M', 7.0f},  {'E', 8.0f},
    {'T', 10.0f}, {'O', 11.0f}, {'T', 13.0f}, {'H', 14.0f}, {'E', 15.0f}, {'W', 17.0f}, {'O', 18.0f},
    {'R', 19.0f}, {'L', 20.0f}, {'D', 21.0f}, {'O', 23.0f}, {'F', 24.0f}, {'F', 26.0f}, {'R', 27.0f},
    {'A', 28.0f}, {'C', 29.0f}, {'T', 30.0f}, {'A', 31.0f}, {'L', 32.0f}, {'S', 33.0f},
};

}  // namespace

ModelGlyphProbe ProbeModelFonti(float r, float g, int zeichen, float pos, int32_t sizex, int32_t sizey,
                                int32_t count) {
  ModelGlyphProbe probe;
  pos = sizex > 1280 ? pos * 850.0f : pos * 550.0f;
  if (pos > static_cast<float>(count)) return probe;
  probe.admitted = true;

  const int letter = zeichen - 65;
  // Only capital letters are valid; anything else covers nothing here rather
  // than reading outside the table.
  if (letter < 0 || letter >= 26) return probe;
  const float posx = (r + pos) - static_cast<float>(count) / 3.0f;
  const float posy = g;
  probe.xs = posx / static_cast<float>(sizex);
  probe.ys = (posy / static_cast<float>(sizey)) * 0.85f;
  const float xs = probe.xs;
  const float ys = probe.ys;
  if (!(xs < 1.0f && xs > 0.0f && ys < 1.0f)) return probe;
  probe.inBox = true;

  static const float kColumnLimits[7] = {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f};
  static const float kRowLimits[7] = {0.2625f, 0.325f, 0.3875f, 0.45f, 0.5125f, 0.575f, 0.6375f};
  for (int k = 0; k < 7; ++k) {
    if (xs > kColumnLimits[k]) probe.column = k + 1;
    if (ys > kRowLimits[k]) probe.row = k + 1;
  }

  if (ys > 0.18f && xs < 0.41f) {
    probe.inCells = true;
    // Negative raw counts for columns 4..7 select bytes 3..0 of word 1.
    probe.bitNumber = (probe.row + 8 * (3 - probe.column)) & 31;
    probe.word = kFontCBM[letter][probe.column >= 4 ? 1 : 0];
    probe.set = ((probe.word >> probe.bitNumber) & 1) != 0;
  }
  return probe;
}

bool ModelFonti(float r, float g, int zeichen, float pos, int32_t sizex, int32_t sizey, int32_t count) {
  return ProbeModelFonti(r, g, zeichen, pos, sizex, sizey, count).set;
}

bool ModelGreetingCovers(float px, float py, int32_t sizex, int32_t sizey, int32_t count) {
  bool bfont = false;
  for (const GreetingLetter& letter : kGreeting) {
    const bool hit = ModelFonti(px, py, letter.zeichen, letter.slot, sizex, sizey, count);
    bfont = bfont || hit;
  }
  return bfont;
}

void ModelOverlayColour(int32_t sizey, int32_t count, float py, float rgb[3], const ModelTrig* trig) {
  const ModelTrig& t = trig != nullptr ? *trig : DefaultModelTrig();
  const float bands = (static_cast<float>(sizey) / py) * 5.5f + static_cast<float>(count) / 180.0f;
  rgb[0] = 0.6f * t.sin(bands);
  rgb[1] = 0.51f * (py / static_cast<float>(sizey));
  rgb[2] = 0.35f * (py / static_cast<float>(sizey));
}
