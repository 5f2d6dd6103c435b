// Free utility functions of the QP solver.
#pragma once

// Always -1.0; reads no clock, so differences of two readings are 0.0.
double getCPUtime();

// Euclidean norm of values[0 .. count-1], squares summed in index order; 0.0 for count <= 0.
double getNorm(const double* values, int count);

// Whether values[0 .. count-1] are all finite / hold a NaN; a null array or count <= 0 holds
// neither a non-finite value nor a NaN.
bool areAllFinite(const double* values, int count);
bool containsNaN(const double* values, int count);

// ---- matrix-vector kernels on row-major matrices of row stride NV ----
// They compute exactly what the plain loops compute, in the same order within every sum: only
// independent sums are made to advance together.

#include "Types.hpp"

// Column j of a kernel is first + j.
struct ContiguousColumns {
  int first;
  int operator[](int j) const { return first + j; }
};
// Column j of a kernel is index[j].
struct IndexedColumns {
  const int* index;
  int operator[](int j) const { return index[j]; }
};

// out[i] = s_i + M(rows[i], columns[0]) x[0] + M(rows[i], columns[1]) x[1] + ... (kSubtract: each
// product subtracted), with s_i = start[i], or 0.0 when start is null; start may be out.
// Up to eight rows side by side; each sum still runs over j ascending.
template <bool kSubtract, int kRows, class Columns>
inline void rowDotsBlock(const double* M, const int* rows, Columns columns, int nColumns,
                         const double* x, const double* start, double* out) {
  const double* r[kRows];
  double s[kRows];
  for (int b = 0; b < kRows; ++b) {
    r[b] = M + rows[b] * NV;
    s[b] = start ? start[b] : 0.0;
  }
  for (int j = 0; j < nColumns; ++j) {
    const int c = columns[j];
    const double xj = x[j];
    for (int b = 0; b < kRows; ++b) {
      if (kSubtract) {
        s[b] -= r[b][c] * xj;
      } else {
        s[b] += r[b][c] * xj;
      }
    }
  }
  for (int b = 0; b < kRows; ++b) out[b] = s[b];
}

// Rows per block; tiny instances, whose arrays are shorter than a block, go row by row.
constexpr int kRowBlock = (NV >= 8 && NC >= 8) ? 8 : 1;

template <bool kSubtract, class Columns>
inline void rowDots(const double* M, const int* rows, int nRows, Columns columns, int nColumns,
                    const double* x, const double* start, double* out) {
  int i = 0;
  for (; i + kRowBlock <= nRows; i += kRowBlock) {
    rowDotsBlock<kSubtract, kRowBlock>(M, rows + i, columns, nColumns, x, start ? start + i : nullptr,
                               out + i);
  }
  for (; i < nRows; ++i) {
    rowDotsBlock<kSubtract, 1>(M, rows + i, columns, nColumns, x, start ? start + i : nullptr,
                               out + i);
  }
}

// out[j] = s_j + M(rows[0], columns[j]) x[0] + M(rows[1], columns[j]) x[1] + ... (kSubtract: each
// product subtracted), with s_j = start[j], or 0.0 when start is null; start may be out.
// Rows outside, columns inside; each sum still runs over i ascending.
template <bool kSubtract, class Columns>
inline void columnSums(const double* M, const int* rows, int nRows, Columns columns, int nColumns,
                       const double* x, const double* start, double* out) {
  for (int j = 0; j < nColumns; ++j) out[j] = start ? start[j] : 0.0;
  for (int i = 0; i < nRows; ++i) {
    const double* r = M + rows[i] * NV;
    const double xi = x[i];
    for (int j = 0; j < nColumns; ++j) {
      if (kSubtract) {
        out[j] -= r[columns[j]] * xi;
      } else {
        out[j] += r[columns[j]] * xi;
      }
    }
  }
}
