// Single-precision vector and matrix helpers for the camera transforms.
//
// Matrices follow the row-vector convention (v' = v * M, translation in r[3])
// and are stored row-major; they are uploaded to the constant buffers exactly as
// stored. Every routine is a pure function, evaluated in IEEE single precision
// in the order its comment states; the file is compiled without contraction of
// multiply-adds so the results are the same bit for bit on every compiler.
#ifndef BRIMORA_SRC_MAIN_MATRIX_MATH_H
#define BRIMORA_SRC_MAIN_MATRIX_MATH_H

struct alignas(16) Vector4 {
  float x;
  float y;
  float z;
  float w;
};

// Four rows r[0] .. r[3]; entry (i, j) is r[i] lane j. 64 bytes.
struct alignas(16) Matrix4x4 {
  Vector4 r[4];
};

static_assert(sizeof(Vector4) == 16, "Vector4 must be 16 bytes");
static_assert(sizeof(Matrix4x4) == 64, "Matrix4x4 must be 64 bytes");

// Divides all four lanes by the length of (x, y, z): L2 = (x*x + y*y) + z*z.
// A zero length gives (0, 0, 0, 0); an infinite L2 gives four quiet NaNs
// (0x7FC00000).
Vector4 NormalizeXYZ(Vector4 V);

// Sine and cosine by range reduction to [-pi/2, pi/2] and polynomials of
// degree 11 and 10. Both outputs must be given ("pSin", "pCos").
void SinCosApprox(float value, float* pSin, float* pCos);

// Rotation about a unit axis N (x, y, z read) by angle radians; a positive angle
// about +z turns +x toward +y.
Matrix4x4 RotationFromUnitAxis(Vector4 N, float angle);

// Rotation about any finite, non-zero axis (normalised first).
Matrix4x4 RotationFromAxis(Vector4 Axis, float angle);

// Left-handed view matrix for an eye at Eye looking along EyeDirection.
Matrix4x4 ViewFromEyeDirection(Vector4 Eye, Vector4 EyeDirection, Vector4 UpDirection);

// Left-handed perspective projection mapping depth NearZ to 0 and FarZ to 1.
// AspectHByW is the view width divided by its height.
Matrix4x4 ProjectionFromVerticalFov(float FovAngleY, float AspectHByW, float NearZ, float FarZ);

#endif
