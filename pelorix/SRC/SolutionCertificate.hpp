// The solution certificate that decides whether the end of a homotopy is reported as solved.
//
// A cheap test first judges every gradient row of H x + g - y_bounds - A' y_rows on its own
// magnitude, and every side on the size of its terms, each at the magnitudes that the
// homotopy's path gave its variables up to the end's scale. Where it fails, the end's working set
// decides: its KKT system is solved again from the end by two steps of refinement with the
// solver's own factors (the first from residuals summed with compensation, the second, which
// tells what the first still missed, from plain ones), and the end is a solution when that
// working set is optimal (multipliers of their sides' signs, every other side met) and the end
// lies within rounding of the refined solution. A wrong working set then fails whatever the
// scales of the data, and a right one passes whatever rounding earlier working sets left in it.
//
// Plain double arithmetic with no fused operations, so the decision is the same on every
// machine; nothing is allocated.
#pragma once

#include "Constraints.hpp"
#include "Types.hpp"

namespace certificate {

// Relative tolerance of the cheap test: each gradient row on its own magnitude, each side on
// the size of its terms.
constexpr double OWN_SCALE_TOL = 1e-10;
// Relative tolerance of the end against the refined solution of its working set, and of the
// sides that the refined solution meets.
constexpr double CERTIFICATE_TOL = 1e-8;
// What rounding may leave in the refined solution and in the end besides, as a fraction of the
// scale of each term: the end's and the refined solution's own magnitudes, and those of the
// homotopy's path up to the data's scale (the homotopy carries the rounding of every earlier
// working set into the end).
constexpr double CERTIFICATE_FLOOR = 1e-10;

// Per element the largest magnitude that the homotopy's iterates gave it: the rounding of every
// step stays in the end in proportion to them.
struct PathScale {
  double x[NV];
  double y[NVC];
  double rows[NC > 0 ? NC : 1];  // |A x|
  double sides[NVC];             // the bounds', then the rows' largest finite |side|
  double data;                   // largest data scale of the problems solved since init
  // All magnitudes 0; raised to those of an iterate. Without rows (ax null), nC is 0.
  void clear();
  void raise(const double* xs, const double* ys, const double* ax, int nV, int nC);
  // Raised to the sides from which a homotopy starts: n elements from `first` on (0: the
  // bounds, nV: the rows); sides at or beyond the no-bound value left out.
  void raiseSides(const double* lower, const double* upper, int first, int n);

};

// The target QP as the working sets see it. Null bounds: -INFTY / +INFTY. Without rows,
// rowSet is null and nC is 0.
struct Problem {
  int nV;
  int nC;
  const double* H;  // row stride NV
  const double* g;
  const double* lb;
  const double* ub;
  const double* A;  // row stride NV
  const double* lbA;
  const double* ubA;
  const SubjectTo* boundSet;
  const SubjectTo* rowSet;
  const PathScale* path;  // of the homotopy that ended at the point, or null
};

// The scale of a problem's data: its largest finite |bound|, row side over the row's largest
// entry and step |g_i| / H(i,i), values at or beyond the no-bound value left out.
double dataScaleOf(const Problem& p);

// The working set's solution after refinement, and what the last refinement step changed in
// each entry (an estimate of what the refined values may still miss by).
struct Refined {
  double x[NV];
  double y[NVC];
  double xStep[NV];
  double yStep[NVC];
  double residual[NV];  // the working set's stationarity residual before the last step
};

// Whether x and y pass the cheap test: every value finite; each gradient row within
// OWN_SCALE_TOL of |g_i| + sum_j |H(i,j)| reach_j (the multipliers left out, so that huge ones
// that cancel only up to their rounding do not pass); every bound and row within each side that
// the working sets use and each finite target side, to OWN_SCALE_TOL of the side's size plus
// its terms' at reach; each multiplier of the sign that its place in the working set allows
// (either sign only where the target sides are equal, 0 when inactive), nonzero only on a side
// that exists and is met. reach_j is |x_j|, raised to the largest |x_j| on the homotopy's path
// up to max_k |x_k|.
bool meetsOwnScale(const Problem& p, const double* x, const double* y);

// The residuals of the working set's KKT system at (x, y), summed with compensation where
// `compensated` and in plain arithmetic otherwise (enough once x and y are refined): per
// gradient row g_i + sum_j H(i,j) x_j - y_i - sum_m A(m,i) y_m, counting only the multipliers of
// fixed bounds and active rows; per fixed bound its active side minus x_i, per active row its
// active side minus A x (0 elsewhere). False when a value is not finite.
bool workingSetResiduals(const Problem& p, const double* x, const double* y, double* stationarity,
                         double* boundGap, double* rowGap, bool compensated);

// Whether the refined solution z shows (x, y) to be a solution: every value finite; the
// refinement settled (its last step within the floor) and z solves the working set's KKT
// system to its floor; each multiplier of a fixed bound or an active row, in z and in y, of its
// side's sign to the rounding that reaches it; each inactive multiplier 0 to its floor; every
// side that the working set uses or the target has met at z and at x, the active ones both
// ways; and x and y within CERTIFICATE_TOL and the floor of z where the gradient rows see them.
// `dataScale` is dataScaleOf(p).
bool isRefinedSolution(const Problem& p, const double* x, const double* y, const Refined& z,
                       double dataScale);

// Which sides of a bound or row the homotopy works with: none for TYPE_UNBOUNDED, both for
// TYPE_EQUALITY, and for TYPE_BOUNDED every side that its set does not mark as missing for all
// of its elements (so a side at or beyond INFTY is a side when another element of the set has a
// finite side of that kind).
struct ElementSides {
  bool lower;
  bool upper;
};
ElementSides workingSides(const SubjectTo& set, int number);

}  // namespace certificate
