// An independent check of the KKT conditions of a QP in the compact form that init takes,
// written from the optimality conditions and the solver's rules for which sides exist.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "QProblem.hpp"

namespace kkt {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNoBound = 1e12;    // the solver's value of a missing bound
constexpr double kKktTol = 1e-7;     // KKT conditions, relative to the sizes of the terms
constexpr double kBlockTol = 1e-10;  // rounding that a row takes from its block, relative to it
constexpr double kEqualTol = 1e-10;  // sides this close are one equality

// A QP in the compact form that init takes; empty bound vectors stand for null pointers.
struct Qp {
  int nV = 0;
  int nC = 0;
  std::vector<double> H, g, A, lb, ub, lbA, ubA;
  const double* lbp() const { return lb.empty() ? nullptr : lb.data(); }
  const double* ubp() const { return ub.empty() ? nullptr : ub.data(); }
  const double* lbAp() const { return lbA.empty() ? nullptr : lbA.data(); }
  const double* ubAp() const { return ubA.empty() ? nullptr : ubA.data(); }
};

// Worst violation of the KKT conditions, as a multiple of what each condition may miss by
// (1 or less passes). Each gradient row is judged on its own magnitude |g_i| + sum_j |H(i,j) x_j|
// (multipliers left out), plus a floor from the block of variables that H and the rows couple
// to it; a variable of the equality type is fixed at its bound and lends its row to no block.
// Sides are those that the solver's working sets use, classified from the data that init got:
// an element whose sides both lie strictly beyond the no-bound value has none, an equality both,
// and any other the sides of each kind unless no element has a finite one of that kind; a finite
// target side always has to hold. A multiplier acts only on a side that exists and is met, with
// the sign of that side (either sign where the target sides are equal).
inline double kktViolation(const Qp& qp, const Qp& classified, const double* x, const double* y) {
  const int nV = qp.nV;
  const int nC = qp.nC;
  for (int i = 0; i < nV; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return kInfinity;
  }
  for (int c = 0; c < nC; ++c) {
    if (!std::isfinite(y[nV + c])) return kInfinity;
  }
  auto lowerOf = [](const std::vector<double>& v, int i) { return v.empty() ? -kNoBound : v[i]; };
  auto upperOf = [](const std::vector<double>& v, int i) { return v.empty() ? kNoBound : v[i]; };
  struct Kind {
    bool unbounded, equality;
  };
  auto kindOf = [&](const std::vector<double>& lo, const std::vector<double>& up, int i) {
    const double l = lowerOf(lo, i), u = upperOf(up, i);
    const bool unbounded = l < -kNoBound && u > kNoBound;
    return Kind{unbounded, !unbounded && l > u - kEqualTol};
  };
  auto noSide = [&](const std::vector<double>& v, int n, bool lower) {
    for (int i = 0; i < n; ++i) {
      if (lower ? lowerOf(v, i) > -kNoBound : upperOf(v, i) < kNoBound) return false;
    }
    return true;
  };
  const bool noLower = noSide(classified.lb, nV, true), noUpper = noSide(classified.ub, nV, false);
  const bool noLowerRow = noSide(classified.lbA, nC, true);
  const bool noUpperRow = noSide(classified.ubA, nC, false);

  // Blocks: components of the graph of H's nonzeros and of every row's support, over the
  // variables that are not of the equality type.
  std::vector<int> block(nV);
  std::vector<bool> fixed(nV);
  for (int i = 0; i < nV; ++i) {
    block[i] = i;
    fixed[i] = kindOf(classified.lb, classified.ub, i).equality;
  }
  for (bool changed = true; changed;) {
    changed = false;
    auto meet = [&](int a, int b) {
      const int m = std::min(block[a], block[b]);
      if (block[a] != m || block[b] != m) changed = true;
      block[a] = block[b] = m;
    };
    for (int i = 0; i < nV; ++i) {
      for (int j = 0; j < nV; ++j) {
        if (!fixed[i] && !fixed[j] && (qp.H[i * nV + j] != 0.0 || qp.H[j * nV + i] != 0.0)) {
          meet(i, j);
        }
      }
    }
    for (int c = 0; c < nC; ++c) {
      int first = -1;
      for (int j = 0; j < nV; ++j) {
        if (fixed[j] || qp.A[c * nV + j] == 0.0) continue;
        if (first < 0) first = j;
        meet(first, j);
      }
    }
  }
  std::vector<double> residual(nV), magnitude(nV), blockScale(nV, 0.0), norm(nV, 0.0);
  for (int i = 0; i < nV; ++i) {
    double r = qp.g[i] - y[i];
    double size = std::fabs(qp.g[i]);
    for (int j = 0; j < nV; ++j) {
      r += qp.H[i * nV + j] * x[j];
      size += std::fabs(qp.H[i * nV + j] * x[j]);
      norm[i] += std::fabs(qp.H[i * nV + j]);
    }
    for (int c = 0; c < nC; ++c) r -= qp.A[c * nV + i] * y[nV + c];
    if (!std::isfinite(r) || !std::isfinite(size)) return kInfinity;
    residual[i] = std::fabs(r);
    magnitude[i] = size;
  }
  std::vector<double> blockMagnitude(nV, 0.0), blockNorm(nV, 0.0), blockPoint(nV, 0.0);
  for (int i = 0; i < nV; ++i) {
    if (fixed[i]) continue;
    blockMagnitude[block[i]] = std::max(blockMagnitude[block[i]], magnitude[i]);
    blockNorm[block[i]] = std::max(blockNorm[block[i]], norm[i]);
    blockPoint[block[i]] = std::max(blockPoint[block[i]], std::fabs(x[i]));
  }
  std::vector<double> rowTol(nV);
  double worst = 0.0;
  for (int i = 0; i < nV; ++i) {
    double reach = magnitude[i];
    for (int k = 0; k < nV; ++k) {
      const bool touches = fixed[i] ? (!fixed[k] && qp.H[i * nV + k] != 0.0) : k == block[i];
      if (touches) {
        const int b = block[k];
        reach = std::max(reach, blockMagnitude[b] + blockNorm[b] * blockPoint[b]);
      }
    }
    for (int c = 0; c < nC && fixed[i]; ++c) {
      if (qp.A[c * nV + i] == 0.0) continue;
      for (int k = 0; k < nV; ++k) {
        if (fixed[k] || qp.A[c * nV + k] == 0.0) continue;
        const int b = block[k];
        reach = std::max(reach, blockMagnitude[b] + blockNorm[b] * blockPoint[b]);
      }
    }
    rowTol[i] = kKktTol * magnitude[i] + kBlockTol * reach;
    worst = std::max(worst, residual[i] > 0.0 ? residual[i] / rowTol[i] : 0.0);
  }

  // One element: value v, target sides, multiplier, what the multiplier may miss by.
  auto element = [&](double v, double lower, double upper, bool hasLower, bool hasUpper,
                     double size, double mult, double multTol) {
    const double lowerTol = kKktTol * (1.0 + size + std::fabs(lower));
    const double upperTol = kKktTol * (1.0 + size + std::fabs(upper));
    double w = 0.0;
    if (hasLower || lower > -kNoBound) w = std::max(w, (lower - v) / lowerTol);
    if (hasUpper || upper < kNoBound) w = std::max(w, (v - upper) / upperTol);
    const bool either = hasLower && hasUpper && lower > upper - kEqualTol;
    if (std::fabs(mult) <= multTol) return w;
    const bool onLower = hasLower && v <= lower + lowerTol;
    const bool onUpper = hasUpper && v >= upper - upperTol;
    const bool allowed =
        mult > 0.0 ? (onLower || (either && onUpper)) : (onUpper || (either && onLower));
    return allowed ? w : std::max(w, std::fabs(mult) / multTol);
  };
  for (int i = 0; i < nV; ++i) {
    const Kind k = kindOf(classified.lb, classified.ub, i);
    const bool hasLower = k.equality || (!k.unbounded && !noLower);
    const bool hasUpper = k.equality || (!k.unbounded && !noUpper);
    worst = std::max(worst, element(x[i], lowerOf(qp.lb, i), upperOf(qp.ub, i), hasLower, hasUpper,
                                    0.0, y[i], rowTol[i]));
  }
  for (int c = 0; c < nC; ++c) {
    double ax = 0.0, size = 0.0, multTol = kInfinity;
    for (int j = 0; j < nV; ++j) {
      ax += qp.A[c * nV + j] * x[j];
      size += std::fabs(qp.A[c * nV + j] * x[j]);
      if (qp.A[c * nV + j] != 0.0)
        multTol = std::min(multTol, rowTol[j] / std::fabs(qp.A[c * nV + j]));
    }
    const Kind k = kindOf(classified.lbA, classified.ubA, c);
    const bool hasLower = k.equality || (!k.unbounded && !noLowerRow);
    const bool hasUpper = k.equality || (!k.unbounded && !noUpperRow);
    worst = std::max(worst, element(ax, lowerOf(qp.lbA, c), upperOf(qp.ubA, c), hasLower, hasUpper,
                                    size, y[nV + c], multTol));
  }
  return std::isnan(worst) ? kInfinity : worst;
}

inline double kktViolation(const Qp& qp, const Qp& classified, const QProblemB& p) {
  std::vector<double> x(NV), y(NVC);
  p.getPrimalSolution(x.data());
  p.getDualSolution(y.data());
  return kktViolation(qp, classified, x.data(), y.data());
}

inline double kktViolation(const Qp& qp, const Qp& classified, const QProblem& p) {
  std::vector<double> x(NV), y(NVC);
  p.getPrimalSolution(x.data());
  p.getDualSolution(y.data());
  return kktViolation(qp, classified, x.data(), y.data());
}

template <class Solver>
double kktViolation(const Qp& qp, const Solver& p) {
  return kktViolation(qp, qp, p);
}

}  // namespace kkt
