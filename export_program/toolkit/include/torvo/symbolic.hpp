// Symbolic modelling classes of the torvo toolkit: scalar expressions over numbered states and
// controls, model equations, functions and dense matrices.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace TORVO {

// Status of a toolkit operation; comparisons look at the status type only.
enum returnValueType {
  RVT_SUCCESSFUL = 0,
  RVT_INVALID_ARGUMENT,         // a name or number handed to the exporter is unusable
  RVT_INCONSISTENT_PROBLEM,     // the stated problem cannot describe a controller
  RVT_EXPORTER_NOT_REGISTERED,  // an option selects an exporter that nobody registered
  RVT_EXPORTER_NOT_SUPPORTED,   // the selected exporter is registered but cannot be written
  RVT_FOLDER_NOT_CREATED,       // the export folder is missing and cannot be made
  RVT_FILE_NOT_WRITTEN          // an exported file cannot be written completely
};

class returnValue {
 public:
  returnValue(returnValueType type = RVT_SUCCESSFUL) : type_(type) {}
  returnValueType getType() const { return type_; }
  bool operator==(returnValueType type) const { return type_ == type; }
  bool operator!=(returnValueType type) const { return type_ != type; }

 private:
  returnValueType type_;
};

// Kind of a node of an expression graph. Leaves: constants, variables and the time derivative of
// a state; every other node is one operation on its operand(s), left operand first.
enum class NodeKind { Constant, State, Control, Input, Dot, Neg, Sin, Cos, Add, Sub, Mul, Div };

struct Node;
using NodePtr = std::shared_ptr<const Node>;

// Immutable graph node; shared between expressions, never changed after construction.
struct Node {
  NodeKind kind;
  double value;   // Constant only
  int index;      // State, Control, Dot: variable number in construction order; Input: slot
  NodePtr left;   // operand of a unary node, left operand of a binary node
  NodePtr right;  // right operand of a binary node
};

// A scalar symbolic expression. Every operator builds a new node with exactly the operation
// written; operands are left unchanged and nothing is simplified.
class Expression {
 public:
  Expression();  // the constant 0.0
  explicit Expression(double value);
  explicit Expression(NodePtr node);

  unsigned getDim() const { return 1; }
  const NodePtr& node() const { return node_; }

  Expression operator+(const Expression& rhs) const;
  Expression operator-(const Expression& rhs) const;
  Expression operator*(const Expression& rhs) const;
  Expression operator/(const Expression& rhs) const;
  Expression operator+(const double& rhs) const;
  Expression operator-(const double& rhs) const;
  Expression operator*(const double& rhs) const;
  Expression operator/(const double& rhs) const;
  Expression operator-() const;

 private:
  NodePtr node_;
};

Expression operator-(const double& lhs, const Expression& rhs);

// A state variable; its index is the number of states constructed before it in this process.
class DifferentialState : public Expression {
 public:
  DifferentialState();
  int getIndex() const { return node()->index; }
};

// A control variable; its index is the number of controls constructed before it.
class Control : public Expression {
 public:
  Control();
  int getIndex() const { return node()->index; }
};

// Model equations dot(state) == right side, kept in the order in which they are completed.
class DifferentialEquation {
 public:
  struct Equation {
    Expression lhs;  // dot(state) as written; checked by the exporter
    Expression rhs;
  };

  // Starts an equation with its left side; the next == completes it. A << while a left side
  // still waits replaces that left side, and an == with no left side waiting is dropped; both
  // lose an equation, which the model remembers.
  DifferentialEquation& operator<<(const Expression& lhs);
  DifferentialEquation& operator==(const Expression& rhs);
  DifferentialEquation& operator==(const double& rhs);

  unsigned getNumEquations() const { return static_cast<unsigned>(equations_.size()); }
  const std::vector<Equation>& equations() const { return equations_; }
  bool hasOpenEquation() const { return open_; }
  bool hasLostEquation() const { return lost_; }

 private:
  std::vector<Equation> equations_;
  Expression pendingLhs_;
  bool open_ = false;  // a left side waits for its right side
  bool lost_ = false;  // a left or right side was dropped
};

// A vector-valued function: its entries in the order appended.
class Function {
 public:
  Function& operator<<(const Expression& entry);
  unsigned getDim() const { return static_cast<unsigned>(entries_.size()); }
  const std::vector<Expression>& entries() const { return entries_; }

 private:
  std::vector<Expression> entries_;
};

// Dense matrix of doubles, row-major: element (r, c) at data[r * getNumCols() + c].
class Matrix {
 public:
  Matrix(unsigned rows, unsigned cols);

  unsigned getNumRows() const { return rows_; }
  unsigned getNumCols() const { return cols_; }
  unsigned getDim() const { return rows_ * cols_; }

  void setAll(double value);  // writes all getDim() entries
  void setZero() { setAll(0.0); }

  double& operator()(unsigned r, unsigned c) { return data_[r * getNumCols() + c]; }
  double operator()(unsigned r, unsigned c) const { return data_[r * getNumCols() + c]; }
  const std::vector<double>& data() const { return data_; }

 private:
  unsigned rows_;
  unsigned cols_;
  std::vector<double> data_;  // rows x cols, row-major
};

}  // namespace TORVO

// Elementary functions and the time derivative live in the global namespace.
TORVO::Expression sin(const TORVO::Expression& arg);
TORVO::Expression cos(const TORVO::Expression& arg);
TORVO::Expression dot(const TORVO::Expression& state);
