// mpc_codegen as a process: run in an empty folder it prints only the QP dimensions and writes
// the controller sources into ./export; when ./export cannot be made, a file cannot be written or
// a file cannot be synced or a rename fails, it ends with status 1 and one line on standard error
// that names the file and the reason, and the folder holds the old sources (or none) and nothing
// new; an old file that cannot be put back either is named on a line of its own; two runs
// started together both succeed and leave one complete set; lost standard output gives status 1
// and a message.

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
#include <iterator>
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
  rlim_t fileSizeLimit = 0;   // bytes per written file, 0 for none: a disk that fills up
  int failingRename = 0;      // the rename call of the test build that fails, 0: the real program
  bool laterRenamesFail = false;  // every rename after failingRename fails too
  int failingSync = 0;        // the sync call of the test build that fails
  int renameDelayMs = 0;      // the test build sleeps before every rename
  std::string name = "run";   // of the files beside the folder that take the console
};

bool testBuild(const RunOptions& o) {
  return o.failingRename > 0 || o.failingSync > 0 || o.renameDelayMs > 0;
}

// Starts mpc_codegen with `folder` as its working directory; its pid.
pid_t startIn(const fs::path& folder, const RunOptions& options) {
  const fs::path out = folder / ("." + options.name + ".stdout");
  const fs::path err = folder / ("." + options.name + ".stderr");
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
    if (testBuild(options)) {
      const std::string rename =
          std::to_string(options.failingRename) + (options.laterRenamesFail ? "+" : "");
      setenv("FILE_SET_FAILING_RENAME", rename.c_str(), 1);
      setenv("FILE_SET_FAILING_SYNC", std::to_string(options.failingSync).c_str(), 1);
      setenv("FILE_SET_RENAME_DELAY_MS", std::to_string(options.renameDelayMs).c_str(), 1);
      execl(MPC_CODEGEN_FAILING_RENAME_PATH, "mpc_codegen", static_cast<char*>(nullptr));
    } else {
      execl(MPC_CODEGEN_PATH, "mpc_codegen", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return pid;
}

// Waits for the run that startIn started with the same folder and options.
ProgramRun finish(pid_t pid, const fs::path& folder, const RunOptions& options) {
  const fs::path out = folder / ("." + options.name + ".stdout");
  const fs::path err = folder / ("." + options.name + ".stderr");
  int raw = 0;
  waitpid(pid, &raw, 0);
  ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Runs mpc_codegen with `folder` as its working directory.
ProgramRun runIn(const fs::path& folder, const RunOptions& options = RunOptions{}) {
  return finish(startIn(folder, options), folder, options);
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
  int failingSync = 0;          // RunOptions::failingSync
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
  // Each new file is synced before the renames, the folder after them; a failed sync of the
  // folder names its first file.
  for (int call = 1; call <= kFileCount + 1; ++call) {
    cases.push_back({"sync failing", nullptr, 0, 0,
                     failureLine("Error writing file", kExportedFiles[(call - 1) % kFileCount],
                                 std::strerror(EIO)),
                     call});
  }
  for (const PartialExportCase& c : cases) {
    const int call = c.failingRename + c.failingSync;
    SCOPED_TRACE(std::string(c.name) + (call > 0 ? " at call " + std::to_string(call) : ""));
    const fs::path folder = root_ / "export";
    writeOldSources(folder, c.folderInPlaceOf);
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    options.failingRename = c.failingRename;
    options.failingSync = c.failingSync;
    const ProgramRun run = runIn(root_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    expectOldSources(folder, c.folderInPlaceOf);
  }
}

// Every rename from a chosen one on fails, so that putting old files back fails too: each old
// file left aside is named after the failure, in the order of the files, and stands under that
// name with its old content; the others are back.
TEST_F(MpcCodegen, OldFilesThatCannotBePutBackAreNamed) {
  const char* const busy = std::strerror(EBUSY);
  struct Case {
    int failingFrom;
    int failing;             // the file whose rename fails first
    std::vector<int> aside;  // the files whose old version stays aside
    bool failingPlaceEmpty;  // that file was moved aside, its new version not placed
  };
  const Case cases[] = {
      {1, 0, {}, false},  // nothing moved yet
      {2, 0, {0}, true},  // the first new file cannot take its place
      {3, 1, {0}, false},  // the first file is new, the second cannot be moved aside
      {5, 2, {0, 1}, false},
      {10, 4, {0, 1, 2, 3, 4}, true},
  };
  const fs::path folder = root_ / "export";
  for (const Case& c : cases) {
    SCOPED_TRACE("renames fail from call " + std::to_string(c.failingFrom));
    writeOldSources(folder, nullptr);
    RunOptions options;
    options.failingRename = c.failingFrom;
    options.laterRenamesFail = true;
    const pid_t pid = startIn(root_, options);
    const ProgramRun run = finish(pid, root_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The line on the first failure, then one for each old file left aside.
    std::string expected = failureLine("Error replacing file", kExportedFiles[c.failing], busy);
    std::vector<bool> isAside(kFileCount, false);
    for (int i : c.aside) {
      const std::string place = std::string("./export/") + kExportedFiles[i];
      const std::string aside = place + "." + std::to_string(pid) + "-0.old";
      expected += "mpc_codegen: Old file " + place + " kept as " + aside + "\n";
      EXPECT_EQ(read(root_ / aside), "old " + std::string(kExportedFiles[i]) + "\n") << aside;
      isAside[i] = true;
    }
    EXPECT_EQ(run.err, expected);
    // No temporary or reserved name of the run is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
              kFileCount + static_cast<int>(c.aside.size()) - (c.failingPlaceEmpty ? 1 : 0));
    EXPECT_EQ(fs::exists(folder / kExportedFiles[c.failing]), !c.failingPlaceEmpty);
    for (int i = 0; i < kFileCount; ++i) {
      if (isAside[i]) continue;
      EXPECT_EQ(read(folder / kExportedFiles[i]), "old " + std::string(kExportedFiles[i]) + "\n")
          << kExportedFiles[i] << " is back";
    }
  }
}

// Two runs started together into a folder of old sources, many times: both end with status 0
// and the folder holds exactly the sources of one run alone. The delivered program, and the test
// build with every rename slowed so that the two commits overlap.
TEST_F(MpcCodegen, TwoRunsStartedTogetherEachLeaveTheCompleteSources) {
  const fs::path alone = root_ / "alone";
  fs::create_directory(alone);
  ASSERT_EQ(runIn(alone).status, 0);
  const fs::path folder = root_ / "export";
  struct Pairs {
    const char* name;
    int count;
    int renameDelayMs;
  };
  for (const Pairs& pairs : {Pairs{"the delivered program", 50, 0},
                             Pairs{"renames slowed by 2 ms", 20, 2}}) {
    for (int pair = 0; pair < pairs.count; ++pair) {
      SCOPED_TRACE(std::string(pairs.name) + ", pair " + std::to_string(pair));
      writeOldSources(folder, nullptr);
      RunOptions first, second;
      first.name = "first";
      second.name = "second";
      first.renameDelayMs = second.renameDelayMs = pairs.renameDelayMs;
      const pid_t firstPid = startIn(root_, first);
      const pid_t secondPid = startIn(root_, second);
      const ProgramRun firstRun = finish(firstPid, root_, first);
      const ProgramRun secondRun = finish(secondPid, root_, second);
      for (const ProgramRun* run : {&firstRun, &secondRun}) {
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->err, "");
        EXPECT_EQ(run->out, "QP dimensions: 175 variables, 105 constraints\n");
      }
      int entries = 0;
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        ++entries;
        EXPECT_TRUE(read(e.path()) == read(alone / "export" / name)) << name << " differs";
      }
      EXPECT_EQ(entries, kFileCount) << "the sources and nothing beside them";
      if (HasFailure()) return;
    }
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
