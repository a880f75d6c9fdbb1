/*
 * Holds the 2D affine transforms and 4×4 3D transforms, applied to row vectors (a point times the
 * matrix), so a.concat(n) applies a first and then n. Both kinds use the same singularity
 * threshold, and both return themselves unchanged from inverted() when singular, so callers that
 * care must check isInvertible() first. AffineTransform converts to and from cairo matrices, and
 * Transform3D takes it in through fromAffine. Transform3D multiplies two planar transforms by a
 * shorter path, projects points of the z=0 plane, and gives a 3×3 homography for perspective
 * drawing.
 */
#include "platform/gfx/Transform.h"

#include <cairo.h>

#include <cmath>

namespace gfx {

namespace {

// Determinants this small are treated as singular: inverting would only give noise.
constexpr double kSingular = 1e-12;

}  // namespace

// ---- AffineTransform ----

AffineTransform AffineTransform::rotation(double radians) {
  // In row-vector form this maps (x, y) to (x·c − y·s, x·s + y·c).
  double s = std::sin(radians), c = std::cos(radians);
  return AffineTransform{c, s, -s, c, 0, 0};
}

// The result applies this transform first and then n; the translation row is carried through n's
// linear part before n's own translation is added.
AffineTransform AffineTransform::concat(const AffineTransform& n) const {
  return AffineTransform{a * n.a + b * n.c,
                         a * n.b + b * n.d,
                         c * n.a + d * n.c,
                         c * n.b + d * n.d,
                         tx * n.a + ty * n.c + n.tx,
                         tx * n.b + ty * n.d + n.ty};
}

bool AffineTransform::isInvertible() const {
  double det = determinant();
  // A NaN or infinite determinant fails isfinite, so such transforms count as not invertible.
  return std::isfinite(det) && std::fabs(det) > kSingular;
}

AffineTransform AffineTransform::inverted() const {
  if (!isInvertible()) return *this;
  double det = determinant();
  // The 2×2 inverse; the new translation is −(tx, ty) times that inverse, so that applying the
  // transform and then its inverse returns the point.
  double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return AffineTransform{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  // Bounding box of the four mapped corners; under a rotation it grows, so a 10×10 square turned
  // 45° becomes about 14.14 on a side.
  Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
  for (const Point& q : p) {
    x1 = std::min(x1, q.x);
    x2 = std::max(x2, q.x);
    y1 = std::min(y1, q.y);
    y2 = std::max(y2, q.y);
  }
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

void AffineTransform::toCairo(cairo_matrix_t* out) const {
  if (out) cairo_matrix_init(out, a, b, c, d, tx, ty);
}

AffineTransform AffineTransform::fromCairo(const cairo_matrix_t& m) {
  return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// ---- Transform3D ----

namespace {

using Rows = std::array<std::array<double, 4>, 4>;

Rows rowsOf(const Transform3D& t) {
  return {{{t.m11, t.m12, t.m13, t.m14}, {t.m21, t.m22, t.m23, t.m24}, {t.m31, t.m32, t.m33, t.m34},
           {t.m41, t.m42, t.m43, t.m44}}};
}

Transform3D fromRows(const Rows& r) {
  Transform3D t;
  t.m11 = r[0][0], t.m12 = r[0][1], t.m13 = r[0][2], t.m14 = r[0][3];
  t.m21 = r[1][0], t.m22 = r[1][1], t.m23 = r[1][2], t.m24 = r[1][3];
  t.m31 = r[2][0], t.m32 = r[2][1], t.m33 = r[2][2], t.m34 = r[2][3];
  t.m41 = r[3][0], t.m42 = r[3][1], t.m43 = r[3][2], t.m44 = r[3][3];
  return t;
}

// Gauss-Jordan elimination with partial pivoting; nullopt when singular.
std::optional<Rows> invert(const Rows& in) {
  Rows m = in;
  Rows inv{};
  for (int i = 0; i < 4; ++i) inv[i][i] = 1;
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    // Written as a negated comparison so that a NaN pivot also counts as singular.
    if (!(std::fabs(m[pivot][col]) > kSingular)) return std::nullopt;
    // Rows of both matrices are swapped together, keeping inv as the record of every row operation
    // done to m.
    std::swap(m[pivot], m[col]);
    std::swap(inv[pivot], inv[col]);
    double p = m[col][col];
    for (int k = 0; k < 4; ++k) {
      m[col][k] /= p;
      inv[col][k] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      // Rows whose entry is already zero need no elimination, which saves work on sparse
      // transforms.
      if (r == col || m[r][col] == 0) continue;
      double f = m[r][col];
      for (int k = 0; k < 4; ++k) {
        m[r][k] -= f * m[col][k];
        inv[r][k] -= f * inv[col][k];
      }
    }
  }
  return inv;
}

}  // namespace

Transform3D Transform3D::translation(double tx, double ty, double tz) {
  Transform3D t;
  // The translation sits in the fourth row because points are row vectors with w=1.
  t.m41 = tx, t.m42 = ty, t.m43 = tz;
  return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx, t.m22 = sy, t.m33 = sz;
  return t;
}

Transform3D Transform3D::rotation(double radians, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  // A zero, NaN or infinite axis has no direction, so identity is returned rather than dividing by
  // it.
  if (!(len > 0) || !std::isfinite(len)) return identity();
  x /= len, y /= len, z /= len;
  double s = std::sin(radians), c = std::cos(radians), k = 1 - c;
  Transform3D t;
  // The axis-angle rotation matrix for the unit axis, transposed for row vectors (for example m12
  // has +s·z where the column-vector form has −s·z).
  t.m11 = k * x * x + c, t.m12 = k * x * y + s * z, t.m13 = k * x * z - s * y;
  t.m21 = k * x * y - s * z, t.m22 = k * y * y + c, t.m23 = k * y * z + s * x;
  t.m31 = k * x * z + s * y, t.m32 = k * y * z - s * x, t.m33 = k * z * z + c;
  return t;
}

Transform3D Transform3D::fromAffine(const AffineTransform& a) {
  Transform3D t;
  // The affine a, b and c, d become the upper-left 2×2 block and tx, ty the fourth row, so the z
  // and w parts stay at their defaults.
  t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d, t.m41 = a.tx, t.m42 = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D& next) const {
  // Nearly every layer's transform acts in the plane; the frame's walks concatenate some hundred
  // thousand of them a round, so two such multiply as 2D affine transforms (the same values the
  // full product gives: the terms left out are zeros).
  if (isAffine() && next.isAffine()) {
    const Transform3D& n = next;
    Transform3D t;
    t.m11 = m11 * n.m11 + m12 * n.m21, t.m12 = m11 * n.m12 + m12 * n.m22;
    t.m21 = m21 * n.m11 + m22 * n.m21, t.m22 = m21 * n.m12 + m22 * n.m22;
    t.m41 = m41 * n.m11 + m42 * n.m21 + n.m41, t.m42 = m41 * n.m12 + m42 * n.m22 + n.m42;
    return t;
  }
  // Row i of the product: row i of `this` times `next`, written out (no copies into arrays).
  const Transform3D& n = next;
  // Writes row i of the product this·next from the four entries of row i of this.
  auto row = [&n](double a, double b, double c, double d, double& o1, double& o2, double& o3, double& o4) {
    o1 = a * n.m11 + b * n.m21 + c * n.m31 + d * n.m41;
    o2 = a * n.m12 + b * n.m22 + c * n.m32 + d * n.m42;
    o3 = a * n.m13 + b * n.m23 + c * n.m33 + d * n.m43;
    o4 = a * n.m14 + b * n.m24 + c * n.m34 + d * n.m44;
  };
  Transform3D t;
  row(m11, m12, m13, m14, t.m11, t.m12, t.m13, t.m14);
  row(m21, m22, m23, m24, t.m21, t.m22, t.m23, t.m24);
  row(m31, m32, m33, m34, t.m31, t.m32, t.m33, t.m34);
  row(m41, m42, m43, m44, t.m41, t.m42, t.m43, t.m44);
  return t;
}

double Transform3D::determinant() const {
  Rows m = rowsOf(*this);
  // Laplace expansion along the first row with 3x3 minors.
  auto minor3 = [&](int skip) {
    int c[3], n = 0;
    for (int j = 0; j < 4; ++j)
      if (j != skip) c[n++] = j;
    return m[1][c[0]] * (m[2][c[1]] * m[3][c[2]] - m[2][c[2]] * m[3][c[1]]) -
           m[1][c[1]] * (m[2][c[0]] * m[3][c[2]] - m[2][c[2]] * m[3][c[0]]) +
           m[1][c[2]] * (m[2][c[0]] * m[3][c[1]] - m[2][c[1]] * m[3][c[0]]);
  };
  return m[0][0] * minor3(0) - m[0][1] * minor3(1) + m[0][2] * minor3(2) - m[0][3] * minor3(3);
}

// Uses the same elimination and threshold as inverted(), so the two always agree, which a
// determinant test might not.
bool Transform3D::isInvertible() const { return invert(rowsOf(*this)).has_value(); }

Transform3D Transform3D::inverted() const {
  auto inv = invert(rowsOf(*this));
  return inv ? fromRows(*inv) : *this;
}

bool Transform3D::isAffine() const {
  // Exact comparisons: any tiny nonzero perspective or z term sends concat down the full 4×4 path.
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
         m43 == 0 && m44 == 1;
}

Transform3D::Vector4 Transform3D::apply(const Vector4& v) const {
  return Vector4{v.x * m11 + v.y * m21 + v.z * m31 + v.w * m41, v.x * m12 + v.y * m22 + v.z * m32 + v.w * m42,
                 v.x * m13 + v.y * m23 + v.z * m33 + v.w * m43, v.x * m14 + v.y * m24 + v.z * m34 + v.w * m44};
}

std::optional<Point> Transform3D::project(Point p) const {
  // The point is taken in the z=0 plane with w=1.
  Vector4 r = apply(Vector4{p.x, p.y, 0, 1});
  // w ≤ 0 (the point is at or behind the eye) or NaN has no projection.
  if (!(r.w > 0)) return std::nullopt;
  return Point{r.x / r.w, r.y / r.w};
}

std::array<double, 9> Transform3D::homography() const {
  // Drops the z row and column and transposes to column-vector form: output x is m11·x + m21·y +
  // m41, the first row of the 3×3.
  return {m11, m21, m41, m12, m22, m42, m14, m24, m44};
}

}  // namespace gfx
