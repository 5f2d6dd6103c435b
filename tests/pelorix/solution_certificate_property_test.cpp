// The solution certificate over families of QPs whose optimum is known because they were built
// backwards from their optimality conditions: every success lies at the optimum, and no end at
// the optimum is refused, after init and along hotstart sequences that keep H and A.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QProblem.hpp"
#include "manufactured_qp.hpp"

namespace {

using manufactured::Family;
using manufactured::Manufactured;

// An end this close to the optimum (relative to its scale) is right and must not be refused;
// one this far from it is wrong and must not be reported as solved. Between them lies what the
// conditioning of the families and the homotopy's relaxed start allow an end to miss by.
constexpr double kRight = 1e-10;
constexpr double kWrong = 1e-6;
constexpr int kSeeds = 20000;
constexpr int kHotstarts = 3;

struct Tally {
  int falseRefusals = 0;
  int wrongSuccesses = 0;
  std::string first;  // the first fault, to reproduce it
};

void judge(Tally* t, const char* stage, int seed, returnValue r, double distance) {
  if (r == RV_SUCCESS && distance > kWrong) {
    ++t->wrongSuccesses;
  } else if (r == RV_KKT_NOT_SATISFIED && distance <= kRight) {
    ++t->falseRefusals;
  } else {
    return;
  }
  if (t->first.empty()) {
    char line[120];
    std::snprintf(line, sizeof line, "%s of seed %d: code %d at distance %.3g", stage, seed,
                  static_cast<int>(r), distance);
    t->first = line;
  }
}

double distanceOf(const Manufactured& m, const QProblem& solver) {
  std::vector<double> x(NV);
  if (solver.getPrimalSolution(x.data()) != RV_SUCCESS) return 1.0;
  return manufactured::distance(m, x.data());
}

// Ends that the homotopy does not reach (a recalculation limit, a failed step) are not the
// certificate's to judge and are skipped.
Tally runFamily(Family family) {
  Tally t;
  for (int seed = 0; seed < kSeeds; ++seed) {
    SeededRng rng(static_cast<std::uint64_t>(seed) + 1000003ULL * static_cast<int>(family));
    const int nV = 2 + rng.below(7);
    const int nC = rng.below(5);
    Manufactured m = manufactured::build(family, rng, nV, nC);
    const kkt::Qp& qp = m.qp;
    auto solver = std::make_unique<QProblem>(nV, nC);
    int nWSR = 5 * (nV + nC) + 10;
    const returnValue r = solver->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lbp(),
                                       qp.ubp(), qp.lbAp(), qp.ubAp(), nWSR, nullptr, nullptr);
    judge(&t, "init", seed, r, distanceOf(m, *solver));
    if (r != RV_SUCCESS) continue;
    for (int k = 0; k < kHotstarts; ++k) {
      manufactured::drawData(rng, &m);
      nWSR = 5 * (nV + nC) + 10;
      const returnValue h = solver->hotstart(qp.g.data(), qp.lbp(), qp.ubp(), qp.lbAp(),
                                             qp.ubAp(), nWSR, nullptr);
      judge(&t, "hotstart", seed, h, distanceOf(m, *solver));
      if (h != RV_SUCCESS) break;
    }
  }
  return t;
}

TEST(SolutionCertificateProperty, SuccessesLieAtTheOptimumAndNoOptimumIsRefused) {
  struct Case {
    const char* name;
    Family family;
  };
  const Case cases[] = {
      {"zero gradient", Family::kZeroGradient},
      {"diagonal", Family::kDiagonal},
      {"scale-mixed", Family::kScaleMixed},
      {"tiny", Family::kTiny},
  };
  for (const Case& c : cases) {
    const Tally t = runFamily(c.family);
    EXPECT_EQ(t.falseRefusals, 0) << c.name << ": " << t.first;
    EXPECT_EQ(t.wrongSuccesses, 0) << c.name << ": " << t.first;
  }
}

// With an entry of H at 1e12 the multipliers carry that row's rounding, and an end at the right
// x may be refused for them; a success must still lie at the optimum.
TEST(SolutionCertificateProperty, AHugeEntryHidesNoWrongWorkingSet) {
  const Tally t = runFamily(Family::kHugeEntry);
  EXPECT_EQ(t.wrongSuccesses, 0) << t.first;
}

// Random strictly convex QPs around a feasible point, half of the gradient entries exactly zero
// and half of those slacks at a zero lower bound (the shape of soft constraints): no end that
// passes the independent KKT check at 1e-6 relative is refused.
TEST(SolutionCertificateProperty, ZeroGradientsAroundAFeasiblePointAreNotRefused) {
  constexpr double kKktAtOneMillionth = 1e-6 / kkt::kKktTol;  // violation, in the check's units
  int refused = 0;
  std::string first;
  for (int seed = 0; seed < kSeeds; ++seed) {
    SeededRng rng(static_cast<std::uint64_t>(seed) + 7777777ULL);
    kkt::Qp qp;
    qp.nV = 2 + rng.below(7);
    qp.nC = rng.below(5);
    const int nV = qp.nV;
    const int nC = qp.nC;
    qp.H = manufactured::drawHessian(rng, nV, rng.below(2) == 0);
    std::vector<double> x0(nV);
    qp.g.assign(nV, 0.0);
    qp.lb.resize(nV);
    qp.ub.resize(nV);
    for (int i = 0; i < nV; ++i) {
      const bool zero = rng.below(2) == 0;
      const bool slack = zero && rng.below(2) == 0;
      if (!zero) qp.g[i] = rng.uniform(-3.0, 3.0);
      x0[i] = slack ? rng.uniform(0.0, 1.0) : rng.uniform(-2.0, 2.0);
      qp.lb[i] = slack ? 0.0 : x0[i] - rng.uniform(0.1, 2.0);
      qp.ub[i] = rng.below(3) == 0 ? kkt::kNoBound : x0[i] + rng.uniform(0.1, 2.0);
    }
    qp.A.assign(nC * nV, 0.0);
    qp.lbA.resize(nC);
    qp.ubA.resize(nC);
    for (int m = 0; m < nC; ++m) {
      double ax = 0.0;
      for (int j = 0; j < nV; ++j) {
        qp.A[m * nV + j] = rng.uniform(-2.0, 2.0);
        ax += qp.A[m * nV + j] * x0[j];
      }
      qp.lbA[m] = ax - rng.uniform(0.1, 2.0);
      qp.ubA[m] = rng.below(2) == 0 ? kkt::kNoBound : ax + rng.uniform(0.1, 2.0);
    }
    auto solver = std::make_unique<QProblem>(nV, nC);
    int nWSR = 5 * (nV + nC) + 10;
    const returnValue r = solver->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lbp(),
                                       qp.ubp(), qp.lbAp(), qp.ubAp(), nWSR, nullptr, nullptr);
    if (r == RV_KKT_NOT_SATISFIED && kkt::kktViolation(qp, *solver) <= kKktAtOneMillionth) {
      if (refused++ == 0) first = "seed " + std::to_string(seed);
    }
  }
  EXPECT_EQ(refused, 0) << "first at " << first;
}

}  // namespace
