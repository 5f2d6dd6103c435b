// Symbolic differentiation against central finite differences, and the simplifications that
// decide the exported literals.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <torvo/toolkit.hpp>

#include "derivative.hpp"

namespace {

using TORVO::Expression;
using TORVO::NodeKind;
using TORVO::NodePtr;

// Builds small expression graphs from the toolkit, differentiates them with a Differentiator bound
// to one variable, and checks the resulting graphs in two ways. The first test evaluates each
// derivative numerically with evaluate and compares it with a difference quotient of the original
// graph. The second looks at node kinds and constants, because a derivative can have the right
// value and still the wrong shape.
constexpr double kFiniteDiff = 1e-7;  // relative error of a central difference with step 1e-5

// Value of a graph with the states' values given by index.
double evaluate(const NodePtr& n, const std::map<int, double>& states) {
  // Plain recursion without a cache, so a shared node is evaluated once per path that reaches it.
  // states.at throws for a state that was given no value.
  switch (n->kind) {
    case NodeKind::Constant:
      return n->value;
    case NodeKind::State:
      return states.at(n->index);
    case NodeKind::Neg:
      return -evaluate(n->left, states);
    case NodeKind::Sin:
      return std::sin(evaluate(n->left, states));
    case NodeKind::Cos:
      return std::cos(evaluate(n->left, states));
    case NodeKind::Add:
      return evaluate(n->left, states) + evaluate(n->right, states);
    case NodeKind::Sub:
      return evaluate(n->left, states) - evaluate(n->right, states);
    case NodeKind::Mul:
      return evaluate(n->left, states) * evaluate(n->right, states);
    case NodeKind::Div:
      return evaluate(n->left, states) / evaluate(n->right, states);
    // Controls and time derivatives land here, as the map holds values for states only. The
    // failure is recorded and evaluation goes on with 0.
    default:
      ADD_FAILURE() << "unexpected node";
      return 0.0;
  }
}

TEST(Derivative, MatchesFiniteDifferences) {
  TORVO::DifferentialState a;
  TORVO::DifferentialState b;
  TORVO::DifferentialState c;
  // Used three times in one case below, so the derivative has to gather contributions from a node
  // reached by several paths.
  const Expression shared = sin(a) * cos(b);
  struct Case {
    const char* name;
    Expression e;
  };
  const Case cases[] = {
      {"sum and difference", a + b - c},
      {"product", a * b * c},
      {"quotient", (a - 2.0) / (b * b + 1.0)},
      {"negation", -(a * c)},
      {"sine and cosine", sin(a * b) + cos(c)},
      {"chain", sin(cos(a) * b) / (2.0 - cos(c))},
      {"shared subgraph", shared * shared + shared / (c + 3.0)},
      {"pointing axis", (0.0 - c) / ((sin(a) * sin(b)) * sin(c) + cos(a) * cos(b))},
  };
  // The point keeps the denominators away from zero; the pointing axis has about 0.56 there.
  const std::map<int, double> at = {{a.getIndex(), 0.3}, {b.getIndex(), -0.7}, {c.getIndex(), 1.1}};
  const int vars[] = {a.getIndex(), b.getIndex(), c.getIndex()};
  for (const Case& k : cases) {
    for (const int v : vars) {
      // A differentiator serves one variable, so each state gets its own.
      TORVO::detail::Differentiator d(NodeKind::State, v);
      const double exact = evaluate(d.derivative(k.e.node()), at);
      // Validity can be lost while derivative runs, so it is read after the call.
      ASSERT_TRUE(d.valid()) << k.name;
      // The truncation error is of order h * h = 1e-10 and the rounding error about 1e-16 / h =
      // 1e-11, both well under the tolerance.
      const double h = 1e-5;
      std::map<int, double> up = at, down = at;
      up[v] += h;
      down[v] -= h;
      const double fd = (evaluate(k.e.node(), up) - evaluate(k.e.node(), down)) / (2.0 * h);
      EXPECT_NEAR(exact, fd, kFiniteDiff * (1.0 + std::fabs(fd))) << k.name << " by state " << v;
    }
  }
}

TEST(Derivative, StructuralZerosAndFoldedConstants) {
  TORVO::DifferentialState phi;
  TORVO::DifferentialState psi;
  TORVO::Control u;
  // d((phi * 9.81) / 28) / dphi folds to the double 9.81 / 28.
  TORVO::detail::Differentiator byPhi(NodeKind::State, phi.getIndex());
  const NodePtr rate = byPhi.derivative(((phi * 9.81) / 28.0).node());
  ASSERT_EQ(rate->kind, NodeKind::Constant);
  // Compared exactly, since this double becomes a literal in the exported code.
  EXPECT_EQ(rate->value, 0.35035714285714287);
  // The expression has no phi, so the result must be a zero node itself, not a product that merely
  // evaluates to zero.
  EXPECT_TRUE(TORVO::detail::isZero(byPhi.derivative((cos(psi) * 28.0 + u).node())));

  // d(cos(psi) * 28) / dpsi is (-sin(psi)) * 28, the sine negated first.
  TORVO::detail::Differentiator byPsi(NodeKind::State, psi.getIndex());
  const NodePtr slope = byPsi.derivative((cos(psi) * 28.0).node());
  // ASSERT, because the checks below follow child pointers that only a node of the expected kind
  // has.
  ASSERT_EQ(slope->kind, NodeKind::Mul);
  EXPECT_EQ(slope->left->kind, NodeKind::Neg);
  EXPECT_EQ(slope->left->left->kind, NodeKind::Sin);
  EXPECT_EQ(slope->right->value, 28.0);

  TORVO::detail::Differentiator byU(NodeKind::Control, u.getIndex());
  EXPECT_TRUE(TORVO::detail::isConstant(byU.derivative(u.node()), 1.0));
  // The match is on kind as well as index, so a state whose index equals the control's must still
  // give zero.
  EXPECT_TRUE(TORVO::detail::isZero(byU.derivative(phi.node())));  // a state is not the control

  TORVO::detail::Differentiator byState(NodeKind::State, phi.getIndex());
  // The returned node is of no interest; the call is made for its effect on valid().
  byState.derivative(dot(phi).node());
  EXPECT_FALSE(byState.valid());  // a time derivative has no partial derivative here
}

}  // namespace
