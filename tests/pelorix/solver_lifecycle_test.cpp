// Construction, getters, reset and copies of both solver classes: what each of them must set,
// clear or carry over, checked on solved objects against the values they held before.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QProblem.hpp"
#include "seeded_rng.hpp"
#include "QProblemB.hpp"

namespace {

constexpr double kStale = 7.0;  // marks entries that must be overwritten or must stay

// The using-declarations lift inherited members to public, so the tests can read and overwrite
// solver state directly. No copy operations are declared here, so copying a probe runs the
// implicit ones, which call those of the base class.
class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::choleskyFactor;
  using QProblemB::dualSolution;
  using QProblemB::hotstartCount;
  using QProblemB::phase;
  using QProblemB::primalSolution;
};

// Same arrangement for the general solver. It adds no data members, so a copy or assignment of a
// Probe exercises exactly what QProblem copies.
class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::choleskyFactor;
  using QProblem::constraintProducts;
  using QProblem::constraints;
  using QProblem::dualSolution;
  using QProblem::hotstartCount;
  using QProblem::orthonormalBasis;
  using QProblem::phase;
  using QProblem::primalSolution;
  using QProblem::reverseTriangularFactor;
};

// Bounds-only: H = [[4, 1], [1, 3]], g = (-8, -1.5), 0 <= x <= 1: x0 at its upper bound, x1 = 1/6.
const double kHB[4] = {4, 1, 1, 3};
// With x0 held at 1, the second gradient entry 1 + 3 x1 - 1.5 vanishes at x1 = 1/6. The first
// entry is then 4 + 1/6 - 8, which is negative, so x0 would grow further and its upper bound is
// active.
const double kGB[2] = {-8, -1.5};
const double kLbB[2] = {0, 0};
const double kUbB[2] = {1, 1};

// General: three variables, two rows; the first row is active at its lower side at the solution.
const double kH[9] = {2, 0.5, 0, 0.5, 2, 0.5, 0, 0.5, 2};
const double kG[3] = {1, 1, 1};
const double kA[6] = {1, 1, 1, 1, -1, 0};
const double kLb[3] = {-5, -5, -5};
const double kUb[3] = {5, 5, 5};
// Without the rows the minimiser is (-3/7, -2/7, -3/7) with sum -8/7, so the lower side 3 of the
// first row must be active. The constrained solution is (1.125, 0.75, 1.125) with row multiplier
// 3.625. The second row has the value 0.375, far from its sides, and no variable reaches its bound
// of 5 in magnitude.
const double kLbA[2] = {3, -10};
const double kUbA[2] = {10, 10};

void solveBoundsOnly(ProbeB& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kHB, kGB, kLbB, kUbB, nWSR, nullptr, nullptr), RV_SUCCESS);
}

void solveGeneral(Probe& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kH, kG, kA, kLb, kUb, kLbA, kUbA, nWSR, nullptr, nullptr), RV_SUCCESS);
}

// Each object is solved once and then only its phase is overwritten, so the stored solution stays
// the same and the phase alone decides whether a getter delivers.
TEST(SolverLifecycle, GettersDeliverOnlyInThePhasesWithASolution) {
  struct Case {
    SolverPhase phase;
    bool delivers;
  };
  const Case cases[] = {{PHASE_START, false},          {PHASE_SETUP, false},
                        {PHASE_AUXILIARY_READY, true}, {PHASE_ITERATING, false},
                        {PHASE_STEP_DONE, true},       {PHASE_SOLVED, true}};
  ProbeB bOnly(2);
  solveBoundsOnly(bOnly);
  Probe general(3, 2);
  solveGeneral(general);
  for (const Case& c : cases) {
    const returnValue expected = c.delivers ? RV_SUCCESS : RV_STANDARD_SOLVER_PROBLEMS;
    bOnly.phase = c.phase;
    // The buffers are larger than the problem and start at 7, so a write in a phase that must
    // refuse shows, and so does a write past the used entries.
    std::vector<double> x(NV, kStale), y(NVC, kStale);
    EXPECT_EQ(bOnly.getPrimalSolution(x.data()), expected) << "bounds-only, phase " << c.phase;
    EXPECT_EQ(bOnly.getDualSolution(y.data()), expected) << "bounds-only, phase " << c.phase;
    for (int i = 0; i < NV; ++i) {
      const bool written = c.delivers && i < 2;
      EXPECT_EQ(x[i], written ? bOnly.primalSolution[i] : kStale) << "phase " << c.phase;
      EXPECT_EQ(y[i], written ? bOnly.dualSolution[i] : kStale) << "phase " << c.phase;
    }

    general.phase = c.phase;
    std::vector<double> gy(NVC, kStale), by(NVC, kStale);
    EXPECT_EQ(general.getDualSolution(gy.data()), expected) << "general, phase " << c.phase;
    // The bounds-only getter of the base part gives the bound multipliers only.
    EXPECT_EQ(static_cast<QProblemB&>(general).getDualSolution(by.data()), expected)
        << "general base, phase " << c.phase;
    // The general dual vector holds three bound multipliers followed by two row multipliers. In a
    // delivering phase gy[3] is therefore the first row's multiplier, while by[3] must still be 7
    // because the base getter stops after the bounds.
    for (int i = 0; i < NVC; ++i) {
      EXPECT_EQ(gy[i], c.delivers && i < 5 ? general.dualSolution[i] : kStale)
          << "phase " << c.phase;
      EXPECT_EQ(by[i], c.delivers && i < 3 ? general.dualSolution[i] : kStale)
          << "phase " << c.phase;
    }
  }
}

// The message handler is one global object, so its settings outlive each solver built here. Every
// constructor check first spoils the settings again, otherwise the reset by the previous
// constructor would make it pass.
TEST(SolverLifecycle, ConstructionResetsTheMessageHandlerAndCopyingDoesNot) {
  MessageHandling* handler = getGlobalMessageHandler();
  int handle = 0;
  auto spoil = [&]() {
    handler->setErrorDisplay(VISIBILITY_HIDDEN);
    handler->setWarningDisplay(VISIBILITY_HIDDEN);
    handler->setInfoDisplay(VISIBILITY_HIDDEN);
    handler->setOutputHandle(&handle);
  };
  auto expectReset = [&](const char* what) {
    EXPECT_EQ(handler->getErrorDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getWarningDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getInfoDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getOutputHandle(), nullptr) << what;
    EXPECT_EQ(handler->getErrorTally(), 0) << what;
  };
  spoil();
  { QProblemB qp; }
  expectReset("QProblemB()");
  spoil();
  { QProblemB qp(2); }
  expectReset("QProblemB(2)");
  spoil();
  { QProblem qp; }
  expectReset("QProblem()");
  spoil();
  { QProblem qp(3, 2); }
  expectReset("QProblem(3, 2)");

  // The sources must exist before spoil() runs, because their own constructors reset the handler
  // and would hide whether copying leaves it alone.
  ProbeB sourceB(2);
  Probe source(3, 2);
  spoil();
  {
    QProblemB copyB(sourceB);
    QProblem copy(source);
  }
  EXPECT_EQ(handler->getErrorDisplay(), VISIBILITY_HIDDEN);
  EXPECT_EQ(handler->getOutputHandle(), &handle);
  // The handler still holds the address of the local variable handle at this point. Resetting it
  // drops that pointer before the variable goes out of scope and gives later tests the default
  // settings.
  handler->reset();
}

TEST(SolverLifecycle, ResetZeroesTheUsedFactorBlocksOnly) {
  ProbeB bOnly(2);
  solveBoundsOnly(bOnly);
  // The factors are stored with a row stride of NV, so i / NV is the row and i % NV the column.
  // Entries outside the leading 2 by 2 block get the marker, which reset must not touch.
  for (int i = 0; i < NV * NV; ++i) {
    if (i % NV >= 2 || i / NV >= 2) bOnly.choleskyFactor[i] = kStale;
  }
  // A factor that was already zero would satisfy the check below without any work by reset.
  ASSERT_NE(bOnly.choleskyFactor[0], 0.0);
  ASSERT_EQ(bOnly.reset(), RV_SUCCESS);
  EXPECT_EQ(bOnly.phase, PHASE_START);
  for (int i = 0; i < NV * NV; ++i) {
    const bool used = i % NV < 2 && i / NV < 2;
    EXPECT_EQ(bOnly.choleskyFactor[i], used ? 0.0 : kStale) << "bounds-only R entry " << i;
  }

  Probe general(3, 2);
  solveGeneral(general);
  for (int i = 0; i < NV * NV; ++i) {
    if (i % NV >= 3 || i / NV >= 3) {
      general.choleskyFactor[i] = kStale;
      general.orthonormalBasis[i] = kStale;
    }
    // T uses a smaller block than R and Q here. Entry (2, 2) lies inside their 3 by 3 block but
    // outside the 2 by 2 block of T, so after reset it must be 0 in R and Q and still 7 in T.
    if (i % NV >= 2 || i / NV >= 2) general.reverseTriangularFactor[i] = kStale;
  }
  ASSERT_EQ(general.reset(), RV_SUCCESS);
  EXPECT_EQ(general.phase, PHASE_START);
  for (int i = 0; i < NV * NV; ++i) {
    const bool used = i % NV < 3 && i / NV < 3;
    EXPECT_EQ(general.choleskyFactor[i], used ? 0.0 : kStale) << "R entry " << i;
    EXPECT_EQ(general.orthonormalBasis[i], used ? 0.0 : kStale) << "Q entry " << i;
    const bool usedT = i % NV < 2 && i / NV < 2;
    EXPECT_EQ(general.reverseTriangularFactor[i], usedT ? 0.0 : kStale) << "T entry " << i;
  }
}

TEST(SolverLifecycle, CopiesCarryTheHotstartCount) {
  ProbeB sourceB(2);
  solveBoundsOnly(sourceB);
  Probe source(3, 2);
  solveGeneral(source);
  // The hotstarts repeat the data of init, so the solution has nowhere to move and what matters is
  // that the counter rises by one in each round.
  for (int k = 0; k < 2; ++k) {
    int nWSR = 10;
    ASSERT_EQ(sourceB.hotstart(kGB, kLbB, kUbB, nWSR, nullptr), RV_SUCCESS);
    // The limit is set again so that the second solver starts from 10 whatever the first call left
    // in the variable.
    nWSR = 10;
    ASSERT_EQ(source.hotstart(kG, kLb, kUb, kLbA, kUbA, nWSR, nullptr), RV_SUCCESS);
  }
  ASSERT_EQ(sourceB.hotstartCount, 3);  // the one of init and two more
  ASSERT_EQ(source.hotstartCount, 3);

  ProbeB constructedB(sourceB);
  // Copy construction and assignment are separate code paths, so both are checked. The assignment
  // target is built first because it must already be an object with a count of its own.
  ProbeB assignedB(2);
  assignedB = sourceB;
  Probe constructed(source);
  Probe assigned(3, 2);
  assigned = source;
  EXPECT_EQ(constructedB.hotstartCount, 3);
  EXPECT_EQ(assignedB.hotstartCount, 3);
  EXPECT_EQ(constructed.hotstartCount, 3);
  EXPECT_EQ(assigned.hotstartCount, 3);
}

TEST(SolverLifecycle, GeneralCopiesCarryEveryMultiplierAndConstraintProduct) {
  Probe source(3, 2);
  solveGeneral(source);
  // The active row's multiplier and both products are nonzero, so a missed copy shows.
  ASSERT_GT(source.dualSolution[3], 0.1);
  ASSERT_NE(source.constraintProducts[0], 0.0);
  ASSERT_NE(source.constraintProducts[1], 0.0);

  Probe assigned(3, 2);
  // Filling the target with the marker before the assignment makes an entry that is not copied
  // keep 7 instead of a value that might match by chance.
  for (double& y : assigned.dualSolution) y = kStale;
  for (double& p : assigned.constraintProducts) p = kStale;
  assigned = source;
  Probe constructed(source);
  for (const Probe* copy : {&assigned, &constructed}) {
    const char* what = copy == &assigned ? "assigned" : "copy-constructed";
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(copy->dualSolution[i], source.dualSolution[i]) << what << " multiplier " << i;
    }
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(copy->constraintProducts[c], source.constraintProducts[c]) << what << " row " << c;
    }
    std::vector<double> y(5, kStale);
    // The getter refuses in a phase without a solution, so success here also shows that the phase
    // came along with the multipliers.
    ASSERT_EQ(copy->getDualSolution(y.data()), RV_SUCCESS) << what;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(y[i], source.dualSolution[i]) << what << " " << i;
  }
  // Entries beyond the problem size must keep what the target held before. Only the assigned
  // object is checked, since the constructed one had no earlier values to keep.
  for (int i = 5; i < NVC; ++i) EXPECT_EQ(assigned.dualSolution[i], kStale) << "unused " << i;
  for (int c = 2; c < NC; ++c) EXPECT_EQ(assigned.constraintProducts[c], kStale) << "unused " << c;
}

// ---------------------------------------------------------------------------------------------
// Copies that solve on: a copy and an assigned object continue a homotopy bit for bit as the
// original does.

using Rng = SeededRng;

// A QP in the compact form init takes; H = M'M / nV + 0.2 I or the identity. The sides of the
// bounds and rows lie around a random point, so that the QP is feasible.
struct RandomQp {
  // Matrices are stored row by row without padding, so entry j of row c of A is A[c * nV + j].
  int nV, nC;
  std::vector<double> H, g, A, lb, ub, lbA, ubA;

  RandomQp(int v, int c, std::uint64_t seed, bool identityHessian)
      : nV(v), nC(c), H(v * v), g(v), A(c * v), lb(v), ub(v), lbA(c), ubA(c) {
    Rng rng(seed);
    std::vector<double> M(v * v);
    // M is drawn even for the identity Hessian, which keeps the random stream in step: the same
    // seed and sizes give the same A, g and sides with either Hessian.
    for (double& m : M) m = rng.uniform(-1.0, 1.0);
    for (int i = 0; i < v; ++i) {
      for (int j = 0; j < v; ++j) {
        // M'M / v has no negative eigenvalue, so adding 0.2 on the diagonal makes H positive
        // definite. In the identity case the loop over k is skipped by its condition, which leaves
        // exactly 1 and 0.
        double s = (i == j) ? (identityHessian ? 1.0 : 0.2) : 0.0;
        for (int k = 0; k < v && !identityHessian; ++k) s += M[k * v + i] * M[k * v + j] / v;
        H[i * v + j] = s;
      }
    }
    for (double& a : A) a = rng.uniform(-1.0, 1.0);
    moveTo(rng);
  }
  // New gradient and sides around a new point; H and A stay.
  RandomQp moved(std::uint64_t seed) const {
    // The copy keeps H and A because hotstartTo hands over only the gradient and the sides, so a
    // target is valid only for a solver that was initialised with the same matrices.
    RandomQp target = *this;
    Rng rng(seed);
    target.moveTo(rng);
    return target;
  }

 private:
  // Draws x0 in [-1, 1] and puts every side around it, so x0 itself satisfies the QP. For x0 = 0.5
  // with offsets 0.2 and 0.7 the bounds become 0.3 and 1.2. The order of the draws fixes which
  // problem a seed stands for.
  void moveTo(Rng& rng) {
    for (double& v : g) v = rng.uniform(-6.0, 6.0);
    std::vector<double> x0(nV);
    for (double& v : x0) v = rng.uniform(-1.0, 1.0);
    for (int i = 0; i < nV; ++i) {
      lb[i] = x0[i] - rng.uniform(0.05, 1.0);
      ub[i] = x0[i] + rng.uniform(0.05, 1.0);
    }
    for (int c = 0; c < nC; ++c) {
      double ax = 0.0;
      for (int j = 0; j < nV; ++j) ax += A[c * nV + j] * x0[j];
      // Rows are at most 0.6 wide around the value at x0, so they are tight enough to become
      // active as the problem moves.
      lbA[c] = ax - rng.uniform(0.0, 0.3);
      ubA[c] = ax + rng.uniform(0.0, 0.3);
    }
  }
};

struct HotstartResult {
  returnValue code;
  int nWSR;
  std::vector<double> x, y;
  double objective;
};

// Runs one hotstart and gathers everything a caller could observe. The getters come after the
// hotstart because they read the state it leaves, and the object stays at the target, so the next
// call continues from there.
HotstartResult hotstartTo(QProblem& qp, const RandomQp& target) {
  HotstartResult r{RV_ERROR_NOT_KNOWN, 10 * (target.nV + target.nC), std::vector<double>(target.nV),
                   std::vector<double>(target.nV + target.nC), 0.0};
  r.code = qp.hotstart(target.g.data(), target.lb.data(), target.ub.data(), target.lbA.data(),
                       target.ubA.data(), r.nWSR, nullptr);
  qp.getPrimalSolution(r.x.data());
  qp.getDualSolution(r.y.data());
  r.objective = qp.getObjVal();
  return r;
}

// Comparing bytes is stricter than ==, since 0.0 and -0.0 count as different, while NaN values
// with equal bits count as the same. The size test comes first so that memcmp stays within both
// vectors.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// A copy constructed in storage whose bytes were all 0xFF (NaN doubles, -1 integers), so that a
// field the copy constructor leaves out shows.
class CopyOnDirtyStorage {
 public:
  explicit CopyOnDirtyStorage(const Probe& source) : storage_(new unsigned char[sizeof(Probe)]) {
    // The fill has to come before the placement new, which then builds the copy over these bytes.
    // The character array is suitably aligned for any object of ordinary alignment that fits in
    // it.
    std::memset(storage_.get(), 0xFF, sizeof(Probe));
    probe_ = new (storage_.get()) Probe(source);
  }
  // Placement new has no matching delete, so the destructor is called by hand. The bytes are
  // released afterwards, when storage_ is destroyed as a member.
  ~CopyOnDirtyStorage() { probe_->~Probe(); }
  // probe_ points into storage_, so a memberwise copy could not own the same object.
  CopyOnDirtyStorage(const CopyOnDirtyStorage&) = delete;
  CopyOnDirtyStorage& operator=(const CopyOnDirtyStorage&) = delete;
  Probe& operator*() { return *probe_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  Probe* probe_;
};

// Counts the rows whose status differs from the snapshot, which must have been taken before the
// hotstart and sets how many rows are compared.
int statusChanges(const Probe& qp, const std::vector<SubjectToStatus>& before) {
  int changes = 0;
  for (int c = 0; c < static_cast<int>(before.size()); ++c) {
    if (qp.constraints.getStatus(c) != before[c]) ++changes;
  }
  return changes;
}

TEST(SolverLifecycle, CopiesAndAssignedObjectsHotstartBitForBitAsTheOriginal) {
  struct Case {
    const char* name;
    bool identityHessian;
    // With smaller sizes the target's earlier solve used only part of its arrays, so the
    // assignment must also bring over the sizes and the entries in the last row and column.
    int otherNV, otherNC;  // sizes of the problem the assigned object solved first
    std::uint64_t seed;
  };
  const Case cases[] = {
      {"general Hessian, same sizes before", false, NV, NC, 4},
      {"general Hessian, smaller sizes before", false, NV - 1, NC - 1, 22},
      {"identity Hessian, same sizes before", true, NV, NC, 21},
  };
  for (const Case& c : cases) {
    const RandomQp qp(NV, NC, c.seed, c.identityHessian);
    // Both targets derive from qp and share its H and A, so the same solver can be moved to one
    // after the other.
    const RandomQp targets[] = {qp.moved(c.seed + 100), qp.moved(c.seed + 200)};
    auto original = std::make_unique<Probe>(NV, NC);
    int nWSR = 10 * (NV + NC);
    ASSERT_EQ(original->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                             qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, nullptr),
              RV_SUCCESS)
        << c.name;

    // Another problem solved and moved once, so that the assigned object holds other factors.
    const RandomQp other(c.otherNV, c.otherNC, c.seed + 1, c.identityHessian);
    auto assigned = std::make_unique<Probe>(c.otherNV, c.otherNC);
    nWSR = 10 * (NV + NC);
    ASSERT_EQ(
        assigned->init(other.H.data(), other.g.data(), other.A.data(), other.lb.data(),
                       other.ub.data(), other.lbA.data(), other.ubA.data(), nWSR, nullptr, nullptr),
        RV_SUCCESS)
        << c.name;
    ASSERT_EQ(hotstartTo(*assigned, other.moved(c.seed + 2)).code, RV_SUCCESS) << c.name;

    *assigned = *original;
    // Both copies are made before the loop, because each hotstart of the original changes it and
    // they must start from the state after init.
    CopyOnDirtyStorage constructed(*original);
    // The second round starts from the factors and active set that the first left in each object,
    // so a difference that did not yet affect the first result can still surface.
    for (int k = 0; k < 2; ++k) {
      // A null space at the start, so that the step reads R; rows that change their status.
      ASSERT_GE(original->getNZ(), 1) << c.name << ", hotstart " << k;
      std::vector<SubjectToStatus> before(NC);
      // The snapshot must precede the hotstart of the original, which overwrites these statuses.
      for (int i = 0; i < NC; ++i) before[i] = original->constraints.getStatus(i);
      const HotstartResult expected = hotstartTo(*original, targets[k]);
      ASSERT_EQ(expected.code, RV_SUCCESS) << c.name << ", hotstart " << k;
      ASSERT_GE(statusChanges(*original, before), 2) << c.name << ", hotstart " << k;

      // The original has already moved to this target. Each copy now makes the same move by itself
      // and has to match in return code, nWSR value, solution, multipliers and objective.
      for (Probe* copy : {&*constructed, assigned.get()}) {
        const std::string what = std::string(c.name) + ", hotstart " + std::to_string(k) +
                                 (copy == assigned.get() ? ", assigned" : ", copy-constructed");
        const HotstartResult r = hotstartTo(*copy, targets[k]);
        EXPECT_EQ(r.code, expected.code) << what;
        EXPECT_EQ(r.nWSR, expected.nWSR) << what;
        EXPECT_TRUE(sameBits(r.x, expected.x)) << what;
        EXPECT_TRUE(sameBits(r.y, expected.y)) << what;
        EXPECT_TRUE(sameBits(r.objective, expected.objective))
            << what << ": " << r.objective << " instead of " << expected.objective;
      }
    }
  }
}

}  // namespace
