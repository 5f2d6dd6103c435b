// Vehicle controller: one preparation step (simulation, objective, preparation condensing) and one
// feedback condensing, on a trajectory guess away from a simulation of the model.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NC;
using torvo::NX;
using torvo::NY;
using torvo::NYN;

void setUpRecords() {
  std::memset(&torvoVariables, 0, sizeof torvoVariables);
  std::memset(&torvoWorkspace, 0, sizeof torvoWorkspace);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (int k = 0; k <= N; ++k) {
    double* x = &torvoVariables.X[k * NX];
    x[0] = 28.0 * k + uni(rng);
    x[1] = uni(rng);
    x[2] = -300.0;
    x[3] = 10.0;
    x[5] = 0.2 * uni(rng);
    x[6] = uni(rng);
    x[7] = uni(rng);
    x[8] = 0.6 + 0.3 * uni(rng);
  }
  for (double& u : torvoVariables.U) u = 0.01 * uni(rng);
  for (int k = 0; k < N; ++k) {
    const double ref[NY] = {200, 300, 200, 300, 0, 0, 0};
    std::memcpy(&torvoVariables.Y[k * NY], ref, sizeof ref);
  }
  const double refN[NYN] = {200, 300, 200, 300};
  std::memcpy(torvoVariables.YN, refN, sizeof refN);
  for (int i = 0; i < NX; ++i) torvoVariables.X0[i] = torvoVariables.X[i] + 0.01 * uni(rng);
}

void BM_PreparationStep(benchmark::State& state) {
  setUpRecords();
  for (auto _ : state) {
    modelSimulation();
    evaluateObjective();
    condensePrep();
    benchmark::DoNotOptimize(torvoWorkspace.H);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PreparationStep);

// condenseFdb changes Dy, DyN and the path bounds in place, so each iteration starts from the copy
// that the preparation step left; the copy is a few hundred doubles.
void BM_FeedbackCondensing(benchmark::State& state) {
  setUpRecords();
  modelSimulation();
  evaluateObjective();
  condensePrep();
  double dy[N * NY], dyN[NYN], lbA[NC], ubA[NC];
  std::memcpy(dy, torvoWorkspace.Dy, sizeof dy);
  std::memcpy(dyN, torvoWorkspace.DyN, sizeof dyN);
  std::memcpy(lbA, torvoWorkspace.lbA, sizeof lbA);
  std::memcpy(ubA, torvoWorkspace.ubA, sizeof ubA);
  for (auto _ : state) {
    std::memcpy(torvoWorkspace.Dy, dy, sizeof dy);
    std::memcpy(torvoWorkspace.DyN, dyN, sizeof dyN);
    std::memcpy(torvoWorkspace.lbA, lbA, sizeof lbA);
    std::memcpy(torvoWorkspace.ubA, ubA, sizeof ubA);
    condenseFdb();
    benchmark::DoNotOptimize(torvoWorkspace.g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FeedbackCondensing);

}  // namespace

BENCHMARK_MAIN();
