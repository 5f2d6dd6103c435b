// Cold-start solve time of QProblem on a condensed MPC problem of the vehicle controller's size
// (175 increments, 105 rows): N intervals of NU controls, block lower-triangular state
// sensitivities G, Hessian G'QG + R, box bounds on the increments, one state-bound row per node
// and two path rows per interval. Each iteration constructs the solver and calls init, as the
// controller's QP interface does; the counter nWSR reports the working-set changes per solve.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <vector>

#include "QProblem.hpp"

namespace {

constexpr int kN = 35;                   // intervals
constexpr int kNU = 5;                   // controls per interval
constexpr int kNX = 6;                   // states of the linear model
constexpr int kNV = kN * kNU;            // 175 variables
constexpr int kNPath = 2;                // path rows per interval
constexpr int kNC = kN + kN * kNPath;    // 105 rows: state bounds, then path rows
constexpr int kLimit = 3 * (kNV + kNC);  // the controller's limit of working-set changes

static_assert(kNV == NV && kNC == NC, "links the vehicle-sized solver build");

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  double uniform(double lo, double hi) {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    const std::uint64_t v = s_ * 0x2545F4914F6CDD1DULL;
    return lo + (hi - lo) * (static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0));
  }

 private:
  std::uint64_t s_;
};

// Dense QP data in the compact form init takes.
struct CondensedQp {
  std::vector<double> H, g, A, lb, ub, lbA, ubA;
};

// tightness scales the reference offset: larger values drive more bounds and rows active.
CondensedQp makeCondensedQp(double tightness) {
  Rng rng(7);
  // Discrete linear model x+ = Phi x + B u: a lightly damped oscillator chain.
  std::vector<double> Phi(kNX * kNX, 0.0), B(kNX * kNU);
  for (int i = 0; i < kNX; ++i) {
    Phi[i * kNX + i] = 0.98;
    if (i + 1 < kNX) Phi[i * kNX + i + 1] = 0.1;
    if (i > 0) Phi[i * kNX + i - 1] = -0.05;
  }
  for (double& v : B) v = rng.uniform(-0.5, 0.5);

  // G block (k, j), j <= k: d x_{k+1} / d u_j = Phi^(k-j) B.
  std::vector<double> G(kN * kNX * kNV, 0.0);  // row k*kNX + s, column j*kNU + u
  for (int j = 0; j < kN; ++j) {
    std::vector<double> blk(B);
    for (int k = j; k < kN; ++k) {
      for (int s = 0; s < kNX; ++s)
        for (int u = 0; u < kNU; ++u) G[(k * kNX + s) * kNV + j * kNU + u] = blk[s * kNU + u];
      std::vector<double> next(kNX * kNU, 0.0);
      for (int s = 0; s < kNX; ++s)
        for (int t = 0; t < kNX; ++t)
          for (int u = 0; u < kNU; ++u) next[s * kNU + u] += Phi[s * kNX + t] * blk[t * kNU + u];
      blk = next;
    }
  }

  // Free response (zero increments) and the reference it is to follow.
  std::vector<double> freeResponse(kN * kNX), ref(kN * kNX);
  std::vector<double> x(kNX);
  for (int s = 0; s < kNX; ++s) x[s] = rng.uniform(-1.0, 1.0);
  for (int k = 0; k < kN; ++k) {
    std::vector<double> nx(kNX, 0.0);
    for (int s = 0; s < kNX; ++s)
      for (int t = 0; t < kNX; ++t) nx[s] += Phi[s * kNX + t] * x[t];
    x = nx;
    for (int s = 0; s < kNX; ++s) {
      freeResponse[k * kNX + s] = x[s];
      ref[k * kNX + s] = tightness * (s % 2 == 0 ? 3.0 : -2.0);
    }
  }

  CondensedQp qp;
  qp.H.assign(kNV * kNV, 0.0);
  qp.g.assign(kNV, 0.0);
  const double q = 10.0, r = 0.1;
  for (int a = 0; a < kNV; ++a) {
    for (int b = 0; b < kNV; ++b) {
      double s = 0.0;
      for (int row = 0; row < kN * kNX; ++row) s += G[row * kNV + a] * q * G[row * kNV + b];
      qp.H[a * kNV + b] = s + (a == b ? r : 0.0);
    }
    double s = 0.0;
    for (int row = 0; row < kN * kNX; ++row)
      s += G[row * kNV + a] * q * (freeResponse[row] - ref[row]);
    qp.g[a] = s;
  }

  // Increments of controls currently at u0, bounded by |u| <= 1.
  qp.lb.resize(kNV);
  qp.ub.resize(kNV);
  for (int v = 0; v < kNV; ++v) {
    const double u0 = rng.uniform(-0.2, 0.2);
    qp.lb[v] = -1.0 - u0;
    qp.ub[v] = 1.0 - u0;
  }

  // State-bound rows on state 0 of every node, then two path rows per interval on its controls.
  qp.A.assign(kNC * kNV, 0.0);
  qp.lbA.resize(kNC);
  qp.ubA.resize(kNC);
  for (int k = 0; k < kN; ++k) {
    for (int v = 0; v < kNV; ++v) qp.A[k * kNV + v] = G[(k * kNX) * kNV + v];
    qp.lbA[k] = -1.5 - freeResponse[k * kNX];
    qp.ubA[k] = 1.5 - freeResponse[k * kNX];
  }
  for (int k = 0; k < kN; ++k) {
    const int r0 = kN + k * kNPath;
    qp.A[r0 * kNV + k * kNU + 0] = 1.0;
    qp.A[r0 * kNV + k * kNU + 1] = 1.0;
    qp.lbA[r0] = -1.2;
    qp.ubA[r0] = 1.2;
    qp.A[(r0 + 1) * kNV + k * kNU + 2] = 1.0;
    qp.A[(r0 + 1) * kNV + k * kNU + 3] = -1.0;
    qp.lbA[r0 + 1] = -0.8;
    qp.ubA[r0 + 1] = 1e12;
  }
  return qp;
}

// The solver object (about 1.2 MB) lives in static storage, constructed anew per solve.
alignas(QProblem) unsigned char solverStorage[sizeof(QProblem)];

void BM_QProblemInitCondensedMpc(benchmark::State& state) {
  const CondensedQp qp = makeCondensedQp(static_cast<double>(state.range(0)) / 10.0);
  long changes = 0;
  long solves = 0;
  for (auto _ : state) {
    QProblem* solver = new (solverStorage) QProblem(kNV, kNC);
    int nWSR = kLimit;
    const returnValue r =
        solver->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                     qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, nullptr);
    benchmark::DoNotOptimize(r);
    solver->~QProblem();
    if (r != RV_SUCCESS && r != RV_RECALCULATION_LIMIT) {
      state.SkipWithError("init failed");
      break;
    }
    changes += nWSR;
    ++solves;
  }
  state.counters["nWSR"] =
      benchmark::Counter(solves > 0 ? static_cast<double>(changes) / solves : 0.0);
}

// Argument: tightness x 10 (0: a zero reference, few active elements; larger values move the
// reference away and make more bounds and rows active).
BENCHMARK(BM_QProblemInitCondensedMpc)
    ->Arg(0)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
