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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "pixel_model.h"

namespace {

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

std::unordered_map<uint32_t, float> g_values[2];  // sin, cos
std::set<uint32_t> g_missing[2];

float Lookup(int which, float x) {
  auto it = g_values[which].find(Bits(x));
  if (it != g_values[which].end()) return it->second;
  g_missing[which].insert(Bits(x));
  return which == 0 ? std::sin(x) : std::cos(x);
}
float BrowserSin(float x) { return Lookup(0, x); }
float BrowserCos(float x) { return Lookup(1, x); }
const ModelTrig kBrowserTrig = {BrowserSin, BrowserCos};

bool ReadTable(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char kind;
  unsigned arg;
  unsigned result;
  while (std::fscanf(f, " %c %x %x", &kind, &arg, &result) == 3) {
    g_values[kind == 'c' ? 1 : 0][arg] = FromBits(result);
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
  if (g_missing[0].empty() && g_missing[1].empty()) {
    frame.resize(static_cast<size_t>(width) * height * 4);
    ModelFrame(time, sizex, sizey, count, width, height, frame.data(), &kBrowserTrig);
  }
  FILE* out = std::fopen(argv[8], "wb");
  if (out == nullptr) return 2;
  if (!g_missing[0].empty() || !g_missing[1].empty()) {
    for (int which = 0; which < 2; ++which) {
      for (uint32_t b : g_missing[which]) std::fprintf(out, "%c %08x\n", which == 0 ? 's' : 'c', b);
    }
    std::fclose(out);
    return 3;
  }
  std::fwrite(frame.data(), 1, frame.size(), out);
  std::fclose(out);
  return 0;
}
