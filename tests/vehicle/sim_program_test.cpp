// vehicle_sim's own code, built with a scripted request in place of the controller: the Euler
// simulation between requests against an independent simulation of the same steps, and result
// files that are written whole or not at all, with a message that names the file (and each old
// file that could not be put back), also when two runs write into one folder at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scripted_rates.hpp"

#ifndef VEHICLE_SIM_SCRIPTED_PATH
#error "VEHICLE_SIM_SCRIPTED_PATH must name the scripted vehicle_sim program"
#endif

namespace {

namespace fs = std::filesystem;

constexpr double kExact = 0.0;
constexpr int kRequests = 200;
constexpr int kStepsPerRequest = 1000;
constexpr double kStep = 0.001;
constexpr double kInitialBeta = 0.17453292519944444;
constexpr double kSumRounding = 1e-6;  // 200,000 additions of 0.038 to a sum below 7600

struct RunOptions {
  std::string rates;       // VEHICLE_SIM_RATES
  std::string record;      // VEHICLE_SIM_RECORD
  bool stdoutToDevFull = false;
  rlim_t fileSizeLimit = 0;  // bytes per written file, 0 for none: a disk that fills up
  int descriptors = 0;       // files the program may hold open beside 0, 1, 2; 0 for no limit
  int failingRename = 0;     // the rename call of the file set that fails, 0 for none
  bool laterRenamesFail = false;  // every rename after failingRename fails too
  int failingSync = 0;       // the sync call of the file set that fails, 0 for none
  int renameDelayMs = 0;     // sleep before every rename, so that two runs overlap
  std::string name = "run";  // of the file beside the folder that takes standard error
};

struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::vector<std::string> console;
  std::string errors;  // standard error
};

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Started {
  pid_t pid = -1;
  int output = -1;  // read end of the pipe on standard output
  fs::path errors;
};

// Starts the scripted vehicle_sim in `folder`; standard output is read through a pipe and
// standard error goes to a file beside the folder, so that a file size limit applies to the
// result files only.
Started startIn(const fs::path& folder, const RunOptions& options) {
  int pipeEnds[2];
  Started started;
  started.errors = folder.string() + "." + options.name + ".stderr";
  if (pipe(pipeEnds) != 0) return started;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const int out = options.stdoutToDevFull ? open("/dev/full", O_WRONLY) : pipeEnds[1];
    const int err = open(started.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0)
      _exit(127);
    // Only 0, 1 and 2 stay open, so that a limit of descriptors counts the program's own files.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (options.descriptors > 0) {
      const rlim_t n = 3 + options.descriptors;
      const rlimit limit{n, n};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    if (options.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    unsetenv("VEHICLE_SIM_RATES");
    unsetenv("VEHICLE_SIM_RECORD");
    if (!options.rates.empty()) setenv("VEHICLE_SIM_RATES", options.rates.c_str(), 1);
    if (!options.record.empty()) setenv("VEHICLE_SIM_RECORD", options.record.c_str(), 1);
    const std::string rename =
        std::to_string(options.failingRename) + (options.laterRenamesFail ? "+" : "");
    setenv("FILE_SET_FAILING_RENAME", rename.c_str(), 1);
    setenv("FILE_SET_FAILING_SYNC", std::to_string(options.failingSync).c_str(), 1);
    setenv("FILE_SET_RENAME_DELAY_MS", std::to_string(options.renameDelayMs).c_str(), 1);
    execl(VEHICLE_SIM_SCRIPTED_PATH, "vehicle_sim", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  started.pid = pid;
  started.output = pipeEnds[0];
  return started;
}

// Reads the console of a started run and waits for it.
ProgramRun finish(const Started& started) {
  ProgramRun run;
  if (started.pid < 0) return run;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(started.output, buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
  close(started.output);
  int raw = 0;
  waitpid(started.pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.console.push_back(line);
  run.errors = readAll(started.errors);
  fs::remove(started.errors);
  return run;
}

ProgramRun runIn(const fs::path& folder, const RunOptions& options) {
  return finish(startIn(folder, options));
}

class VehicleSimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vehicle_sim_program_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    plot_ = root_ / "plotvalues";
    fs::create_directory(plot_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  fs::path plot_;
};

// One record line per request: x, y, z, drift x, drift y, phi, psi, alpha, beta, target x, y.
using Arguments = std::array<double, 11>;

std::vector<Arguments> readRecord(const fs::path& file) {
  std::vector<Arguments> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    Arguments a;
    const char* p = line.c_str();
    for (double& v : a) {
      char* end = nullptr;
      v = std::strtod(p, &end);
      p = end;
    }
    rows.push_back(a);
  }
  return rows;
}

struct Attitude {
  double x, y, phi, psi, alpha, beta;
};

Attitude stateOf(const Arguments& a) { return {a[0], a[1], a[5], a[6], a[7], a[8]}; }

// 1000 steps of the explicit Euler model with held rates: phi and alpha first, then x and y with
// the heading of the start of the step, then the heading with the new phi, then beta.
Attitude simulateSecond(Attitude s, const double rates[3]) {
  for (int i = 0; i < kStepsPerRequest; ++i) {
    const double headingCos = std::cos(s.psi), headingSin = std::sin(s.psi);
    s.phi = s.phi + rates[0] * kStep;
    s.alpha = s.alpha + rates[1] * kStep;
    s.x = s.x + (28.0 * headingCos + 10.0) * kStep;
    s.y = s.y + (28.0 * headingSin + 0.0) * kStep;
    s.psi = s.psi + (0.35035714285714287 * s.phi) * kStep;
    s.beta = s.beta + rates[2] * kStep;
  }
  return s;
}

TEST_F(VehicleSimProgram, EulerStepsBetweenRequestsMatchAnIndependentSimulation) {
  RunOptions options;
  options.rates = "varying";
  options.record = (root_ / "record.txt").string();
  const ProgramRun run = runIn(root_, options);
  ASSERT_EQ(run.status, 0);
  const std::vector<Arguments> record = readRecord(root_ / "record.txt");
  ASSERT_EQ(record.size(), static_cast<size_t>(kRequests));

  const Arguments first = {0.0, 0.0, -300.0, 10.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta, 200.0, 300.0};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(record[0][i], first[i]) << "argument " << i;
  for (int j = 0; j + 1 < kRequests; ++j) {
    const Arguments& a = record[j + 1];
    ASSERT_TRUE(a[2] == -300.0 && a[3] == 10.0 && a[4] == 0.0 && a[9] == 200.0 && a[10] == 300.0)
        << "fixed arguments of request " << j + 1;
    double rates[3];
    scripted_rates::varying(j, rates);
    const Attitude expected = simulateSecond(stateOf(record[j]), rates);
    const Attitude actual = stateOf(a);
    const double expectedValues[6] = {expected.x,   expected.y,     expected.phi,
                                      expected.psi, expected.alpha, expected.beta};
    const double actualValues[6] = {actual.x, actual.y, actual.phi, actual.psi, actual.alpha,
                                    actual.beta};
    const char* names[6] = {"x", "y", "phi", "psi", "alpha", "beta"};
    for (int v = 0; v < 6; ++v) {
      ASSERT_EQ(actualValues[v] - expectedValues[v], kExact)
          << names[v] << " at request " << j + 1 << ": " << actualValues[v] << " vs "
          << expectedValues[v];
    }
  }
  // The bank angle moved, so the order of phi and psi and the heading used by x and y matter.
  EXPECT_NE(record[kRequests - 1][6], 0.0);
}

TEST_F(VehicleSimProgram, ZeroRatesFlyAlongXAt38PerSecond) {
  RunOptions options;
  options.record = (root_ / "record.txt").string();
  ASSERT_EQ(runIn(root_, options).status, 0);
  const std::vector<Arguments> record = readRecord(root_ / "record.txt");
  ASSERT_EQ(record.size(), static_cast<size_t>(kRequests));
  for (int j = 0; j < kRequests; ++j) {
    const Attitude s = stateOf(record[j]);
    EXPECT_NEAR(s.x, 38.0 * j, kSumRounding) << "request " << j;
    EXPECT_EQ(s.y, kExact) << "request " << j;
    EXPECT_EQ(s.phi, kExact) << "request " << j;
    EXPECT_EQ(s.psi, kExact) << "request " << j;
    EXPECT_EQ(s.alpha, kExact) << "request " << j;
    EXPECT_EQ(s.beta, kInitialBeta) << "request " << j;
  }
}

constexpr char kOldStates[] = "old states\n";
constexpr char kOldControls[] = "old controls\n";
constexpr fs::perms kOldStatesMode = fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read;
constexpr fs::perms kOldControlsMode = fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::others_read;

std::string errorLine(const char* what, const char* file) {
  return std::string(what) + " ./plotvalues/" + file;
}

struct FileCase {
  const char* name;
  bool statesIsFolder;
  bool controlsIsFolder;
  int descriptors;      // RunOptions::descriptors
  rlim_t fileSizeLimit;
  int failingRename;    // RunOptions::failingRename
  std::string message;  // last console line, or empty when the run succeeds
  int failingSync = 0;  // RunOptions::failingSync
};

// Old result files (or folders in their place) stand in plotvalues; after the run the folder
// holds the complete old set or the complete new set, and nothing beside it.
TEST_F(VehicleSimProgram, ResultFilesAreReplacedWholeOrNotAtAll) {
  // With old files each replacement takes two renames: the old file aside, the new one in place.
  const FileCase cases[] = {
      {"both written", false, false, 0, 0, 0, ""},
      {"a folder stands where controls.txt goes", false, true, 0, 0, 0,
       errorLine("Error opening file", "controls.txt")},
      {"a folder stands where states.txt goes", true, false, 0, 0, 0,
       errorLine("Error opening file", "states.txt")},
      {"no descriptor left beside the folder's for the first temporary", false, false, 1, 0, 0,
       errorLine("Error opening file", "states.txt")},
      {"no descriptor left for the second file", false, false, 3, 0, 0,
       errorLine("Error opening file", "controls.txt")},
      {"the disk fills up after 4 KiB of a file", false, false, 0, 4096, 0,
       errorLine("Error writing file", "states.txt")},
      {"moving states.txt aside fails", false, false, 0, 0, 1,
       errorLine("Error replacing file", "states.txt")},
      {"renaming the new states.txt fails", false, false, 0, 0, 2,
       errorLine("Error replacing file", "states.txt")},
      {"moving controls.txt aside fails, states.txt already new", false, false, 0, 0, 3,
       errorLine("Error replacing file", "controls.txt")},
      {"renaming the new controls.txt fails, states.txt already new", false, false, 0, 0, 4,
       errorLine("Error replacing file", "controls.txt")},
      {"a rename after the last one would fail", false, false, 0, 0, 5, ""},
      // Each new file is synced before the renames, the folder after them.
      {"syncing the new states.txt fails", false, false, 0, 0, 0,
       errorLine("Error writing file", "states.txt"), 1},
      {"syncing the new controls.txt fails", false, false, 0, 0, 0,
       errorLine("Error writing file", "controls.txt"), 2},
      {"syncing plotvalues after the renames fails", false, false, 0, 0, 0,
       errorLine("Error writing file", "states.txt"), 3},
      {"a sync after the last one would fail", false, false, 0, 0, 0, "", 4},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(plot_, ec);
    fs::create_directory(plot_);
    const fs::path states = plot_ / "states.txt";
    const fs::path controls = plot_ / "controls.txt";
    if (c.statesIsFolder) {
      fs::create_directory(states);
    } else {
      std::ofstream(states) << kOldStates;
      fs::permissions(states, kOldStatesMode);
    }
    if (c.controlsIsFolder) {
      fs::create_directory(controls);
    } else {
      std::ofstream(controls) << kOldControls;
      fs::permissions(controls, kOldControlsMode);
    }

    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    options.descriptors = c.descriptors;
    options.failingRename = c.failingRename;
    options.failingSync = c.failingSync;
    const ProgramRun run = runIn(root_, options);
    const bool fails = !c.message.empty();
    EXPECT_EQ(run.status, fails ? 1 : 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.console.size(), static_cast<size_t>(kRequests + 2 + (fails ? 1 : 0)));
    if (fails) {
      EXPECT_EQ(run.console.back(), c.message);
      if (!c.statesIsFolder) {
        EXPECT_EQ(readAll(states), kOldStates);
      }
      if (!c.controlsIsFolder) {
        EXPECT_EQ(readAll(controls), kOldControls);
      }
    } else {
      const std::string written = readAll(states);
      EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kRequests);
      EXPECT_EQ(written.substr(0, 9), "0.000000\t");
      const std::string rates = readAll(controls);
      EXPECT_EQ(std::count(rates.begin(), rates.end(), '\n'), kRequests);
      EXPECT_EQ(rates.substr(0, 10), "0.000000\t0");
    }
    // New or old, the files have the old files' permission bits.
    if (!c.statesIsFolder) {
      EXPECT_EQ(fs::status(states).permissions(), kOldStatesMode);
    }
    if (!c.controlsIsFolder) {
      EXPECT_EQ(fs::status(controls).permissions(), kOldControlsMode);
    }
    EXPECT_EQ(fs::is_directory(states), c.statesIsFolder);
    EXPECT_EQ(fs::is_directory(controls), c.controlsIsFolder);
    // Nothing but the two result places is left behind.
    int entries = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(plot_)) {
      EXPECT_TRUE(e.path() == states || e.path() == controls) << e.path();
      ++entries;
    }
    EXPECT_EQ(entries, 2);
  }
}

void writeOldResults(const fs::path& plot) {
  std::error_code ec;
  fs::remove_all(plot, ec);
  fs::create_directory(plot);
  std::ofstream(plot / "states.txt") << kOldStates;
  std::ofstream(plot / "controls.txt") << kOldControls;
}

// The rows of states.txt without their last column, the request time.
std::string withoutRequestTimes(const std::string& states) {
  std::istringstream rows(states);
  std::string kept;
  for (std::string row; std::getline(rows, row);) kept += row.substr(0, row.rfind('\t')) + "\n";
  return kept;
}

struct ResultSet {
  std::string states;  // without the request times
  std::string controls;
  bool operator==(const ResultSet& o) const {
    return states == o.states && controls == o.controls;
  }
};

ResultSet resultsIn(const fs::path& plot) {
  return {withoutRequestTimes(readAll(plot / "states.txt")), readAll(plot / "controls.txt")};
}

// Every rename from a chosen one on fails, so that putting old files back fails too: after the
// line on the first failure, standard error names each old file left aside, in the order of the
// files, and it stands under that name with its old content.
TEST_F(VehicleSimProgram, OldFilesThatCannotBePutBackAreNamed) {
  // The renames: states.txt aside, new states.txt in place, the same for controls.txt.
  enum class At { kOld, kNew, kNothing };  // what stands at a file's place afterwards
  struct Case {
    int failingFrom;
    const char* failing;     // the file named by the first failure
    bool statesAside;        // the old states.txt stays aside
    bool controlsAside;      // the old controls.txt stays aside
    At states;
    At controls;
  };
  // The new files as a run alone writes them, the request times aside.
  ASSERT_EQ(runIn(root_, RunOptions{}).status, 0);
  const ResultSet alone = resultsIn(plot_);
  const Case cases[] = {
      {1, "states.txt", false, false, At::kOld, At::kOld},
      {2, "states.txt", true, false, At::kNothing, At::kOld},
      {3, "controls.txt", true, false, At::kNew, At::kOld},
      {4, "controls.txt", true, true, At::kNew, At::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("renames fail from call " + std::to_string(c.failingFrom));
    writeOldResults(plot_);
    RunOptions options;
    options.failingRename = c.failingFrom;
    options.laterRenamesFail = true;
    const Started started = startIn(root_, options);
    const ProgramRun run = finish(started);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.console.size(), static_cast<size_t>(kRequests + 3));
    EXPECT_EQ(run.console.back(), errorLine("Error replacing file", c.failing));

    std::string expected;
    int entries = 2;
    const struct {
      const char* name;
      bool aside;
      At now;
      const char* old;
    } files[] = {{"states.txt", c.statesAside, c.states, kOldStates},
                 {"controls.txt", c.controlsAside, c.controls, kOldControls}};
    for (const auto& f : files) {
      const std::string place = std::string("./plotvalues/") + f.name;
      const fs::path at = plot_ / f.name;
      if (f.aside) {
        const std::string aside = place + "." + std::to_string(started.pid) + "-0.old";
        expected += "vehicle_sim: Old file " + place + " kept as " + aside + "\n";
        EXPECT_EQ(readAll(root_ / aside), f.old) << aside;
        ++entries;
      }
      EXPECT_EQ(fs::exists(at), f.now != At::kNothing) << f.name;
      if (f.now == At::kNothing) --entries;
      if (f.now == At::kOld) {
        EXPECT_EQ(readAll(at), f.old) << f.name;
      }
    }
    if (c.states == At::kNew) {
      EXPECT_EQ(withoutRequestTimes(readAll(plot_ / "states.txt")), alone.states);
    }
    if (c.controls == At::kNew) {
      EXPECT_EQ(readAll(plot_ / "controls.txt"), alone.controls);
    }
    EXPECT_EQ(run.errors, expected);
    // No temporary or reserved name of the run is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(plot_), fs::directory_iterator{}), entries);
  }
}

// Two runs started together into a folder of old results, many times, one with varying rates and
// one with zero rates so that their files differ: both end with status 0 and plotvalues holds the
// two files of one run alone and nothing else. As built, and with every rename slowed so that
// the two commits overlap.
TEST_F(VehicleSimProgram, TwoRunsStartedTogetherLeaveTheCompleteResultsOfOne) {
  ResultSet alone[2];
  const char* const rates[2] = {"varying", ""};
  for (int r = 0; r < 2; ++r) {
    RunOptions options;
    options.rates = rates[r];
    ASSERT_EQ(runIn(root_, options).status, 0);
    alone[r] = resultsIn(plot_);
  }
  ASSERT_FALSE(alone[0] == alone[1]);
  struct Pairs {
    const char* name;
    int count;
    int renameDelayMs;
  };
  for (const Pairs& pairs : {Pairs{"as built", 50, 0}, Pairs{"renames slowed by 2 ms", 20, 2}}) {
    for (int pair = 0; pair < pairs.count; ++pair) {
      SCOPED_TRACE(std::string(pairs.name) + ", pair " + std::to_string(pair));
      writeOldResults(plot_);
      RunOptions options[2];
      Started started[2];
      for (int r = 0; r < 2; ++r) {
        options[r].rates = rates[r];
        options[r].name = rates[r][0] != '\0' ? rates[r] : "zero";
        options[r].renameDelayMs = pairs.renameDelayMs;
        started[r] = startIn(root_, options[r]);
      }
      for (int r = 0; r < 2; ++r) {
        const ProgramRun run = finish(started[r]);
        EXPECT_EQ(run.status, 0) << options[r].name;
        EXPECT_EQ(run.errors, "") << options[r].name;
        EXPECT_EQ(run.console.size(), static_cast<size_t>(kRequests + 2)) << options[r].name;
      }
      const ResultSet now = resultsIn(plot_);
      EXPECT_TRUE(now == alone[0] || now == alone[1]) << "a mix, or an old or lost file";
      EXPECT_EQ(std::distance(fs::directory_iterator(plot_), fs::directory_iterator{}), 2);
      if (HasFailure()) return;
    }
  }
}

// Without old files, a failed rename leaves plotvalues empty: the old set had no file.
TEST_F(VehicleSimProgram, FailedRenameIntoAnEmptyFolderLeavesItEmpty) {
  const char* const named[] = {"states.txt", "controls.txt"};
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("rename " + std::to_string(call) + " fails");
    RunOptions options;
    options.failingRename = call;
    const ProgramRun run = runIn(root_, options);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.console.empty());
    EXPECT_EQ(run.console.back(), errorLine("Error replacing file", named[call - 1]));
    EXPECT_TRUE(fs::is_empty(plot_));
  }
}

// Entries at the temporary names of earlier versions, a link among them, are neither followed
// nor removed.
TEST_F(VehicleSimProgram, PlantedTemporariesAreNeitherFollowedNorRemoved) {
  const fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "victim\n";
  fs::create_symlink(victim, plot_ / "states.txt.partial");
  std::ofstream(plot_ / "controls.txt.partial") << "left over\n";
  const ProgramRun run = runIn(root_, RunOptions{});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readAll(victim), "victim\n");
  EXPECT_TRUE(fs::is_symlink(plot_ / "states.txt.partial"));
  EXPECT_EQ(readAll(plot_ / "controls.txt.partial"), "left over\n");
  const std::string written = readAll(plot_ / "states.txt");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kRequests);
}

TEST_F(VehicleSimProgram, FailedWriteToStandardOutputEndsWithStatusOneAndAMessage) {
  RunOptions options;
  options.stdoutToDevFull = true;
  const ProgramRun run = runIn(root_, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "vehicle_sim: error writing standard output\n");
}

}  // namespace
