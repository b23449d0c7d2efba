#include "model_compare.h"

#include <cstdio>
#include <vector>

#include "float_bits.h"
#include "pixel_model.h"
#include "trig_table.h"

namespace {

// ModelTrig takes plain functions, so the table is process-wide.
TrigTable g_trig;

float GpuSin(float x) { return g_trig.Lookup(TrigTable::kSin, x); }
float GpuCos(float x) { return g_trig.Lookup(TrigTable::kCos, x); }
const ModelTrig kGpuTrig = {GpuSin, GpuCos};

// Evaluates every argument the model asked for and did not find. True when
// there was none (or the probe failed, which the caller's comparison shows).
bool ResolveMissing(TrigProbe& probe) {
  bool none = true;
  for (int which = 0; which < 2; ++which) {
    if (g_trig.missing[which].empty()) continue;
    std::vector<float> args;
    for (uint32_t b : g_trig.missing[which]) args.push_back(FromBits(b));
    g_trig.missing[which].clear();
    std::vector<float> results;
    std::string error;
    if (!probe.Evaluate(which == TrigTable::kCos, args, &results, &error)) {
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
