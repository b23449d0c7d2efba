// brimora_web_model: the C++ model's frame with the browser's own sin and cos,
// for the browser tests (tests/web/web_test.py), which cannot run native code
// in the page. The test evaluates sin and cos in WebGL2 for the arguments this
// program asks for, and calls it again until nothing is missing.
//
//   brimora_web_model TIME SIZEX SIZEY COUNT WIDTH HEIGHT TRIG OUT
//
// TRIG: lines "s ARG RESULT" or "c ARG RESULT" (float bit patterns in hex) of
// the browser's results so far (the file may be empty). Exit status 0: OUT
// holds the frame (WIDTH x HEIGHT, RGBA, rows top first). Exit status 3: OUT
// lists the arguments still needed, one "s ARG" or "c ARG" per line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "float_bits.h"
#include "pixel_model.h"
#include "trig_table.h"

namespace {

// ModelTrig takes plain functions, so the table is process-wide.
TrigTable g_trig;

float BrowserSin(float x) { return g_trig.Lookup(TrigTable::kSin, x); }
float BrowserCos(float x) { return g_trig.Lookup(TrigTable::kCos, x); }
const ModelTrig kBrowserTrig = {BrowserSin, BrowserCos};

bool ReadTable(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char kind;
  unsigned arg;
  unsigned result;
  while (std::fscanf(f, " %c %x %x", &kind, &arg, &result) == 3) {
    g_trig.values[kind == 'c' ? TrigTable::kCos : TrigTable::kSin][arg] = FromBits(result);
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: brimora_web_model TIME SIZEX SIZEY COUNT WIDTH HEIGHT TRIG OUT\n");
    return 2;
  }
  const int32_t time = std::atoi(argv[1]);
  const int32_t sizex = std::atoi(argv[2]);
  const int32_t sizey = std::atoi(argv[3]);
  const int32_t count = std::atoi(argv[4]);
  const int width = std::atoi(argv[5]);
  const int height = std::atoi(argv[6]);
  if (width <= 0 || height <= 0 || !ReadTable(argv[7])) {
    std::fprintf(stderr, "brimora_web_model: bad size or unreadable table %s\n", argv[7]);
    return 2;
  }
  // A sparse pass finds most arguments cheaply (they depend on the clocks and
  // the row); the full pass is run only once it asks for nothing new.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 7) {
      uint8_t rgba[4];
      ModelPixelRgba8(time, sizex, sizey, count, x + 0.5f, y + 0.5f, rgba, &kBrowserTrig);
    }
  }
  std::vector<uint8_t> frame;
  const bool complete = g_trig.missing[TrigTable::kSin].empty() && g_trig.missing[TrigTable::kCos].empty();
  if (complete) {
    frame.resize(static_cast<size_t>(width) * height * 4);
    ModelFrame(time, sizex, sizey, count, width, height, frame.data(), &kBrowserTrig);
  }
  FILE* out = std::fopen(argv[8], "wb");
  if (out == nullptr) return 2;
  if (!complete) {
    for (int which : {TrigTable::kSin, TrigTable::kCos}) {
      for (uint32_t b : g_trig.missing[which]) std::fprintf(out, "%c %08x\n", which == TrigTable::kSin ? 's' : 'c', b);
    }
    std::fclose(out);
    return 3;
  }
  std::fwrite(frame.data(), 1, frame.size(), out);
  std::fclose(out);
  return 0;
}
