// mpc_codegen as a process: run in an empty folder it prints only the QP dimensions and writes
// the controller sources into ./export; when ./export cannot be made it ends with status 1 and
// prints nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs mpc_codegen with `folder` as its working directory.
ProgramRun runIn(const fs::path& folder) {
  const fs::path out = folder / ".stdout";
  const fs::path err = folder / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(folder.c_str()) != 0)
      _exit(127);
    execl(MPC_CODEGEN_PATH, "mpc_codegen", static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
  fs::remove(out);
  fs::remove(err);
  return run;
}

class MpcCodegen : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mpc_codegen_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(MpcCodegen, ExportsTheSourcesAndPrintsOnlyTheDimensions) {
  const ProgramRun run = runIn(root_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "QP dimensions: 175 variables, 105 constraints\n");
  EXPECT_EQ(run.err, "");
  const char* const files[] = {"torvo_problem.h", "torvo_data.c", "torvo_model.c",
                               "torvo_objective.c", "torvo_constraints.c"};
  for (const char* name : files) {
    const std::string text = read(root_ / "export" / name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "/* Written by mpc_codegen with the torvo toolkit; do not edit. */")
        << name;
  }
  const std::string header = read(root_ / "export" / "torvo_problem.h");
  for (const char* line :
       {"typedef double real_t;\n", "#define TORVO_NV 175\n", "#define TORVO_NC 105\n",
        "#define TORVO_INTEGRATOR \"ExplicitRungeKutta4\"\n"}) {
    EXPECT_NE(header.find(line), std::string::npos) << line;
  }
  // All eight options appear as they were set, in that order (82 before 81), none at a default.
  EXPECT_NE(header.find("/* Exporter options, as set and then at their defaults. */\n"
                        "#define TORVO_HESSIAN_MODEL 1\n"
                        "#define TORVO_SHOOTING_SCHEME 1\n"
                        "#define TORVO_INTEGRATOR_SCHEME 3\n"
                        "#define TORVO_QP_FORM 0\n"
                        "#define TORVO_WRITE_TEST_PROGRAM 0\n"
                        "#define TORVO_WRITE_BUILD_FILE 0\n"
                        "#define TORVO_WRITE_BLOCK_INTERFACE 0\n"
                        "#define TORVO_WRITE_SCRIPT_INTERFACE 0\n"
                        "#define TORVO_INTEGRATOR "),
            std::string::npos);
  EXPECT_NE(read(root_ / "export" / "torvo_data.c").find("1.5707963267950003e+00"),
            std::string::npos);

  // A second run replaces the sources in the existing folder.
  EXPECT_EQ(runIn(root_).status, 0);
}

TEST_F(MpcCodegen, ExportFolderThatCannotBeMadeEndsWithStatusOneSilently) {
  std::ofstream(root_ / "export") << "not a folder\n";
  const ProgramRun run = runIn(root_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read(root_ / "export"), "not a folder\n");
}

}  // namespace
