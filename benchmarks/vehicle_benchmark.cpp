// Cost of the vehicle controller: one control request from the initial state of vehicle_sim, and
// one cold-started solve of a condensed QP of that request.
#include <benchmark/benchmark.h>

#include <cstring>

#include "torvo_common.h"

namespace {

constexpr double kInitialBeta = 0.17453292519944444;

void requestFromInitialState(double out[3]) {
  getControl(&out[0], &out[1], &out[2], 0.0, 0.0, -300.0, 10.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta,
             200.0, 300.0);
}

void BM_ControlRequest(benchmark::State& state) {
  double out[3];
  for (auto _ : state) {
    requestFromInitialState(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ControlRequest)->Unit(benchmark::kMillisecond);

// The second condensed QP of the first request: the first one is singular by design and has no
// solution, the second is the first that the solver solves.
void BM_CondensedQpSolve(benchmark::State& state) {
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  std::memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
  initializeSolver();
  for (int k = 0; k < torvo::N; ++k) {
    const double row[torvo::NY] = {200.0, 300.0, 200.0, 300.0, 0.0, 0.0, 0.0};
    std::memcpy(torvoVariables.Y + k * torvo::NY, row, sizeof(row));
  }
  const double end[torvo::NYN] = {200.0, 300.0, 200.0, 300.0};
  std::memcpy(torvoVariables.YN, end, sizeof(end));
  const double x0[torvo::NX] = {0.0, 0.0, -300.0, 10.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta, 0.0, 0.0};
  std::memcpy(torvoVariables.X0, x0, sizeof(x0));
  preparationStep();
  feedbackStep();
  preparationStep();
  condenseFdb();  // the QP data stay in place; solve only writes the solution
  int status = 0;
  for (auto _ : state) {
    status = solve();
    benchmark::DoNotOptimize(status);
  }
  state.counters["status"] = status;
  state.counters["nWSR"] = getNWSR();
}
BENCHMARK(BM_CondensedQpSolve)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
