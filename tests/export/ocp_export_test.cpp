// The exporter on small problems: derived dimensions, its own copy of the problem, the
// registry, option choices, and every failure reported as a status other than success.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <torvo/toolkit.hpp>

namespace {

namespace fs = std::filesystem;

enum class Fault {
  None,
  WeightsOfWrongSize,
  StateWithoutEquation,
  TwoEquationsForOneState,
  EquationNotOfAState,
  EndTermReadsAControl,
  EmptyBoundInterval,
  BoundOnAConstant,
  NoEndTerm,
  NoIntervals,
};

// States a, b (b' = u, a' = b); controls u, v; residuals [a, u, v] and [a]; bounds on b, on u
// (twice), and on a + v. N = 4 on [0, 2].
TORVO::OCP smallProblem(Fault fault = Fault::None) {
  TORVO::DifferentialState a;
  TORVO::DifferentialState b;
  TORVO::DifferentialState c;  // only read when a fault asks for it
  TORVO::Control u;
  TORVO::Control v;

  TORVO::DifferentialEquation model;
  model << dot(fault == Fault::EquationNotOfAState ? a + b : a) == b;
  model << dot(b) == u;
  if (fault == Fault::TwoEquationsForOneState) model << dot(b) == v;

  TORVO::Matrix w(3, 3);
  w.setZero();
  w(0, 0) = 1.0;
  w(1, 1) = 2.0;
  w(2, 2) = 3.0;
  TORVO::Matrix wrong(2, 2);
  wrong.setZero();
  TORVO::Function h;
  h << (fault == Fault::StateWithoutEquation ? a + c : a);
  h << u;
  h << v;
  TORVO::Matrix wn(1, 1);
  wn(0, 0) = 4.0;
  TORVO::Function hn;
  hn << (fault == Fault::EndTermReadsAControl ? a * u : a);

  TORVO::OCP ocp(0.0, 2.0, fault == Fault::NoIntervals ? 0 : 4);
  ocp.minimizeLSQ(TORVO::ExportVariable(fault == Fault::WeightsOfWrongSize ? wrong : w), h);
  if (fault != Fault::NoEndTerm) ocp.minimizeLSQEndTerm(TORVO::ExportVariable(wn), hn);
  ocp.subjectTo(model);
  ocp.subjectTo(-1.0 <= b <= 1.0);
  ocp.subjectTo(-2.0 <= u <= 2.0);
  ocp.subjectTo(-5.0 <= u);  // looser, and open above: u stays in [-2, 2]
  ocp.subjectTo(0.0 <= a + v <= (fault == Fault::EmptyBoundInterval ? -1.0 : 3.0));
  if (fault == Fault::BoundOnAConstant) ocp.subjectTo(0.0 <= TORVO::Expression(1.0) <= 2.0);
  return ocp;
}

enum class ModelMisuse {
  None,
  LeftSideReplaced,
  RightSideWithoutLeftSide,
  LeftSideLeftOpen,
  MiddleStateSkipped,
};

// States p, q, r with p' = u, q' = 0, r' = u; only p and u are weighed and bounded, so q and r
// are read by nothing but their own equations. N = 2 on [0, 1].
TORVO::OCP modelProblem(ModelMisuse misuse, TORVO::returnValue& modelStatus) {
  TORVO::DifferentialState p;
  TORVO::DifferentialState q;
  TORVO::DifferentialState r;
  TORVO::Control u;

  TORVO::DifferentialEquation model;
  model << dot(p) == u;
  switch (misuse) {
    case ModelMisuse::None:
      model << dot(q) == 0.0;
      model << dot(r) == u;
      break;
    case ModelMisuse::LeftSideReplaced:
      model << dot(r);
      model << dot(q) == 0.0;
      break;
    case ModelMisuse::RightSideWithoutLeftSide:
      model << dot(q) == 0.0;
      model == u;
      break;
    case ModelMisuse::LeftSideLeftOpen:
      model << dot(q) == 0.0;
      model << dot(r);
      break;
    case ModelMisuse::MiddleStateSkipped:
      model << dot(r) == u;
      break;
  }

  TORVO::Matrix w(2, 2);
  w.setZero();
  w(0, 0) = 1.0;
  w(1, 1) = 2.0;
  TORVO::Function h;
  h << p;
  h << u;
  TORVO::Matrix wn(1, 1);
  wn(0, 0) = 3.0;
  TORVO::Function hn;
  hn << p;

  TORVO::OCP ocp(0.0, 1.0, 2);
  ocp.minimizeLSQ(TORVO::ExportVariable(w), h);
  ocp.minimizeLSQEndTerm(TORVO::ExportVariable(wn), hn);
  modelStatus = ocp.subjectTo(model);
  ocp.subjectTo(-1.0 <= u <= 1.0);
  return ocp;
}

// A fresh, empty folder for one test.
class ExportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/torvo_export_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST(OcpExport, RegistrationsFillTheRegistryInOrder) {
  const char* const expected[] = {
      "ExplicitEuler",     "ExplicitRungeKutta2", "ExplicitRungeKutta3", "ExplicitRungeKutta4",
      "GaussLegendre2",    "GaussLegendre4",      "GaussLegendre6",      "GaussLegendre8",
      "RadauIIA1",         "RadauIIA3",           "RadauIIA5",           "GaussNewtonCondensed",
      "GaussNewtonForces", "GaussNewtonLumbra",   "GaussNewtonCN2"};
  TORVO::RegisterExplicitEulerExport again;  // a second registration of a name adds nothing
  const auto& entries = TORVO::registeredExporters();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_STREQ(entries[i].name, expected[i]) << i;
    EXPECT_EQ(entries[i].kind,
              i < 11 ? TORVO::ExporterKind::Integrator : TORVO::ExporterKind::Solver)
        << i;
  }
  EXPECT_STREQ(TORVO::findExporter(TORVO::ExporterKind::Integrator, 3)->name,
               "ExplicitRungeKutta4");
  EXPECT_EQ(TORVO::findExporter(TORVO::ExporterKind::Integrator, 3)->stages, 4);
  EXPECT_STREQ(TORVO::findExporter(TORVO::ExporterKind::Solver, 0)->name, "GaussNewtonCondensed");
  EXPECT_EQ(TORVO::findExporter(TORVO::ExporterKind::Solver, 4), nullptr);
}

TEST(OcpExport, DimensionsFollowTheKindsOfBounds) {
  TORVO::OCPexport exporter(smallProblem());
  TORVO::ExportDimensions d;
  ASSERT_EQ(exporter.getDimensions(d), TORVO::RVT_SUCCESSFUL);
  EXPECT_EQ(d.N, 4);
  EXPECT_EQ(d.NX, 2);  // c is read by nothing
  EXPECT_EQ(d.NU, 2);
  EXPECT_EQ(d.NY, 3);
  EXPECT_EQ(d.NYN, 1);
  EXPECT_EQ(d.NPATH, 1);  // a + v
  EXPECT_EQ(d.NXB, 4);    // b at nodes 1 .. 4
  EXPECT_EQ(d.NV, 8);
  EXPECT_EQ(d.NC, 8);
  testing::internal::CaptureStdout();
  EXPECT_EQ(exporter.printDimensionsQP(), TORVO::RVT_SUCCESSFUL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QP dimensions: 8 variables, 8 constraints\n");
}

TEST(OcpExport, ExporterKeepsItsOwnCopyOfTheProblem) {
  TORVO::OCP ocp = smallProblem();
  TORVO::OCPexport exporter(ocp);
  TORVO::DifferentialState extra;
  ocp.subjectTo(-1.0 <= extra <= 1.0);  // a state without an equation, after the copy
  TORVO::ExportDimensions d;
  EXPECT_EQ(exporter.getDimensions(d), TORVO::RVT_SUCCESSFUL);
  EXPECT_NE(TORVO::OCPexport(ocp).getDimensions(d), TORVO::RVT_SUCCESSFUL);
}

TEST_F(ExportFolder, InconsistentProblemsFailAndWriteNothing) {
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"weights of the wrong size", Fault::WeightsOfWrongSize},
      {"state without an equation", Fault::StateWithoutEquation},
      {"two equations for one state", Fault::TwoEquationsForOneState},
      {"equation not of a state", Fault::EquationNotOfAState},
      {"end term reads a control", Fault::EndTermReadsAControl},
      {"empty bound interval", Fault::EmptyBoundInterval},
      {"bound on a constant", Fault::BoundOnAConstant},
      {"no end term", Fault::NoEndTerm},
      {"no intervals", Fault::NoIntervals},
  };
  for (const auto& c : cases) {
    TORVO::OCPexport exporter(smallProblem(c.fault));
    const fs::path folder = root_ / "export";
    EXPECT_EQ(exporter.exportCode(folder.c_str(), "real_t", "int", 16),
              TORVO::RVT_INCONSISTENT_PROBLEM)
        << c.name;
    EXPECT_FALSE(fs::exists(folder)) << c.name;
    testing::internal::CaptureStdout();
    EXPECT_NE(exporter.printDimensionsQP(), TORVO::RVT_SUCCESSFUL) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
  }
}

TEST_F(ExportFolder, ModelWithALostEquationFailsAndWritesNothing) {
  TORVO::returnValue modelStatus;
  TORVO::OCPexport sound(modelProblem(ModelMisuse::None, modelStatus));
  EXPECT_EQ(modelStatus, TORVO::RVT_SUCCESSFUL);
  TORVO::ExportDimensions d;
  ASSERT_EQ(sound.getDimensions(d), TORVO::RVT_SUCCESSFUL);
  EXPECT_EQ(d.NX, 3);
  ASSERT_EQ(sound.exportCode((root_ / "sound").c_str(), "real_t", "int", 16),
            TORVO::RVT_SUCCESSFUL);

  const struct {
    const char* name;
    ModelMisuse misuse;
    bool reportedByModel;  // subjectTo can tell; a skipped state shows only in the numbering
  } cases[] = {
      {"second << replaces a waiting left side", ModelMisuse::LeftSideReplaced, true},
      {"== without a left side", ModelMisuse::RightSideWithoutLeftSide, true},
      {"left side left open", ModelMisuse::LeftSideLeftOpen, true},
      {"state between two others skipped", ModelMisuse::MiddleStateSkipped, false},
  };
  for (const auto& c : cases) {
    TORVO::OCPexport exporter(modelProblem(c.misuse, modelStatus));
    EXPECT_EQ(modelStatus != TORVO::RVT_SUCCESSFUL, c.reportedByModel) << c.name;
    const fs::path folder = root_ / c.name;
    EXPECT_EQ(exporter.exportCode(folder.c_str(), "real_t", "int", 16),
              TORVO::RVT_INCONSISTENT_PROBLEM)
        << c.name;
    EXPECT_FALSE(fs::exists(folder)) << c.name;
    EXPECT_NE(exporter.getDimensions(d), TORVO::RVT_SUCCESSFUL) << c.name;
  }
}

TEST_F(ExportFolder, OptionsSelectRegisteredExportersOrFail) {
  const struct {
    const char* name;
    TORVO::OptionsName option;
    int value;
    TORVO::returnValueType status;
  } cases[] = {
      {"explicit Euler", TORVO::INTEGRATOR_SCHEME, 0, TORVO::RVT_SUCCESSFUL},
      {"implicit integrator", TORVO::INTEGRATOR_SCHEME, 4, TORVO::RVT_EXPORTER_NOT_SUPPORTED},
      {"integrator not registered", TORVO::INTEGRATOR_SCHEME, 11,
       TORVO::RVT_EXPORTER_NOT_REGISTERED},
      {"sparse solver", TORVO::QP_FORM, 1, TORVO::RVT_EXPORTER_NOT_SUPPORTED},
      {"solver not registered", TORVO::QP_FORM, 4, TORVO::RVT_EXPORTER_NOT_REGISTERED},
      {"other Hessian model", TORVO::HESSIAN_MODEL, 2, TORVO::RVT_EXPORTER_NOT_SUPPORTED},
      {"companion test program", TORVO::WRITE_TEST_PROGRAM, 1, TORVO::RVT_EXPORTER_NOT_SUPPORTED},
      {"unknown option", static_cast<TORVO::OptionsName>(7), 0, TORVO::RVT_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    TORVO::OCPexport exporter(smallProblem());
    exporter.set(c.option, c.value);
    const fs::path folder = root_ / c.name;
    EXPECT_EQ(exporter.exportCode(folder.c_str(), "real_t", "int", 16), c.status) << c.name;
    EXPECT_EQ(fs::exists(folder), c.status == TORVO::RVT_SUCCESSFUL) << c.name;
  }
  const std::string header = read(root_ / "explicit Euler" / "torvo_problem.h");
  EXPECT_NE(header.find("#define TORVO_INTEGRATOR \"ExplicitEuler\"\n"), std::string::npos);
  EXPECT_NE(header.find("#define TORVO_INTEGRATOR_STAGES 1\n"), std::string::npos);
}

TEST_F(ExportFolder, UnusableArgumentsFail) {
  const struct {
    const char* name;
    const char* folder;
    const char* realType;
    const char* intType;
    int precision;
  } cases[] = {
      {"empty folder name", "", "real_t", "int", 16},
      {"real type not an identifier", "out", "real t", "int", 16},
      {"int type not an identifier", "out", "real_t", "int;", 16},
      {"no digits", "out", "real_t", "int", 0},
  };
  for (const auto& c : cases) {
    TORVO::OCPexport exporter(smallProblem());
    const std::string folder = *c.folder == '\0' ? "" : (root_ / c.folder).string();
    EXPECT_EQ(exporter.exportCode(folder.c_str(), c.realType, c.intType, c.precision),
              TORVO::RVT_INVALID_ARGUMENT)
        << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST_F(ExportFolder, FolderThatCannotBeMadeFails) {
  std::ofstream(root_ / "export") << "a plain file\n";
  TORVO::OCPexport exporter(smallProblem());
  EXPECT_EQ(exporter.exportCode((root_ / "export").c_str(), "real_t", "int", 16),
            TORVO::RVT_FOLDER_NOT_CREATED);
  EXPECT_EQ(exporter.exportCode((root_ / "export" / "inner").c_str(), "real_t", "int", 16),
            TORVO::RVT_FOLDER_NOT_CREATED);
  EXPECT_EQ(read(root_ / "export"), "a plain file\n");
}

TEST_F(ExportFolder, FailureLineSaysWhatStoppedTheExport) {
  std::ofstream(root_ / "plain") << "a plain file\n";
  const std::string plain = (root_ / "plain").string();
  const std::string fine = (root_ / "fine").string();
  const struct {
    const char* name;
    TORVO::OCP problem;
    TORVO::OptionsName option;
    int value;
    std::string folder;
    const char* realType;
    std::string line;
  } cases[] = {
      {"unusable argument", smallProblem(), TORVO::QP_FORM, 0, fine, "real t",
       "Error exporting the controller: a name or number handed to the exporter is unusable"},
      {"inconsistent problem", smallProblem(Fault::NoEndTerm), TORVO::QP_FORM, 0, fine, "real_t",
       "Error exporting the controller: the stated problem cannot describe a controller"},
      {"exporter not registered", smallProblem(), TORVO::QP_FORM, 4, fine, "real_t",
       "Error exporting the controller: an option selects an exporter that nobody registered"},
      {"exporter not supported", smallProblem(), TORVO::QP_FORM, 1, fine, "real_t",
       "Error exporting the controller: the selected exporter cannot be written"},
      {"folder that cannot be made", smallProblem(), TORVO::QP_FORM, 0, plain, "real_t",
       "Error making folder " + plain + ": " + std::strerror(ENOTDIR)},
      {"success", smallProblem(), TORVO::QP_FORM, 0, fine, "real_t", ""},
  };
  for (const auto& c : cases) {
    TORVO::OCPexport exporter(c.problem);
    exporter.set(c.option, c.value);
    exporter.exportCode(c.folder.c_str(), c.realType, "int", 16);
    EXPECT_EQ(exporter.getExportFailure(), c.line) << c.name;
  }
  // A successful export clears the line of an earlier failure.
  TORVO::OCPexport exporter(smallProblem());
  ASSERT_NE(exporter.exportCode("", "real_t", "int", 16), TORVO::RVT_SUCCESSFUL);
  ASSERT_FALSE(exporter.getExportFailure().empty());
  ASSERT_EQ(exporter.exportCode(fine.c_str(), "real_t", "int", 16), TORVO::RVT_SUCCESSFUL);
  EXPECT_EQ(exporter.getExportFailure(), "");
}

TEST_F(ExportFolder, FilesOfANewNestedFolderCarryTheirBannerAndTypeNames) {
  TORVO::OCPexport exporter(smallProblem());
  const fs::path folder = root_ / "a" / "b";
  ASSERT_EQ(exporter.exportCode(folder.c_str(), "scalar_t", "index_t", 3), TORVO::RVT_SUCCESSFUL);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    const std::string text = read(entry.path());
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find("Written by"), std::string::npos) << entry.path();
    EXPECT_NE(first.find("do not edit"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().extension() == ".partial", false) << entry.path();
  }
  EXPECT_EQ(files, 5);
  const std::string header = read(folder / "torvo_problem.h");
  EXPECT_NE(header.find("typedef double scalar_t;\n"), std::string::npos);
  EXPECT_NE(header.find("typedef int index_t;\n"), std::string::npos);
  EXPECT_NE(header.find("#define TORVO_INTERVAL_LENGTH 5.000e-01\n"), std::string::npos);
  const std::string data = read(folder / "torvo_data.c");
  EXPECT_NE(data.find("const index_t torvoStateBoundIndices[TORVO_NXB] = {\n    3, 5, 7, 9\n};"),
            std::string::npos);
  EXPECT_NE(data.find("torvoControlLowerBounds[TORVO_NU] = {\n    -2.000e+00, -1.000e+12\n};"),
            std::string::npos);
  // A second export into the same folder replaces the files.
  EXPECT_EQ(exporter.exportCode(folder.c_str(), "scalar_t", "index_t", 3), TORVO::RVT_SUCCESSFUL);
}

}  // namespace
