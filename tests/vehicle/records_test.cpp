// Layout of the vehicle controller's records: dimensions, field order and sizes, block indices,
// and the zero state at program start.
#include <gtest/gtest.h>

#include <cstddef>

#include "torvo_common.h"

namespace {

// X, U, Y, YN and X0 add up to 396 + 175 + 245 + 4 + 11 = 831. A changed size stops the build
// before any test runs.
static_assert(sizeof(SolverVariables) == 831 * sizeof(double), "vehicle SolverVariables: 831 doubles");
// The terms follow the field order and add up to 138548 doubles, or 1108384 bytes with 8-byte
// doubles. The sum cannot tell two swapped fields apart; the field order test below does that.
static_assert(sizeof(SolverWorkspace) ==
                  (168 + 1 + 192 + 748 + 192 + 385 + 245 + 4 + 4235 + 1925 + 16 + 84 + 4235 + 35 * 77 + 121 +
                   44 + 16 + 2 + 70 + 2 + 11 + 121 + 630 * 55 + 630 * 55 + 385 + 396 + 1925 + 770 + 70 + 30625 +
                   18375 + 175 + 175 + 175 + 105 + 105 + 175 + 280) *
                      sizeof(double),
              "vehicle SolverWorkspace: the sum of its field sizes");

// Sets what the compiler laid out, offset and bytes, beside the hand-written count, so that the
// two can be compared.
struct Field {
  const char* name;
  std::size_t offset;  // bytes
  std::size_t bytes;
  int count;  // doubles, as the record layout states them
};

// Takes the name, offset and size from the same token f, so they cannot drift apart.
// sizeof(Record::f) needs no object of the record.
#define TORVO_FIELD(Record, f, count) \
  Field { #f, offsetof(Record, f), sizeof(Record::f), count }

TEST(VehicleRecords, Dimensions) {
  struct Case {
    const char* name;
    int actual;
    int expected;
  };
  // Several values follow from others: NV = 35 * 5 = 175, NC = 35 + 35 * 2 = 105, NEBLOCKS = 35 *
  // 36 / 2 = 630 and NAUG = 11 + 11 * 11 + 11 * 5 = 187. The integrator offsets agree with that:
  // SU = 11 + 121 = 132, CONTROL = 132 + 55 = 187 and LENGTH = 187 + 5 = 192.
  const Case cases[] = {
      {"N", torvo::N, 35},          {"NX", torvo::NX, 11},         {"NU", torvo::NU, 5},
      {"NY", torvo::NY, 7},         {"NYN", torvo::NYN, 4},        {"NPATH", torvo::NPATH, 2},
      {"NXB", torvo::NXB, 35},      {"NV", torvo::NV, 175},        {"NC", torvo::NC, 105},
      {"NAUG", torvo::NAUG, 187},   {"NEBLOCKS", torvo::NEBLOCKS, 630},
      {"IntegratorState::SX", torvo::IntegratorState::SX, 11},
      {"IntegratorState::SU", torvo::IntegratorState::SU, 132},
      {"IntegratorState::CONTROL", torvo::IntegratorState::CONTROL, 187},
      {"IntegratorState::LENGTH", torvo::IntegratorState::LENGTH, 192},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Each field starts where the one before it ends, with the stated number of doubles.
void expectContiguous(const Field* fields, int n, std::size_t recordBytes) {
  std::size_t next = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(fields[i].offset, next) << fields[i].name;
    EXPECT_EQ(fields[i].bytes, fields[i].count * sizeof(double)) << fields[i].name;
    // Continues from the actual end of this field and not from the expected one, so one misplaced
    // field does not make all later ones fail too.
    next = fields[i].offset + fields[i].bytes;
  }
  // Catches a member or padding after the last listed field, which the loop cannot see.
  EXPECT_EQ(next, recordBytes);
}

TEST(VehicleRecords, VariablesFieldOrder) {
  // The starts in doubles are 0, 396, 571, 816 and 820, and the last field ends at 831.
  const Field fields[] = {
      TORVO_FIELD(SolverVariables, X, 396), TORVO_FIELD(SolverVariables, U, 175),
      TORVO_FIELD(SolverVariables, Y, 245), TORVO_FIELD(SolverVariables, YN, 4),
      TORVO_FIELD(SolverVariables, X0, 11),
  };
  expectContiguous(fields, sizeof(fields) / sizeof(fields[0]), sizeof(SolverVariables));
}

TEST(VehicleRecords, WorkspaceFieldOrder) {
  // The list must be in declaration order. Its first starts, in doubles, are 0, 168, 169 and 361.
  // E and QE hold one 11 by 5 block for each of the 630 lower triangular block positions. When a
  // field is added or resized, this list and the size assertion above have to change together.
  const Field fields[] = {
      TORVO_FIELD(SolverWorkspace, rhsAux, 168),
      TORVO_FIELD(SolverWorkspace, rkTime, 1),
      TORVO_FIELD(SolverWorkspace, rkStage, 192),
      TORVO_FIELD(SolverWorkspace, rkSlopes, 748),
      TORVO_FIELD(SolverWorkspace, integratorState, 192),
      TORVO_FIELD(SolverWorkspace, d, 385),
      TORVO_FIELD(SolverWorkspace, Dy, 245),
      TORVO_FIELD(SolverWorkspace, DyN, 4),
      TORVO_FIELD(SolverWorkspace, Gx, 4235),
      TORVO_FIELD(SolverWorkspace, Gu, 1925),
      TORVO_FIELD(SolverWorkspace, lsqIn, 16),
      TORVO_FIELD(SolverWorkspace, lsqOut, 84),
      TORVO_FIELD(SolverWorkspace, Q1, 4235),
      TORVO_FIELD(SolverWorkspace, Q2, 35 * 11 * 7),
      TORVO_FIELD(SolverWorkspace, QN1, 121),
      TORVO_FIELD(SolverWorkspace, QN2, 44),
      TORVO_FIELD(SolverWorkspace, pathIn, 16),
      TORVO_FIELD(SolverWorkspace, pathOut, 2),
      TORVO_FIELD(SolverWorkspace, pathValues, 70),
      TORVO_FIELD(SolverWorkspace, Hxd, 2),
      TORVO_FIELD(SolverWorkspace, Dx0, 11),
      TORVO_FIELD(SolverWorkspace, T, 121),
      TORVO_FIELD(SolverWorkspace, E, 630 * 11 * 5),
      TORVO_FIELD(SolverWorkspace, QE, 630 * 11 * 5),
      TORVO_FIELD(SolverWorkspace, Qd, 385),
      TORVO_FIELD(SolverWorkspace, QDy, 396),
      TORVO_FIELD(SolverWorkspace, H10, 1925),
      TORVO_FIELD(SolverWorkspace, HxC, 770),
      TORVO_FIELD(SolverWorkspace, HxCDx0, 70),
      TORVO_FIELD(SolverWorkspace, H, 30625),
      TORVO_FIELD(SolverWorkspace, A, 18375),
      TORVO_FIELD(SolverWorkspace, g, 175),
      TORVO_FIELD(SolverWorkspace, lb, 175),
      TORVO_FIELD(SolverWorkspace, ub, 175),
      TORVO_FIELD(SolverWorkspace, lbA, 105),
      TORVO_FIELD(SolverWorkspace, ubA, 105),
      TORVO_FIELD(SolverWorkspace, qpPrimal, 175),
      TORVO_FIELD(SolverWorkspace, qpDual, 280),
  };
  constexpr int kFields = sizeof(fields) / sizeof(fields[0]);
  // Guards the list itself, so that adding or dropping an entry is a deliberate change.
  EXPECT_EQ(kFields, 38);
  expectContiguous(fields, kFields, sizeof(SolverWorkspace));
}

// Blocks are numbered row by row through the lower triangle, so row i starts at i * (i + 1) / 2.
// Row 34 starts at 34 * 35 / 2 = 595 and its diagonal block is 595 + 34 = 629, the last of the
// 630.
TEST(VehicleRecords, LowerTriangularBlockIndex) {
  EXPECT_EQ(torvo::blockIndex(0, 0), 0);
  EXPECT_EQ(torvo::blockIndex(1, 0), 1);
  EXPECT_EQ(torvo::blockIndex(1, 1), 2);
  EXPECT_EQ(torvo::blockIndex(34, 0), 595);
  EXPECT_EQ(torvo::blockIndex(34, 34), 629);
  EXPECT_EQ(torvo::blockIndex(torvo::N - 1, torvo::N - 1), torvo::NEBLOCKS - 1);
}

// Nothing in this program writes the records, so they still hold their start-up state.
TEST(VehicleRecords, ZeroAtStartUp) {
  // Each listed field consists of doubles and the records have no gaps, so they can be walked as
  // one flat array.
  const double* variables = reinterpret_cast<const double*>(&torvoVariables);
  for (std::size_t i = 0; i < sizeof(SolverVariables) / sizeof(double); ++i) {
    // ASSERT stops at the first nonzero element; EXPECT could report each of the many thousands of
    // elements. A test added to this program that runs a solver stage would break this check,
    // depending on the order of the tests.
    ASSERT_EQ(variables[i], 0.0) << "torvoVariables element " << i;
  }
  const double* workspace = reinterpret_cast<const double*>(&torvoWorkspace);
  for (std::size_t i = 0; i < sizeof(SolverWorkspace) / sizeof(double); ++i) {
    ASSERT_EQ(workspace[i], 0.0) << "torvoWorkspace element " << i;
  }
}

}  // namespace
