// Accessors of the controller's interface record, trajectory printing, the banner and the
// wall-clock timer.
#include <cstdio>
#include <ctime>

// The instance header comes from the include path: the same source builds for several
// controller instances, so it must not pick up the header beside it.
#include <torvo_common.h>

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr long long kNanosecondsPerSecondInt = 1000000000LL;

void printRows(const char* title, const double* rows, int rowCount, int rowLength) {
  std::puts(title);
  for (int k = 0; k < rowCount; ++k) {
    for (int i = 0; i < rowLength; ++i) std::printf("\t%e", rows[k * rowLength + i]);
    std::putchar('\n');
  }
  std::puts("]\n");
}

}  // namespace

extern "C" {

double* getTorvoVariablesX() { return torvoVariables.X; }
double* getTorvoVariablesU() { return torvoVariables.U; }
double* getTorvoVariablesY() { return torvoVariables.Y; }
double* getTorvoVariablesYN() { return torvoVariables.YN; }
// Deliberately no access to the current state through this accessor.
double* getTorvoVariablesX0() { return nullptr; }

void printDifferentialVariables() {
  printRows("\nDifferential variables:\n[", torvoVariables.X, torvo::N + 1, torvo::NX);
}

void printControlVariables() {
  printRows("\nControl variables:\n[", torvoVariables.U, torvo::N, torvo::NU);
}

void printHeader() {
  std::puts(
      "\n"
      "TORVO -- embedded nonlinear model-predictive control, real-time iteration solver.\n"
      "         Generated with the TORVO code-generation toolkit,\n"
      "         written and maintained by the developers of the toolkit.");
  std::puts(
      "         Thanks go to everyone who contributed code, tests and reports\n"
      "         to the toolkit over the years.\n"
      "\n"
      "         This controller comes as it is, with NO WARRANTY of any kind:\n"
      "         nobody promises that it works, that it suits any purpose, or\n"
      "         that it is safe to fly with. Whoever puts it into a controlled\n"
      "         system must validate it there; the toolkit's developers accept\n"
      "         no liability for any damage that its use may cause.\n");
}

void tic(Timer* t) { clock_gettime(CLOCK_MONOTONIC, &t->start); }

double toc(Timer* t) {
  clock_gettime(CLOCK_MONOTONIC, &t->stop);
  long long seconds = static_cast<long long>(t->stop.tv_sec) - static_cast<long long>(t->start.tv_sec);
  long long nanoseconds =
      static_cast<long long>(t->stop.tv_nsec) - static_cast<long long>(t->start.tv_nsec);
  if (nanoseconds < 0) {
    nanoseconds += kNanosecondsPerSecondInt;
    seconds -= 1;
  }
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / kNanosecondsPerSecond;
}

}  // extern "C"
