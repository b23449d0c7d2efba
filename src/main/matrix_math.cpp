// Matrix and trigonometry helpers. Each expression is written in the order in
// which it must be rounded; the build turns off contraction of multiply-adds
// for this file (see math.cmake).
#include "matrix_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "assertion.h"

namespace {

// The bits are copied with memcpy because reading a uint32_t through a float pointer would break
// the aliasing rules.
float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Negative zero counts as zero here, while a NaN lane makes the result false.
bool XYZAllZero(Vector4 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool XYZAnyInfinite(Vector4 v) { return std::isinf(v.x) || std::isinf(v.y) || std::isinf(v.z); }

// The bound is inclusive. A NaN operand gives false, so the negated assertions below let NaN
// through.
bool ScalarNearEqual(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// U x D, w lane 0.
Vector4 CrossXYZ(Vector4 u, Vector4 d) {
  return Vector4{u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x, 0.0f};
}

}  // namespace

Vector4 NormalizeXYZ(Vector4 V) {
  const float lengthSq = (V.x * V.x + V.y * V.y) + V.z * V.z;
  // Finite lanes get here too: beyond about 1.8e19 a lane's square overflows to infinity.
  if (std::isinf(lengthSq)) {
    const float qnan = FloatFromBits(0x7FC00000u);
    return Vector4{qnan, qnan, qnan, qnan};
  }
  const float length = std::sqrt(lengthSq);
  // Avoids 0 / 0. Lanes as small as 1e-23 also end here, since their squares underflow to zero.
  if (length == 0.0f) {
    return Vector4{0.0f, 0.0f, 0.0f, 0.0f};
  }
  // w is scaled although it has no part in the length: (3, 0, 4, 10) becomes (0.6, 0, 0.8, 2).
  return Vector4{V.x / length, V.y / length, V.z / length, V.w / length};
}

void SinCosApprox(float value, float* pSin, float* pCos) {
  BRIMORA_ASSERT(pSin != nullptr, "pSin");
  BRIMORA_ASSERT(pCos != nullptr, "pCos");

  const float kOneOverTwoPi = 0.159154937f;
  const float kTwoPi = 6.28318548f;
  const float kPi = 3.14159274f;
  const float kHalfPi = 1.57079637f;

  // Round the quotient half away from zero.
  const float q = value * kOneOverTwoPi;
  // The cast truncates toward zero, so the half is added with the sign of value. For value = 4, q
  // is about 0.637, n is 1 and y becomes about -2.283.
  const int32_t n = value >= 0.0f ? static_cast<int32_t>(q + 0.5f) : static_cast<int32_t>(q - 0.5f);
  float y = value - static_cast<float>(n) * kTwoPi;

  // Fold into [-pi/2, pi/2]; the cosine changes sign there.
  float sign = 1.0f;
  // Reflecting about pi/2 keeps the sine and negates the cosine. Continuing with y = -2.283, the
  // other branch gives -0.858 and sign -1, hence sine -0.757 and cosine -0.654.
  if (y > kHalfPi) {
    y = kPi - y;
    sign = -1.0f;
  } else if (y < -kHalfPi) {
    y = -kPi - y;
    sign = -1.0f;
  }
  const float y2 = y * y;

  // Horner steps in y2, highest power first; the last multiplication by y makes the result odd.
  float s = 2.75255616e-6f - y2 * 2.38898590e-8f;
  s = s * y2 - 1.98408743e-4f;
  s = s * y2 + 8.33333097e-3f;
  s = s * y2 - 0.166666672f;
  s = s * y2 + 1.0f;
  *pSin = s * y;

  float c = 2.47604949e-5f - y2 * 2.60516146e-7f;
  c = c * y2 - 1.38883782e-3f;
  c = c * y2 + 4.16666381e-2f;
  c = c * y2 - 0.5f;
  c = c * y2 + 1.0f;
  *pCos = c * sign;
}

// Sums c times the identity, t times the outer product of N with itself, and s times the
// cross-product terms. N must have length 1, or the matrix also distorts lengths.
Matrix4x4 RotationFromUnitAxis(Vector4 N, float angle) {
  float s;
  float c;
  SinCosApprox(angle, &s, &c);
  const float t = 1.0f - c;
  const float x = N.x;
  const float y = N.y;
  const float z = N.z;

  Matrix4x4 m;
  m.r[0] = Vector4{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f};
  m.r[1] = Vector4{t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f};
  m.r[2] = Vector4{t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f};
  m.r[3] = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  return m;
}

Matrix4x4 RotationFromAxis(Vector4 Axis, float angle) {
  BRIMORA_ASSERT(!XYZAllZero(Axis), "!XMVector3Equal(Axis, XMVectorZero())");
  BRIMORA_ASSERT(!XYZAnyInfinite(Axis), "!XMVector3IsInfinite(Axis)");
  return RotationFromUnitAxis(NormalizeXYZ(Axis), angle);
}

Matrix4x4 ViewFromEyeDirection(Vector4 Eye, Vector4 EyeDirection, Vector4 UpDirection) {
  BRIMORA_ASSERT(!XYZAllZero(EyeDirection), "!XMVector3Equal(EyeDirection, XMVectorZero())");
  BRIMORA_ASSERT(!XYZAnyInfinite(EyeDirection), "!XMVector3IsInfinite(EyeDirection)");
  BRIMORA_ASSERT(!XYZAllZero(UpDirection), "!XMVector3Equal(UpDirection, XMVectorZero())");
  BRIMORA_ASSERT(!XYZAnyInfinite(UpDirection), "!XMVector3IsInfinite(UpDirection)");

  Vector4 r[3];
  r[2] = NormalizeXYZ(EyeDirection);                  // forward
  // UpDirection must not be parallel to EyeDirection: a zero cross product normalises to zeros,
  // which leaves the right and up axes zero.
  r[0] = NormalizeXYZ(CrossXYZ(UpDirection, r[2]));  // right
  // Both inputs are unit length and perpendicular, so their product already has length 1 up to
  // rounding.
  r[1] = CrossXYZ(r[2], r[0]);                        // up, not normalised again

  const float ex = -Eye.x;
  const float ey = -Eye.y;
  const float ez = -Eye.z;
  float d[3];
  for (int k = 0; k < 3; ++k) {
    // Projects the negated eye onto each axis. With Eye (0, 0, -5) looking along +z, d[2] is 5, so
    // the world origin lands at depth 5.
    d[k] = (ex * r[k].x + ey * r[k].y) + ez * r[k].z;
  }

  Matrix4x4 m;
  // The axes fill columns, so a row vector times this matrix yields its dot product with each
  // axis.
  m.r[0] = Vector4{r[0].x, r[1].x, r[2].x, 0.0f};
  m.r[1] = Vector4{r[0].y, r[1].y, r[2].y, 0.0f};
  m.r[2] = Vector4{r[0].z, r[1].z, r[2].z, 0.0f};
  m.r[3] = Vector4{d[0], d[1], d[2], 1.0f};
  return m;
}

Matrix4x4 ProjectionFromVerticalFov(float FovAngleY, float AspectHByW, float NearZ, float FarZ) {
  BRIMORA_ASSERT(!ScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f),
                 "!XMScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f)");
  BRIMORA_ASSERT(!ScalarNearEqual(AspectHByW, 0.0f, 0.00001f),
                 "!XMScalarNearEqual(AspectHByW, 0.0f, 0.00001f)");
  BRIMORA_ASSERT(!ScalarNearEqual(FarZ, NearZ, 0.00001f), "!XMScalarNearEqual(FarZ, NearZ, 0.00001f)");

  float s;
  float c;
  SinCosApprox(0.5f * FovAngleY, &s, &c);
  // Cotangent of the half angle: a field of view of pi/4 gives h of about 2.414.
  const float h = c / s;
  const float w = h / AspectHByW;
  const float q = FarZ / (FarZ - NearZ);

  Matrix4x4 m;
  m.r[0] = Vector4{w, 0.0f, 0.0f, 0.0f};
  m.r[1] = Vector4{0.0f, h, 0.0f, 0.0f};
  // The 1 copies view-space z into w for the perspective divide. With planes 0.1 and 100, q is
  // about 1.001, so z = 100 gives 100 / 100 = 1.
  m.r[2] = Vector4{0.0f, 0.0f, q, 1.0f};
  m.r[3] = Vector4{0.0f, 0.0f, -(q * NearZ), 0.0f};
  return m;
}
