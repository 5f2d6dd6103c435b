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
