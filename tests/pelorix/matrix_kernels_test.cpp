// The matrix-vector kernels of the solver give bit for bit the plain loops they replace: every
// sum starts where the loop starts (0.0 or the start value) and takes its terms in the same
// order. Data mix magnitudes from 1e-8 to 1e8 with signed zeros, so that a regrouped sum or a
// sum started from -0.0 shows in the last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "Utils.hpp"
#include "seeded_rng.hpp"

namespace {

class Rng : public SeededRng {
 public:
  using SeededRng::SeededRng;
  using SeededRng::uniform;
  double uniform() { return uniform(0.0, 1.0); }
  // Mostly ordinary values of mixed scale, some exact zeros of either sign.
  double value() {
    const std::uint64_t kind = next() % 10;
    if (kind == 0) return 0.0;
    if (kind == 1) return -0.0;
    const double scale = (kind < 4) ? 1e8 : (kind < 6) ? 1e-8 : 1.0;
    return (2.0 * uniform() - 1.0) * scale;
  }
  // 0 .. n-1 by the remainder, as these cases were drawn.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Says where each sum begins: at 0.0, at a value from a separate array, or at the value already in
// the output array.
enum class Start { kZero, kSeparate, kInPlace };

// Row strides: NV for every solver matrix; the column sums also read A' with the stride NC.
constexpr int kWidest = std::max(NV, NC);

struct Case {
  int nRows;
  int nColumns;
  bool listedRows;
  bool listedColumns;
  bool subtract;
  Start start;
  int stride;
};

std::string describe(const Case& c) {
  return std::to_string(c.nRows) + " x " + std::to_string(c.nColumns) +
         (c.listedRows ? " listed rows" : " rows from 1") +
         (c.listedColumns ? ", listed columns" : ", columns from 2") +
         (c.subtract ? ", subtracted" : ", added") +
         (c.start == Start::kZero ? ", from 0.0"
                                  : c.start == Start::kSeparate ? ", from start" : ", in place") +
         (c.stride == NV ? ", stride NV" : ", stride NC");
}

struct Fixture {
  int stride;
  std::vector<double> M;
  std::vector<int> rowList;
  std::vector<int> columnList;
  std::vector<double> x;
  std::vector<double> start;

  Fixture(Rng& rng, const Case& c, int seedShuffle)
      : stride(c.stride), M(NV * kWidest), x(NV), start(kWidest) {
    for (double& m : M) m = rng.value();
    for (double& v : x) v = rng.value();
    for (double& v : start) v = rng.value();
    rowList = shuffled(c.nRows, NV, seedShuffle);
    columnList = shuffled(c.nColumns, stride, seedShuffle + 1);
  }
  // Distinct indices below bound in a scrambled order.
  static std::vector<int> shuffled(int n, int bound, int seed) {
    std::vector<int> all(bound);
    std::iota(all.begin(), all.end(), 0);
    Rng rng(static_cast<std::uint64_t>(seed) + 99);
    for (int i = bound - 1; i > 0; --i) std::swap(all[i], all[rng.below(i + 1)]);
    all.resize(n);
    return all;
  }
  int row(const Case& c, int i) const { return c.listedRows ? rowList[i] : 1 + i; }
  int column(const Case& c, int j) const { return c.listedColumns ? columnList[j] : 2 + j; }
  double at(const Case& c, int i, int j) const { return M[row(c, i) * stride + column(c, j)]; }
};

// The plain loops: one sum at a time.
std::vector<double> plainRowDots(const Fixture& f, const Case& c) {
  std::vector<double> out(c.nRows);
  for (int i = 0; i < c.nRows; ++i) {
    double sum = (c.start == Start::kZero) ? 0.0 : f.start[i];
    for (int j = 0; j < c.nColumns; ++j) {
      const double term = f.at(c, i, j) * f.x[j];
      if (c.subtract) {
        sum -= term;
      } else {
        sum += term;
      }
    }
    out[i] = sum;
  }
  return out;
}

std::vector<double> plainColumnSums(const Fixture& f, const Case& c) {
  std::vector<double> out(c.nColumns);
  for (int j = 0; j < c.nColumns; ++j) {
    double sum = (c.start == Start::kZero) ? 0.0 : f.start[j];
    for (int i = 0; i < c.nRows; ++i) {
      const double term = f.at(c, i, j) * f.x[i];
      if (c.subtract) {
        sum -= term;
      } else {
        sum += term;
      }
    }
    out[j] = sum;
  }
  return out;
}

template <bool kSubtract, class Rows, class Columns>
void callKernels(const Fixture& f, const Case& c, Rows rows, Columns columns, bool byRows,
                 double* out) {
  const double* start = nullptr;
  const int n = byRows ? c.nRows : c.nColumns;
  if (c.start == Start::kSeparate) start = f.start.data();
  if (c.start == Start::kInPlace) {
    std::memcpy(out, f.start.data(), sizeof(double) * n);
    start = out;
  }
  if (byRows) {
    rowDots<kSubtract>(f.M.data(), rows, c.nRows, columns, c.nColumns, f.x.data(), start, out);
  } else if (c.stride == NV) {
    columnSums<kSubtract>(f.M.data(), rows, c.nRows, columns, c.nColumns, f.x.data(), start, out);
  } else {
    columnSums<kSubtract, Rows, Columns, NC>(f.M.data(), rows, c.nRows, columns, c.nColumns,
                                             f.x.data(), start, out);
  }
}

std::vector<double> kernel(const Fixture& f, const Case& c, bool byRows) {
  std::vector<double> out(kWidest, 7.0);
  const ListedIndices rowsListed{f.rowList.data()};
  const ListedIndices columnsListed{f.columnList.data()};
  const ContiguousIndices rowsFrom1{1};
  const ContiguousIndices columnsFrom2{2};
  auto run = [&](auto rows, auto columns) {
    if (c.subtract) {
      callKernels<true>(f, c, rows, columns, byRows, out.data());
    } else {
      callKernels<false>(f, c, rows, columns, byRows, out.data());
    }
  };
  if (c.listedRows && c.listedColumns) run(rowsListed, columnsListed);
  if (c.listedRows && !c.listedColumns) run(rowsListed, columnsFrom2);
  if (!c.listedRows && c.listedColumns) run(rowsFrom1, columnsListed);
  if (!c.listedRows && !c.listedColumns) run(rowsFrom1, columnsFrom2);
  out.resize(byRows ? c.nRows : c.nColumns);
  return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  // Comparing bytes tells +0.0 from -0.0, which == would treat as equal. Empty vectors are handled
  // first, since their data() may be null.
  return a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Row counts around the blocks of eight, four and two; column counts up to the row length less
// the offset of the contiguous columns.
std::vector<Case> allCases(int stride) {
  const int rowCounts[] = {0, 1, 2, 3, 5, 7, 8, 9, 14, 15, NV - 2};
  const int columnCounts[] = {0, 1, 4, 9, 17, stride - 2};
  std::vector<Case> cases;
  for (int nRows : rowCounts) {
    for (int nColumns : columnCounts) {
      if (nRows > NV - 1 || nColumns > stride - 2) continue;
      for (int flags = 0; flags < 4 * 3 * 2; ++flags) {
        const Start start = static_cast<Start>(flags % 3);
        cases.push_back({nRows, nColumns, (flags / 3) % 2 == 1, (flags / 6) % 2 == 1,
                         flags / 12 == 1, start, stride});
      }
    }
  }
  return cases;
}

TEST(MatrixKernels, RowDotsEqualThePlainLoopBitForBit) {
  Rng rng(11);
  int seed = 0;
  for (const Case& c : allCases(NV)) {
    const Fixture f(rng, c, ++seed);
    EXPECT_TRUE(sameBits(kernel(f, c, true), plainRowDots(f, c))) << describe(c);
  }
}

// Also with the stride NC, as the ratio test reads A' (nV rows of nC).
TEST(MatrixKernels, ColumnSumsEqualThePlainLoopBitForBit) {
  Rng rng(12);
  int seed = 100;
  for (int stride : {NV, NC}) {
    for (const Case& c : allCases(stride)) {
      const Fixture f(rng, c, ++seed);
      EXPECT_TRUE(sameBits(kernel(f, c, false), plainColumnSums(f, c))) << describe(c);
    }
  }
}

// A sum of zero products that starts from 0.0 is +0.0; started from -0.0 it would stay -0.0.
TEST(MatrixKernels, SumsOfNegativeZerosStartFromPositiveZero) {
  // Every product is -1.0 * 0.0 = -0.0, and 0.0 + -0.0 rounds to +0.0. The output is also filled
  // with -0.0, so an entry rowDots leaves unwritten fails too.
  std::vector<double> M(NV * NV, -1.0);
  std::vector<double> x(NV, 0.0);
  std::vector<int> rows(NV);
  std::iota(rows.begin(), rows.end(), 0);
  std::vector<double> out(NV, -0.0);
  rowDots<false>(M.data(), ListedIndices{rows.data()}, NV, ContiguousIndices{0}, NV, x.data(),
                 nullptr, out.data());
  for (double v : out) EXPECT_FALSE(std::signbit(v));
  columnSums<false>(M.data(), ContiguousIndices{0}, NV, ContiguousIndices{0}, NV, x.data(),
                    nullptr, out.data());
  for (double v : out) EXPECT_FALSE(std::signbit(v));
}

}  // namespace
