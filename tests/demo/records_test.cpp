// The demonstration instance of the controller records: field order and sizes, block indices,
// and zero contents at start-up.
#include <gtest/gtest.h>

#include <cstddef>

#include "torvo_common.h"

namespace {

// Pins the memory layout of the two global solver records, so that each can be treated as one flat
// run of doubles. The layout tests build a table of name, byte offset and hand-written length per
// field, and expectContiguous walks it with a running total. The last test relies on that flat
// layout when it reads both globals as plain double arrays.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t count;
};

// The count is written by hand rather than taken from the field, so a changed array size shows up
// as a mismatch instead of being followed silently.
#define DEMO_FIELD(record, field, count) \
  { #field, offsetof(record, field), count }

// Every field follows the previous one without a gap, and the record ends with the last.
void expectContiguous(const Field* fields, int n, std::size_t recordSize, std::size_t total) {
  // Counted in doubles, while offsetof gives bytes. In SolverVariables, X has 244 entries, so U
  // must start at 244 * sizeof(double). A wrong count shows at the next field, or in the record
  // size for the last one.
  std::size_t expected = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(fields[i].offset, expected * sizeof(double)) << fields[i].name;
    expected += fields[i].count;
  }
  EXPECT_EQ(expected, total);
  EXPECT_EQ(recordSize, total * sizeof(double));
}

TEST(DemoRecords, VariablesHoldFieldsInOrder) {
  const Field fields[] = {
      DEMO_FIELD(SolverVariables, X, 244), DEMO_FIELD(SolverVariables, U, 60),
      DEMO_FIELD(SolverVariables, Y, 180), DEMO_FIELD(SolverVariables, YN, 2),
      DEMO_FIELD(SolverVariables, X0, 4),
  };
  expectContiguous(fields, sizeof fields / sizeof fields[0], sizeof(SolverVariables), 490);
}

TEST(DemoRecords, WorkspaceHoldsTwentyEightFieldsInOrder) {
  const Field fields[] = {
      DEMO_FIELD(SolverWorkspace, rhsAux, 19),        DEMO_FIELD(SolverWorkspace, rkTime, 1),
      DEMO_FIELD(SolverWorkspace, rkStage, 25),       DEMO_FIELD(SolverWorkspace, rkSlopes, 72),
      DEMO_FIELD(SolverWorkspace, integratorState, 25), DEMO_FIELD(SolverWorkspace, d, 240),
      DEMO_FIELD(SolverWorkspace, Dy, 180),           DEMO_FIELD(SolverWorkspace, DyN, 2),
      DEMO_FIELD(SolverWorkspace, Gx, 960),           DEMO_FIELD(SolverWorkspace, Gu, 240),
      DEMO_FIELD(SolverWorkspace, lsqIn, 5),          DEMO_FIELD(SolverWorkspace, lsqOut, 3),
      DEMO_FIELD(SolverWorkspace, Dx0, 4),            DEMO_FIELD(SolverWorkspace, T, 16),
      DEMO_FIELD(SolverWorkspace, E, 1830 * 4),       DEMO_FIELD(SolverWorkspace, QE, 1830 * 4),
      DEMO_FIELD(SolverWorkspace, Qd, 240),           DEMO_FIELD(SolverWorkspace, QDy, 244),
      DEMO_FIELD(SolverWorkspace, H10, 240),          DEMO_FIELD(SolverWorkspace, H, 3600),
      DEMO_FIELD(SolverWorkspace, A, 3600),           DEMO_FIELD(SolverWorkspace, g, 60),
      DEMO_FIELD(SolverWorkspace, lb, 60),            DEMO_FIELD(SolverWorkspace, ub, 60),
      DEMO_FIELD(SolverWorkspace, lbA, 60),           DEMO_FIELD(SolverWorkspace, ubA, 60),
      DEMO_FIELD(SolverWorkspace, qpPrimal, 60),      DEMO_FIELD(SolverWorkspace, qpDual, 120),
  };
  constexpr int kFields = sizeof fields / sizeof fields[0];
  static_assert(kFields == 28, "the demonstration workspace has 28 fields");
  expectContiguous(fields, kFields, sizeof(SolverWorkspace), 24836);
}

TEST(DemoRecords, DimensionsAndBlockIndices) {
  EXPECT_EQ(torvo::NV, 60);
  EXPECT_EQ(torvo::NC, 60);
  EXPECT_EQ(torvo::NAUG, 24);
  EXPECT_EQ(torvo::IntegratorState::LENGTH, 25);
  // Blocks are packed by lower triangle: row 59 starts at 59 * 60 / 2 = 1770 and ends 59 further
  // on at 1829, which makes 60 * 61 / 2 = 1830 blocks.
  EXPECT_EQ(torvo::blockIndex(59, 59), 1829);
  EXPECT_EQ(torvo::blockIndex(59, 0), 1770);
  EXPECT_EQ(torvo::NEBLOCKS, 1830);
}

// Holds only as long as nothing in the process has used these globals before, since integrate
// leaves its stages in torvoWorkspace. ASSERT stops at the first non-zero entry.
TEST(DemoRecords, ZeroAtStartUp) {
  const double* v = reinterpret_cast<const double*>(&torvoVariables);
  for (std::size_t i = 0; i < sizeof(SolverVariables) / sizeof(double); ++i) ASSERT_EQ(v[i], 0.0) << i;
  const double* w = reinterpret_cast<const double*>(&torvoWorkspace);
  for (std::size_t i = 0; i < sizeof(SolverWorkspace) / sizeof(double); ++i) ASSERT_EQ(w[i], 0.0) << i;
}

}  // namespace
