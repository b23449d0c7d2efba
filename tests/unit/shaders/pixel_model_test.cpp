// The C++ model of the pixel program against the worked examples of the
// picture, the threshold, the warped clock and the greeting.
#include "pixel_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kNoOverlay = 90000;

struct PixelAt {
  float px;
  float py;
};

// Pixel centres of the 1280 x 720 picture at time 0 whose first layer took
// exactly `k1` steps, on a coarse grid.
std::vector<PixelAt> PixelsWithK1(int k1, size_t wanted) {
  std::vector<PixelAt> found;
  for (int y = 0; y < 720 && found.size() < wanted; y += 3) {
    for (int x = 0; x < 1280 && found.size() < wanted; x += 3) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      if (TraceModelPixel(0, 1280, 720, kNoOverlay, px, py).k1 == k1) found.push_back({px, py});
    }
  }
  return found;
}

}  // namespace

TEST(PixelModel, TopRightPixelIsInsideTheSetAtTimeZero) {
  const ModelPixelTrace t = TraceModelPixel(0, 1280, 720, 0, 1279.5f, 0.5f);
  EXPECT_EQ(kModelIterations, t.k1);
  EXPECT_EQ(1u, t.hidden);
  EXPECT_EQ(0u, t.time2);
  EXPECT_EQ(kModelIterations, t.k2);
  EXPECT_FALSE(t.overlaid);
  uint8_t rgba[4];
  ModelPixelRgba8(0, 1280, 720, 0, 1279.5f, 0.5f, rgba);
  EXPECT_EQ(0, rgba[0]);
  EXPECT_EQ(0, rgba[1]);
  EXPECT_EQ(0, rgba[2]);
  EXPECT_EQ(255, rgba[3]);
}

TEST(PixelModel, ThresholdSeparates69From70Steps) {
  // As floats, 69 / 1000 is below 0.07 and 70 / 1000 is exactly 0.07.
  EXPECT_LT(69.0f / 1000.0f, 0.07f);
  EXPECT_EQ(0.07f, 70.0f / 1000.0f);

  const std::vector<PixelAt> at69 = PixelsWithK1(69, 3);
  const std::vector<PixelAt> at70 = PixelsWithK1(70, 3);
  ASSERT_FALSE(at69.empty());
  ASSERT_FALSE(at70.empty());
  for (const PixelAt& p : at69) {
    const ModelPixelTrace t = TraceModelPixel(0, 1280, 720, kNoOverlay, p.px, p.py);
    EXPECT_EQ(1u, t.hidden) << p.px << "," << p.py;
    // At time 0 the second layer repeats the first: colour is 1.5 times it.
    EXPECT_EQ(69, t.k2);
    EXPECT_EQ(0.069f + 0.069f * 0.5f, t.rgba[0]);
    EXPECT_EQ(0.138f + 0.138f * 0.5f, t.rgba[1]);
    EXPECT_EQ(t.rgba[1], t.rgba[2]);
  }
  for (const PixelAt& p : at70) {
    const ModelPixelTrace t = TraceModelPixel(0, 1280, 720, kNoOverlay, p.px, p.py);
    EXPECT_EQ(0u, t.hidden) << p.px << "," << p.py;
    EXPECT_EQ(-1, t.k2);
    EXPECT_EQ(0.07f, t.rgba[0]);
    EXPECT_EQ(0.14f, t.rgba[1]);
  }
}

TEST(PixelModel, BothLayersAgreeAtTimeZero) {
  int hidden = 0;
  for (int y = 0; y < 720; y += 24) {
    for (int x = 0; x < 1280; x += 24) {
      const ModelPixelTrace t =
          TraceModelPixel(0, 1280, 720, kNoOverlay, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      if (t.hidden == 0) {
        EXPECT_GE(t.k1, 70);
        continue;
      }
      ++hidden;
      EXPECT_EQ(t.k1, t.k2) << x << "," << y;
      if (t.k1 == kModelIterations) {
        EXPECT_EQ(0.0f, t.rgba[0]);
        EXPECT_EQ(0.0f, t.rgba[1]);
      }
    }
  }
  EXPECT_GT(hidden, 100);
}

TEST(PixelModel, WarpedClock) {
  EXPECT_EQ(0u, ModelTime2(0));
  EXPECT_NEAR(1071.0, ModelTime2(1571), 1.0);  // largest lag
  EXPECT_NEAR(5212.0, ModelTime2(4712), 1.0);  // largest lead
  uint32_t previous = 0;
  for (int32_t time = 0; time <= 200000; time += 7) {
    const uint32_t time2 = ModelTime2(time);
    EXPECT_LE(std::fabs(static_cast<double>(time2) - time), 501.0) << time;
    EXPECT_GE(time2 + 1, previous) << time;  // rises with time (slope at least 0.5)
    previous = time2;
  }
}

TEST(PixelModel, EqualFractionsOfTheSizeGiveEqualColours) {
  struct Case {
    int32_t time;
    float px;
    float py;
  };
  const Case cases[] = {{0, 201.0f, 101.0f}, {30000, 640.0f, 360.0f}, {123456, 1000.0f, 20.0f}};
  for (const Case& c : cases) {
    const ModelPixelTrace a = TraceModelPixel(c.time, 1280, 720, kNoOverlay, c.px, c.py);
    const ModelPixelTrace b = TraceModelPixel(c.time, 1920, 1080, kNoOverlay, c.px * 1.5f, c.py * 1.5f);
    EXPECT_EQ(a.k1, b.k1) << c.time;
    EXPECT_EQ(a.k2, b.k2) << c.time;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.rgba[i], b.rgba[i]) << c.time;
  }
}

TEST(GreetingModel, LetterWAtCount4000) {
  const ModelGlyphProbe left = ProbeModelFonti(300.5f, 400.5f, 'W', 2.0f, 1280, 720, 4000);
  EXPECT_TRUE(left.admitted);
  EXPECT_NEAR(0.05247, left.xs, 1e-5);
  EXPECT_NEAR(0.47281, left.ys, 1e-5);
  EXPECT_EQ(1, left.column);
  EXPECT_EQ(4, left.row);
  EXPECT_EQ(20, left.bitNumber);
  EXPECT_EQ(0x007f7f30, left.word);
  EXPECT_TRUE(left.set);

  const ModelGlyphProbe right = ProbeModelFonti(600.5f, 400.5f, 'W', 2.0f, 1280, 720, 4000);
  EXPECT_EQ(5, right.column);
  EXPECT_EQ(4, right.row);
  EXPECT_EQ(20, right.bitNumber);  // raw count -12 masked to five bits
  EXPECT_EQ(0x18307f7f, right.word);
  EXPECT_TRUE(right.set);

  EXPECT_TRUE(ModelGreetingCovers(300.5f, 400.5f, 1280, 720, 4000));

  float rgb[3];
  ModelOverlayColour(720, 4000, 400.5f, rgb);
  EXPECT_NEAR(0.384, rgb[0], 5e-4);
  EXPECT_NEAR(0.2837, rgb[1], 5e-5);
  EXPECT_NEAR(0.1947, rgb[2], 5e-5);
}

TEST(GreetingModel, GlyphCellsAndEmptyEdges) {
  // Left of the W's box, below row 6 and in column 0 nothing is set.
  const float edge = 4000.0f / 3.0f - 1100.0f;  // left edge of the W at count 4000
  EXPECT_FALSE(ModelFonti(edge - 1.0f, 400.5f, 'W', 2.0f, 1280, 720, 4000));
  EXPECT_FALSE(ModelFonti(edge + 30.0f, 400.5f, 'W', 2.0f, 1280, 720, 4000));   // column 0
  EXPECT_FALSE(ModelFonti(edge + 100.0f, 700.5f, 'W', 2.0f, 1280, 720, 4000));  // row 7
  const ModelGlyphProbe row7 = ProbeModelFonti(edge + 100.0f, 700.5f, 'W', 2.0f, 1280, 720, 4000);
  EXPECT_EQ(7, row7.row);
  // Column 7 is used only by M and W: the W's rightmost column is set at row 3.
  const ModelGlyphProbe column7 = ProbeModelFonti(edge + 0.38f * 1280.0f, 0.42f / 0.85f * 720.0f, 'W',
                                                  2.0f, 1280, 720, 4000);
  EXPECT_EQ(7, column7.column);
  EXPECT_EQ(3, column7.row);
  EXPECT_TRUE(column7.set);
  EXPECT_FALSE(ModelFonti(edge + 0.38f * 1280.0f, 0.42f / 0.85f * 720.0f, 'A', 2.0f, 1280, 720, 4000));
  // Not a capital letter: nothing, and no read outside the font table.
  EXPECT_FALSE(ProbeModelFonti(edge + 100.0f, 400.5f, 'a', 2.0f, 1280, 720, 4000).inCells);
  EXPECT_FALSE(ModelFonti(edge + 100.0f, 400.5f, 64, 2.0f, 1280, 720, 4000));
  // Above the glyph (ys <= 0.18) nothing is drawn.
  EXPECT_FALSE(ProbeModelFonti(edge + 100.0f, 100.5f, 'W', 2.0f, 1280, 720, 4000).inCells);
}

TEST(GreetingModel, SpacingIs550UpTo1280WideAnd850Above) {
  struct Case {
    int32_t sizex;
    int32_t admittedAt;
  };
  const Case cases[] = {{1280, 1100}, {1000, 1100}, {1281, 1700}, {1920, 1700}};
  for (const Case& c : cases) {
    EXPECT_FALSE(ProbeModelFonti(0.5f, 400.5f, 'W', 2.0f, c.sizex, 720, c.admittedAt - 1).admitted) << c.sizex;
    EXPECT_TRUE(ProbeModelFonti(0.5f, 400.5f, 'W', 2.0f, c.sizex, 720, c.admittedAt).admitted) << c.sizex;
  }
  // At 1920 x 1080 and count 6000 the W's box starts at 2000 - 1700 = 300.
  EXPECT_EQ(0, ProbeModelFonti(300.5f + 0.04f * 1920.0f, 500.5f, 'W', 2.0f, 1920, 1080, 6000).column);
  EXPECT_EQ(1, ProbeModelFonti(300.5f + 0.06f * 1920.0f, 500.5f, 'W', 2.0f, 1920, 1080, 6000).column);
  EXPECT_FALSE(ProbeModelFonti(299.0f, 500.5f, 'W', 2.0f, 1920, 1080, 6000).inBox);
}

TEST(GreetingModel, LettersShowOnlyWhereTheSecondLayerWasDrawn) {
  // Over the W at count 4000: covered pixels take the overlay colour where
  // hidden is 1 and keep the fractal colour where it is 0.
  int overlaid = 0;
  int kept = 0;
  for (int y = 150; y < 540; y += 4) {
    for (int x = 234; x < 760; x += 4) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      const ModelPixelTrace with = TraceModelPixel(0, 1280, 720, 4000, px, py);
      const ModelPixelTrace without = TraceModelPixel(0, 1280, 720, kNoOverlay, px, py);
      EXPECT_EQ(with.bfont, ModelFonti(px, py, 'W', 2.0f, 1280, 720, 4000)) << x << "," << y;
      if (!with.bfont) continue;
      if (with.hidden == 1) {
        ++overlaid;
        float rgb[3];
        ModelOverlayColour(720, 4000, py, rgb);
        EXPECT_EQ(rgb[0], with.rgba[0]);
        EXPECT_EQ(rgb[1], with.rgba[1]);
        EXPECT_EQ(rgb[2], with.rgba[2]);
      } else {
        ++kept;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(without.rgba[i], with.rgba[i]) << x << "," << y;
      }
    }
  }
  EXPECT_GT(overlaid, 10);
  EXPECT_GT(kept, 10);
}

TEST(GreetingModel, NothingIsDrawnFromCount90000) {
  // A 4000-pixel-wide picture keeps the final S on screen at 90 s, so the end
  // of the overlay is visible: find a pixel the S covers where hidden is 1.
  const int32_t sizex = 4000;
  const int32_t sizey = 1080;
  bool found = false;
  for (int y = 300; y < 800 && !found; y += 5) {
    for (int x = 1950; x < 3600 && !found; x += 5) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      const ModelPixelTrace before = TraceModelPixel(0, sizex, sizey, 89999, px, py);
      if (!before.overlaid) continue;
      found = true;
      EXPECT_TRUE(ModelFonti(px, py, 'S', 33.0f, sizex, sizey, 90000));
      const ModelPixelTrace after = TraceModelPixel(0, sizex, sizey, 90000, px, py);
      EXPECT_FALSE(after.overlaid);
      const ModelPixelTrace later = TraceModelPixel(0, sizex, sizey, 1000000, px, py);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(later.rgba[i], after.rgba[i]);
      EXPECT_NE(before.rgba[1], after.rgba[1]);
    }
  }
  EXPECT_TRUE(found);
}

TEST(PixelModel, UnormBytesRoundHalfToEven) {
  struct Case {
    float value;
    int stored;
  };
  const Case cases[] = {
      {0.0f, 0},   {-0.3f, 0},  {NAN, 0},     {1.0f, 255},         {7.5f, 255},
      {0.5f, 128},  // 127.5 -> 128 (even)
      {0.00196078443f, 0},  // exactly 0.5 after scaling: ties to the even 0
      {0.069f * 1.5f, 26},  {0.14f, 36},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.stored, ModelUnormByte(c.value)) << c.value;
  }
  EXPECT_EQ(0.5f, 0.00196078443f * 255.0f);
}

TEST(PixelModel, FrameIsRowMajorFromTheTopLeft) {
  // The top row of the 1280 x 720 picture at time 0.
  std::vector<uint8_t> row(1280 * 4);
  ModelFrame(0, 1280, 720, 0, 1280, 1, row.data());
  EXPECT_EQ(0, row[1279 * 4 + 0]);  // the top-right pixel is black
  EXPECT_EQ(0, row[1279 * 4 + 1]);
  EXPECT_EQ(0, row[1279 * 4 + 2]);
  for (int x = 0; x < 1280; x += 97) {
    uint8_t expected[4];
    ModelPixelRgba8(0, 1280, 720, 0, static_cast<float>(x) + 0.5f, 0.5f, expected);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], row[static_cast<size_t>(x) * 4 + i]) << x;
  }
  for (int x = 0; x < 1280; ++x) EXPECT_EQ(255, row[static_cast<size_t>(x) * 4 + 3]);
}
