/*
 * Checks the trigonometry, vector and matrix helpers against worked results, many of them bit for
 * bit, and checks what is reported when a precondition fails. Expected matrices are written out by
 * rows or built in the test with the same order of operations, then go through ExpectBitsEqual,
 * whose matrix form hands rows to the vector form. Where only the value counts, plain float
 * comparison is used instead. One test chains world, view and projection to follow a point into
 * clip space. The death tests for the matrix helpers match the error output against a pattern from
 * AssertionPattern, which escapes the text through Literal.
 */
#include "matrix_math.h"

#include "assertion.h"
#include "float_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Compares lane by lane on the bit patterns, so that -0 differs from +0 and a
// NaN is compared by its payload.
void ExpectBitsEqual(const Vector4& expected, const Vector4& actual, const std::string& what) {
  const float e[4] = {expected.x, expected.y, expected.z, expected.w};
  const float a[4] = {actual.x, actual.y, actual.z, actual.w};
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(Bits(e[lane]), Bits(a[lane]))
        << what << " lane " << lane << ": expected " << e[lane] << ", got " << a[lane];
  }
}

// Appends the row number to the label, so that a failure names both the row and the lane.
void ExpectBitsEqual(const Matrix4x4& expected, const Matrix4x4& actual, const std::string& what) {
  for (int row = 0; row < 4; ++row) {
    ExpectBitsEqual(expected.r[row], actual.r[row], what + " row " + std::to_string(row));
  }
}

// The death-test matcher is a regular expression; the assertion texts are full
// of parentheses and dots.
std::string Literal(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) out += '\\';
    out += ch;
  }
  return out;
}

// Only the assertion text is escaped by Literal; the rest is already a pattern. The line number is
// left open, so moving an assertion within its file does not break the tests.
std::string AssertionPattern(const std::string& text) {
  return "Assertion failed: " + Literal(text) + ", file src/main/matrix_math\\.cpp, line [0-9]+";
}

// The off-diagonal zeros are +0, so a bitwise comparison with this matrix rejects a -0.
const Matrix4x4 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

TEST(SinCosApprox, WorkedExamplesBitExact) {
  struct Case {
    float value;
    float sine;
    float cosine;
  };
  // The expected values are the approximation's own. The true sine of 3.14159274f is about
  // -8.7e-8, because that float lies slightly above pi, yet exactly +0 is expected there and at
  // its negative.
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f},
      {0.392699093f, 0.382683426f, 0.923879504f},
      {-0.392699093f, -0.382683426f, 0.923879504f},
      {3.14159274f, 0.0f, -1.0f},
      {-3.14159274f, 0.0f, -1.0f},
      {2.0f, 0.909297526f, -0.416146755f},
  };
  for (const Case& c : cases) {
    // No sine or cosine can be -7, so an output that was never written fails the comparison.
    float s = -7.0f;
    float co = -7.0f;
    SinCosApprox(c.value, &s, &co);
    EXPECT_EQ(Bits(c.sine), Bits(s)) << "sin(" << c.value << ") = " << s;
    EXPECT_EQ(Bits(c.cosine), Bits(co)) << "cos(" << c.value << ") = " << co;
  }
}

TEST(SinCosApprox, WithinFourTenthsOfAMillionthOnMinusTenToTen) {
  double worstSin = 0.0;
  double worstCos = 0.0;
  // Counting in integers keeps rounding errors from adding up over the 200001 steps. The range
  // goes beyond pi on both sides, so arguments past half a turn are covered too.
  for (int i = -100000; i <= 100000; ++i) {
    const float value = static_cast<float>(i) * 1.0e-4f;
    float s;
    float c;
    SinCosApprox(value, &s, &c);
    // The reference is the double-precision sine of the already rounded float, so the rounding of
    // the argument is not counted as an error.
    worstSin = std::fmax(worstSin, std::fabs(s - std::sin(static_cast<double>(value))));
    worstCos = std::fmax(worstCos, std::fabs(c - std::cos(static_cast<double>(value))));
  }
  EXPECT_LE(worstSin, 4e-7);
  EXPECT_LE(worstCos, 4e-7);
}

TEST(NormalizeXYZ, WorkedExamplesBitExact) {
  const float qnan = FromBits(0x7FC00000u);
  struct Case {
    Vector4 in;
    Vector4 out;
  };
  // In the fourth case the length is sqrt(9 + 16) = 5 and divides all four lanes, giving 0.6, 0,
  // 0.8 and 2. A zero length gives a zero vector, not a division by zero. In the third case 1e40
  // exceeds the float range, and even the lanes that were zero must become this exact NaN.
  const Case cases[] = {
      {{0, 1, 1, 0}, {0, 0.707106769f, 0.707106769f, 0}},
      {{0, 0, 0, 5}, {0, 0, 0, 0}},            // w takes no part in the length
      {{1e20f, 0, 0, 0}, {qnan, qnan, qnan, qnan}},  // squared length overflows
      {{3, 0, 4, 10}, {0.6f, 0, 0.8f, 2}},     // w is divided too
      {{0, -2, 0, 1}, {0, -1, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    ExpectBitsEqual(c.out, NormalizeXYZ(c.in), "NormalizeXYZ");
  }
}

TEST(RotationFromAxis, AngleZeroIsExactlyTheIdentity) {
  // The demo's axis gives the identity bit for bit.
  ExpectBitsEqual(kIdentity, RotationFromAxis({0, 1, 1, 0}, 0.0f), "RotationFromAxis demo axis");
  // Any valid axis gives it exactly in value; a negative lane can leave -0
  // off the diagonal (t * x with t = +0 and x < 0).
  const Vector4 axes[] = {{1, 2, 3, 0}, {-5, 0, 0.1f, 7}, {0, 0, -1e-30f, 0}};
  for (const Vector4& axis : axes) {
    const Matrix4x4 m = RotationFromAxis(axis, 0.0f);
    for (int row = 0; row < 4; ++row) {
      // Walks the lanes through a pointer to x, which relies on x, y, z and w lying next to each
      // other in that order.
      const float* a = &m.r[row].x;
      const float* e = &kIdentity.r[row].x;
      for (int col = 0; col < 4; ++col) {
        // Float equality takes -0 and +0 as equal but allows no other difference; ExpectBitsEqual
        // would reject the negative zeros.
        EXPECT_EQ(e[col], a[col]) << "axis (" << axis.x << ", " << axis.y << ", " << axis.z
                                  << ") entry " << row << "," << col;
      }
    }
  }
}

TEST(RotationFromAxis, HugeFiniteAxisPassesTheChecksButGivesNaN) {
  // The squared length overflows, so the normalised axis is NaN: the checks
  // only reject zero and infinite axes.
  const Matrix4x4 m = RotationFromAxis({1e30f, 0, 0, 0}, 0.0f);
  // At angle zero the factor 1 - cos is 0, but 0 times NaN is still NaN, so the diagonal is lost.
  // The last row does not depend on the axis and stays intact.
  EXPECT_TRUE(std::isnan(m.r[0].x));
  EXPECT_TRUE(std::isnan(m.r[2].z));
  EXPECT_EQ(1.0f, m.r[3].w);
}

TEST(RotationFromAxis, PositiveAngleAboutZTurnsXTowardY) {
  float s;
  float c;
  SinCosApprox(0.392699093f, &s, &c);
  // With row vectors, (1, 0, 0) times this matrix is its first row (c, s, 0), which is x turned
  // toward y. The axis of length 2 must give the same bits as the unit axis.
  const Matrix4x4 expected = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ExpectBitsEqual(expected, RotationFromAxis({0, 0, 2, 0}, 0.392699093f), "about +z");
  ExpectBitsEqual(expected, RotationFromUnitAxis({0, 0, 1, 0}, 0.392699093f), "unit +z");
}

TEST(RotationFromUnitAxis, GeneralAxisFollowsTheFormulaOrder) {
  // Angle pi/2 about the normalised (0, 1, 1): x maps to (0, s*z, -s*y).
  const Vector4 n = NormalizeXYZ({0, 1, 1, 0});
  float s;
  float c;
  SinCosApprox(1.57079637f, &s, &c);
  const float t = 1.0f - c;
  const float y = n.y;
  const float z = n.z;
  // The x lane of the axis is 0, so the products with x drop out and the first entry is just c.
  // Products are grouped from the left, as in (t * y) * y + c; another grouping could change the
  // last bit and fail the comparison.
  const Matrix4x4 expected = {{{c, s * z, -(s * y), 0},
                               {-(s * z), t * y * y + c, t * y * z, 0},
                               {s * y, t * y * z, t * z * z + c, 0},
                               {0, 0, 0, 1}}};
  ExpectBitsEqual(expected, RotationFromUnitAxis(n, 1.57079637f), "pi/2 about (0,1,1)");
}

TEST(ViewFromEyeDirection, DemoCameraBitExact) {
  // The direction has length 3.4 but is normalised, so the axes come out as exact unit vectors.
  // The last row holds the negated dot products of the axes with the eye: -(1 * -3.4) = 3.4 for z.
  const Matrix4x4 expected = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 3.4f, 1}}};
  ExpectBitsEqual(expected, ViewFromEyeDirection({0, 0, -3.4f, 1}, {0, 0, 3.4f, 0}, {0, 1, 0, 0}),
                  "demo view");
}

TEST(ViewFromEyeDirection, AxesInColumnsAndTranslation) {
  // Looking along +x from (1, 2, 3): right is -z, up is +y. The up axis's x
  // lane is 0 * -1 - 0 * 0, a negative zero.
  const Matrix4x4 expected = {{{0, -0.0f, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}}};
  ExpectBitsEqual(expected, ViewFromEyeDirection({1, 2, 3, 9}, {5, 0, 0, 0}, {0, 1, 0, 0}),
                  "view along +x");
}

TEST(ViewFromEyeDirection, UpParallelToDirectionGivesZeroFirstColumns) {
  const Matrix4x4 m = ViewFromEyeDirection({0, 0, 0, 1}, {0, 1, 0, 0}, {0, 2, 0, 0});
  // The cross product of parallel vectors is zero, so right and up both vanish instead of turning
  // into NaN, and no assertion fires. Row 3 is left out because it holds the translation.
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(0.0f, m.r[row].x) << row;
    EXPECT_EQ(0.0f, m.r[row].y) << row;
  }
  EXPECT_EQ(1.0f, m.r[1].z);
}

TEST(ProjectionFromVerticalFov, DemoProjectionBitExact) {
  // Half the angle is pi/8, whose cotangent is 2.41421342; divided by the aspect it gives
  // 1.35799503. Depth uses 100 / 99.9 = 1.001001 and -0.1 times that. The 1 at the end of the
  // third row copies view z into clip w.
  const Matrix4x4 expected = {{{1.35799503f, 0, 0, 0},
                               {0, 2.41421342f, 0, 0},
                               {0, 0, 1.00100100f, 1},
                               {0, 0, -0.100100100f, 0}}};
  ExpectBitsEqual(expected, ProjectionFromVerticalFov(0.785398185f, 1.77777779f, 0.1f, 100.0f),
                  "demo projection");
  // 1280 / 720 and 1920 / 1080 in float are that same aspect.
  EXPECT_EQ(Bits(1.77777779f), Bits(1280.0f / 720.0f));
  EXPECT_EQ(Bits(1.77777779f), Bits(1920.0f / 1080.0f));
}

TEST(Transforms, DemoQuadCornerReachesTheDocumentedClipPosition) {
  // The row-vector chain v * World * View * Projection for the corner
  // (1.77, 1, -1) of the screen quad.
  const Matrix4x4 world = RotationFromAxis({0, 1, 1, 0}, 0.0f);
  const Matrix4x4 view = ViewFromEyeDirection({0, 0, -3.4f, 1}, {0, 0, 3.4f, 0}, {0, 1, 0, 0});
  const Matrix4x4 projection = ProjectionFromVerticalFov(0.785398185f, 1.77777779f, 0.1f, 100.0f);
  // Each `col` entry points to the start of a row, so col[i][j] is row i, column j, and out[j] is
  // the row vector times column j.
  auto transform = [](const float v[4], const Matrix4x4& m, float out[4]) {
    for (int j = 0; j < 4; ++j) {
      const float* col[4] = {&m.r[0].x, &m.r[1].x, &m.r[2].x, &m.r[3].x};
      out[j] = ((v[0] * col[0][j] + v[1] * col[1][j]) + v[2] * col[2][j]) + v[3] * col[3][j];
    }
  };
  const float corner[4] = {1.77f, 1.0f, -1.0f, 1.0f};
  float a[4];
  float b[4];
  float clip[4];
  transform(corner, world, a);
  transform(a, view, b);
  transform(b, projection, clip);
  // The world matrix is the identity and the view adds 3.4 to z, giving 2.4. Then x is 1.77 *
  // 1.35799503, z is 2.4 * 1.001001 - 0.1001001 and w is the view z. EXPECT_FLOAT_EQ allows 4
  // units in the last place.
  EXPECT_FLOAT_EQ(2.40365124f, clip[0]);
  EXPECT_FLOAT_EQ(2.41421342f, clip[1]);
  EXPECT_FLOAT_EQ(2.30230236f, clip[2]);
  EXPECT_FLOAT_EQ(2.40000010f, clip[3]);
}

TEST(MatrixHelpersDeathTest, PreconditionsReportTheirTexts) {
  const float inf = INFINITY;
  float out = 0.0f;
  EXPECT_DEATH(SinCosApprox(1.0f, nullptr, &out), AssertionPattern("pSin"));
  EXPECT_DEATH(SinCosApprox(1.0f, &out, nullptr), AssertionPattern("pCos"));
  // With both pointers null, the sine pointer is reported, which fixes the order of the checks.
  EXPECT_DEATH(SinCosApprox(1.0f, nullptr, nullptr), AssertionPattern("pSin"));

  EXPECT_DEATH(RotationFromAxis({0, 0, 0, 1}, 1.0f),
               AssertionPattern("!XMVector3Equal(Axis, XMVectorZero())"));
  EXPECT_DEATH(RotationFromAxis({0, -inf, 0, 0}, 1.0f),
               AssertionPattern("!XMVector3IsInfinite(Axis)"));

  const Vector4 eye = {0, 0, -3.4f, 1};
  const Vector4 dir = {0, 0, 1, 0};
  // The w of 7 must not save this vector: only x, y and z count for the zero test.
  const Vector4 zero = {0, 0, 0, 7};
  const Vector4 infinite = {0, 0, inf, 0};
  EXPECT_DEATH(ViewFromEyeDirection(eye, zero, zero),
               AssertionPattern("!XMVector3Equal(EyeDirection, XMVectorZero())"));
  EXPECT_DEATH(ViewFromEyeDirection(eye, infinite, zero),
               AssertionPattern("!XMVector3IsInfinite(EyeDirection)"));
  EXPECT_DEATH(ViewFromEyeDirection(eye, dir, zero),
               AssertionPattern("!XMVector3Equal(UpDirection, XMVectorZero())"));
  EXPECT_DEATH(ViewFromEyeDirection(eye, dir, infinite),
               AssertionPattern("!XMVector3IsInfinite(UpDirection)"));

  const char* fov = "!XMScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f)";
  const char* aspect = "!XMScalarNearEqual(AspectHByW, 0.0f, 0.00001f)";
  const char* depth = "!XMScalarNearEqual(FarZ, NearZ, 0.00001f)";
  // Angle, aspect and depth range are all invalid here, and the angle must be reported. Two calls
  // further down, aspect and depth are invalid and the aspect comes first.
  EXPECT_DEATH(ProjectionFromVerticalFov(0.0f, 0.0f, 1.0f, 1.0f), AssertionPattern(fov));
  EXPECT_DEATH(ProjectionFromVerticalFov(-2e-5f, 1.0f, 0.1f, 100.0f), AssertionPattern(fov));
  EXPECT_DEATH(ProjectionFromVerticalFov(0.8f, 1e-5f, 1.0f, 1.0f), AssertionPattern(aspect));
  // Near 100 floats are about 7.6e-6 apart, so 100.00001f is the next float after 100, and the
  // difference is within the tolerance of 1e-5.
  EXPECT_DEATH(ProjectionFromVerticalFov(0.8f, 1.5f, 100.0f, 100.00001f), AssertionPattern(depth));
}

TEST(MatrixHelpersDeathTest, NearEqualToleranceIsInclusive) {
  // The tolerances are the float values 0x37A7C5AC and 0x3727C5AC; a value on
  // the tolerance is still near-equal, the next float above it is not.
  const float fovTolerance = FromBits(0x37A7C5ACu);
  const float aspectTolerance = FromBits(0x3727C5ACu);
  EXPECT_EQ(fovTolerance, 0.00001f * 2.0f);
  EXPECT_DEATH(ProjectionFromVerticalFov(fovTolerance, 1.0f, 0.1f, 100.0f),
               AssertionPattern("!XMScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f)"));
  EXPECT_DEATH(ProjectionFromVerticalFov(0.8f, -aspectTolerance, 0.1f, 100.0f),
               AssertionPattern("!XMScalarNearEqual(AspectHByW, 0.0f, 0.00001f)"));
  // Just past the tolerances the results are large, ideally about 1e5 for y and 1e10 for x, but
  // still far from overflowing a float.
  const Matrix4x4 fine = ProjectionFromVerticalFov(std::nextafter(fovTolerance, 1.0f),
                                                   std::nextafter(aspectTolerance, 1.0f), 0.1f, 100.0f);
  EXPECT_TRUE(std::isfinite(fine.r[0].x));
  EXPECT_TRUE(std::isfinite(fine.r[1].y));
}

TEST(MatrixHelpersDeathTest, ViewChecksEyeDirectionBeforeUpDirection) {
  // Both invalid: the first check in order wins.
  EXPECT_DEATH(ViewFromEyeDirection({0, 0, 0, 1}, {INFINITY, 0, 0, 0}, {0, 0, 0, 0}),
               AssertionPattern("!XMVector3IsInfinite(EyeDirection)"));
}

// The first path contains src/main twice. The pattern wants the file name right after "file ", so
// the cut must be made at the last occurrence.
TEST(AssertionDeathTest, ReportsTextAndPathFromSrcMain) {
  // Wherever the tree lies, the report names the file from src/main on.
  EXPECT_DEATH(BrimoraAssertionFailed("g_WindowHandle != 0", "/home/src/main/tree/src/main/window.cpp", 42),
               "Assertion failed: g_WindowHandle != 0, file src/main/window\\.cpp, line 42");
  // Backslash paths must be cut as well; the unescaped dots accept either separator in the report.
  EXPECT_DEATH(BrimoraAssertionFailed("g_d3dDevice", "C:\\work\\src\\main\\device.cpp", 7),
               "Assertion failed: g_d3dDevice, file src.main.device\\.cpp, line 7");
  EXPECT_DEATH(BRIMORA_ASSERT(1 + 1 == 3, "g_d3dDeviceContext"),
               "Assertion failed: g_d3dDeviceContext, file .*matrix_math_test\\.cpp, line [0-9]+");
  // The side effect shows that the condition runs exactly once: skipped it would leave 0, and run
  // twice it would leave 2.
  int evaluated = 0;
  BRIMORA_ASSERT(++evaluated == 1, "evaluated once");
  EXPECT_EQ(1, evaluated);
}
