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

// scale[i] = max(scale[i], |values[i]|) for i < count.
void raiseToMagnitudes(double* scale, const double* values, int count);

// ---- matrix-vector kernels on row-major matrices of row stride NV ----
// They compute exactly what the plain loops compute, in the same order within every sum: only
// independent sums are made to advance together.

#include <cstddef>
#include <type_traits>

#include "Types.hpp"

// Row or column k of a kernel is first + k.
struct ContiguousIndices {
  int first;
  int operator[](int k) const { return first + k; }
};
// Row or column k of a kernel is list[k].
struct ListedIndices {
  const int* list;
  int operator[](int k) const { return list[k]; }
};

// First entry of row `row` of a matrix of row stride kStride.
template <int kStride = NV>
inline const double* rowStart(const double* M, int row) {
  return M + static_cast<std::ptrdiff_t>(row) * kStride;
}

// out[i] = s_i + M(rows[i], columns[0]) x[0] + M(rows[i], columns[1]) x[1] + ... (kSubtract: each
// product subtracted), with s_i = start[i], or 0.0 when start is null; start may be out.
// Up to eight rows side by side; each sum still runs over j ascending.
template <bool kSubtract, int kRows, class Rows, class Columns>
inline void rowDotsBlock(const double* M, Rows rows, int firstRow, Columns columns, int nColumns,
                         const double* x, const double* start, double* out) {
  const double* r[kRows];
  double s[kRows];
  for (int b = 0; b < kRows; ++b) {
    r[b] = rowStart(M, rows[firstRow + b]);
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

template <bool kSubtract, class Rows, class Columns>
inline void rowDots(const double* M, Rows rows, int nRows, Columns columns, int nColumns,
                    const double* x, const double* start, double* out) {
  int i = 0;
  for (; i + kRowBlock <= nRows; i += kRowBlock) {
    rowDotsBlock<kSubtract, kRowBlock>(M, rows, i, columns, nColumns, x,
                                       start ? start + i : nullptr, out + i);
  }
  // The rest in blocks of four, two and one: short sums of one row at a time wait on each add.
  if (kRowBlock >= 8 && i + 4 <= nRows) {
    rowDotsBlock<kSubtract, 4>(M, rows, i, columns, nColumns, x, start ? start + i : nullptr,
                               out + i);
    i += 4;
  }
  if (kRowBlock >= 8 && i + 2 <= nRows) {
    rowDotsBlock<kSubtract, 2>(M, rows, i, columns, nColumns, x, start ? start + i : nullptr,
                               out + i);
    i += 2;
  }
  for (; i < nRows; ++i) {
    rowDotsBlock<kSubtract, 1>(M, rows, i, columns, nColumns, x, start ? start + i : nullptr,
                               out + i);
  }
}

// out[j] +=/-= row[j] * factor for j < n; row and out do not overlap.
template <bool kSubtract>
inline void addScaledRow(const double* __restrict row, double factor, int n,
                         double* __restrict out) {
  for (int j = 0; j < n; ++j) {
    if (kSubtract) {
      out[j] -= row[j] * factor;
    } else {
      out[j] += row[j] * factor;
    }
  }
}

// The same for four rows, taken in the order r0, r1, r2, r3 for each j.
template <bool kSubtract>
inline void addScaledRows4(const double* __restrict r0, const double* __restrict r1,
                           const double* __restrict r2, const double* __restrict r3,
                           const double* factor, int n, double* __restrict out) {
  const double f0 = factor[0];
  const double f1 = factor[1];
  const double f2 = factor[2];
  const double f3 = factor[3];
  for (int j = 0; j < n; ++j) {
    double value = out[j];
    if (kSubtract) {
      value -= r0[j] * f0;
      value -= r1[j] * f1;
      value -= r2[j] * f2;
      value -= r3[j] * f3;
    } else {
      value += r0[j] * f0;
      value += r1[j] * f1;
      value += r2[j] * f2;
      value += r3[j] * f3;
    }
    out[j] = value;
  }
}

// out[j] = s_j + M(rows[0], columns[j]) x[0] + M(rows[1], columns[j]) x[1] + ... (kSubtract: each
// product subtracted), with s_j = start[j], or 0.0 when start is null; start may be out.
// Rows outside (four at a time), columns inside; each sum still runs over i ascending. M has row
// stride kStride (NV unless given).
template <bool kSubtract, class Rows, class Columns, int kStride = NV>
inline void columnSums(const double* M, Rows rows, int nRows, Columns columns, int nColumns,
                       const double* x, const double* start, double* out) {
  for (int j = 0; j < nColumns; ++j) out[j] = start ? start[j] : 0.0;
  int i = 0;
  if constexpr (std::is_same<Columns, ContiguousIndices>::value) {
    const int first = columns.first;
    for (; i + 4 <= nRows; i += 4) {
      addScaledRows4<kSubtract>(
          rowStart<kStride>(M, rows[i]) + first, rowStart<kStride>(M, rows[i + 1]) + first,
          rowStart<kStride>(M, rows[i + 2]) + first, rowStart<kStride>(M, rows[i + 3]) + first,
          x + i, nColumns, out);
    }
  }
  for (; i < nRows; ++i) {
    const double xi = x[i];
    if constexpr (std::is_same<Columns, ContiguousIndices>::value) {
      addScaledRow<kSubtract>(rowStart<kStride>(M, rows[i]) + columns.first, xi, nColumns, out);
    } else {
      const double* r = rowStart<kStride>(M, rows[i]);
      for (int j = 0; j < nColumns; ++j) {
        if (kSubtract) {
          out[j] -= r[columns[j]] * xi;
        } else {
          out[j] += r[columns[j]] * xi;
        }
      }
    }
  }
}

// ---- Cholesky factorisation ----

#include <cmath>

// Upper-triangular R (row stride NV) with R'R = M on its leading n x n block, where
// element(j, i) gives M(j, i) for j >= i (M is taken to be symmetric). Row i: s_j = M(j, i)
// minus R(k, i) R(k, j) for k = i-1 down to 0, the columns j = i..n-1 side by side; then
// R(i, i) = sqrt(s_i) and R(i, j) = s_j / R(i, i). Returns the first row whose pivot s_i is not
// positive (a NaN is not positive either), the rows before it computed; or -1.
template <class Element>
inline int factorizeCholesky(double* R, int n, Element element) {
  double sum[NV];
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) sum[j] = element(j, i);
    for (int k = i - 1; k >= 0; --k) {
      const double* rowK = R + static_cast<std::ptrdiff_t>(k) * NV;
      const double rki = rowK[i];
      for (int j = i; j < n; ++j) sum[j] -= rki * rowK[j];
    }
    if (!(sum[i] > 0.0)) return i;
    double* rowI = R + static_cast<std::ptrdiff_t>(i) * NV;
    rowI[i] = std::sqrt(sum[i]);
    for (int j = i + 1; j < n; ++j) rowI[j] = sum[j] / rowI[i];
  }
  return -1;
}
