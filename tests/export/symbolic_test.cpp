// The symbolic modelling classes as the export program uses them: numbering, exact operation
// structure, equation and entry order, Matrix storage, bounds and the problem's own copies.

#include <gtest/gtest.h>

#include <torvo/toolkit.hpp>

namespace {

using TORVO::Expression;
using TORVO::NodeKind;

// Only differences from a and u are checked, so the test holds whatever numbers were handed out
// before it ran. The control u is constructed between a and b, yet b follows a directly, which
// shows that states and controls count separately.
TEST(Symbolic, VariablesAreNumberedPerKindInConstructionOrder) {
  TORVO::DifferentialState a;
  TORVO::Control u;
  TORVO::DifferentialState b;
  TORVO::DifferentialState c;
  TORVO::Control v;
  EXPECT_EQ(b.getIndex(), a.getIndex() + 1);
  EXPECT_EQ(c.getIndex(), a.getIndex() + 2);
  EXPECT_EQ(v.getIndex(), u.getIndex() + 1);
  EXPECT_EQ(a.node()->kind, NodeKind::State);
  EXPECT_EQ(u.node()->kind, NodeKind::Control);
}

// The nodes form a tree: left and right hold the operands, and a unary operation uses left alone.
// Comparing node() results checks that an operand is the very same node, not an equal-looking one.
TEST(Symbolic, OperatorsBuildExactlyTheOperationWritten) {
  TORVO::DifferentialState z;
  TORVO::DifferentialState psi;
  const Expression difference = 0.0 - z;  // a double minus an expression stays a subtraction
  ASSERT_EQ(difference.node()->kind, NodeKind::Sub);
  EXPECT_EQ(difference.node()->left->kind, NodeKind::Constant);
  EXPECT_EQ(difference.node()->left->value, 0.0);
  EXPECT_EQ(difference.node()->right, z.node());

  // Unary minus has its own kind; it must not turn into the Sub of 0.0 and an operand that the
  // block above gets from 0.0 - z.
  const Expression negated = -sin(psi);
  ASSERT_EQ(negated.node()->kind, NodeKind::Neg);
  EXPECT_EQ(negated.node()->left->kind, NodeKind::Sin);
  EXPECT_EQ(negated.node()->left->left, psi.node());

  struct Case {
    const char* name;
    Expression e;
    NodeKind kind;
    double rightConstant;
  };
  const Case cases[] = {
      {"times double", psi * 28.0, NodeKind::Mul, 28.0},
      {"over double", psi / 28.0, NodeKind::Div, 28.0},
      {"plus double", psi + 1.0, NodeKind::Add, 1.0},
      {"minus double", psi - 1.0, NodeKind::Sub, 1.0},
      {"times one", psi * 1.0, NodeKind::Mul, 1.0},  // nothing is simplified
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.e.node()->kind, c.kind) << c.name;
    EXPECT_EQ(c.e.node()->left, psi.node()) << c.name;  // the expression is the left operand
    EXPECT_EQ(c.e.node()->right->kind, NodeKind::Constant) << c.name;
    EXPECT_EQ(c.e.node()->right->value, c.rightConstant) << c.name;
  }
  // The root is the Add, so left is the Mul and left->left its first factor. z occurs twice in the
  // tree and still keeps its own State node.
  const Expression product = (z * psi) + z;
  EXPECT_EQ(product.node()->left->left, z.node());
  EXPECT_EQ(product.node()->left->right, psi.node());
  EXPECT_EQ(z.node()->kind, NodeKind::State);  // operands unchanged
}

TEST(Symbolic, EquationsAreCompletedByEqualsAndKeptInOrder) {
  TORVO::DifferentialState p;
  TORVO::DifferentialState q;
  TORVO::Control u;
  TORVO::DifferentialEquation model;
  EXPECT_EQ(&(model << dot(p)), &model);
  EXPECT_TRUE(model.hasOpenEquation());
  model == u;
  EXPECT_FALSE(model.hasOpenEquation());
  // The operator << binds tighter than ==, so this reads (model << dot(q)) == 0.0. It works only
  // because << returns the model itself, which the address check above establishes.
  model << dot(q) == 0.0;
  ASSERT_EQ(model.getNumEquations(), 2u);
  EXPECT_EQ(model.equations()[0].lhs.node()->kind, NodeKind::Dot);
  EXPECT_EQ(model.equations()[0].lhs.node()->index, p.getIndex());
  EXPECT_EQ(model.equations()[0].rhs.node(), u.node());
  EXPECT_EQ(model.equations()[1].lhs.node()->index, q.getIndex());
  EXPECT_EQ(model.equations()[1].rhs.node()->kind, NodeKind::Constant);

  model == 1.0;  // no left side waits: nothing is added
  EXPECT_EQ(model.getNumEquations(), 2u);
}

// The operator + binds tighter than <<, so f << a + u appends the sum as one entry. That gives
// three entries, not four.
TEST(Symbolic, FunctionKeepsEntriesInOrder) {
  TORVO::DifferentialState a;
  TORVO::Control u;
  TORVO::Function f;
  EXPECT_EQ(&(f << a), &f);
  f << u;
  f << a + u;
  ASSERT_EQ(f.getDim(), 3u);
  EXPECT_EQ(f.entries()[0].node(), a.node());
  EXPECT_EQ(f.entries()[1].node(), u.node());
  EXPECT_EQ(f.entries()[2].node()->kind, NodeKind::Add);
}

TEST(Symbolic, MatrixIsRowMajorAndSetZeroWritesEveryEntry) {
  TORVO::Matrix m(3, 4);
  EXPECT_EQ(m.getDim(), 12u);
  // A non-zero fill comes first, so that the zeros checked after setZero must come from that call
  // and not from construction.
  m.setAll(5.0);
  for (const double e : m.data()) EXPECT_EQ(e, 5.0);
  m.setZero();
  for (const double e : m.data()) EXPECT_EQ(e, 0.0);
  m(1, 2) = 7.0;
  m(2, 3) = 9.0;
  // An entry lies at row * 4 + column, so (1, 2) is at 6 and (2, 3) at 11. Stored by columns, (1,
  // 2) would be at 2 * 3 + 1 = 7, which here belongs to (1, 3) and stays zero.
  EXPECT_EQ(m.data()[1 * 4 + 2], 7.0);
  EXPECT_EQ(m.data()[2 * 4 + 3], 9.0);
  EXPECT_EQ(m.data()[2 * 3 + 1], 0.0);  // not column-major
}

// A two-sided bound is built in two steps: the double on the left gives a component with a lower
// bound only, and <= on that component returns a new one with both.
TEST(Symbolic, UpperBoundIsSetOnACopySizedToTheExpression) {
  TORVO::DifferentialState a;
  const TORVO::ConstraintComponent lower = -2.0 <= a;
  ASSERT_EQ(lower.getLB().size(), a.getDim());
  EXPECT_EQ(lower.getLB()[0], -2.0);
  EXPECT_TRUE(lower.getUB().empty());
  const TORVO::ConstraintComponent both = lower <= 3.0;
  ASSERT_EQ(both.getUB().size(), a.getDim());
  EXPECT_EQ(both.getUB()[0], 3.0);
  EXPECT_EQ(both.getLB()[0], -2.0);
  EXPECT_TRUE(lower.getUB().empty());  // the original keeps no upper bound
  // This groups as (0.5 <= (a + a)) <= 1.5, since + binds tighter than <= and <= groups from the
  // left.
  const TORVO::ConstraintComponent chained = 0.5 <= a + a <= 1.5;
  EXPECT_EQ(chained.getLB()[0], 0.5);
  EXPECT_EQ(chained.getUB()[0], 1.5);
}

TEST(Symbolic, ProblemKeepsItsOwnCopiesInOrder) {
  TORVO::DifferentialState a;
  TORVO::Control u;
  TORVO::Matrix w(1, 1);
  w(0, 0) = 2.0;
  TORVO::Function h;
  h << a;
  TORVO::OCP ocp(0.0, 10.0, 5);
  ocp.minimizeLSQ(TORVO::ExportVariable(w), h);
  // The caller's matrix and function change after the call. The stored term must still show weight
  // 2.0 and one residual entry, not 99.0 and two.
  w(0, 0) = 99.0;
  h << u;
  ASSERT_EQ(ocp.getStageTerms().size(), 1u);
  EXPECT_EQ(ocp.getStageTerms()[0].weights(0, 0), 2.0);
  EXPECT_EQ(ocp.getStageTerms()[0].residual.getDim(), 1u);

  ocp.subjectTo(-1.0 <= a <= 1.0);
  ocp.subjectTo(-2.0 <= u <= 2.0);
  ASSERT_EQ(ocp.getBounds().size(), 2u);
  EXPECT_EQ(ocp.getBounds()[0].getExpression().node(), a.node());
  EXPECT_EQ(ocp.getBounds()[1].getExpression().node(), u.node());

  TORVO::DifferentialEquation open;
  open << dot(a);
  EXPECT_NE(ocp.subjectTo(open), TORVO::RVT_SUCCESSFUL);  // a left side without a right side
}

TEST(Symbolic, ReturnValueComparesItsTypeOnly) {
  // A default-constructed value counts as success, so a function can return it when nothing
  // failed.
  const TORVO::returnValue ok;
  const TORVO::returnValue failed(TORVO::RVT_FILE_NOT_WRITTEN);
  EXPECT_FALSE(ok != TORVO::RVT_SUCCESSFUL);
  EXPECT_TRUE(failed != TORVO::RVT_SUCCESSFUL);
  EXPECT_TRUE(failed == TORVO::RVT_FILE_NOT_WRITTEN);
  EXPECT_EQ(static_cast<int>(TORVO::RVT_SUCCESSFUL), 0);
}

}  // namespace
