// mpc_codegen as a process: run in an empty folder it prints only the QP dimensions and writes
// the controller sources into ./export; when ./export cannot be made, a file cannot be written or
// a rename fails, it ends with status 1 and one line on standard error that names the file and
// the reason, and the folder holds the old sources (or none) and nothing new; lost standard
// output gives status 1 and a message.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  int failingRename = 0;     // the rename call of the test build that fails, 0: the real program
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
    if (options.failingRename > 0) {
      setenv("FILE_SET_FAILING_RENAME", std::to_string(options.failingRename).c_str(), 1);
      execl(MPC_CODEGEN_FAILING_RENAME_PATH, "mpc_codegen", static_cast<char*>(nullptr));
    } else {
      execl(MPC_CODEGEN_PATH, "mpc_codegen", static_cast<char*>(nullptr));
    }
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
constexpr int kFileCount = 5;

std::string failureLine(const char* what, const char* file, const char* reason) {
  return std::string("mpc_codegen: ") + what + " ./export/" + file + ": " + reason + "\n";
}

// ./export with an old version of every source, or a folder in the place of one.
void writeOldSources(const fs::path& folder, const char* folderInPlaceOf) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directory(folder);
  for (const char* name : kExportedFiles) {
    if (folderInPlaceOf != nullptr && std::string(name) == folderInPlaceOf) {
      fs::create_directory(folder / name);
    } else {
      std::ofstream(folder / name) << "old " << name << "\n";
    }
  }
}

// The folder holds exactly the old sources (and the folder standing in for one).
void expectOldSources(const fs::path& folder, const char* folderInPlaceOf) {
  int entries = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    ++entries;
    if (folderInPlaceOf != nullptr && name == folderInPlaceOf) {
      EXPECT_TRUE(e.is_directory()) << name;
    } else {
      EXPECT_TRUE(read(e.path()) == "old " + name + "\n") << name << " is new or replaced";
    }
  }
  EXPECT_EQ(entries, kFileCount) << "nothing is left beside the old files";
}

struct PartialExportCase {
  const char* name;
  const char* folderInPlaceOf;  // an exported file whose place a folder takes, or null
  rlim_t fileSizeLimit;         // 0, or a limit that the first two files fit and the third not
  int failingRename;            // RunOptions::failingRename
  std::string message;          // standard error
};

TEST_F(MpcCodegen, ExportThatFailsPartWayReplacesNoOldSource) {
  const char* const busy = std::strerror(EBUSY);
  std::vector<PartialExportCase> cases = {
      {"a folder where the first file goes", "torvo_problem.h", 0, 0,
       failureLine("Error opening file", "torvo_problem.h", std::strerror(EISDIR))},
      {"a folder where a middle file goes", "torvo_model.c", 0, 0,
       failureLine("Error opening file", "torvo_model.c", std::strerror(EISDIR))},
      {"a folder where the last file goes", "torvo_constraints.c", 0, 0,
       failureLine("Error opening file", "torvo_constraints.c", std::strerror(EISDIR))},
      {"the disk fills up at the third file", nullptr, 8192, 0,
       failureLine("Error writing file", "torvo_model.c", std::strerror(EFBIG))},
  };
  // Each file takes two renames, its old version aside and the new one in place; a failure at
  // any of them, also with files already replaced, puts every old file back.
  for (int call = 1; call <= 2 * kFileCount; ++call) {
    cases.push_back({"rename failing", nullptr, 0, call,
                     failureLine("Error replacing file", kExportedFiles[(call - 1) / 2], busy)});
  }
  for (const PartialExportCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.failingRename > 0
                                            ? " at call " + std::to_string(c.failingRename)
                                            : std::string()));
    const fs::path folder = root_ / "export";
    writeOldSources(folder, c.folderInPlaceOf);
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    options.failingRename = c.failingRename;
    const ProgramRun run = runIn(root_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    expectOldSources(folder, c.folderInPlaceOf);
  }
}

TEST_F(MpcCodegen, RenameFailingPastTheLastOneReplacesEverySource) {
  writeOldSources(root_ / "export", nullptr);
  RunOptions options;
  options.failingRename = 2 * kFileCount + 1;
  const ProgramRun run = runIn(root_, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* name : kExportedFiles) {
    EXPECT_EQ(read(root_ / "export" / name).substr(0, 14), "/* Written by ") << name;
  }
}

TEST_F(MpcCodegen, FirstExportWithAFailingRenameLeavesTheFolderEmpty) {
  for (int call = 1; call <= kFileCount; ++call) {
    SCOPED_TRACE("rename " + std::to_string(call) + " fails");
    RunOptions options;
    options.failingRename = call;
    const ProgramRun run = runIn(root_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, failureLine("Error replacing file", kExportedFiles[call - 1],
                                   std::strerror(EBUSY)));
    EXPECT_TRUE(fs::is_empty(root_ / "export"));
  }
}

TEST_F(MpcCodegen, LostStandardOutputEndsWithStatusOneAndAMessage) {
  RunOptions options;
  options.stdoutToDevFull = true;
  const ProgramRun run = runIn(root_, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "mpc_codegen: error writing standard output\n");
  for (const char* name : kExportedFiles) EXPECT_TRUE(fs::exists(root_ / "export" / name)) << name;
}

TEST_F(MpcCodegen, ExportFolderThatCannotBeMadeEndsWithStatusOneAndAMessage) {
  std::ofstream(root_ / "export") << "not a folder\n";
  const ProgramRun run = runIn(root_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("mpc_codegen: Error making folder ./export: ") +
                         std::strerror(ENOTDIR) + "\n");
  EXPECT_EQ(read(root_ / "export"), "not a folder\n");
}

}  // namespace
