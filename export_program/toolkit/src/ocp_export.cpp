#include "torvo/ocp_export.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "code_writer.hpp"
#include "derivative.hpp"
#include "file_set.h"

namespace TORVO {
namespace {

using detail::CodeWriter;
using detail::Differentiator;

using Numbering = std::map<int, int>;  // index in construction order -> index in the controller

struct LimitPair {
  double lb;
  double ub;
};

// Everything the exported sources state, in the controller's numbering.
struct ProblemLayout {
  ExportDimensions dims;
  double start = 0.0;
  double end = 0.0;
  Numbering states;
  Numbering controls;
  std::vector<NodePtr> rhs;                 // NX, state order
  std::vector<NodePtr> stageResidual;       // NY
  std::vector<NodePtr> endResidual;         // NYN
  std::vector<double> stageWeights;         // NY x NY, row-major
  std::vector<double> endWeights;           // NYN x NYN, row-major
  std::vector<LimitPair> controlLimits;     // NU
  std::map<int, LimitPair> stateLimits;     // bounded state -> limits, ascending state
  std::vector<int> stateBoundIndices;       // NXB: node * NX + state, node 1 .. N
  std::vector<LimitPair> stateBoundLimits;  // NXB
  std::vector<NodePtr> path;                // NPATH expressions of states and controls
  std::vector<LimitPair> pathLimits;        // NPATH
};

// The variables an expression reads; false when it holds a node no problem may hold.
bool collectVariables(const NodePtr& node, std::set<int>& states, std::set<int>& controls,
                      std::set<const Node*>& seen) {
  if (!seen.insert(node.get()).second) return true;
  switch (node->kind) {
    case NodeKind::Constant:
      return true;
    case NodeKind::State:
      states.insert(node->index);
      return true;
    case NodeKind::Control:
      controls.insert(node->index);
      return true;
    case NodeKind::Input:
    case NodeKind::Dot:
      return false;
    default:
      break;
  }
  if (!collectVariables(node->left, states, controls, seen)) return false;
  return node->right == nullptr || collectVariables(node->right, states, controls, seen);
}

bool finite(double value) { return std::isfinite(value); }

// Weights of one least-squares term: square, of the residual's size, finite.
bool takeWeights(const OCP::LeastSquaresTerm& term, std::vector<NodePtr>& residual,
                 std::vector<double>& weights) {
  const unsigned n = term.residual.getDim();
  if (n == 0 || term.weights.getNumRows() != n || term.weights.getNumCols() != n) return false;
  for (const double w : term.weights.data()) {
    if (!finite(w)) return false;
  }
  for (const Expression& entry : term.residual.entries()) residual.push_back(entry.node());
  weights = term.weights.data();
  return true;
}

bool takeLimits(const ConstraintComponent& bound, LimitPair& limits) {
  if (bound.getDim() != 1 || bound.getLB().size() != 1) return false;
  limits.lb = bound.getLB()[0];
  // A side that is not given stays open, as far as the default bound reaches.
  limits.ub = bound.getUB().empty() ? -defaultLowerBound : bound.getUB()[0];
  return !std::isnan(limits.lb) && !std::isnan(limits.ub) && limits.lb <= limits.ub;
}

void tighten(LimitPair& limits, const LimitPair& more) {
  if (more.lb > limits.lb) limits.lb = more.lb;
  if (more.ub < limits.ub) limits.ub = more.ub;
}

returnValue deriveLayout(const OCP& ocp, ProblemLayout& layout) {
  const int n = ocp.getNumIntervals();
  layout.start = ocp.getStartTime();
  layout.end = ocp.getEndTime();
  if (n <= 0 || !finite(layout.start) || !finite(layout.end) || !(layout.end > layout.start)) {
    return RVT_INCONSISTENT_PROBLEM;
  }

  // One equation per state; its state is the one the left side differentiates. A lost
  // equation may belong to a state that nothing else reads, so only the record of the loss
  // shows it.
  if (ocp.hasIncompleteModel()) return RVT_INCONSISTENT_PROBLEM;
  std::map<int, NodePtr> equations;
  for (const DifferentialEquation::Equation& equation : ocp.getModel()) {
    const NodePtr& lhs = equation.lhs.node();
    if (lhs->kind != NodeKind::Dot || lhs->index < 0) return RVT_INCONSISTENT_PROBLEM;
    if (!equations.emplace(lhs->index, equation.rhs.node()).second) return RVT_INCONSISTENT_PROBLEM;
  }
  if (equations.empty()) return RVT_INCONSISTENT_PROBLEM;
  // States are numbered for the whole process, so one constructed before the model's first or
  // after its last state may belong to another problem; one constructed between them is a
  // state of this model without an equation.
  const int firstState = equations.begin()->first;
  const int lastState = equations.rbegin()->first;
  if (static_cast<std::size_t>(lastState - firstState) + 1 != equations.size()) {
    return RVT_INCONSISTENT_PROBLEM;
  }

  if (ocp.getStageTerms().size() != 1 || ocp.getEndTerms().size() != 1)
    return RVT_INCONSISTENT_PROBLEM;
  if (!takeWeights(ocp.getStageTerms()[0], layout.stageResidual, layout.stageWeights) ||
      !takeWeights(ocp.getEndTerms()[0], layout.endResidual, layout.endWeights)) {
    return RVT_INCONSISTENT_PROBLEM;
  }

  std::set<int> states;
  std::set<int> controls;
  std::set<const Node*> seen;
  for (const auto& equation : equations) {
    if (!collectVariables(equation.second, states, controls, seen)) return RVT_INCONSISTENT_PROBLEM;
  }
  for (const NodePtr& entry : layout.stageResidual) {
    if (!collectVariables(entry, states, controls, seen)) return RVT_INCONSISTENT_PROBLEM;
  }
  std::set<int> endControls;
  std::set<const Node*> endSeen;
  for (const NodePtr& entry : layout.endResidual) {
    if (!collectVariables(entry, states, endControls, endSeen)) return RVT_INCONSISTENT_PROBLEM;
  }
  if (!endControls.empty()) return RVT_INCONSISTENT_PROBLEM;  // the end node has no controls
  for (const ConstraintComponent& bound : ocp.getBounds()) {
    if (!collectVariables(bound.getExpression().node(), states, controls, seen)) {
      return RVT_INCONSISTENT_PROBLEM;
    }
  }
  for (const int state : states) {
    if (equations.count(state) == 0)
      return RVT_INCONSISTENT_PROBLEM;  // a state without an equation
  }

  // Construction order decides the controller's numbering.
  for (const auto& equation : equations) {
    layout.states.emplace(equation.first, static_cast<int>(layout.states.size()));
    layout.rhs.push_back(equation.second);
  }
  for (const int control : controls)
    layout.controls.emplace(control, static_cast<int>(layout.controls.size()));
  if (layout.controls.empty()) return RVT_INCONSISTENT_PROBLEM;

  ExportDimensions& dims = layout.dims;
  dims.N = n;
  dims.NX = static_cast<int>(layout.states.size());
  dims.NU = static_cast<int>(layout.controls.size());
  dims.NY = static_cast<int>(layout.stageResidual.size());
  dims.NYN = static_cast<int>(layout.endResidual.size());

  // Plain controls give control bounds, plain states state-bound rows, the rest path rows.
  layout.controlLimits.assign(dims.NU, LimitPair{defaultLowerBound, -defaultLowerBound});
  for (const ConstraintComponent& bound : ocp.getBounds()) {
    LimitPair limits{};
    if (!takeLimits(bound, limits)) return RVT_INCONSISTENT_PROBLEM;
    const NodePtr& expr = bound.getExpression().node();
    if (expr->kind == NodeKind::Control) {
      tighten(layout.controlLimits[layout.controls.at(expr->index)], limits);
    } else if (expr->kind == NodeKind::State) {
      const int state = layout.states.at(expr->index);
      const auto known = layout.stateLimits.find(state);
      if (known == layout.stateLimits.end()) {
        layout.stateLimits.emplace(state, limits);
      } else {
        tighten(known->second, limits);
      }
    } else if (expr->kind == NodeKind::Constant) {
      return RVT_INCONSISTENT_PROBLEM;
    } else {
      layout.path.push_back(expr);
      layout.pathLimits.push_back(limits);
    }
  }
  for (int node = 1; node <= n; ++node) {
    for (const auto& bounded : layout.stateLimits) {
      layout.stateBoundIndices.push_back(node * dims.NX + bounded.first);
      layout.stateBoundLimits.push_back(bounded.second);
    }
  }
  dims.NPATH = static_cast<int>(layout.path.size());
  dims.NXB = static_cast<int>(layout.stateBoundIndices.size());
  dims.NV = dims.N * dims.NU;
  dims.NC = dims.NXB + dims.N * dims.NPATH;
  return RVT_SUCCESSFUL;
}

// Option values as exported: those set, in the order set, then the others at their defaults.
struct OptionRule {
  OptionsName name;
  const char* macro;
  int defaultValue;
};

const OptionRule kOptionRules[] = {
    {HESSIAN_MODEL, "TORVO_HESSIAN_MODEL", 1},
    {SHOOTING_SCHEME, "TORVO_SHOOTING_SCHEME", 1},
    {QP_FORM, "TORVO_QP_FORM", 0},
    {INTEGRATOR_SCHEME, "TORVO_INTEGRATOR_SCHEME", 3},
    {WRITE_TEST_PROGRAM, "TORVO_WRITE_TEST_PROGRAM", 0},
    {WRITE_BUILD_FILE, "TORVO_WRITE_BUILD_FILE", 0},
    {WRITE_SCRIPT_INTERFACE, "TORVO_WRITE_SCRIPT_INTERFACE", 0},
    {WRITE_BLOCK_INTERFACE, "TORVO_WRITE_BLOCK_INTERFACE", 0},
};

const OptionRule* findRule(OptionsName name) {
  for (const OptionRule& rule : kOptionRules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

struct ExportChoice {
  const ExporterEntry* integrator = nullptr;
  const ExporterEntry* solver = nullptr;
  std::vector<std::pair<const OptionRule*, int>> options;
};

// This exporter writes condensed Gauss-Newton multiple-shooting controllers with an explicit
// integrator and no companion files; any other choice is refused, not ignored.
returnValue chooseExporters(const Options& options, ExportChoice& choice) {
  for (const auto& option : options.getAll()) {
    const OptionRule* rule = findRule(option.first);
    if (rule == nullptr) return RVT_INVALID_ARGUMENT;
    choice.options.emplace_back(rule, option.second);
  }
  for (const OptionRule& rule : kOptionRules) {
    int value = 0;
    if (!options.get(rule.name, value)) choice.options.emplace_back(&rule, rule.defaultValue);
  }
  int value = 0;
  for (const auto& option : choice.options) {
    value = option.second;
    switch (option.first->name) {
      case HESSIAN_MODEL:
      case SHOOTING_SCHEME:
        if (value != 1) return RVT_EXPORTER_NOT_SUPPORTED;
        break;
      case QP_FORM:
        choice.solver = findExporter(ExporterKind::Solver, value);
        if (choice.solver == nullptr) return RVT_EXPORTER_NOT_REGISTERED;
        if (std::string(choice.solver->name) != "GaussNewtonCondensed")
          return RVT_EXPORTER_NOT_SUPPORTED;
        break;
      case INTEGRATOR_SCHEME:
        choice.integrator = findExporter(ExporterKind::Integrator, value);
        if (choice.integrator == nullptr) return RVT_EXPORTER_NOT_REGISTERED;
        if (!choice.integrator->explicitScheme) return RVT_EXPORTER_NOT_SUPPORTED;
        break;
      default:
        if (value != 0) return RVT_EXPORTER_NOT_SUPPORTED;
        break;
    }
  }
  return RVT_SUCCESSFUL;
}

bool isIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// First line of every exported file.
std::string banner() {
  std::string program;
  for (const char* c = program_invocation_short_name; *c != '\0'; ++c) {
    if (std::isprint(static_cast<unsigned char>(*c)) && *c != '*' && *c != '/') program += *c;
  }
  if (program.empty()) program = "a program";
  return "/* Written by " + program + " with the torvo toolkit; do not edit. */\n";
}

struct SourceStyle {
  std::string realType;
  std::string intType;
  int precision;
};

std::string literal(double value, int precision) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", precision, value);
  return text;
}

// perLine: the row length of a matrix, so that each row stands on its own line.
std::string realArray(const SourceStyle& style, const char* name, const char* size,
                      const std::vector<double>& values, std::size_t perLine = 4) {
  std::string text = "const " + style.realType + " " + name + "[" + size + "] = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i % perLine == 0 ? "\n    " : " ") + literal(values[i], style.precision) +
            (i + 1 < values.size() ? "," : "");
  }
  return text + "\n};\n";
}

std::string intArray(const SourceStyle& style, const char* name, const char* size,
                     const std::vector<int>& values) {
  std::string text = "const " + style.intType + " " + name + "[" + size + "] = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i % 8 == 0 ? "\n    " : " ") + std::to_string(values[i]) +
            (i + 1 < values.size() ? "," : "");
  }
  return text + "\n};\n";
}

std::string define(const char* name, const std::string& value) {
  return std::string("#define ") + name + " " + value + "\n";
}

std::string header(const ProblemLayout& layout, const ExportChoice& choice,
                   const SourceStyle& style) {
  const ExportDimensions& d = layout.dims;
  std::string text = banner();
  text += "#ifndef TORVO_PROBLEM_H\n#define TORVO_PROBLEM_H\n\n";
  if (style.realType != "double") text += "typedef double " + style.realType + ";\n";
  if (style.intType != "int") text += "typedef int " + style.intType + ";\n";
  text +=
      "\n/* Dimensions: intervals, states, controls, stage and end residual entries, path "
      "constraints\n"
      "   per interval, state-bound rows, QP variables (N x NU) and QP constraints\n"
      "   (NXB + N x NPATH), augmented state (NX + NX x NX + NX x NU). */\n";
  text += define("TORVO_N", std::to_string(d.N));
  text += define("TORVO_NX", std::to_string(d.NX));
  text += define("TORVO_NU", std::to_string(d.NU));
  text += define("TORVO_NY", std::to_string(d.NY));
  text += define("TORVO_NYN", std::to_string(d.NYN));
  text += define("TORVO_NPATH", std::to_string(d.NPATH));
  text += define("TORVO_NXB", std::to_string(d.NXB));
  text += define("TORVO_NV", std::to_string(d.NV));
  text += define("TORVO_NC", std::to_string(d.NC));
  text += define("TORVO_NAUG", std::to_string(d.NX + d.NX * d.NX + d.NX * d.NU));
  text += "\n/* Horizon [start, end] in N intervals of equal length. */\n";
  text += define("TORVO_START_TIME", literal(layout.start, style.precision));
  text += define("TORVO_END_TIME", literal(layout.end, style.precision));
  text +=
      define("TORVO_INTERVAL_LENGTH", literal((layout.end - layout.start) / d.N, style.precision));
  text += "\n/* Exporter options, as set and then at their defaults. */\n";
  for (const auto& option : choice.options)
    text += define(option.first->macro, std::to_string(option.second));
  text += define("TORVO_INTEGRATOR", std::string("\"") + choice.integrator->name + "\"");
  text += define("TORVO_INTEGRATOR_STAGES", std::to_string(choice.integrator->stages));
  text += define("TORVO_QP_SOLVER", std::string("\"") + choice.solver->name + "\"");
  text += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  const std::string& r = style.realType;
  text += "/* Least-squares weights, row-major. */\n";
  text += "extern const " + r + " torvoStageWeights[TORVO_NY * TORVO_NY];\n";
  text += "extern const " + r + " torvoEndWeights[TORVO_NYN * TORVO_NYN];\n";
  text += "/* Bounds of the controls; a side the problem leaves open stands at 1e12. */\n";
  text += "extern const " + r + " torvoControlLowerBounds[TORVO_NU];\n";
  text += "extern const " + r + " torvoControlUpperBounds[TORVO_NU];\n";
  if (d.NXB > 0) {
    text +=
        "/* State-bound rows: flat index node x NX + state into the state trajectory, nodes 1 .. "
        "N. */\n";
    text += "extern const " + style.intType + " torvoStateBoundIndices[TORVO_NXB];\n";
    text += "extern const " + r + " torvoStateLowerBounds[TORVO_NXB];\n";
    text += "extern const " + r + " torvoStateUpperBounds[TORVO_NXB];\n";
  }
  if (d.NPATH > 0) {
    text += "/* Bounds of the path constraints of every interval. */\n";
    text += "extern const " + r + " torvoPathLowerBounds[TORVO_NPATH];\n";
    text += "extern const " + r + " torvoPathUpperBounds[TORVO_NPATH];\n";
  }
  text +=
      "\n/* in: state (NX), Sx (NX x NX), Su (NX x NU), control (NU), all row-major.\n"
      "   out: f, then (df/dx) Sx, then (df/dx) Su + df/du (NAUG values). */\n";
  text += "void torvo_rhs_ext(const " + r + "* in, " + r + "* out);\n";
  text += "/* in: state (NX), control (NU). out: h (NY), then dh/dx (NY x NX). */\n";
  text += "void evaluateLSQ(const " + r + "* in, " + r + "* out);\n";
  text += "/* in: state (NX); nothing beyond is read. out: hN (NYN), then dhN/dx (NYN x NX). */\n";
  text += "void evaluateLSQEndTerm(const " + r + "* in, " + r + "* out);\n";
  if (d.NPATH > 0) {
    text += "/* in: state (NX), control (NU). out: the path constraints (NPATH). */\n";
    text += "void evaluatePathConstraints(const " + r + "* in, " + r + "* out);\n";
  }
  text += "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
  return text;
}

std::vector<double> lowerOf(const std::vector<LimitPair>& limits) {
  std::vector<double> values;
  for (const LimitPair& l : limits) values.push_back(l.lb);
  return values;
}

std::vector<double> upperOf(const std::vector<LimitPair>& limits) {
  std::vector<double> values;
  for (const LimitPair& l : limits) values.push_back(l.ub);
  return values;
}

std::string data(const ProblemLayout& layout, const SourceStyle& style) {
  std::string text = banner() + "#include \"torvo_problem.h\"\n\n";
  text += realArray(style, "torvoStageWeights", "TORVO_NY * TORVO_NY", layout.stageWeights,
                    static_cast<std::size_t>(layout.dims.NY));
  text += realArray(style, "torvoEndWeights", "TORVO_NYN * TORVO_NYN", layout.endWeights,
                    static_cast<std::size_t>(layout.dims.NYN));
  text += realArray(style, "torvoControlLowerBounds", "TORVO_NU", lowerOf(layout.controlLimits));
  text += realArray(style, "torvoControlUpperBounds", "TORVO_NU", upperOf(layout.controlLimits));
  if (layout.dims.NXB > 0) {
    text += intArray(style, "torvoStateBoundIndices", "TORVO_NXB", layout.stateBoundIndices);
    text +=
        realArray(style, "torvoStateLowerBounds", "TORVO_NXB", lowerOf(layout.stateBoundLimits));
    text +=
        realArray(style, "torvoStateUpperBounds", "TORVO_NXB", upperOf(layout.stateBoundLimits));
  }
  if (layout.dims.NPATH > 0) {
    text += realArray(style, "torvoPathLowerBounds", "TORVO_NPATH", lowerOf(layout.pathLimits));
    text += realArray(style, "torvoPathUpperBounds", "TORVO_NPATH", upperOf(layout.pathLimits));
  }
  return text;
}

// jacobian[i][c]: derivative of entry i by variable c of one kind, controller order.
using Jacobian = std::vector<std::vector<NodePtr>>;

bool differentiate(const std::vector<NodePtr>& entries, NodeKind kind, const Numbering& numbering,
                   Jacobian& jacobian) {
  jacobian.assign(entries.size(), std::vector<NodePtr>(numbering.size()));
  for (const auto& variable : numbering) {
    Differentiator differentiator(kind, variable.first);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      jacobian[i][variable.second] = differentiator.derivative(entries[i]);
    }
    if (!differentiator.valid()) return false;
  }
  return true;
}

std::string sourceStart(const char* what) {
  return banner() + "#include <math.h>\n\n#include \"torvo_problem.h\"\n\n/* " + what + " */\n";
}

bool model(const ProblemLayout& layout, const SourceStyle& style, std::string& text) {
  const int nx = layout.dims.NX;
  const int nu = layout.dims.NU;
  const int naug = nx + nx * nx + nx * nu;
  Jacobian fx;
  Jacobian fu;
  if (!differentiate(layout.rhs, NodeKind::State, layout.states, fx) ||
      !differentiate(layout.rhs, NodeKind::Control, layout.controls, fu)) {
    return false;
  }
  const Numbering& states = layout.states;
  const Numbering& controls = layout.controls;
  CodeWriter writer(style.precision, [&](const Node& leaf) {
    return leaf.kind == NodeKind::State ? states.at(leaf.index) : naug + controls.at(leaf.index);
  });
  bool ok = true;
  for (int i = 0; i < nx; ++i) ok = writer.assign(i, layout.rhs[i]) && ok;
  // Forward sensitivities: sums over the states in index order, the control term last.
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < nx; ++j) {
      NodePtr sum = detail::constant(0.0);
      for (int k = 0; k < nx; ++k)
        sum = detail::add(sum, detail::mul(fx[i][k], detail::inputLeaf(nx + nx * k + j)));
      ok = writer.assign(nx + nx * i + j, sum) && ok;
    }
  }
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < nu; ++j) {
      NodePtr sum = detail::constant(0.0);
      for (int k = 0; k < nx; ++k) {
        sum = detail::add(sum, detail::mul(fx[i][k], detail::inputLeaf(nx + nx * nx + nu * k + j)));
      }
      ok = writer.assign(nx + nx * nx + nu * i + j, detail::add(sum, fu[i][j])) && ok;
    }
  }
  text = sourceStart("Model right-hand side with forward sensitivities.") + "\n" +
         writer.function("torvo_rhs_ext", style.realType);
  return ok;
}

// Values of the entries, then (withJacobian) their Jacobian by the states, row-major.
bool vectorFunction(const ProblemLayout& layout, const std::vector<NodePtr>& entries,
                    bool withJacobian, const SourceStyle& style, const char* name,
                    std::string& text) {
  const int nx = layout.dims.NX;
  const int n = static_cast<int>(entries.size());
  Jacobian hx;
  if (withJacobian && !differentiate(entries, NodeKind::State, layout.states, hx)) return false;
  const Numbering& states = layout.states;
  const Numbering& controls = layout.controls;
  CodeWriter writer(style.precision, [&](const Node& leaf) {
    if (leaf.kind == NodeKind::State) return states.at(leaf.index);
    const auto control = controls.find(leaf.index);
    return control == controls.end() ? -1 : nx + control->second;
  });
  bool ok = true;
  for (int i = 0; i < n; ++i) ok = writer.assign(i, entries[i]) && ok;
  if (withJacobian) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < nx; ++c) ok = writer.assign(n + nx * i + c, hx[i][c]) && ok;
    }
  }
  text += "\n" + writer.function(name, style.realType);
  return ok;
}

struct ExportedFile {
  std::string name;
  std::string text;
};

// "<what> <path>: <reason>", the line that names a failed file.
std::string fileFailure(const fileset::Failure& failure) {
  return std::string(fileset::describe(failure.stage)) + " " + failure.path + ": " +
         std::strerror(failure.error);
}

// Replaces the files of the folder all together or not at all; "" or the failure, with one more
// line for each old file that could not be put back.
std::string writeFiles(const std::filesystem::path& folder,
                       const std::vector<ExportedFile>& files) {
  const int count = static_cast<int>(files.size());
  std::vector<std::string> paths;
  for (const ExportedFile& file : files) paths.push_back((folder / file.name).string());
  std::vector<fileset::File> set(files.size());
  for (int i = 0; i < count; ++i) set[i].path = paths[i].c_str();
  fileset::Failure failure;
  if (!fileset::openAll(set.data(), count, &failure)) return fileFailure(failure);
  // A failed write shows when the file is closed.
  for (int i = 0; i < count; ++i) std::fputs(files[i].text.c_str(), set[i].stream);
  if (fileset::commitAll(set.data(), count, &failure)) return "";
  std::string lines = fileFailure(failure);
  for (const fileset::File& file : set) {
    if (fileset::leftAside(file) != nullptr) {
      lines += std::string("\nOld file ") + file.path + " kept as " + fileset::leftAside(file);
    }
  }
  return lines;
}

// The line for a failure that concerns no file.
std::string exportFailure(returnValueType type) {
  const char* reason = "";
  switch (type) {
    case RVT_INVALID_ARGUMENT:
      reason = "a name or number handed to the exporter is unusable";
      break;
    case RVT_INCONSISTENT_PROBLEM:
      reason = "the stated problem cannot describe a controller";
      break;
    case RVT_EXPORTER_NOT_REGISTERED:
      reason = "an option selects an exporter that nobody registered";
      break;
    case RVT_EXPORTER_NOT_SUPPORTED:
      reason = "the selected exporter cannot be written";
      break;
    default:
      reason = "the export failed";
      break;
  }
  return std::string("Error exporting the controller: ") + reason;
}

}  // namespace

returnValue OCPexport::getDimensions(ExportDimensions& dims) const {
  ProblemLayout layout;
  const returnValue status = deriveLayout(ocp_, layout);
  if (status == RVT_SUCCESSFUL) dims = layout.dims;
  return status;
}

returnValue OCPexport::printDimensionsQP() {
  ExportDimensions dims;
  const returnValue status = getDimensions(dims);
  if (status != RVT_SUCCESSFUL) return status;
  std::printf("QP dimensions: %d variables, %d constraints\n", dims.NV, dims.NC);
  return RVT_SUCCESSFUL;
}

returnValue OCPexport::exportCode(const String& folder, const String& realTypeName,
                                  const String& intTypeName, int precision) {
  failure_.clear();
  const returnValue status = exportInto(folder, realTypeName, intTypeName, precision);
  if (status != RVT_SUCCESSFUL && failure_.empty()) failure_ = exportFailure(status.getType());
  return status;
}

returnValue OCPexport::exportInto(const String& folder, const String& realTypeName,
                                  const String& intTypeName, int precision) {
  if (folder.str().empty() || !isIdentifier(realTypeName.str()) ||
      !isIdentifier(intTypeName.str()) || precision < 1 || precision > 30) {
    return RVT_INVALID_ARGUMENT;
  }
  ProblemLayout layout;
  returnValue status = deriveLayout(ocp_, layout);
  if (status != RVT_SUCCESSFUL) return status;
  ExportChoice choice;
  status = chooseExporters(*this, choice);
  if (status != RVT_SUCCESSFUL) return status;

  // Every source is complete before the folder is touched.
  const SourceStyle style{realTypeName.str(), intTypeName.str(), precision};
  std::vector<ExportedFile> files;
  files.push_back({"torvo_problem.h", header(layout, choice, style)});
  files.push_back({"torvo_data.c", data(layout, style)});
  std::string text;
  if (!model(layout, style, text)) return RVT_INCONSISTENT_PROBLEM;
  files.push_back({"torvo_model.c", text});
  text = sourceStart("Least-squares residuals with their state Jacobians.");
  if (!vectorFunction(layout, layout.stageResidual, true, style, "evaluateLSQ", text) ||
      !vectorFunction(layout, layout.endResidual, true, style, "evaluateLSQEndTerm", text)) {
    return RVT_INCONSISTENT_PROBLEM;
  }
  files.push_back({"torvo_objective.c", text});
  if (layout.dims.NPATH > 0) {
    text = sourceStart("Path constraints of one interval.");
    if (!vectorFunction(layout, layout.path, false, style, "evaluatePathConstraints", text)) {
      return RVT_INCONSISTENT_PROBLEM;
    }
    files.push_back({"torvo_constraints.c", text});
  }

  const std::filesystem::path path(folder.str());
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::error_code statusError;
  if (!std::filesystem::is_directory(path, statusError)) {
    failure_ = "Error making folder " + folder.str() + ": " +
               (ec ? ec.message() : std::strerror(ENOTDIR));
    return RVT_FOLDER_NOT_CREATED;
  }
  failure_ = writeFiles(path, files);
  return failure_.empty() ? RVT_SUCCESSFUL : RVT_FILE_NOT_WRITTEN;
}

}  // namespace TORVO
