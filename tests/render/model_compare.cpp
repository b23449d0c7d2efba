#include "model_compare.h"

#include <cmath>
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

// ModelTrig takes plain functions, so the table is process-wide.
struct TrigTable {
  std::unordered_map<uint32_t, float> values[2];  // sin, cos
  std::set<uint32_t> missing[2];
};
TrigTable g_trig;

float Lookup(int which, float x) {
  auto it = g_trig.values[which].find(Bits(x));
  if (it != g_trig.values[which].end()) return it->second;
  g_trig.missing[which].insert(Bits(x));
  return which == 0 ? std::sin(x) : std::cos(x);
}
float GpuSin(float x) { return Lookup(0, x); }
float GpuCos(float x) { return Lookup(1, x); }
const ModelTrig kGpuTrig = {GpuSin, GpuCos};

// Evaluates every argument the model asked for and did not find. True when
// there was none (or the probe failed, which the caller's comparison shows).
bool ResolveMissing(TrigProbe& probe) {
  bool none = true;
  for (int which = 0; which < 2; ++which) {
    if (g_trig.missing[which].empty()) continue;
    std::vector<float> args;
    for (uint32_t b : g_trig.missing[which]) {
      float x;
      std::memcpy(&x, &b, sizeof x);
      args.push_back(x);
    }
    g_trig.missing[which].clear();
    std::vector<float> results;
    std::string error;
    if (!probe.Evaluate(which == 1, args, &results, &error)) {
      std::fprintf(stderr, "trig probe failed: %s\n", error.c_str());
      return true;
    }
    for (size_t i = 0; i < results.size(); ++i) g_trig.values[which][Bits(args[i])] = results[i];
    none = false;
  }
  return none;
}

}  // namespace

bool IsClearColour(const uint8_t* p) { return p[0] == 100 && p[1] == 149 && p[2] == 237 && p[3] == 255; }

size_t CountClearColour(const Rgba8Frame& frame) {
  size_t n = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) n += IsClearColour(frame.at(x, y));
  }
  return n;
}

// A sparse pass first finds the arguments cheaply (they depend on the clocks
// and the row only); the full pass is repeated until it asks for nothing new.
Rgba8Frame ModelFrameWithGpuTrig(TrigProbe& probe, int32_t time, int32_t sizex, int32_t sizey,
                                 int32_t count, int width, int height) {
  for (int round = 0; round < 4; ++round) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; x += 7) {
        uint8_t rgba[4];
        ModelPixelRgba8(time, sizex, sizey, count, x + 0.5f, y + 0.5f, rgba, &kGpuTrig);
      }
    }
    if (ResolveMissing(probe)) break;
  }
  Rgba8Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  for (int round = 0; round < 4; ++round) {
    ModelFrame(time, sizex, sizey, count, width, height, frame.pixels.data(), &kGpuTrig);
    if (ResolveMissing(probe)) break;
  }
  return frame;
}

size_t CountMismatches(const Rgba8Frame& rendered, const Rgba8Frame& model, int x0, int x1, std::string* first) {
  size_t mismatches = 0;
  first->clear();
  if (rendered.width != model.width || rendered.height != model.height) {
    *first = "frames of different sizes";
    return size_t(rendered.width) * rendered.height;
  }
  for (int y = 0; y < rendered.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t* g = rendered.at(x, y);
      const uint8_t* m = model.at(x, y);
      if (std::memcmp(g, m, 4) == 0) continue;
      if (++mismatches <= 8) {
        char line[160];
        std::snprintf(line, sizeof line, "  (%d, %d): rendered %d %d %d %d, model %d %d %d %d\n", x, y, g[0], g[1],
                      g[2], g[3], m[0], m[1], m[2], m[3]);
        *first += line;
      }
    }
  }
  return mismatches;
}
