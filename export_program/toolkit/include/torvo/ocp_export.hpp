// Exporter of the torvo toolkit: turns an OCP into the plain C sources that describe its
// condensed Gauss-Newton controller (dimensions, data, model and residual functions with their
// Jacobians), and the registry of integrator and solver exporters it draws on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "torvo/ocp.hpp"

namespace TORVO {

const int DEFAULT_PRECISION = 16;        // digits after the point of exported literals
const double defaultLowerBound = -1e12;  // bound of a side that the problem leaves open

// Exporter options by number, with the values this exporter can write; an option not set
// keeps its default (in parentheses).
enum OptionsName {
  HESSIAN_MODEL = 35,           // 1: Gauss-Newton (1)
  SHOOTING_SCHEME = 41,         // 1: multiple shooting (1)
  QP_FORM = 44,                 // solver exporter, n-th registered solver; 0: condensed (0)
  INTEGRATOR_SCHEME = 55,       // integrator exporter, n-th registered integrator; explicit (3)
  WRITE_TEST_PROGRAM = 79,      // companion files, 0: not written (0)
  WRITE_BUILD_FILE = 80,        // (0)
  WRITE_SCRIPT_INTERFACE = 81,  // (0)
  WRITE_BLOCK_INTERFACE = 82    // (0)
};

// Option values in the order first set; a later set of the same option replaces its value.
class Options {
 public:
  returnValue set(OptionsName name, int value);
  bool get(OptionsName name, int& value) const;  // false when never set
  const std::vector<std::pair<OptionsName, int>>& getAll() const { return values_; }

 private:
  std::vector<std::pair<OptionsName, int>> values_;
};

class String {
 public:
  String(const char* text) : text_(text != nullptr ? text : "") {}  // implicit: from literals
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// Dimensions of the condensed QP and of the controller, derived from an OCP.
struct ExportDimensions {
  int N = 0;      // intervals
  int NX = 0;     // states
  int NU = 0;     // controls
  int NY = 0;     // stage residual entries
  int NYN = 0;    // end residual entries
  int NPATH = 0;  // path constraints per interval
  int NXB = 0;    // state-bound rows
  int NV = 0;     // QP variables, N x NU
  int NC = 0;     // QP constraints, NXB + N x NPATH
};

class OCPexport : public Options {
 public:
  explicit OCPexport(const OCP& ocp) : ocp_(ocp) {}  // keeps its own copy

  // Writes the controller sources into folder (created if missing): torvo_problem.h
  // (dimensions, horizon, options, declarations), torvo_data.c (weights, bounds),
  // torvo_model.c (torvo_rhs_ext), torvo_objective.c (evaluateLSQ, evaluateLSQEndTerm) and,
  // with path constraints, torvo_constraints.c (evaluatePathConstraints). Jacobians come from
  // symbolic differentiation. The states with an equation and the controls the problem reads
  // are numbered in their construction order. A bound on a plain control bounds that control,
  // one on a plain state gives a state-bound row at every node 1 .. N, any other a path
  // constraint. realTypeName and intTypeName name the C types of the sources; precision is the
  // number of digits after the point of every literal, 1 .. 30 (16 keeps every double exact).
  // An inconsistent problem, an unusable argument or option, or a folder that cannot be made or
  // written gives a status other than RVT_SUCCESSFUL; nothing is written before the sources are
  // complete, and the files are replaced all together or not at all: on any failure the folder
  // holds its old files and nothing new. The problem is inconsistent, among others, when a model
  // it took had a lost or open equation, or when a state constructed between two states with an
  // equation has none.
  returnValue exportCode(const String& folder, const String& realTypeName,
                         const String& intTypeName, int precision);

  // After an exportCode that failed, one line: for a file "Error opening file", "Error writing
  // file" or "Error replacing file" with its path and the system's reason, for the folder "Error
  // making folder" with its path and the reason, otherwise what kept the export from starting.
  // When putting an old file back failed too, one more line for each such file, separated by
  // '\n': "Old file <path> kept as <name>". Empty after a success.
  const std::string& getExportFailure() const { return failure_; }

  // Prints "QP dimensions: <NV> variables, <NC> constraints" to standard output; prints
  // nothing and fails when the problem is inconsistent.
  returnValue printDimensionsQP();

  // The dimensions of the problem; not RVT_SUCCESSFUL when it is inconsistent.
  returnValue getDimensions(ExportDimensions& dims) const;

 private:
  returnValue exportInto(const String& folder, const String& realTypeName,
                         const String& intTypeName, int precision);

  OCP ocp_;
  std::string failure_;  // of the last exportCode
};

// Registry of integrator and solver exporters, filled at start-up by the registration objects.
enum class ExporterKind { Integrator, Solver };

struct ExporterEntry {
  ExporterKind kind;
  const char* name;
  int stages;  // integrator stages; 0 for a solver
  bool explicitScheme;
};

void registerExporter(const ExporterEntry& entry);  // a name registers once
const std::vector<ExporterEntry>& registeredExporters();
const ExporterEntry* findExporter(ExporterKind kind, int number);  // number-th of its kind

// Base of the registration objects: constructing one registers its exporter.
class ExporterRegistration {
 protected:
  explicit ExporterRegistration(const ExporterEntry& entry) { registerExporter(entry); }
};

class RegisterExplicitEulerExport : ExporterRegistration {
 public:
  RegisterExplicitEulerExport()
      : ExporterRegistration({ExporterKind::Integrator, "ExplicitEuler", 1, true}) {}
};
class RegisterExplicitRungeKutta2Export : ExporterRegistration {
 public:
  RegisterExplicitRungeKutta2Export()
      : ExporterRegistration({ExporterKind::Integrator, "ExplicitRungeKutta2", 2, true}) {}
};
class RegisterExplicitRungeKutta3Export : ExporterRegistration {
 public:
  RegisterExplicitRungeKutta3Export()
      : ExporterRegistration({ExporterKind::Integrator, "ExplicitRungeKutta3", 3, true}) {}
};
class RegisterExplicitRungeKutta4Export : ExporterRegistration {
 public:
  RegisterExplicitRungeKutta4Export()
      : ExporterRegistration({ExporterKind::Integrator, "ExplicitRungeKutta4", 4, true}) {}
};
class RegisterGaussLegendre2Export : ExporterRegistration {
 public:
  RegisterGaussLegendre2Export()
      : ExporterRegistration({ExporterKind::Integrator, "GaussLegendre2", 1, false}) {}
};
class RegisterGaussLegendre4Export : ExporterRegistration {
 public:
  RegisterGaussLegendre4Export()
      : ExporterRegistration({ExporterKind::Integrator, "GaussLegendre4", 2, false}) {}
};
class RegisterGaussLegendre6Export : ExporterRegistration {
 public:
  RegisterGaussLegendre6Export()
      : ExporterRegistration({ExporterKind::Integrator, "GaussLegendre6", 3, false}) {}
};
class RegisterGaussLegendre8Export : ExporterRegistration {
 public:
  RegisterGaussLegendre8Export()
      : ExporterRegistration({ExporterKind::Integrator, "GaussLegendre8", 4, false}) {}
};
class RegisterRadauIIA1Export : ExporterRegistration {
 public:
  RegisterRadauIIA1Export()
      : ExporterRegistration({ExporterKind::Integrator, "RadauIIA1", 1, false}) {}
};
class RegisterRadauIIA3Export : ExporterRegistration {
 public:
  RegisterRadauIIA3Export()
      : ExporterRegistration({ExporterKind::Integrator, "RadauIIA3", 2, false}) {}
};
class RegisterRadauIIA5Export : ExporterRegistration {
 public:
  RegisterRadauIIA5Export()
      : ExporterRegistration({ExporterKind::Integrator, "RadauIIA5", 3, false}) {}
};
class RegisterGaussNewtonCondensed : ExporterRegistration {
 public:
  RegisterGaussNewtonCondensed()
      : ExporterRegistration({ExporterKind::Solver, "GaussNewtonCondensed", 0, false}) {}
};
class RegisterGaussNewtonForces : ExporterRegistration {
 public:
  RegisterGaussNewtonForces()
      : ExporterRegistration({ExporterKind::Solver, "GaussNewtonForces", 0, false}) {}
};
class RegisterGaussNewtonLumbra : ExporterRegistration {
 public:
  RegisterGaussNewtonLumbra()
      : ExporterRegistration({ExporterKind::Solver, "GaussNewtonLumbra", 0, false}) {}
};
class RegisterGaussNewtonCN2 : ExporterRegistration {
 public:
  RegisterGaussNewtonCN2()
      : ExporterRegistration({ExporterKind::Solver, "GaussNewtonCN2", 0, false}) {}
};

}  // namespace TORVO
