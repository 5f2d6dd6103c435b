// Strictly convex QPs built backwards from their optimality conditions: a point x*, a working
// set and multipliers of the right signs are chosen first, then the gradient and the sides are
// derived from them, so x* is the unique optimum whatever the solver does.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "kkt_check.hpp"
#include "seeded_rng.hpp"

namespace manufactured {

// Which shape of problem a seed draws.
enum class Family {
  kZeroGradient,  // half of the gradient entries exactly 0, slacks at a zero lower bound
  kDiagonal,      // diagonal Hessian, rows one- or two-sided
  kScaleMixed,    // rows and Hessian entries over twelve orders of magnitude
  kTiny,          // every entry of x*, g and the sides about 1e-6
  kHugeEntry,     // one diagonal entry of H of 1e12
};

struct Manufactured {
  Family family;
  kkt::Qp qp;
  std::vector<double> optimum;  // x*
  std::vector<double> weight;   // per variable the factor that gives it a scale of one
  double scale = 0.0;           // max |weight_i x*_i|, or the family's unit where x* = 0
  // Per bound and row which sides it has, kept from the first problem on, as the working sets
  // of a hotstart keep the types that init found: 'b' both, 'l' no lower one, 'u' no upper
  // one, 'e' equal sides.
  std::vector<char> boundKind, rowKind;
};

// Status of one element at x*.
enum class At { kInactive, kLower, kUpper, kEquality };

inline At drawStatus(SeededRng& rng, bool allowEquality) {
  switch (rng.below(allowEquality ? 7 : 6)) {
    case 0:
    case 1:
    case 2:
      return At::kInactive;
    case 3:
    case 4:
      return At::kLower;
    case 5:
      return At::kUpper;
    default:
      return At::kEquality;
  }
}

// Gaussian elimination with partial pivoting of the n x n system M z = b (M row-major);
// false when a pivot vanishes.
inline bool solveDense(std::vector<double> M, std::vector<double> b, int n,
                       std::vector<double>* z) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(M[i * n + k]) > std::fabs(M[p * n + k])) p = i;
    }
    if (M[p * n + k] == 0.0) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(M[k * n + j], M[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = M[i * n + k] / M[k * n + k];
      for (int j = k; j < n; ++j) M[i * n + j] -= f * M[k * n + j];
      b[i] -= f * b[k];
    }
  }
  z->assign(n, 0.0);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= M[i * n + j] * (*z)[j];
    (*z)[i] = s / M[i * n + i];
  }
  return true;
}

// A strictly convex H of nV x nV: diagonal with entries in [0.1, 3), or B'B + 0.1 I with the
// entries of B in [-1, 1).
inline std::vector<double> drawHessian(SeededRng& rng, int nV, bool diagonal) {
  std::vector<double> H(nV * nV, 0.0);
  if (diagonal) {
    for (int i = 0; i < nV; ++i) H[i * nV + i] = rng.uniform(0.1, 3.0);
    return H;
  }
  std::vector<double> B(nV * nV);
  for (double& b : B) b = rng.uniform(-1.0, 1.0);
  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) {
      double s = 0.0;
      for (int k = 0; k < nV; ++k) s += B[k * nV + i] * B[k * nV + j];
      H[i * nV + j] = s + (i == j ? 0.1 : 0.0);
    }
  }
  return H;
}

inline double unitOf(Family family) { return family == Family::kTiny ? 1e-6 : 1.0; }

inline void drawData(SeededRng& rng, Manufactured* m);

// One problem of the family with nV variables and nC rows. The active bounds and rows are at
// most nV in number, so the multipliers exist; x* is unique since H is positive definite.
inline Manufactured build(Family family, SeededRng& rng, int nV, int nC) {
  Manufactured m;
  m.family = family;
  kkt::Qp& qp = m.qp;
  qp.nV = nV;
  qp.nC = nC;
  m.weight.assign(nV, 1.0);

  const bool diagonal = family == Family::kDiagonal || family == Family::kZeroGradient
                            ? rng.below(2) == 0
                            : rng.below(4) == 0;
  qp.H = drawHessian(rng, nV, diagonal);
  if (family == Family::kScaleMixed) {
    // D H D with D over six orders of magnitude keeps H symmetric positive definite; x* is
    // drawn in the variables D x, whose scale is one.
    std::vector<double> d(nV);
    for (double& v : d) v = std::pow(10.0, rng.uniform(-3.0, 3.0));
    for (int i = 0; i < nV; ++i) {
      for (int j = 0; j < nV; ++j) qp.H[i * nV + j] *= d[i] * d[j];
    }
    m.weight = d;
  }
  if (family == Family::kHugeEntry) {
    const int k = rng.below(nV);
    qp.H[k * nV + k] += 1e12;
  }

  // Rows; scale-mixed ones over six orders of magnitude in the weighted variables.
  qp.A.assign(nC * nV, 0.0);
  for (int c = 0; c < nC; ++c) {
    const double rowScale =
        family == Family::kScaleMixed ? std::pow(10.0, rng.uniform(-3.0, 3.0)) : 1.0;
    for (int j = 0; j < nV; ++j) {
      if (rng.below(4) == 0) continue;  // some zeros
      qp.A[c * nV + j] = rowScale * rng.uniform(-2.0, 2.0) * m.weight[j];
    }
  }

  drawData(rng, &m);
  return m;
}

// The kind of sides of an element of status s: equal sides for an equality, otherwise one side
// missing in a third of the draws (never the active one).
inline char drawKind(SeededRng& rng, At s) {
  if (s == At::kEquality) return 'e';
  if (rng.below(3) != 0) return 'b';
  if (s == At::kLower) return 'u';
  if (s == At::kUpper) return 'l';
  return rng.below(2) == 0 ? 'l' : 'u';
}

// A status that the kind of sides allows: an equality stays one, and no other element becomes
// active on a missing side.
inline At drawStatusOfKind(SeededRng& rng, char kind) {
  if (kind == 'e') return At::kEquality;
  At s = drawStatus(rng, false);
  if ((s == At::kLower && kind == 'l') || (s == At::kUpper && kind == 'u')) s = At::kInactive;
  return s;
}

// Draws a working set, multipliers and x* for the H and A of m and derives g and the sides
// from them; a hotstart sequence calls it again for each of its problems, which keep the kinds
// of sides of the first.
inline void drawData(SeededRng& rng, Manufactured* out) {
  Manufactured& m = *out;
  const Family family = m.family;
  kkt::Qp& qp = m.qp;
  const int nV = qp.nV;
  const int nC = qp.nC;
  const double unit = unitOf(family);
  // Statuses: at most nV active elements, the equalities of the first problem among them.
  const bool first = m.boundKind.empty();
  std::vector<At> bound(nV), row(nC);
  int active = 0;
  if (!first) {
    for (char k : m.boundKind) active += k == 'e';
    for (char k : m.rowKind) active += k == 'e';
  }
  auto take = [&](At s) {
    if (s == At::kInactive || (!first && s == At::kEquality)) return s;
    if (active >= nV) return At::kInactive;
    ++active;
    return s;
  };
  for (int i = 0; i < nV; ++i) {
    bound[i] = take(first ? drawStatus(rng, true) : drawStatusOfKind(rng, m.boundKind[i]));
  }
  for (int c = 0; c < nC; ++c) {
    row[c] = take(first ? drawStatus(rng, true) : drawStatusOfKind(rng, m.rowKind[c]));
  }
  // The active elements stay linearly independent, and well apart in the weighted variables,
  // so that x* and its multipliers are unique: an element that lies near the span of those
  // before it becomes inactive (equalities, of fixed kind after the first problem, come first).
  std::vector<std::vector<double>> basis;
  auto independent = [&](std::vector<double> v) {
    double norm = 0.0;
    for (double e : v) norm += e * e;
    if (norm == 0.0) return false;
    for (const std::vector<double>& b : basis) {
      double dot = 0.0;
      for (int j = 0; j < nV; ++j) dot += b[j] * v[j];
      for (int j = 0; j < nV; ++j) v[j] -= dot * b[j];
    }
    double rest = 0.0;
    for (double e : v) rest += e * e;
    if (rest < 1e-2 * norm) return false;
    for (double& e : v) e /= std::sqrt(rest);
    basis.push_back(v);
    return true;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < nV + nC; ++k) {
      At& s = k < nV ? bound[k] : row[k - nV];
      if (s == At::kInactive || (pass == 0) != (s == At::kEquality)) continue;
      std::vector<double> v(nV, 0.0);
      if (k < nV) {
        v[k] = 1.0;
      } else {
        for (int j = 0; j < nV; ++j) v[j] = qp.A[(k - nV) * nV + j] / m.weight[j];
      }
      if (!independent(v)) s = At::kInactive;
    }
  }
  if (first) {
    for (int i = 0; i < nV; ++i) m.boundKind.push_back(drawKind(rng, bound[i]));
    for (int c = 0; c < nC; ++c) m.rowKind.push_back(drawKind(rng, row[c]));
  }

  // Multipliers of the right signs; some active elements get 0 (weakly active).
  auto multiplier = [&](At s) {
    if (s == At::kInactive || rng.below(5) == 0) return 0.0;
    const double v = unit * rng.uniform(0.1, 2.0);
    if (s == At::kLower) return v;
    if (s == At::kUpper) return -v;
    return rng.below(2) == 0 ? v : -v;
  };
  std::vector<double> yB(nV), yC(nC);
  for (int i = 0; i < nV; ++i) yB[i] = multiplier(bound[i]);
  for (int c = 0; c < nC; ++c) yC[c] = multiplier(row[c]);
  if (family == Family::kHugeEntry || family == Family::kScaleMixed) {
    for (int c = 0; c < nC; ++c) {
      double rs = 0.0;
      for (int j = 0; j < nV; ++j) rs = std::max(rs, std::fabs(qp.A[c * nV + j]));
      if (rs > 0.0) yC[c] /= rs;  // keeps A' y of order one
    }
  }

  // x*; in the zero-gradient family the free variables with a zero gradient solve
  // H x* = y_B + A' y_C in their rows, and the slacks sit at a zero lower bound.
  std::vector<double> x(nV);
  for (int i = 0; i < nV; ++i) x[i] = unit * rng.uniform(-2.0, 2.0) / m.weight[i];
  std::vector<double> ATy(nV, 0.0);
  for (int i = 0; i < nV; ++i) {
    for (int c = 0; c < nC; ++c) ATy[i] += qp.A[c * nV + i] * yC[c];
  }
  std::vector<bool> zeroGradient(nV, false);
  if (family == Family::kZeroGradient) {
    for (int i = 0; i < nV; ++i) zeroGradient[i] = rng.below(2) == 0;
    std::vector<int> solved;
    for (int i = 0; i < nV; ++i) {
      if (zeroGradient[i] && bound[i] != At::kInactive) {
        x[i] = 0.0;  // a slack: at a zero side
      } else if (zeroGradient[i] && bound[i] == At::kInactive) {
        solved.push_back(i);
      }
    }
    // The rows i of the solved set: sum_j H(i,j) x_j = A' y_C, i. e. the free part solves
    // H(S,S) x_S = ATy_S - H(S,N) x_N.
    const int s = static_cast<int>(solved.size());
    if (s > 0) {
      std::vector<double> M(s * s), b(s);
      for (int a = 0; a < s; ++a) {
        const int i = solved[a];
        b[a] = ATy[i];
        for (int j = 0; j < nV; ++j) {
          const bool inS = std::find(solved.begin(), solved.end(), j) != solved.end();
          if (!inS) b[a] -= qp.H[i * nV + j] * x[j];
        }
        for (int c2 = 0; c2 < s; ++c2) M[a * s + c2] = qp.H[i * nV + solved[c2]];
      }
      std::vector<double> z;
      if (solveDense(M, b, s, &z)) {
        for (int a = 0; a < s; ++a) x[solved[a]] = z[a];
      }
    }
  }

  // g = y_B + A' y_C - H x*. A zero-gradient entry is 0 exactly; if its variable is at a bound,
  // its multiplier is what its row leaves, and its sign picks the side.
  qp.g.assign(nV, 0.0);
  for (int i = 0; i < nV; ++i) {
    double hx = 0.0;
    for (int j = 0; j < nV; ++j) hx += qp.H[i * nV + j] * x[j];
    if (!zeroGradient[i]) {
      qp.g[i] = yB[i] + ATy[i] - hx;
    } else if (bound[i] != At::kInactive) {
      const double y = hx - ATy[i];
      const At side = y < 0.0 ? At::kUpper : At::kLower;
      const char kind = m.boundKind[i];
      if (kind == 'e' || kind == 'b' || (kind == 'l') == (side == At::kUpper)) {
        yB[i] = y;
        if (kind != 'e') bound[i] = side;
      } else {
        qp.g[i] = yB[i] + ATy[i] - hx;  // the side it needs is missing: keep its multiplier
      }
    }
  }

  // Sides: active ones at x* (A x*), inactive ones beyond it, missing ones at the no-bound
  // value.
  auto sides = [&](At s, char kind, double v, double* lo, double* up) {
    const double gap1 = unit * rng.uniform(0.1, 2.0);
    const double gap2 = unit * rng.uniform(0.1, 2.0);
    *lo = s == At::kLower || s == At::kEquality ? v : v - gap1;
    *up = s == At::kUpper || s == At::kEquality ? v : v + gap2;
    if (kind == 'l') *lo = -kkt::kNoBound;
    if (kind == 'u') *up = kkt::kNoBound;
  };
  qp.lb.resize(nV);
  qp.ub.resize(nV);
  for (int i = 0; i < nV; ++i) sides(bound[i], m.boundKind[i], x[i], &qp.lb[i], &qp.ub[i]);
  qp.lbA.resize(nC);
  qp.ubA.resize(nC);
  for (int c = 0; c < nC; ++c) {
    double ax = 0.0;
    for (int j = 0; j < nV; ++j) ax += qp.A[c * nV + j] * x[j];
    sides(row[c], m.rowKind[c], ax, &qp.lbA[c], &qp.ubA[c]);
  }
  m.optimum = x;
  m.scale = 0.0;
  for (int i = 0; i < nV; ++i) m.scale = std::max(m.scale, std::fabs(m.weight[i] * x[i]));
  if (m.scale == 0.0) m.scale = unit;
}

// Largest distance of x from the optimum in the weighted variables, relative to the optimum's
// scale.
inline double distance(const Manufactured& m, const double* x) {
  double d = 0.0;
  for (int i = 0; i < m.qp.nV; ++i) {
    d = std::max(d, m.weight[i] * std::fabs(x[i] - m.optimum[i]));
  }
  return d / m.scale;
}

}  // namespace manufactured
