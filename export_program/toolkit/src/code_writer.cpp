/*
 * Turns expression graphs into the text of one C function. Each assign walks its graph through
 * operand, which collects temporaries shared by all outputs, and function finally joins them with
 * the assignments. Validity is sticky: after one unusable expression every later assign also
 * returns false, so the text is fit for use only if the last assign returned true.
 */
#include "code_writer.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

namespace TORVO {
namespace detail {

namespace {

// The default stands for Div, the one binary kind left when operand gets here.
const char* binarySymbol(NodeKind kind) {
  switch (kind) {
    case NodeKind::Add:
      return " + ";
    case NodeKind::Sub:
      return " - ";
    case NodeKind::Mul:
      return " * ";
    default:
      return " / ";
  }
}

}  // namespace

CodeWriter::CodeWriter(int precision, std::function<int(const Node&)> slotOf)
    : precision_(precision), slotOf_(std::move(slotOf)) {}

// The exponent form makes even whole numbers floating literals in C, so no division turns into an
// integer one. With precision 1, -0.5 becomes (-5.0e-01).
std::string CodeWriter::literal(double value) const {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", precision_, value);
  // A leading minus is wrapped so that the literal is one operand wherever it stands.
  return std::signbit(value) ? "(" + std::string(text) + ")" : std::string(text);
}

// Returns a literal, an input element or a temporary's name, so callers can join operands without
// further parentheses. For sin(x) * x with x in slot 0 it records t0 = sin(in[0]) and t1 = t0 *
// in[0], then returns t1.
std::string CodeWriter::operand(const NodePtr& node) {
  const auto known = byNode_.find(node.get());
  if (known != byNode_.end()) return known->second.second;

  std::string result;
  std::string operation;
  switch (node->kind) {
    case NodeKind::Constant:
      if (!std::isfinite(node->value)) valid_ = false;
      result = literal(node->value);
      break;
    case NodeKind::State:
    case NodeKind::Control:
    case NodeKind::Input: {
      // An Input node already carries its slot; states and controls must be mapped.
      const int slot = node->kind == NodeKind::Input ? node->index : slotOf_(*node);
      if (slot < 0) {
        valid_ = false;
      } else {
        readsInput_ = true;
      }
      result = "in[" + std::to_string(slot) + "]";
      break;
    }
    case NodeKind::Dot:
      valid_ = false;
      result = "0";
      break;
    case NodeKind::Neg:
      operation = "-" + operand(node->left);
      break;
    case NodeKind::Sin:
      operation = "sin(" + operand(node->left) + ")";
      break;
    case NodeKind::Cos:
      operation = "cos(" + operand(node->left) + ")";
      break;
    default: {
      // Left operand first, so that temporaries appear in reading order.
      const std::string left = operand(node->left);
      const std::string right = operand(node->right);
      operation = left + binarySymbol(node->kind) + right;
      break;
    }
  }
  if (!operation.empty()) {
    // Equal operations on equal operands share one temporary.
    const auto same = byOperation_.find(operation);
    // The match is textual: in[0] * in[1] built twice shares a temporary, while in[1] * in[0] gets
    // its own.
    if (same != byOperation_.end()) {
      result = same->second;
    } else {
      result = "t" + std::to_string(temporaries_.size());
      temporaries_.push_back(result + " = " + operation);
      byOperation_.emplace(operation, result);
    }
  }
  // Keeping the node pointer in the entry keeps the node alive, so its address cannot be reused by
  // another node and match a stale key.
  byNode_.emplace(node.get(), std::make_pair(node, result));
  return result;
}

bool CodeWriter::assign(int outSlot, const NodePtr& expr) {
  assignments_.push_back("out[" + std::to_string(outSlot) + "] = " + operand(expr));
  return valid_;
}

std::string CodeWriter::function(const std::string& name, const std::string& realType) const {
  std::string text = "void " + name + "(const " + realType + "* in, " + realType + "* out)\n{\n";
  // Avoids an unused-parameter warning when all outputs are constant.
  if (!readsInput_) text += "    (void)in;\n";
  for (const std::string& temporary : temporaries_)
    text += "    const " + realType + " " + temporary + ";\n";
  for (const std::string& assignment : assignments_) text += "    " + assignment + ";\n";
  text += "}\n";
  return text;
}

}  // namespace detail
}  // namespace TORVO
