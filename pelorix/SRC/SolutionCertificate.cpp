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
  void addProduct(double a, double b) {
    const double p = a * b;
    add(p);
    if (std::fabs(a) < kSplitLimit && std::fabs(b) < kSplitLimit) {
      double ah, al, bh, bl;
      split(a, ah, al);
      split(b, bh, bl);
      c_ += ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    }
  }
  double value() const { return s_ + c_; }

 private:
  static constexpr double kSplitLimit = 1e150;
  static void split(double a, double& high, double& low) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    high = t - (t - a);
    low = a - high;
  }
  double s_ = 0.0;
  double c_ = 0.0;
};

double lowerOf(const double* sides, int i) { return sides != nullptr ? sides[i] : -INFTY; }
double upperOf(const double* sides, int i) { return sides != nullptr ? sides[i] : INFTY; }

// The side that a fixed bound or an active row stands on.
double activeSide(SubjectToStatus status, const double* lower, const double* upper, int i) {
  return status == STATUS_AT_LOWER ? lowerOf(lower, i) : upperOf(upper, i);
}

bool isFixed(SubjectToStatus status) {
  return status == STATUS_AT_LOWER || status == STATUS_AT_UPPER;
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
// magnitude |g_i| + sum_j |H(i,j) x_j|. Each sum runs j ascending, then the rows' multipliers
// m ascending; the R rows advance side by side.
template <int R>
void stationarityRows(const Problem& p, const double* x, const double* y, int i,
                      double* residual, double* magnitude) {
  double sum[R];
  double size[R];
  for (int r = 0; r < R; ++r) {
    sum[r] = p.g[i + r];
    size[r] = std::fabs(p.g[i + r]);
  }
  for (int j = 0; j < p.nV; ++j) {
    for (int r = 0; r < R; ++r) {
      const double term = p.H[static_cast<std::ptrdiff_t>(i + r) * NV + j] * x[j];
      sum[r] += term;
      size[r] += std::fabs(term);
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

// sum_j |A(m,j)| w_j over the variables.
double rowWeighted(const Problem& p, int m, const double* w) {
  const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
  double sum = 0.0;
  for (int j = 0; j < p.nV; ++j) sum += std::fabs(row[j]) * w[j];
  return sum;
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
    sides[first + i] = std::fmax(sides[first + i], std::fmax(finiteSize(lower[i]),
                                                             finiteSize(upper[i])));
  }
}

void PathScale::start(const double* xs, const double* ys, const double* ax, int nV, int nC) {
  clear();
  raise(xs, ys, ax, nV, nC);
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
      scale = std::fmax(scale, finiteSize(v));
    }
  }
  for (int m = 0; m < p.nC; ++m) {
    double largest = 0.0;
    for (int j = 0; j < p.nV; ++j) largest = std::fmax(largest, std::fabs(p.A[m * NV + j]));
    if (!(largest > 0.0)) continue;
    for (const double side : {lowerOf(p.lbA, m), upperOf(p.ubA, m)}) {
      scale = std::fmax(scale, finiteSize(side) / largest);
    }
  }
  return scale;
}

bool meetsOwnScale(const Problem& p, const double* x, const double* y) {
  const int nV = p.nV;
  const int nC = p.nC;
  if (!areAllFinite(x, nV) || !areAllFinite(y, nV + nC)) return false;

  double residual[NV];
  double magnitude[NV];
  int i = 0;
  for (; i + 4 <= nV; i += 4) stationarityRows<4>(p, x, y, i, residual, magnitude);
  for (; i < nV; ++i) stationarityRows<1>(p, x, y, i, residual, magnitude);
  double rowTolerance[NV];
  for (int k = 0; k < nV; ++k) {
    if (!std::isfinite(magnitude[k])) return false;
    rowTolerance[k] = OWN_SCALE_TOL * magnitude[k];
    if (!(residual[k] <= rowTolerance[k])) return false;
  }

  // Bounds: multiplier i acts on gradient row i.
  for (int k = 0; k < nV; ++k) {
    if (!isElementCertified(p.boundSet->getStatus(k), workingSides(*p.boundSet, k), x[k],
                            lowerOf(p.lb, k), upperOf(p.ub, k), std::fabs(x[k]), y[k],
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
      size += std::fabs(row[j] * x[j]);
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
                         double* boundGap, double* rowGap) {
  const int nV = p.nV;
  const int nC = p.nC;
  for (int i = 0; i < nV; ++i) {
    CompensatedSum sum;
    sum.add(p.g[i]);
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    for (int j = 0; j < nV; ++j) sum.addProduct(rowH[j], x[j]);
    if (isFixed(p.boundSet->getStatus(i))) sum.add(-y[i]);
    for (int m = 0; m < nC; ++m) {
      if (isFixed(p.rowSet->getStatus(m))) sum.addProduct(-p.A[m * NV + i], y[nV + m]);
    }
    stationarity[i] = sum.value();
    const SubjectToStatus status = p.boundSet->getStatus(i);
    boundGap[i] = isFixed(status) ? activeSide(status, p.lb, p.ub, i) - x[i] : 0.0;
    if (!std::isfinite(stationarity[i]) || !std::isfinite(boundGap[i])) return false;
  }
  for (int m = 0; m < nC; ++m) {
    const SubjectToStatus status = p.rowSet->getStatus(m);
    rowGap[m] = 0.0;
    if (!isFixed(status)) continue;
    CompensatedSum sum;
    sum.add(activeSide(status, p.lbA, p.ubA, m));
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    for (int j = 0; j < nV; ++j) sum.addProduct(-row[j], x[j]);
    rowGap[m] = sum.value();
    if (!std::isfinite(rowGap[m])) return false;
  }
  return true;
}

bool isRefinedSolution(const Problem& p, const double* x, const double* y, const Refined& z) {
  const int nV = p.nV;
  const int nC = p.nC;
  if (!areAllFinite(z.x, nV) || !areAllFinite(z.y, nV + nC) || !areAllFinite(z.xStep, nV) ||
      !areAllFinite(z.yStep, nV + nC) || !areAllFinite(x, nV) || !areAllFinite(y, nV + nC)) {
    return false;
  }

  // The scale of the point's data, raised to its largest |x_j| at both ends; and the largest
  // multiplier at both ends.
  // A problem without data of its own (all zero) takes the scale of the problems before it.
  double dataScale = dataScaleOf(p);
  if (dataScale == 0.0 && p.path != nullptr) dataScale = p.path->data;
  double multiplierScale = 0.0;
  for (int i = 0; i < nV; ++i) {
    dataScale = std::fmax(dataScale, std::fmax(finiteSize(z.x[i]), finiteSize(x[i])));
  }
  for (int k = 0; k < nV + nC; ++k) {
    multiplierScale = std::fmax(multiplierScale, std::fmax(std::fabs(z.y[k]), std::fabs(y[k])));
  }
  // Per element the scale of its rounding: its magnitude at both ends and on the homotopy's
  // path, the path's only up to the ends' scale (a path far beyond it leaves no accurate end).
  double scale[NV];
  double yScale[NVC];
  for (int j = 0; j < nV; ++j) {
    scale[j] = std::fmax(std::fabs(z.x[j]), std::fabs(x[j]));
    if (p.path != nullptr) {
      scale[j] = std::fmax(scale[j], std::fmin(p.path->x[j], dataScale));
      scale[j] = std::fmax(scale[j], std::fmin(p.path->sides[j], dataScale));  // moved while fixed
    }
  }
  for (int k = 0; k < nV + nC; ++k) {
    yScale[k] = std::fmax(std::fabs(z.y[k]), std::fabs(y[k]));
    if (p.path != nullptr) {
      yScale[k] = std::fmax(yScale[k], std::fmin(p.path->y[k], multiplierScale));
    }
  }
  // Per gradient row the size of its terms at z, |g_i| + sum_j |H(i,j) z_j| + sum_m |A(m,i) y_m|.
  double rowSize[NV];
  for (int i = 0; i < nV; ++i) {
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    double size = std::fabs(p.g[i]);
    for (int j = 0; j < nV; ++j) size += std::fabs(rowH[j] * z.x[j]);
    for (int m = 0; m < nC; ++m) size += std::fabs(p.A[m * NV + i]) * std::fabs(z.y[nV + m]);
    if (!std::isfinite(size)) return false;
    rowSize[i] = size;
  }
  // How far each variable's rounding reaches: a row of A passes rounding between its variables
  // in the share that a least-squares correction gives each, x_j the share A(m,j) / |A(m,:)|^2
  // of the row's scale sum_k |A(m,k)| scale_k.
  double xReach[NV];
  for (int j = 0; j < nV; ++j) xReach[j] = scale[j];
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double squares = 0.0;
    double xSide = 0.0;
    for (int j = 0; j < nV; ++j) {
      squares += row[j] * row[j];
      xSide += std::fabs(row[j]) * scale[j];
    }
    if (!(squares > 0.0)) continue;
    for (int j = 0; j < nV; ++j) {
      xReach[j] = std::fmax(xReach[j], std::fabs(row[j]) * (xSide / squares));
    }
  }
  // The floor of each gradient row: FLOOR times its terms at the scales that reach it.
  double rowFloor[NV];
  for (int i = 0; i < nV; ++i) {
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    double reach = std::fabs(p.g[i]) + yScale[i];
    for (int j = 0; j < nV; ++j) reach += std::fabs(rowH[j]) * xReach[j];
    for (int m = 0; m < nC; ++m) reach += std::fabs(p.A[m * NV + i]) * yScale[nV + m];
    if (!std::isfinite(reach)) return false;
    rowFloor[i] = CERTIFICATE_FLOOR * reach;
  }

  // The refinement has settled: its last change lies within what the end may miss by, for the
  // multipliers where A' and the bounds map them onto the gradient rows.
  double xSlack[NV];  // what each refined x_j may still miss by
  for (int j = 0; j < nV; ++j) {
    xSlack[j] = 2.0 * std::fabs(z.xStep[j]);
    const double settled = CERTIFICATE_TOL * std::fabs(z.x[j]) + CERTIFICATE_FLOOR * xReach[j];
    if (!(xSlack[j] <= 2.0 * settled)) {
      return false;
    }
  }
  // What rounding leaves in the sign of each gradient row's residual (its floor), and in each
  // row multiplier the share of its free rows' that A's row gives it:
  // sum_j |A(m,j)| floor_j / sum_j A(m,j)^2 over the free j.
  const double* rowNoise = rowFloor;
  double multiplierNoise[NC > 0 ? NC : 1];
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double weighted = 0.0;
    double squares = 0.0;
    for (int j = 0; j < nV; ++j) {
      if (isFixed(p.boundSet->getStatus(j))) continue;  // its bound takes up what the row leaves
      weighted += std::fabs(row[j]) * rowNoise[j];
      squares += row[j] * row[j];
    }
    multiplierNoise[m] = squares > 0.0 ? weighted / squares : 0.0;
  }

  // The data's terms of each gradient row, and how large a multiplier the data can balance: a
  // row's up to the data of its free gradient rows over its entries there, a bound's up to its
  // own row's data and the row multipliers in it. Multipliers beyond that would excuse
  // themselves in every floor that they entered.
  double data[NV];
  for (int i = 0; i < nV; ++i) {
    const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
    data[i] = std::fabs(p.g[i]);
    for (int j = 0; j < nV; ++j) data[i] += std::fabs(rowH[j]) * (scale[j] + std::fabs(z.xStep[j]));
    if (!std::isfinite(data[i])) return false;
  }
  double balanced[NVC];
  for (int m = 0; m < nC; ++m) {
    balanced[nV + m] = 0.0;
    for (int j = 0; j < nV; ++j) {
      const double a = std::fabs(p.A[m * NV + j]);
      if (a > 0.0 && !isFixed(p.boundSet->getStatus(j))) {
        balanced[nV + m] = std::fmax(balanced[nV + m], data[j] / a);
      }
    }
  }
  for (int i = 0; i < nV; ++i) {
    balanced[i] = data[i];
    for (int m = 0; m < nC; ++m) balanced[i] += std::fabs(p.A[m * NV + i]) * balanced[nV + m];
  }
  // The refined solution solves the working set's KKT system: a refinement that settles on
  // factors that no longer fit the data leaves its residuals standing.
  {
    double stationarity[NV];
    double boundGap[NV];
    double rowGap[NC > 0 ? NC : 1];
    if (!workingSetResiduals(p, z.x, z.y, stationarity, boundGap, rowGap)) return false;
    // Its floor is FLOOR times the data's terms and the last refinement step, the multipliers'
    // steps only as far as the data can balance them.
    for (int i = 0; i < nV; ++i) {
      double terms = data[i];
      for (int m = 0; m < nC; ++m) {
        const double step = std::fmin(std::fabs(z.yStep[nV + m]), balanced[nV + m]);
        terms += std::fabs(p.A[m * NV + i]) * step;
      }
      if (isFixed(p.boundSet->getStatus(i))) {
        terms += std::fmin(std::fabs(z.yStep[i]), balanced[i]);
      }
      const double tolerance =
          CERTIFICATE_TOL * (rowSize[i] + std::fabs(z.y[i])) + CERTIFICATE_FLOOR * terms;
      if (!(std::fabs(stationarity[i]) <= tolerance)) return false;
    }
  }
  for (int i = 0; i < nV; ++i) {
    // The delivered multipliers lie within rounding of the refined ones where the gradient rows
    // see them: (y - z.y) of the bound plus sum_m A(m, i) (y_m - z.y_m).
    // Where the multipliers are not unique, only this image of them is settled.
    double step = z.yStep[i];
    double shift = y[i] - z.y[i];
    for (int m = 0; m < nC; ++m) {
      const double a = p.A[m * NV + i];
      step += a * z.yStep[nV + m];
      shift += a * (y[nV + m] - z.y[nV + m]);
    }
    const double tolerance = CERTIFICATE_TOL * rowSize[i] + rowFloor[i];
    if (!(std::fabs(step) <= tolerance)) return false;
    // The rows' multipliers are known only to the noise of the gradient rows they share.
    double noise = 0.0;
    for (int m = 0; m < nC; ++m) noise += std::fabs(p.A[m * NV + i]) * multiplierNoise[m];
    if (!(std::fabs(shift) <= tolerance + noise + 2.0 * std::fabs(step))) {
      return false;
    }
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
    if (status == STATUS_AT_LOWER ? !sides.lower : status == STATUS_AT_UPPER && !sides.upper) {
      return false;
    }
    if (isFixed(status)) {
      // The delivered multiplier has the side's sign, to the rounding that reaches it from its
      // own row and through the row multipliers it shares.
      double tolerance = rowNoise[i];
      for (int m = 0; m < nC; ++m) tolerance += std::fabs(p.A[m * NV + i]) * multiplierNoise[m];
      const bool equal = areEqualSides(sides, lower, upper);
      if (!hasSideSign(status, equal, y[i], tolerance) ||
          !hasSideSign(status, equal, z.y[i], tolerance)) {
        return false;
      }
    } else {
      if (!(std::fabs(y[i]) <= rowFloor[i])) return false;
      // x lies within rounding of z where H sees it: H (x - z) on the free rows, against the
      // row's own terms and the floor.
      const double* rowH = p.H + static_cast<std::ptrdiff_t>(i) * NV;
      double shift = 0.0;
      double slack = 0.0;
      for (int j = 0; j < nV; ++j) {
        shift += rowH[j] * (x[j] - z.x[j]);
        slack += std::fabs(rowH[j]) * xSlack[j];
      }
      const double tolerance = CERTIFICATE_TOL * rowSize[i] + rowFloor[i] + slack;
      if (!(std::fabs(shift) <= tolerance)) return false;
    }
    // A variable's own finite bounds belong to its scale where it meets them.
    const double boundScale = std::fmax(xReach[i], std::fmax(finiteSize(lower), finiteSize(upper)));
    for (const double v : {z.x[i], x[i]}) {
      const double floor = CERTIFICATE_FLOOR * boundScale + xSlack[i];
      if (!meetsWorkingSides(status, sides, v, lower, upper,
                             CERTIFICATE_TOL * (std::fabs(lower) + std::fabs(v)) + floor,
                             CERTIFICATE_TOL * (std::fabs(upper) + std::fabs(v)) + floor)) {
        return false;
      }
    }
  }

  // Each row's A x at both ends (compensated) with the size of its terms, and the rows' data
  // scale: their largest |A x| and finite side, values at or beyond the no-bound value left out.
  double rowValue[2][NC > 0 ? NC : 1];
  double rowTerms[2][NC > 0 ? NC : 1];
  double rowDataScale = 0.0;
  for (int m = 0; m < nC; ++m) {
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    int end = 0;
    for (const double* point : {z.x, x}) {
      CompensatedSum product;
      double size = 0.0;
      for (int j = 0; j < nV; ++j) {
        product.addProduct(row[j], point[j]);
        size += std::fabs(row[j] * point[j]);
      }
      rowValue[end][m] = product.value();
      rowTerms[end][m] = size;
      if (!std::isfinite(rowValue[end][m]) || !std::isfinite(size)) return false;
      rowDataScale = std::fmax(rowDataScale, finiteSize(rowValue[end][m]));
      ++end;
    }
    rowDataScale = std::fmax(rowDataScale, finiteSize(lowerOf(p.lbA, m)));
    rowDataScale = std::fmax(rowDataScale, finiteSize(upperOf(p.ubA, m)));
  }

  for (int m = 0; m < nC; ++m) {
    const SubjectToStatus status = p.rowSet->getStatus(m);
    const ElementSides sides = workingSides(*p.rowSet, m);
    const double lower = lowerOf(p.lbA, m);
    const double upper = upperOf(p.ubA, m);
    if (status == STATUS_AT_LOWER ? !sides.lower : status == STATUS_AT_UPPER && !sides.upper) {
      return false;
    }
    const double* row = p.A + static_cast<std::ptrdiff_t>(m) * NV;
    double yFloor = INFTY;
    for (int j = 0; j < nV; ++j) {
      const double a = std::fabs(row[j]);
      if (a * yFloor > rowFloor[j]) yFloor = rowFloor[j] / a;
    }
    if (!(yFloor < INFTY)) yFloor = 0.0;
    if (isFixed(status)) {
      const bool equal = areEqualSides(sides, lower, upper);
      if (!hasSideSign(status, equal, y[nV + m], multiplierNoise[m]) ||
          !hasSideSign(status, equal, z.y[nV + m], multiplierNoise[m])) {
        return false;
      }
    } else if (!(std::fabs(y[nV + m]) <= yFloor)) {
      return false;
    }
    // The row's rounding: the floor of its magnitude at both ends, on the path and where the
    // scales of its variables reach it, those two only up to the rows' data scale; and the
    // slack of every refined x_j through |A(m, j)|.
    double reach = std::fmin(rowWeighted(p, m, xReach), rowDataScale);
    if (p.path != nullptr) {
      reach = std::fmax(reach, std::fmin(p.path->rows[m], rowDataScale));
      reach = std::fmax(reach, PATH_SHARE * p.path->rows[m]);
      reach = std::fmax(reach, std::fmin(p.path->sides[nV + m], rowDataScale));
    }
    reach = std::fmax(reach, std::fmax(rowTerms[0][m], rowTerms[1][m]));
    const double sideReach = CERTIFICATE_FLOOR * reach + rowWeighted(p, m, xSlack);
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
