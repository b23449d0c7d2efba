// The fractal layers of the pixel program, and whole pixels and frames.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pixel_model.h"

namespace {

// Works out on the CPU what the pixel program draws, so that its output can be compared with known
// values. TraceModelPixel does the work: it places the pixel in the plane, counts iterations, adds
// a second layer where the first is dark, and lets the greeting replace the colour. ModelFrame and
// ModelPixelRgba8 turn its result into bytes. Sine and cosine come in through a ModelTrig table,
// and a null pointer selects the library's.
float LibrarySin(float x) { return std::sin(x); }
float LibraryCos(float x) { return std::cos(x); }

struct LayerStart {
  float cx;
  float cy;
  float zx;
  float zy;
};

// Steps 1 to 3 (and 9 to 11) of the program for one clock value.
LayerStart StartOfLayer(float clock, float px, float py, int32_t sizex, int32_t sizey, const ModelTrig& t) {
  LayerStart s;
  // The scale swings between 0.002 and 0.012. The middle of the picture stays at (-1.193, 0.171)
  // for every clock value, since the offset from the centre is zero there.
  const float scale = 0.007f + 0.005f * t.cos(clock * 0.0001f);
  s.cx = (((px / static_cast<float>(sizex)) - 0.5f) * scale) * 1.3333f - 1.193f;
  s.cy = ((py / static_cast<float>(sizey)) - 0.5f) * scale + 0.171f;
  s.zx = (s.cx * t.sin(clock * 0.000177f)) * 0.2f;
  s.zy = (s.cy * t.sin(clock * 0.00005f)) * 0.2f;
  return s;
}

}  // namespace

const ModelTrig& DefaultModelTrig() {
  static const ModelTrig trig = {LibrarySin, LibraryCos};
  return trig;
}

// Counts the steps that stay within radius 2. From zero with c = (3, 0) the first step gives 9 >
// 4, so the result is 0. A NaN never compares greater and runs to the limit.
int ModelEscapeCount(float cx, float cy, float zx, float zy) {
  int i = 0;
  while (i < kModelIterations) {
    const float xn = (zx * zx - zy * zy) + cx;
    const float yn = (zy * zx + zx * zy) + cy;
    const float magnitude = xn * xn + yn * yn;
    if (magnitude > 4.0f) break;
    zx = xn;
    zy = yn;
    i = i + 1;
  }
  return i;
}

uint32_t ModelTime2(int32_t time, const ModelTrig* trig) {
  const ModelTrig& t = trig != nullptr ? *trig : DefaultModelTrig();
  const float clock = static_cast<float>(time);
  // Shifts the clock by up to 500 ms either way: 1571 becomes about 1071.
  const float warped = clock - 500.0f * t.sin(clock * 0.001f);
  // Never negative for time >= 0. Below zero (or NaN) a GPU's conversion is
  // not defined by Vulkan; Direct3D gives 0, and so does the model.
  if (!(warped >= 0.0f)) return 0;
  // From 2^32 up the cast would be undefined in C++.
  if (warped >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(warped);
}

ModelPixelTrace TraceModelPixel(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px,
                                float py, const ModelTrig* trig) {
  const ModelTrig& t = trig != nullptr ? *trig : DefaultModelTrig();
  ModelPixelTrace trace;

  const LayerStart first = StartOfLayer(static_cast<float>(time), px, py, sizex, sizey, t);
  trace.k1 = ModelEscapeCount(first.cx, first.cy, first.zx, first.zy);
  // A point that never escaped counts as 0, which makes it black.
  const float q1 = trace.k1 == kModelIterations ? 0.0f : static_cast<float>(trace.k1);
  float red = q1 / 1000.0f;
  float green = q1 / 500.0f;
  float blue = q1 / 500.0f;

  // True for counts below 70 and for points that never escaped. At 70 the quotient equals 0.07f,
  // so the second layer is left out.
  if (red < 0.07f) {
    trace.hidden = 1;
    trace.time2 = ModelTime2(time, &t);
    const LayerStart second = StartOfLayer(static_cast<float>(trace.time2), px, py, sizex, sizey, t);
    trace.k2 = ModelEscapeCount(second.cx, second.cy, second.zx, second.zy);
    const float q2 = trace.k2 == kModelIterations ? 0.0f : static_cast<float>(trace.k2);
    red = red + (q2 / 1000.0f) * 0.5f;
    green = green + (q2 / 500.0f) * 0.5f;
    blue = blue + (q2 / 500.0f) * 0.5f;
  }

  if (count < kModelOverlayEndMs) {
    trace.bfont = ModelGreetingCovers(px, py, sizex, sizey, count);
    // The greeting shows only where the second layer was added, and it replaces the colour instead
    // of blending.
    if (trace.hidden == 1 && trace.bfont) {
      float rgb[3];
      ModelOverlayColour(sizey, count, py, rgb, &t);
      red = rgb[0];
      green = rgb[1];
      blue = rgb[2];
      trace.overlaid = true;
    }
  }

  trace.rgba[0] = red;
  trace.rgba[1] = green;
  trace.rgba[2] = blue;
  trace.rgba[3] = 1.0f;
  return trace;
}

void ModelPixel(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px, float py, float rgba[4]) {
  const ModelPixelTrace trace = TraceModelPixel(time, sizex, sizey, count, px, py);
  for (int i = 0; i < 4; ++i) rgba[i] = trace.rgba[i];
}

// Stored as 8-bit UNORM: 0.5 gives 127.5, which rounds to the even 128.
uint8_t ModelUnormByte(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  // Default rounding mode: to nearest, ties to even.
  return static_cast<uint8_t>(std::nearbyint(value * 255.0f));
}

void ModelPixelRgba8(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px, float py,
                     uint8_t rgba[4], const ModelTrig* trig) {
  const ModelPixelTrace trace = TraceModelPixel(time, sizex, sizey, count, px, py, trig);
  for (int i = 0; i < 4; ++i) rgba[i] = ModelUnormByte(trace.rgba[i]);
}

void ModelFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, int width, int height,
                uint8_t* rgba, const ModelTrig* trig) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Samples at pixel centres, as the rasteriser does. rgba must hold width * height * 4 bytes,
      // top row first.
      ModelPixelRgba8(time, sizex, sizey, count, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                      rgba + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4,
                      trig);
    }
  }
}
