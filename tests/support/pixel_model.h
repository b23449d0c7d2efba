// Plain C++ model of the pixel program: both fractal layers, the warped clock
// of the second layer, the threshold between them, the glyph test and the
// greeting overlay. It is the oracle that rendered frames are compared with.
//
// Every step is IEEE single precision in the program's order, compiled without
// contraction of multiply-adds (the program marks the same arithmetic precise),
// so additions, subtractions and multiplications match any GPU bit for bit.
//
// What can still differ: division (Vulkan and Direct3D allow 2.5 ulp; the model
// and lavapipe divide exactly), and sin and cos: the model uses the C library's
// sinf/cosf, a GPU its own approximation, and one unit in the last place in the
// zoom scale or the starting point moves the escape count of pixels on filament
// edges (the overlay's red bands move by at most one 8-bit step). Where every
// sine is 0 and every cosine 1 (time 0 with no letter on screen) sin and cos
// cannot make a difference. On lavapipe (Mesa 22.3) about one sin/cos result in
// eight differs from the C library's in its last bits: most frames still come
// out equal byte for byte, but not all (at time 4712, 90 of 57600 pixels of a
// 320 x 180 corner differ). For an exact comparison at any time, read the GPU's
// own sin and cos for the arguments the model asks for (a one-row probe draw
// does it, see TrigProbe in tests/render/render_support.h) and hand them in
// through ModelTrig; the frames are then equal byte for byte. Otherwise allow a
// small budget of differing pixels (well under 1 %).

#ifndef BRIMORA_TESTS_SUPPORT_PIXEL_MODEL_H
#define BRIMORA_TESTS_SUPPORT_PIXEL_MODEL_H

#include <cstdint>

// The sine and cosine the model uses for the program's intrinsics.
struct ModelTrig {
  float (*sin)(float);
  float (*cos)(float);
};
// sinf and cosf of the C library.
const ModelTrig& DefaultModelTrig();

// The program's constants.
constexpr int kModelIterations = 1000;
constexpr int32_t kModelOverlayEndMs = 90000;

// Steps taken from (zx, zy) under z -> z * z + c before the value escapes
// (squared magnitude above 4), or kModelIterations.
int ModelEscapeCount(float cx, float cy, float zx, float zy);

// The warped clock of the second layer:
// uint(float(time) - 500 * sin(float(time) * 0.001)); a negative value gives 0.
uint32_t ModelTime2(int32_t time, const ModelTrig* trig = nullptr);

// One invocation with its intermediate values.
struct ModelPixelTrace {
  int k1 = 0;            // first layer's escape count
  int k2 = -1;           // second layer's, or -1 where it was not computed
  uint32_t hidden = 0;   // 1 where the second layer was computed
  uint32_t time2 = 0;    // valid where hidden is 1
  bool bfont = false;    // some letter covers the pixel (only looked at while count < 90000)
  bool overlaid = false; // the overlay replaced red, green and blue
  float rgba[4] = {0, 0, 0, 1};  // the program's result before the render target clamps it
};

ModelPixelTrace TraceModelPixel(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px,
                                float py, const ModelTrig* trig = nullptr);

// The program's float4 result for the pixel centre (px, py).
void ModelPixel(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px, float py,
                float rgba[4]);

// The glyph test `fonti` with its intermediate values.
struct ModelGlyphProbe {
  bool admitted = false;  // count has reached the letter's distance
  bool inBox = false;     // 0 < xs < 1 and ys < 1
  float xs = 0.0f;
  float ys = 0.0f;
  int column = 0;         // 0..7
  int row = 0;            // 0..7
  bool inCells = false;   // ys > 0.18 and xs < 0.41
  int bitNumber = 0;      // shift count after masking to five bits
  int32_t word = 0;       // the font word that was tested
  bool set = false;       // fonti's result
};

// zeichen outside 65..90 (not a capital letter) gives a probe with nothing set.
ModelGlyphProbe ProbeModelFonti(float r, float g, int zeichen, float pos, int32_t sizex, int32_t sizey,
                                int32_t count);
bool ModelFonti(float r, float g, int zeichen, float pos, int32_t sizex, int32_t sizey, int32_t count);

// Whether any of the 27 letters of the greeting covers the pixel.
bool ModelGreetingCovers(float px, float py, int32_t sizex, int32_t sizey, int32_t count);

// The overlay colour for a covered pixel where the second layer was drawn.
void ModelOverlayColour(int32_t sizey, int32_t count, float py, float rgb[3], const ModelTrig* trig = nullptr);

// The 8-bit value an R8G8B8A8 UNORM target stores: clamped to [0, 1], scaled
// by 255 and rounded to nearest, ties to even; NaN stores 0.
uint8_t ModelUnormByte(float value);

void ModelPixelRgba8(int32_t time, int32_t sizex, int32_t sizey, int32_t count, float px, float py,
                     uint8_t rgba[4], const ModelTrig* trig = nullptr);

// A whole width x height frame, rows top to bottom, 4 bytes per pixel (R, G,
// B, A), pixel centres at (x + 0.5, y + 0.5). width and height are the render
// target's; sizex and sizey the constants the program reads.
void ModelFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, int width, int height,
                uint8_t* rgba, const ModelTrig* trig = nullptr);

#endif
