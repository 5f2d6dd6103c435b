#include "SolutionCertificate.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "Utils.hpp"

namespace certificate {
namespace {

// The share of its largest |A x| on the homotopy's path that a row's rounding takes beyond the
// data's scale: the steps' rounding stays in the end in proportion to what they carried.
constexpr double PATH_SHARE = 1e-3;

// A sum carried with its rounding error (error-free transformations): value() is the sum to
// about twice the working precision. Products are split in halves, which needs no fused
// multiply-add; factors beyond 1e150 keep the plain product, whose split would overflow.
class CompensatedSum {
 public:
  void add(double v) {
    const double t = s_ + v;
    const double z = t - s_;
    c_ += (s_ - (t - z)) + (v - z);
    s_ = t;
  }
  // a * b with b already split in halves (bh + bl).
  void addProduct(double a, double b, double bh, double bl) {
    const double p = a * b;
    add(p);
    if (std::fabs(a) < kSplitLimit && std::fabs(b) < kSplitLimit) {
      double ah, al;
      split(a, ah, al);
      c_ += ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    }
  }
  static void split(double a, double& high, double& low) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    high = t - (t - a);
    low = a - high;
  }
  double value() const { return s_ + c_; }
  // Adds to the carried error alone.
  void addError(double e) { c_ += e; }
  // Adds another compensated sum, its sum and its carried error.
  void merge(const CompensatedSum& other) {
    add(other.s_);
    c_ += other.c_;
  }

 private:
  static constexpr double kSplitLimit = 1e150;
  double s_ = 0.0;
  double c_ = 0.0;
};

// start + sum_j a[j] b[j], compensated, b split in halves bh + bl beforehand; the terms
// j = k mod 4 in lane k and the lanes added in order at the end, so that the lanes' sums
// advance side by side.
CompensatedSum compensatedDot(double start, const double* a, const double* b, const double* bh,
                              const double* bl, int n) {
  constexpr double kSplitLimit = 1e150;
  double laneSum[4] = {0.0, 0.0, 0.0, 0.0};
  double laneError[4] = {0.0, 0.0, 0.0, 0.0};
  auto addTerm = [&](int k, double ak, double bk, double bhk, double blk) {
    const double p = ak * bk;
    const double t = laneSum[k] + p;
    const double z = t - laneSum[k];
    double e = (laneSum[k] - (t - z)) + (p - z);
    if (std::fabs(ak) < kSplitLimit && std::fabs(bk) < kSplitLimit) {
      double ah, al;
      CompensatedSum::split(ak, ah, al);
      e += ((ah * bhk - p) + ah * blk + al * bhk) + al * blk;
    }
    laneError[k] += e;
    laneSum[k] = t;
  };
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    for (int k = 0; k < 4; ++k) addTerm(k, a[j + k], b[j + k], bh[j + k], bl[j + k]);
  }
  for (int k = 0; j < n; ++j, ++k) addTerm(k, a[j], b[j], bh[j], bl[j]);
  CompensatedSum sum;
  sum.add(start);
  for (int k = 0; k < 4; ++k) sum.add(laneSum[k]);
  for (int k = 0; k < 4; ++k) sum.addError(laneError[k]);
  return sum;
}

// max and min of values known to be no NaN, without the library call of std::fmax.
inline double larger(double a, double b) { return a > b ? a : b; }
inline double smaller(double a, double b) { return a < b ? a : b; }

double lowerOf(const double* sides, int i) { return sides != nullptr ? sides[i] : -INFTY; }
double upperOf(const double* sides, int i) { return sides != nullptr ? sides[i] : INFTY; }

// The side that a fixed bound or an active row stands on.
double activeSide(SubjectToStatus status, const double* lower, const double* upper, int i) {
  return status == STATUS_AT_LOWER ? lowerOf(lower, i) : upperOf(upper, i);
}

bool isFixed(SubjectToStatus status) {
  return status == STATUS_AT_LOWER || status == STATUS_AT_UPPER;
}

// Whether a fixed bound or an active row stands on a side that its working set does not have.
bool standsOnMissingSide(SubjectToStatus status, ElementSides sides) {
  return status == STATUS_AT_LOWER ? !sides.lower : status == STATUS_AT_UPPER && !sides.upper;
}

bool areEqualSides(ElementSides sides, double lower, double upper) {
  return sides.lower && sides.upper && lower > upper - BOUNDTOL;
}

// Whether v lies within every side that the working set has and every finite target side, each
// to its tolerance.
bool meetsSides(ElementSides sides, double v, double lower, double upper, double lowerTolerance,
                double upperTolerance) {
  const bool checkLower = sides.lower || lower > -INFTY;
  const bool checkUpper = sides.upper || upper < INFTY;
  if (checkLower && !(v >= lower - lowerTolerance)) return false;
  if (checkUpper && !(v <= upper + upperTolerance)) return false;
  return true;
}

// meetsSides, and v on the side that a fixed bound or an active row stands on, to its tolerance.
bool meetsWorkingSides(SubjectToStatus status, ElementSides sides, double v, double lower,
                       double upper, double lowerTolerance, double upperTolerance) {
  if (!meetsSides(sides, v, lower, upper, lowerTolerance, upperTolerance)) return false;
  if (status == STATUS_AT_LOWER) return v <= lower + lowerTolerance;
  if (status == STATUS_AT_UPPER) return v >= upper - upperTolerance;
  return true;
}

// The cheap test of one bound or row with value v (terms of total size `size`), target sides
// lower and upper and multiplier y, which may miss by yTolerance.
bool isElementCertified(SubjectToStatus status, ElementSides sides, double v, double lower,
                        double upper, double size, double y, double yTolerance) {
  const double lowerTolerance = OWN_SCALE_TOL * (size + std::fabs(lower));
  const double upperTolerance = OWN_SCALE_TOL * (size + std::fabs(upper));
  if (!meetsSides(sides, v, lower, upper, lowerTolerance, upperTolerance)) return false;

  const bool equal = areEqualSides(sides, lower, upper);
  switch (status) {
    case STATUS_AT_LOWER:
      if (!equal && y < -yTolerance) return false;
      break;
    case STATUS_AT_UPPER:
      if (!equal && y > yTolerance) return false;
      break;
    case STATUS_INACTIVE:
      if (std::fabs(y) > yTolerance) return false;
      break;
    default:
      return false;
  }
  if (y > yTolerance && !(sides.lower && v <= lower + lowerTolerance)) return false;
  if (y < -yTolerance && !(sides.upper && v >= upper - upperTolerance)) return false;
  return true;
}

// Rows i .. i+R-1 of the stationarity residual |g + H x - y_bounds - A' y_rows| and of the
// magnitude |g_i| + sum_j |H(i,j)| reach_j. Each sum runs j ascending, then the rows'
// multipliers m ascending; the R rows advance side by side.
template <int R>
void stationarityRows(const Problem& p, const double* x, const double* y, const double* reach,
                      int i, double* residual, double* magnitude) {
  double sum[R];
  double size[R];
  for (int r = 0; r < R; ++r) {
    sum[r] = p.g[i + r];
    size[r] = std::fabs(p.g[i + r]);
  }
  for (int j = 0; j < p.nV; ++j) {
    for (int r = 0; r < R; ++r) {
      const double h = p.H[static_cast<std::ptrdiff_t>(i + r) * NV + j];
      sum[r] += h * x[j];
      size[r] += std::fabs(h) * reach[j];
    }
  }
  for (int r = 0; r < R; ++r) sum[r] -= y[i + r];
  for (int m = 0; m < p.nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV + i;
    for (int r = 0; r < R; ++r) sum[r] -= row[r] * y[p.nV + m];
  }
  for (int r = 0; r < R; ++r) {
    residual[i + r] = std::fabs(sum[r]);
    magnitude[i + r] = size[r];
  }
}

// |side| of a side within the no-bound value, 0 beyond it.
double finiteSize(double side) { return std::fabs(side) < INFTY ? std::fabs(side) : 0.0; }

// The larger finiteSize of an element's two sides.
double sidesSize(double lower, double upper) {
  return larger(finiteSize(lower), finiteSize(upper));
}

}  // namespace

void PathScale::clear() {
  for (double& v : x) v = 0.0;
  for (double& v : y) v = 0.0;
  for (double& v : rows) v = 0.0;
  for (double& v : sides) v = 0.0;
  data = 0.0;
}

void PathScale::raiseSides(const double* lower, const double* upper, int first, int n) {
  for (int i = 0; i < n; ++i) {
    sides[first + i] = larger(sides[first + i], sidesSize(lower[i], upper[i]));
  }
}

void PathScale::raise(const double* xs, const double* ys, const double* ax, int nV, int nC) {
  raiseToMagnitudes(x, xs, nV);
  raiseToMagnitudes(y, ys, nV + nC);
  raiseToMagnitudes(rows, ax, nC);
}

ElementSides workingSides(const SubjectTo& set, int number) {
  const SubjectToType type = set.getType(number);
  if (type == TYPE_EQUALITY) return {true, true};
  if (type != TYPE_BOUNDED) return {false, false};
  return {set.getNoLowerBounds() == BOOL_FALSE, set.getNoUpperBounds() == BOOL_FALSE};
}

double dataScaleOf(const Problem& p) {
  double scale = 0.0;
  for (int i = 0; i < p.nV; ++i) {
    const double diagonal = p.H[static_cast<std::ptrdiff_t>(i) * NV + i];
    const double gradientStep = diagonal > 0.0 ? finiteSize(p.g[i]) / diagonal : 0.0;
    for (const double v : {lowerOf(p.lb, i), upperOf(p.ub, i), gradientStep}) {
      scale = larger(scale, finiteSize(v));
    }
  }
  for (int m = 0; m < p.nC; ++m) {
    double largest = 0.0;
    for (int j = 0; j < p.nV; ++j) largest = larger(largest, std::fabs(p.A[m * NV + j]));
    if (!(largest > 0.0)) continue;
    for (const double side : {lowerOf(p.lbA, m), upperOf(p.ubA, m)}) {
      scale = larger(scale, finiteSize(side) / largest);
    }
  }
  return scale;
}

bool meetsOwnScale(const Problem& p, const double* x, const double* y) {
  const int nV = p.nV;
  const int nC = p.nC;
  if (!areAllFinite(x, nV) || !areAllFinite(y, nV + nC)) return false;

  // Per variable the magnitude whose rounding its value carries: its own, and the largest it
  // had on the homotopy's path up to the end's scale (a path beyond it leaves the end to the
  // refined check); for its own bounds only up to their size.
  double endScale = 0.0;
  for (int j = 0; j < nV; ++j) endScale = larger(endScale, std::fabs(x[j]));
  double reach[NV];
  double boundReach[NV];
  for (int j = 0; j < nV; ++j) {
    reach[j] = std::fabs(x[j]);
    boundReach[j] = std::fabs(x[j]);
    if (p.path != nullptr) {
      reach[j] = larger(reach[j], smaller(p.path->x[j], endScale));
      const double sides = sidesSize(lowerOf(p.lb, j), upperOf(p.ub, j));
      boundReach[j] = larger(boundReach[j], smaller(p.path->x[j], sides));
    }
  }

  double residual[NV];
  double magnitude[NV];
  int i = 0;
  for (; i + 4 <= nV; i += 4) stationarityRows<4>(p, x, y, reach, i, residual, magnitude);
  for (; i < nV; ++i) stationarityRows<1>(p, x, y, reach, i, residual, magnitude);
  double rowTolerance[NV];
  for (int k = 0; k < nV; ++k) {
    if (!std::isfinite(magnitude[k])) return false;
    rowTolerance[k] = OWN_SCALE_TOL * magnitude[k];
    if (!(residual[k] <= rowTolerance[k])) return false;
  }

  // Bounds: multiplier i acts on gradient row i.
  for (int k = 0; k < nV; ++k) {
    if (!isElementCertified(p.boundSet->getStatus(k), workingSides(*p.boundSet, k), x[k],
                            lowerOf(p.lb, k), upperOf(p.ub, k), boundReach[k], y[k],
                            rowTolerance[k])) {
      return false;
    }
  }

  // Rows: A x recomputed from x; multiplier m acts on gradient row j through A(m, j), so what it
  // may miss by is the smallest rowTolerance[j] / |A(m, j)|.
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double product = 0.0;
    double size = 0.0;
    double signTolerance = INFTY;
    for (int j = 0; j < nV; ++j) {
      product += row[j] * x[j];
      size += std::fabs(row[j]) * reach[j];
      if (std::fabs(row[j]) * signTolerance > rowTolerance[j]) {
        signTolerance = rowTolerance[j] / std::fabs(row[j]);
      }
    }
    if (!std::isfinite(product)) return false;
    if (!isElementCertified(p.rowSet->getStatus(m), workingSides(*p.rowSet, m), product,
                            lowerOf(p.lbA, m), upperOf(p.ubA, m), size, y[nV + m],
                            signTolerance)) {
      return false;
    }
  }
  return true;
}

bool workingSetResiduals(const Problem& p, const double* x, const double* y, double* stationarity,
                         double* boundGap, double* rowGap, bool compensated) {
  const int nV = p.nV;
  const int nC = p.nC;
  if (!compensated) {
    for (int i = 0; i < nV; ++i) {
      const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
      double sum = p.g[i];
      for (int j = 0; j < nV; ++j) sum += rowH[j] * x[j];
      const SubjectToStatus status = p.boundSet->getStatus(i);
      if (isFixed(status)) sum -= y[i];
      stationarity[i] = sum;
      boundGap[i] = isFixed(status) ? activeSide(status, p.lb, p.ub, i) - x[i] : 0.0;
    }
    for (int m = 0; m < nC; ++m) {
      const SubjectToStatus status = p.rowSet->getStatus(m);
      rowGap[m] = 0.0;
      if (!isFixed(status)) continue;
      const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
      const double multiplier = y[nV + m];
      double product = 0.0;
      for (int j = 0; j < nV; ++j) {
        product += row[j] * x[j];
        stationarity[j] -= row[j] * multiplier;
      }
      rowGap[m] = activeSide(status, p.lbA, p.ubA, m) - product;
      if (!std::isfinite(rowGap[m])) return false;
    }
    for (int i = 0; i < nV; ++i) {
      if (!std::isfinite(stationarity[i]) || !std::isfinite(boundGap[i])) return false;
    }
    return true;
  }
  double xHigh[NV];
  double xLow[NV];
  for (int j = 0; j < nV; ++j) CompensatedSum::split(x[j], xHigh[j], xLow[j]);
  int active[NC > 0 ? NC : 1];
  int nAC = 0;
  for (int m = 0; m < nC; ++m) {
    if (isFixed(p.rowSet->getStatus(m))) active[nAC++] = m;
  }
  // - sum_m A(m,i) y_m over the active rows, row by row, so that the gradient rows' sums
  // advance side by side.
  CompensatedSum rows[NV];
  for (int k = 0; k < nAC; ++k) {
    const int m = active[k];
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    const double multiplier = -y[nV + m];
    double high, low;
    CompensatedSum::split(multiplier, high, low);
    for (int i = 0; i < nV; ++i) rows[i].addProduct(row[i], multiplier, high, low);
  }
  for (int i = 0; i < nV; ++i) {
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    CompensatedSum sum = compensatedDot(p.g[i], rowH, x, xHigh, xLow, nV);
    if (isFixed(p.boundSet->getStatus(i))) sum.add(-y[i]);
    sum.merge(rows[i]);
    stationarity[i] = sum.value();
    const SubjectToStatus status = p.boundSet->getStatus(i);
    boundGap[i] = isFixed(status) ? activeSide(status, p.lb, p.ub, i) - x[i] : 0.0;
    if (!std::isfinite(stationarity[i]) || !std::isfinite(boundGap[i])) return false;
  }
  for (int m = 0; m < nC; ++m) {
    const SubjectToStatus status = p.rowSet->getStatus(m);
    rowGap[m] = 0.0;
    if (!isFixed(status)) continue;
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    rowGap[m] =
        -compensatedDot(-activeSide(status, p.lbA, p.ubA, m), row, x, xHigh, xLow, nV).value();
    if (!std::isfinite(rowGap[m])) return false;
  }
  return true;
}

bool isRefinedSolution(const Problem& p, const double* x, const double* y, const Refined& z,
                       double dataScale) {
  const int nV = p.nV;
  const int nC = p.nC;
  if (!areAllFinite(z.x, nV) || !areAllFinite(z.y, nV + nC) || !areAllFinite(z.xStep, nV) ||
      !areAllFinite(z.yStep, nV + nC) || !areAllFinite(x, nV) || !areAllFinite(y, nV + nC)) {
    return false;
  }
  bool fixedBound[NV];
  for (int i = 0; i < nV; ++i) fixedBound[i] = isFixed(p.boundSet->getStatus(i));

  // The scale of the point's data, raised to its largest |x_j| at both ends; and the largest
  // multiplier at both ends. A problem without data of its own (all zero) takes the scale of
  // the problems before it.
  if (dataScale == 0.0 && p.path != nullptr) dataScale = p.path->data;
  double multiplierScale = 0.0;
  for (int i = 0; i < nV; ++i) {
    dataScale = larger(dataScale, larger(finiteSize(z.x[i]), finiteSize(x[i])));
  }
  for (int k = 0; k < nV + nC; ++k) {
    multiplierScale = larger(multiplierScale, larger(std::fabs(z.y[k]), std::fabs(y[k])));
  }
  // Per element the scale of its rounding: its magnitude at both ends and on the homotopy's
  // path, the path's only up to the ends' scale (a path far beyond it leaves no accurate end).
  double scale[NV];
  double yScale[NVC];
  double xSlack[NV];  // what each refined x_j may still miss by: twice its last step
  for (int j = 0; j < nV; ++j) {
    scale[j] = larger(std::fabs(z.x[j]), std::fabs(x[j]));
    if (p.path != nullptr) {
      scale[j] = larger(scale[j], smaller(p.path->x[j], dataScale));
      scale[j] = larger(scale[j], smaller(p.path->sides[j], dataScale));  // moved while fixed
    }
    xSlack[j] = 2.0 * std::fabs(z.xStep[j]);
  }
  for (int k = 0; k < nV + nC; ++k) {
    yScale[k] = larger(std::fabs(z.y[k]), std::fabs(y[k]));
    if (p.path != nullptr) {
      yScale[k] = larger(yScale[k], smaller(p.path->y[k], multiplierScale));
    }
  }

  // Over the rows of A: how far each variable's rounding reaches, since a row passes rounding
  // between its variables in the share that a least-squares correction gives each (x_j the
  // share A(m,j) / |A(m,:)|^2 of the row's scale sum_k |A(m,k)| scale_k); and per gradient row
  // the rows' multiplier terms: sum_m |A(m,i) z_m|, sum_m |A(m,i)| yScale_m, and
  // sum_m A(m,i) of the last step and of y - z.
  double xReach[NV];
  double yTermsAtZ[NV];
  double yTermsAtScale[NV];
  double yStepImage[NV];
  double yShiftImage[NV];
  for (int i = 0; i < nV; ++i) {
    xReach[i] = scale[i];
    yTermsAtZ[i] = 0.0;
    yTermsAtScale[i] = 0.0;
    yStepImage[i] = z.yStep[i];
    yShiftImage[i] = y[i] - z.y[i];
  }
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double squares = 0.0;
    double xSide = 0.0;
    for (int j = 0; j < nV; ++j) {
      squares += row[j] * row[j];
      xSide += std::fabs(row[j]) * scale[j];
    }
    const double share = squares > 0.0 ? xSide / squares : 0.0;
    const double atZ = std::fabs(z.y[nV + m]);
    const double atScale = yScale[nV + m];
    const double step = z.yStep[nV + m];
    const double shift = y[nV + m] - z.y[nV + m];
    for (int i = 0; i < nV; ++i) {
      const double a = std::fabs(row[i]);
      xReach[i] = larger(xReach[i], a * share);
      yTermsAtZ[i] += a * atZ;
      yTermsAtScale[i] += a * atScale;
      yStepImage[i] += row[i] * step;
      yShiftImage[i] += row[i] * shift;
    }
  }

  // Over the rows of H, per gradient row: the size of its terms at z,
  // |g_i| + sum_j |H(i,j) z_j| + sum_m |A(m,i) z_m|; its floor, FLOOR times its terms at the
  // scales that reach it; the data's terms, |g_i| + sum_j |H(i,j)| (scale_j + |step_j|); and
  // H (x - z) with the slack sum_j |H(i,j)| xSlack_j.
  double rowSize[NV];
  double rowFloor[NV];
  double data[NV];
  double primalShift[NV];
  double primalSlack[NV];
  double primalStep[NV];  // H times the last step
  for (int i = 0; i < nV; ++i) {
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    double size = std::fabs(p.g[i]);
    double reach = std::fabs(p.g[i]) + yScale[i];
    double terms = std::fabs(p.g[i]);
    double shift = 0.0;
    double slack = 0.0;
    double step = 0.0;
    for (int j = 0; j < nV; ++j) {
      const double h = std::fabs(rowH[j]);
      size += std::fabs(rowH[j] * z.x[j]);
      reach += h * xReach[j];
      terms += h * (scale[j] + std::fabs(z.xStep[j]));
      shift += rowH[j] * (x[j] - z.x[j]);
      slack += h * xSlack[j];
      step += rowH[j] * z.xStep[j];
    }
    primalStep[i] = step;
    size += yTermsAtZ[i];
    reach += yTermsAtScale[i];
    if (!std::isfinite(size) || !std::isfinite(reach) || !std::isfinite(terms)) return false;
    rowSize[i] = size;
    rowFloor[i] = CERTIFICATE_FLOOR * reach;
    data[i] = terms;
    primalShift[i] = shift;
    primalSlack[i] = slack;
  }

  // The refinement has settled: its last change lies within what the end may miss by.
  for (int j = 0; j < nV; ++j) {
    const double settled = CERTIFICATE_TOL * std::fabs(z.x[j]) + CERTIFICATE_FLOOR * xReach[j];
    if (!(xSlack[j] <= 2.0 * settled)) return false;
  }

  // Over the rows of A again, per row: what rounding leaves in its multiplier, the share of its
  // free gradient rows' floors that the row gives it, sum_j |A(m,j)| floor_j / sum_j A(m,j)^2
  // over the free j (a fixed variable's bound takes up what the row leaves); how large a
  // multiplier the data can balance, the data of its free gradient rows over its entries there;
  // the smallest floor_j / |A(m,j)|, which bounds an inactive multiplier; A x at both ends with
  // the size of its terms; and the row's terms at xReach and at xSlack. Per gradient row the
  // images of those: sum_m |A(m,i)| noise_m, sum_m |A(m,i)| balanced_m, and of the last step
  // sum_m |A(m,i)| min(|step_m|, balanced_m).
  double multiplierNoise[NC > 0 ? NC : 1];
  double yFloor[NC > 0 ? NC : 1];
  double rowValue[2][NC > 0 ? NC : 1];
  double rowTerms[2][NC > 0 ? NC : 1];
  double rowReach[NC > 0 ? NC : 1];
  double rowSlack[NC > 0 ? NC : 1];
  double noiseImage[NV];
  double balancedImage[NV];
  double stepImage[NV];
  for (int i = 0; i < nV; ++i) {
    noiseImage[i] = 0.0;
    balancedImage[i] = data[i];
    stepImage[i] = 0.0;
  }
  // The rows' data scale: their largest |A x| and finite side, values at or beyond the no-bound
  // value left out.
  double rowDataScale = 0.0;
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double weighted = 0.0;
    double squares = 0.0;
    double most = 0.0;
    double least = INFTY;
    double value[2] = {0.0, 0.0};  // their rounding lies within CERTIFICATE_TOL of the size
    double size[2] = {0.0, 0.0};
    double reach = 0.0;
    double slack = 0.0;
    for (int j = 0; j < nV; ++j) {
      const double a = std::fabs(row[j]);
      if (!fixedBound[j]) {
        weighted += a * rowFloor[j];
        squares += row[j] * row[j];
        if (a > 0.0 && data[j] > most * a) most = data[j] / a;  // divides only to raise it
      }
      if (a * least > rowFloor[j]) least = rowFloor[j] / a;
      value[0] += row[j] * z.x[j];
      size[0] += std::fabs(row[j] * z.x[j]);
      value[1] += row[j] * x[j];
      size[1] += std::fabs(row[j] * x[j]);
      reach += a * xReach[j];
      slack += a * xSlack[j];
    }
    multiplierNoise[m] = squares > 0.0 ? weighted / squares : 0.0;
    yFloor[m] = least < INFTY ? least : 0.0;
    for (int end = 0; end < 2; ++end) {
      if (!std::isfinite(value[end]) || !std::isfinite(size[end])) return false;
      rowValue[end][m] = value[end];
      rowTerms[end][m] = size[end];
      rowDataScale = larger(rowDataScale, finiteSize(value[end]));
    }
    rowDataScale = larger(rowDataScale, finiteSize(lowerOf(p.lbA, m)));
    rowDataScale = larger(rowDataScale, finiteSize(upperOf(p.ubA, m)));
    rowReach[m] = reach;
    rowSlack[m] = slack;
    const double noise = multiplierNoise[m];
    const double step = smaller(std::fabs(z.yStep[nV + m]), most);
    for (int i = 0; i < nV; ++i) {
      const double a = std::fabs(row[i]);
      noiseImage[i] += a * noise;
      balancedImage[i] += a * most;
      stepImage[i] += a * step;
    }
  }

  // The refined solution solves the working set's KKT system: a refinement that settles on
  // factors that no longer fit the data leaves its residuals standing. Its floor is FLOOR times
  // the data's terms and the last refinement step, the multipliers' steps only as far as the
  // data can balance them (multipliers beyond that would excuse themselves).
  // The residual after the last step is the one before it moved by the step (the rounding of
  // that small update lies far below the floor).
  {
    double stationarity[NV];
    for (int i = 0; i < nV; ++i) stationarity[i] = z.residual[i] + primalStep[i] - yStepImage[i];
    for (int i = 0; i < nV; ++i) {
      double terms = data[i] + stepImage[i];
      if (fixedBound[i]) terms += smaller(std::fabs(z.yStep[i]), balancedImage[i]);
      const double tolerance =
          CERTIFICATE_TOL * (rowSize[i] + std::fabs(z.y[i])) + CERTIFICATE_FLOOR * terms;
      if (!(std::fabs(stationarity[i]) <= tolerance)) return false;
    }
  }

  // The delivered multipliers lie within rounding of the refined ones where the gradient rows
  // see them: (y - z.y) of the bound plus sum_m A(m, i) (y_m - z.y_m), the rows' multipliers
  // known only to the noise of the gradient rows they share. Where the multipliers are not
  // unique, only this image of them is settled.
  for (int i = 0; i < nV; ++i) {
    const double tolerance = CERTIFICATE_TOL * rowSize[i] + rowFloor[i];
    const double step = std::fabs(yStepImage[i]);
    if (!(step <= tolerance)) return false;
    if (!(std::fabs(yShiftImage[i]) <= tolerance + noiseImage[i] + 2.0 * step)) return false;
  }

  // The sign of a working-set multiplier, to its tolerance; either sign on equal sides.
  auto hasSideSign = [](SubjectToStatus status, bool equal, double v, double tolerance) {
    if (equal) return true;
    return status == STATUS_AT_LOWER ? v >= -tolerance : v <= tolerance;
  };

  for (int i = 0; i < nV; ++i) {
    const SubjectToStatus status = p.boundSet->getStatus(i);
    const ElementSides sides = workingSides(*p.boundSet, i);
    const double lower = lowerOf(p.lb, i);
    const double upper = upperOf(p.ub, i);
    if (standsOnMissingSide(status, sides)) return false;
    if (fixedBound[i]) {
      // The multiplier has the side's sign, to the rounding that reaches it from its own row
      // and through the row multipliers it shares.
      const double tolerance = rowFloor[i] + noiseImage[i];
      const bool equal = areEqualSides(sides, lower, upper);
      if (!hasSideSign(status, equal, y[i], tolerance) ||
          !hasSideSign(status, equal, z.y[i], tolerance)) {
        return false;
      }
    } else {
      if (!(std::fabs(y[i]) <= rowFloor[i])) return false;
      // x lies within rounding of z where H sees it: H (x - z) on the free rows, against the
      // row's own terms and the floor.
      const double tolerance = CERTIFICATE_TOL * rowSize[i] + rowFloor[i] + primalSlack[i];
      if (!(std::fabs(primalShift[i]) <= tolerance)) return false;
    }
    // A variable's own finite bounds belong to its scale where it meets them.
    const double boundScale = larger(xReach[i], sidesSize(lower, upper));
    for (const double v : {z.x[i], x[i]}) {
      const double floor = CERTIFICATE_FLOOR * boundScale + xSlack[i];
      if (!meetsWorkingSides(status, sides, v, lower, upper,
                             CERTIFICATE_TOL * (std::fabs(lower) + std::fabs(v)) + floor,
                             CERTIFICATE_TOL * (std::fabs(upper) + std::fabs(v)) + floor)) {
        return false;
      }
    }
  }

  for (int m = 0; m < nC; ++m) {
    const SubjectToStatus status = p.rowSet->getStatus(m);
    const ElementSides sides = workingSides(*p.rowSet, m);
    const double lower = lowerOf(p.lbA, m);
    const double upper = upperOf(p.ubA, m);
    if (standsOnMissingSide(status, sides)) return false;
    if (isFixed(status)) {
      const bool equal = areEqualSides(sides, lower, upper);
      if (!hasSideSign(status, equal, y[nV + m], multiplierNoise[m]) ||
          !hasSideSign(status, equal, z.y[nV + m], multiplierNoise[m])) {
        return false;
      }
    } else if (!(std::fabs(y[nV + m]) <= yFloor[m])) {
      return false;
    }
    // The row's rounding: the floor of its magnitude at both ends, on the path and where the
    // scales of its variables reach it, those two only up to the rows' data scale; and the
    // slack of every refined x_j through |A(m, j)|.
    double reach = smaller(rowReach[m], rowDataScale);
    if (p.path != nullptr) {
      reach = larger(reach, smaller(p.path->rows[m], rowDataScale));
      reach = larger(reach, PATH_SHARE * p.path->rows[m]);
      reach = larger(reach, smaller(p.path->sides[nV + m], rowDataScale));
    }
    reach = larger(reach, larger(rowTerms[0][m], rowTerms[1][m]));
    const double sideReach = CERTIFICATE_FLOOR * reach + rowSlack[m];
    for (int end = 0; end < 2; ++end) {
      const double v = rowValue[end][m];
      const double size = rowTerms[end][m];
      if (!meetsWorkingSides(status, sides, v, lower, upper,
                             CERTIFICATE_TOL * (std::fabs(lower) + size) + sideReach,
                             CERTIFICATE_TOL * (std::fabs(upper) + size) + sideReach)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace certificate
