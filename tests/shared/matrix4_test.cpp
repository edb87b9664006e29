/*
 * These tests pin down the 4x4 and 3x3 matrix routines and small vector helpers in namespace vx.
 * Matrices are column-major, so element (row, col) sits at index 4 * col + row, and translation
 * occupies indices 12 to 14. Inputs are mostly written as row-major tables and reordered by a
 * helper before reaching the routines, which write into caller-supplied float arrays. Results are
 * compared with hand-computed tables, with an independent determinant, or with each other. Several
 * tests also pass the same array as input and output, because callers may rely on that.
 */
#include "shared/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The nearest float to pi is slightly too large, so the cosine of kPi / 2 is tiny but not zero.
// Tests built on quarter turns therefore compare with a tolerance instead of exactly.
constexpr float kPi = 3.14159265358979f;

using M4 = std::vector<float>;

// With tolerance 0 this demands equal values, although 0 and -0 still count as equal. A NaN in
// either array fails at any tolerance. The caller must supply at least n elements on both sides.
void ExpectNear(const float* actual, const float* expected, int n, float tolerance) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Column-major from a row-major literal, so the tables below read like maths.
M4 FromRows(std::initializer_list<float> rows) {
  // Starts as 16 zeros, so a shorter list would leave the remaining elements at zero.
  M4 m(16);
  int i = 0;
  for (float v : rows) {
    // Entry i of the literal has row i / 4 and column i % 4. The x of a translation is entry 3, so
    // it lands at 4 * 3 + 0 = 12.
    m[static_cast<std::size_t>(4 * (i % 4) + i / 4)] = v;
    ++i;
  }
  return m;
}

M4 Translation(float x, float y, float z) {
  return FromRows({1, 0, 0, x,  //
                   0, 1, 0, y,  //
                   0, 0, 1, z,  //
                   0, 0, 0, 1});
}

TEST(Matrix4, IdentityIsTheConstantTable) {
  float m[16];
  // Fills the array with a large non-identity value first, so an element the routine fails to
  // write shows up.
  std::memset(m, 0x7f, sizeof m);
  vx::SetIdentity4x4(m);
  // The diagonal of a 4x4 is at 0, 5, 10 and 15, hence i % 5. For the 3x3 below it is at 0, 4 and
  // 8, hence i % 4.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  // A byte comparison is stricter than the float one above: it would also tell -0 from 0.
  EXPECT_EQ(std::memcmp(m, vx::kIdentity4x4, sizeof m), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(vx::kIdentity3x3[i], (i % 4 == 0) ? 1.0f : 0.0f);
}

TEST(Matrix4, MultiplyMatchesHandComputedProduct) {
  const M4 a = FromRows({1, 2, 3, 4,     //
                         5, 6, 7, 8,     //
                         9, 10, 11, 12,  //
                         13, 14, 15, 16});
  const M4 b = FromRows({2, 0, 1, 0,  //
                         0, 1, 0, 3,  //
                         1, 0, 0, 1,  //
                         0, 2, 1, 0});
  // Top left is row (1, 2, 3, 4) times column (2, 0, 1, 0), which is 2 + 3 = 5. The inputs are not
  // symmetric, so swapped operands or a transposed layout give other numbers.
  const M4 expected = FromRows({5, 10, 5, 9,     //
                                17, 22, 13, 25,  //
                                29, 34, 21, 41,  //
                                41, 46, 29, 57});
  float r[16];
  vx::MultiplyMatrix4x4(r, a.data(), b.data());
  // Small integers are exact in float, so no tolerance is needed.
  ExpectNear(r, expected.data(), 16, 0.0f);
}

TEST(Matrix4, ProductAppliesRightOperandFirst) {
  // Rotate 90 degrees about z, then translate: (1,0,0) -> (0,1,0) -> (10,1,0).
  float rotation[16];
  vx::BuildRotation4x4(rotation, kPi / 2, 0, 0, 1);
  const M4 translation = Translation(10, 0, 0);
  float both[16];
  // The order matters: translating first would take (1,0,0) to (11,0,0) and then turn it to
  // (0,11,0).
  vx::MultiplyMatrix4x4(both, translation.data(), rotation);
  const float p[3] = {1, 0, 0};
  float q[3];
  vx::TransformPoint3(q, p, both);
  const float expected[3] = {10, 1, 0};
  ExpectNear(q, expected, 3, 1e-6f);
}

// Every result element needs a whole row and column of the inputs, so writing straight into an
// operand would spoil values still to be read. Both the left and the right operand are tried as
// the destination.
TEST(Matrix4, MultiplyIntoAnOperandGivesTheSameProduct) {
  const M4 a = FromRows({1, 2, 0, 1,  //
                         0, 1, 3, 0,  //
                         2, 0, 1, 4,  //
                         0, 0, 0, 1});
  const M4 b = Translation(1, -2, 3);
  float separate[16];
  vx::MultiplyMatrix4x4(separate, a.data(), b.data());
  M4 left = a;
  vx::MultiplyMatrix4x4(left.data(), left.data(), b.data());
  M4 right = b;
  vx::MultiplyMatrix4x4(right.data(), a.data(), right.data());
  ExpectNear(left.data(), separate, 16, 0.0f);
  ExpectNear(right.data(), separate, 16, 0.0f);
}

TEST(Matrix4, OrthoProjectionElements) {
  float m[16];
  vx::BuildOrthoProjection(m, -1, 1, -1, 1, -1, 1);
  M4 expected(vx::kIdentity4x4, vx::kIdentity4x4 + 16);
  // The symmetric unit box leaves x and y alone and flips z, so element 10 is the sole difference
  // from the identity.
  expected[10] = -1;
  ExpectNear(m, expected.data(), 16, 0.0f);

  // Arguments run left, right, bottom, top, near, far. Width 4 gives 2 / 4 = 0.5 and offset -(4 +
  // 0) / 4 = -1; height 8 gives 0.25 and -(6 - 2) / 8 = -0.5; depth 10 gives -0.2 and -(11 + 1) /
  // 10 = -1.2.
  vx::BuildOrthoProjection(m, 0, 4, -2, 6, 1, 11);
  const M4 general = FromRows({0.5f, 0, 0, -1,      //
                               0, 0.25f, 0, -0.5f,  //
                               0, 0, -0.2f, -1.2f,  //
                               0, 0, 0, 1});
  ExpectNear(m, general.data(), 16, 1e-6f);
}

// A zero axis has no direction to normalise, so the angle must be ignored and the full identity
// written, not NaN and not the old buffer contents.
TEST(Matrix4, RotationAboutZeroAxisIsIdentity) {
  float m4[16];
  std::memset(m4, 0x7f, sizeof m4);
  vx::BuildRotation4x4(m4, 1.234f, 0, 0, 0);
  ExpectNear(m4, vx::kIdentity4x4, 16, 0.0f);
  float m3[9];
  std::memset(m3, 0x7f, sizeof m3);
  vx::BuildRotation3x3(m3, 1.234f, 0, 0, 0);
  ExpectNear(m3, vx::kIdentity3x3, 9, 0.0f);
}

// One quarter-turn example. The signs of the expected point fix the handedness: about +z, x goes
// to y.
struct AxisCase {
  float x, y, z;      // axis
  float p[3];         // point
  float expected[3];  // point after +90 degrees
};

TEST(Matrix4, QuarterTurnsAreRightHanded) {
  const AxisCase cases[] = {
      {0, 0, 1, {1, 0, 0}, {0, 1, 0}},
      {0, 0, 2, {0, 1, 0}, {-1, 0, 0}},  // axis length does not matter
      {1, 0, 0, {0, 1, 0}, {0, 0, 1}},
      {0, 1, 0, {0, 0, 1}, {1, 0, 0}},
      {0, 0, -1, {1, 0, 0}, {0, -1, 0}},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.x << "," << c.y << "," << c.z);
    float m4[16];
    vx::BuildRotation4x4(m4, kPi / 2, c.x, c.y, c.z);
    float q[3];
    vx::TransformPoint3(q, c.p, m4);
    ExpectNear(q, c.expected, 3, 1e-6f);
    // No translation, last row (0, 0, 0, 1).
    EXPECT_EQ(m4[3], 0.0f);
    EXPECT_EQ(m4[7], 0.0f);
    EXPECT_EQ(m4[11], 0.0f);
    EXPECT_EQ(m4[12], 0.0f);
    EXPECT_EQ(m4[13], 0.0f);
    EXPECT_EQ(m4[14], 0.0f);
    EXPECT_EQ(m4[15], 1.0f);

    // The 3x3 form holds the same block.
    float m3[9];
    vx::BuildRotation3x3(m3, kPi / 2, c.x, c.y, c.z);
    for (int col = 0; col < 3; ++col) {
      // The column stride is 3 in one form and 4 in the other. Equality is exact, so both builders
      // have to arrive at the same floats.
      for (int row = 0; row < 3; ++row) EXPECT_EQ(m3[3 * col + row], m4[4 * col + row]);
    }
  }
}

TEST(Matrix4, RotationAxisIsNormalised) {
  float unit[16], scaled[16];
  // The vector (1, 2, 2) has length 3, so dividing by it gives the second axis, and both calls
  // must describe the same rotation.
  vx::BuildRotation4x4(unit, 0.7f, 1, 2, 2);
  vx::BuildRotation4x4(scaled, 0.7f, 1.0f / 3, 2.0f / 3, 2.0f / 3);
  ExpectNear(unit, scaled, 16, 1e-6f);
  // Points on the axis stay where they are.
  const float axis[3] = {1, 2, 2};
  float moved[3];
  vx::TransformPoint3(moved, axis, unit);
  ExpectNear(moved, axis, 3, 1e-5f);
}

// Serves as a reference that shares no code with the routine under test.
float Det3(const float* m) {  // column-major 3x3, by the rule of Sarrus
  return m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5] - m[6] * m[4] * m[2] -
         m[0] * m[7] * m[5] - m[3] * m[1] * m[8];
}

// Arguments are column first, then row, and the result carries no checkerboard sign. Column 0, row
// 1 leaves (-1, 0, 3), (5, 1, -3), (0, 2, 1), whose determinant is 23; a cofactor would be -23.
TEST(Matrix4, MinorIsTheDeterminantOfTheRemainingBlock) {
  const M4 m = FromRows({2, -1, 0, 3,  //
                         1, 4, -2, 0,  //
                         0, 5, 1, -3,  //
                         7, 0, 2, 1});
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float block[9];
      int n = 0;
      for (int c = 0; c < 4; ++c) {
        if (c == col) continue;
        for (int r = 0; r < 4; ++r) {
          // Walks columns in the outer loop, so the nine kept elements stay column-major as Det3
          // expects.
          if (r != row) block[n++] = m[static_cast<std::size_t>(4 * c + r)];
        }
      }
      EXPECT_FLOAT_EQ(vx::MinorDeterminant4x4(m.data(), col, row), Det3(block))
          << "column " << col << " row " << row;
      EXPECT_EQ(vx::Matrix4x4Minor(m.data(), col, row),
                vx::MinorDeterminant4x4(m.data(), col, row));
    }
  }
}

TEST(Matrix4, InverseOfTranslationIsOppositeTranslation) {
  const M4 t = Translation(1, 2, 3);
  float inv[16];
  vx::InvertMatrix4x4(inv, t.data());
  const M4 expected = Translation(-1, -2, -3);
  ExpectNear(inv, expected.data(), 16, 0.0f);
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
  float rotation[16], scaledRotation[16];
  vx::BuildRotation4x4(rotation, 0.9f, 1, -2, 0.5f);
  const M4 scale = FromRows({0.3f, 0, 0, 0,   //
                             0, 2.5f, 0, 0,   //
                             0, 0, 1.25f, 0,  //
                             0, 0, 0, 1});
  vx::MultiplyMatrix4x4(scaledRotation, scale.data(), rotation);
  // Translation is put in after the product, giving a matrix that scales, rotates and moves far
  // from the origin.
  scaledRotation[12] = -40;
  scaledRotation[13] = 12.5f;
  scaledRotation[14] = 300;

  // The cases rule out shortcuts: the permutation breaks elimination without pivoting, and the
  // perspective-like row breaks code that assumes a last row of (0, 0, 0, 1).
  const std::vector<M4> cases = {
      FromRows({2, -1, 0, 3,  //
                1, 4, -2, 0,  //
                0, 5, 1, -3,  //
                7, 0, 2, 1}),
      FromRows({0, 1, 0, 0,  // a permutation: zero first element
                0, 0, 1, 0,  //
                1, 0, 0, 0,  //
                0, 0, 0, 1}),
      FromRows({1, 0, 0, 0,  // a perspective-like last row
                0, 1, 0, 0,  //
                0, 0, 1, 0,  //
                0, 0, 0.5f, 2}),
      M4(scaledRotation, scaledRotation + 16),
      Translation(512, -256, 0.125f),
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const M4 original = cases[n];
    float inv[16], product[16];
    vx::InvertMatrix4x4(inv, cases[n].data());
    EXPECT_EQ(cases[n], original);  // input untouched
    // Both products are checked, since rounding can make a computed inverse better on one side
    // than on the other.
    vx::MultiplyMatrix4x4(product, inv, cases[n].data());
    ExpectNear(product, vx::kIdentity4x4, 16, 1e-4f);
    vx::MultiplyMatrix4x4(product, cases[n].data(), inv);
    ExpectNear(product, vx::kIdentity4x4, 16, 1e-4f);

    M4 inPlace = cases[n];
    vx::InvertMatrix4x4(inPlace.data(), inPlace.data());
    // Inverting in place must give the very same floats as inverting into a separate array.
    ExpectNear(inPlace.data(), inv, 16, 0.0f);
  }
}

TEST(Matrix4, SingularInverseIsNotFinite) {
  // The second row is twice the first, so the determinant is 0 and no inverse exists. At least one
  // infinite or NaN element is what marks the failure here, so callers have to look for it.
  const M4 singular = FromRows({1, 2, 3, 4,  //
                                2, 4, 6, 8,  //
                                0, 1, 0, 0,  //
                                0, 0, 0, 1});
  float inv[16];
  vx::InvertMatrix4x4(inv, singular.data());
  bool anyNonFinite = false;
  for (float v : inv) anyNonFinite = anyNonFinite || !std::isfinite(v);
  EXPECT_TRUE(anyNonFinite);
}

TEST(Matrix4, TransformPointIgnoresFourthRow) {
  M4 m = FromRows({1, 2, 3, 10,  //
                   4, 5, 6, 20,  //
                   7, 8, 9, 30,  //
                   0, 0, 0, 1});
  const float p[3] = {1, -1, 2};
  float q[3];
  vx::TransformPoint3(q, p, m.data());
  const float expected[3] = {1 - 2 + 6 + 10, 4 - 5 + 12 + 20, 7 - 8 + 18 + 30};
  ExpectNear(q, expected, 3, 0.0f);

  // Elements 3 and 15 belong to the fourth row. For this point they would make w = 5 + 7 = 12, so
  // a division by w would change the result; it must stay (15, 31, 47).
  m[3] = 5;
  m[15] = 7;
  float q2[3];
  vx::TransformPoint3(q2, p, m.data());
  ExpectNear(q2, q, 3, 0.0f);

  float inPlace[3] = {1, -1, 2};
  // The output overlaps the input, so all three coordinates must be read before the first is
  // replaced.
  vx::TransformPoint3(inPlace, inPlace, m.data());
  ExpectNear(inPlace, q, 3, 0.0f);
}

TEST(Matrix4, VectorHelpers) {
  const float a[3] = {1, 2, 3};
  const float b[3] = {4, -2, 3.5f};
  EXPECT_FLOAT_EQ(vx::SquaredDistance3(a, b), 9 + 16 + 0.25f);
  EXPECT_EQ(vx::SquaredDistance3(a, a), 0.0f);

  float v[3] = {3, 0, 4};
  // The return value is the length before scaling, here sqrt(9 + 16) = 5.
  EXPECT_FLOAT_EQ(vx::NormalizeVector3(v), 5.0f);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);

  float zero[3] = {0, 0, 0};
  EXPECT_EQ(vx::NormalizeVector3(zero), 0.0f);
  // A zero vector is divided by its zero length and turns into NaN. The returned 0 is the caller's
  // warning.
  EXPECT_FALSE(std::isfinite(zero[0]));
}

TEST(Matrix4, ZeroSafeNormalizeAndCrossProduct) {
  float v[3] = {0, -3, 4};
  // Same contract as NormalizeVector3 except that a zero vector stays zero, which suits callers
  // that do not check the length.
  EXPECT_FLOAT_EQ(vx::NormalizeVector3KeepZero(v), 5.0f);
  const float unit[3] = {0, -0.6f, 0.8f};
  ExpectNear(v, unit, 3, 1e-7f);
  float zero[3] = {0, 0, 0};
  EXPECT_EQ(vx::NormalizeVector3KeepZero(zero), 0.0f);
  const float zeros[3] = {0, 0, 0};
  ExpectNear(zero, zeros, 3, 0.0f);

  const float x[3] = {1, 0, 0};
  float y[3] = {0, 1, 0};
  float z[3];
  vx::CrossProduct3(z, x, y);
  const float expectedZ[3] = {0, 0, 1};
  ExpectNear(z, expectedZ, 3, 0.0f);
  // Swapping the operands flips the sign. Writing over y also shows that the inputs are read
  // before they are overwritten.
  vx::CrossProduct3(y, y, x);  // into an operand
  const float minusZ[3] = {0, 0, -1};
  ExpectNear(y, minusZ, 3, 0.0f);
}

}  // namespace
