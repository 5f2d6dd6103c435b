// mpc_codegen as a process: run in an empty folder it prints only the QP dimensions and writes
// the controller sources into ./export; when ./export cannot be made it ends with status 1 and
// prints nothing; an export that fails part way replaces none of the old sources; lost standard
// output gives a non-zero status.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

struct RunOptions {
  bool stdoutToDevFull = false;
  rlim_t fileSizeLimit = 0;  // bytes per written file, 0 for none: a disk that fills up
};

// Runs mpc_codegen with `folder` as its working directory.
ProgramRun runIn(const fs::path& folder, const RunOptions& options = RunOptions{}) {
  const fs::path out = folder / ".stdout";
  const fs::path err = folder / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = options.stdoutToDevFull ? open("/dev/full", O_WRONLY)
                                          : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(folder.c_str()) != 0)
      _exit(127);
    if (options.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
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

const char* const kExportedFiles[] = {"torvo_problem.h", "torvo_data.c", "torvo_model.c",
                                      "torvo_objective.c", "torvo_constraints.c"};

struct PartialExportCase {
  const char* name;
  const char* folderInPlaceOf;  // an exported file whose place a folder takes, or null
  rlim_t fileSizeLimit;         // 0, or a limit that the first two files fit and the third not
};

TEST_F(MpcCodegen, ExportThatFailsPartWayReplacesNoOldSource) {
  const PartialExportCase cases[] = {
      {"a folder where the first file goes", "torvo_problem.h", 0},
      {"a folder where a middle file goes", "torvo_model.c", 0},
      {"a folder where the last file goes", "torvo_constraints.c", 0},
      {"the disk fills up at the third file", nullptr, 8192},
  };
  for (const PartialExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / "export";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    for (const char* name : kExportedFiles) {
      if (c.folderInPlaceOf != nullptr && std::string(name) == c.folderInPlaceOf) {
        fs::create_directory(folder / name);
      } else {
        std::ofstream(folder / name) << "old " << name << "\n";
      }
    }
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    const ProgramRun run = runIn(root_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    int entries = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      ++entries;
      if (c.folderInPlaceOf != nullptr && name == c.folderInPlaceOf) {
        EXPECT_TRUE(e.is_directory()) << name;
      } else {
        EXPECT_TRUE(read(e.path()) == "old " + name + "\n") << name << " is new or replaced";
      }
    }
    EXPECT_EQ(entries, 5) << "nothing is left beside the old files";
  }
}

TEST_F(MpcCodegen, LostStandardOutputGivesNonZeroStatus) {
  RunOptions options;
  options.stdoutToDevFull = true;
  const ProgramRun run = runIn(root_, options);
  EXPECT_NE(run.status, 0);
  for (const char* name : kExportedFiles) EXPECT_TRUE(fs::exists(root_ / "export" / name)) << name;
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
