// vehicle_sim end to end: runs the program in a scratch folder and checks its console lines and
// result files against their formats, the bounds of the controller, and the purpose of the loop:
// the ground point of the pointing axis held on the target while the vehicle circles it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VEHICLE_SIM_PATH
#error "VEHICLE_SIM_PATH must name the vehicle_sim program"
#endif

namespace {

constexpr int kRequests = 200;
constexpr double kPi = 3.14159265359;
constexpr double kPhiRateBound = 0.1;
constexpr double kAlphaRateBound = kPi;
constexpr double kBetaRateBound = 1.570796326795;
constexpr double kPhiBound = 0.5235987755983333;
constexpr double kPrinted = 5e-7;       // rounding of a value printed with six decimals
constexpr double kTargetX = 200.0, kTargetY = 300.0;
constexpr double kGroundPointTol = 0.01;  // a centimetre
constexpr int kSettledRequest = 10;

struct SimRun {
  int status = -1;
  std::vector<std::string> console;
  std::string folder;
};

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) fields.push_back(field);
  return fields;
}

// Runs vehicle_sim in a fresh folder, with or without plotvalues/, and optionally with a folder
// in the place of the controls file.
SimRun runSimulation(bool withPlotFolder, bool controlsPathIsFolder) {
  SimRun run;
  char pattern[] = "vehicle_sim_run_XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) return run;
  run.folder = folder;
  if (withPlotFolder) mkdir((run.folder + "/plotvalues").c_str(), 0755);
  if (controlsPathIsFolder) mkdir((run.folder + "/plotvalues/controls.txt").c_str(), 0755);
  const std::string command = "cd '" + run.folder + "' && '" + VEHICLE_SIM_PATH + "' > console.txt";
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.console = readLines(run.folder + "/console.txt");
  return run;
}

void removeFolder(const std::string& folder) {
  if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}

class ClosedLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new SimRun(runSimulation(true, false));
    states_ = new std::vector<std::string>(readLines(run_->folder + "/plotvalues/states.txt"));
    controls_ = new std::vector<std::string>(readLines(run_->folder + "/plotvalues/controls.txt"));
  }
  static void TearDownTestSuite() {
    removeFolder(run_->folder);
    delete run_;
    delete states_;
    delete controls_;
  }

  // Every check reads the files, so none runs without a complete run.
  void SetUp() override {
    ASSERT_EQ(run_->status, 0);
    ASSERT_EQ(states_->size(), static_cast<size_t>(kRequests));
    ASSERT_EQ(controls_->size(), static_cast<size_t>(kRequests));
  }

  // Column c (0-based) of states row r.
  static double state(int r, int c) { return std::stod(split((*states_)[r], '\t')[c]); }
  static double control(int r, int c) { return std::stod(split((*controls_)[r], '\t')[c]); }

  static SimRun* run_;
  static std::vector<std::string>* states_;
  static std::vector<std::string>* controls_;
};
SimRun* ClosedLoopTest::run_ = nullptr;
std::vector<std::string>* ClosedLoopTest::states_ = nullptr;
std::vector<std::string>* ClosedLoopTest::controls_ = nullptr;

// A value printed with "%f": optional minus, digits, a point and six decimals.
bool isFixed6(const std::string& text) {
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  const size_t digitsStart = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digitsStart || i >= text.size() || text[i] != '.') return false;
  const size_t decimals = text.size() - i - 1;
  if (decimals != 6) return false;
  for (++i; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// "<prefix><value>" with a %f value; the value goes to *value.
bool labelled(const std::string& text, const std::string& prefix, std::string* value) {
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  *value = text.substr(prefix.size());
  return isFixed6(*value);
}

TEST_F(ClosedLoopTest, ConsoleHasProgressLinesAndTimeStatistics) {
  ASSERT_EQ(run_->status, 0);
  const std::vector<std::string>& out = run_->console;
  ASSERT_EQ(out.size(), static_cast<size_t>(kRequests + 2));
  EXPECT_EQ(out[0], "I:0 x:0.000000 y:0.000000 phi:0.000000 psi:0.000000 alpha:0.000000 "
                    "beta:0.174533");
  const char* labels[6] = {"x:", "y:", "phi:", "psi:", "alpha:", "beta:"};
  for (int j = 0; j < kRequests; ++j) {
    const std::vector<std::string> fields = split(out[j], ' ');
    ASSERT_EQ(fields.size(), 7u) << out[j];
    EXPECT_NE(out[j].back(), ' ') << out[j];
    EXPECT_EQ(fields[0], "I:" + std::to_string(j));
    std::string values[6];
    for (int f = 0; f < 6; ++f) {
      EXPECT_TRUE(labelled(fields[f + 1], labels[f], &values[f])) << out[j];
    }
    // The line shows the state that the request received: states row j + 1, columns
    // x, y, phi, psi, alpha, beta. The state of the last request is not written.
    if (j + 1 == kRequests) break;
    const std::vector<std::string> row = split((*states_)[j + 1], '\t');
    const int columns[6] = {0, 1, 3, 4, 5, 6};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(values[f], row[columns[f]]) << "request " << j;
  }
  std::string average, maximum;
  ASSERT_EQ(out[kRequests].back(), ' ') << "a space ends the average line";
  ASSERT_TRUE(labelled(out[kRequests].substr(0, out[kRequests].size() - 1), "average time: ",
                       &average))
      << out[kRequests];
  ASSERT_TRUE(labelled(out[kRequests + 1], "max time: ", &maximum)) << out[kRequests + 1];
  double total = 0.0, largest = 0.0;
  for (int r = 0; r < kRequests; ++r) {
    total += state(r, 10);
    largest = std::max(largest, state(r, 10));
  }
  EXPECT_NEAR(std::stod(average), total / kRequests, 2 * kPrinted);
  EXPECT_NEAR(std::stod(maximum), largest, kPrinted);
  EXPECT_GT(largest, 0.0);
}

TEST_F(ClosedLoopTest, ResultFilesHaveTheirFormats) {
  ASSERT_EQ(states_->size(), static_cast<size_t>(kRequests));
  ASSERT_EQ(controls_->size(), static_cast<size_t>(kRequests));
  for (int r = 0; r < kRequests; ++r) {
    const std::vector<std::string> f = split((*states_)[r], '\t');
    ASSERT_EQ(f.size(), 11u) << "states row " << r;
    EXPECT_NE((*states_)[r].back(), '\t') << "states row " << r;
    for (const std::string& value : f) ASSERT_TRUE(isFixed6(value)) << "states row " << r;
    const std::string& line = (*controls_)[r];
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\t') << "controls row " << r;
    const std::vector<std::string> c = split(line, '\t');
    ASSERT_EQ(c.size(), 3u) << "controls row " << r;
    for (const std::string& value : c) ASSERT_TRUE(isFixed6(value)) << "controls row " << r;
    EXPECT_EQ(f[2], "-300.000000");
    EXPECT_EQ(f[7], "200.000000");
    EXPECT_EQ(f[8], "300.000000");
    EXPECT_EQ(f[9], "0.000000");
  }
  // Both files end with a line end and nothing after it.
  const std::string states = readAll(run_->folder + "/plotvalues/states.txt");
  const std::string controls = readAll(run_->folder + "/plotvalues/controls.txt");
  EXPECT_EQ(states.back(), '\n');
  EXPECT_EQ(controls.back(), '\n');
  // Rows 0 and 1 hold the same (initial) state; only the request time differs.
  const std::vector<std::string> row0 = split((*states_)[0], '\t');
  const std::vector<std::string> row1 = split((*states_)[1], '\t');
  for (int c = 0; c < 10; ++c) EXPECT_EQ(row0[c], row1[c]) << "column " << c + 1;
  const std::string initial = "0.000000\t0.000000\t-300.000000\t0.000000\t0.000000\t0.000000\t"
                              "0.174533\t200.000000\t300.000000\t0.000000\t";
  EXPECT_EQ((*states_)[0].substr(0, initial.size()), initial);
}

TEST_F(ClosedLoopTest, RatesAndBankAngleRespectTheirBounds) {
  for (int r = 0; r < kRequests; ++r) {
    EXPECT_LE(std::fabs(control(r, 0)), kPhiRateBound + kPrinted) << "phi_rate of request " << r;
    EXPECT_LE(std::fabs(control(r, 1)), kAlphaRateBound + kPrinted) << "alpha_rate, request " << r;
    EXPECT_LE(std::fabs(control(r, 2)), kBetaRateBound + kPrinted) << "beta_rate, request " << r;
    EXPECT_LE(std::fabs(state(r, 3)), kPhiBound + kPrinted) << "phi of states row " << r;
  }
}

// Where the pointing axis meets the ground z = 0, from the printed state of a row.
void groundPoint(double x, double y, double z, double phi, double psi, double alpha, double beta,
                 double* gx, double* gy) {
  const double sphi = std::sin(phi), cphi = std::cos(phi), spsi = std::sin(psi),
               cpsi = std::cos(psi), sal = std::sin(alpha), cal = std::cos(alpha),
               sbe = std::sin(beta), cbe = std::cos(beta);
  const double ax = (-spsi * cphi * sal + cpsi * cal) * sbe + spsi * sphi * cbe;
  const double ay = (cpsi * cphi * sal + spsi * cal) * sbe - cpsi * sphi * cbe;
  const double az = sphi * sal * sbe + cphi * cbe;
  const double range = -z / az;
  *gx = x + ax * range;
  *gy = y + ay * range;
}

TEST_F(ClosedLoopTest, PointingAxisHoldsTheTargetWhileTheVehicleCircles) {
  int held = 0, rows = 0;
  double worst = 0.0;
  for (int r = kSettledRequest + 1; r < kRequests; ++r) {  // row r: state at request r - 1
    double gx, gy;
    groundPoint(state(r, 0), state(r, 1), state(r, 2), state(r, 3), state(r, 4), state(r, 5),
                state(r, 6), &gx, &gy);
    const double miss = std::hypot(gx - kTargetX, gy - kTargetY);
    worst = std::max(worst, miss);
    if (miss <= kGroundPointTol) ++held;
    ++rows;
  }
  EXPECT_GE(10 * held, 9 * rows) << held << " of " << rows << " within 1 cm; worst " << worst;

  // The vehicle keeps turning and stays near the target: it circles it, it does not hover over it
  // (it cannot, with a constant speed) nor fly away.
  const double turned = state(kRequests - 1, 4) - state(kSettledRequest + 1, 4);
  EXPECT_GT(std::fabs(turned), 4 * kPi) << "heading change " << turned;
  double nearest = 1e300, farthest = 0.0;
  for (int r = kSettledRequest + 1; r < kRequests; ++r) {
    const double distance = std::hypot(state(r, 0) - kTargetX, state(r, 1) - kTargetY);
    nearest = std::min(nearest, distance);
    farthest = std::max(farthest, distance);
  }
  EXPECT_GT(nearest, 10.0);
  EXPECT_LT(farthest, 1000.0);
}

TEST(ClosedLoopFailureTest, UnopenableControlsFileIsReported) {
  // controls.txt is a folder: the controls file cannot be opened, and no states file appears.
  const SimRun run = runSimulation(true, true);
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.console.empty());
  EXPECT_EQ(run.console.back(), "Error opening file ./plotvalues/controls.txt");
  EXPECT_EQ(run.console.size(), static_cast<size_t>(kRequests + 3));
  // plotvalues holds the folder controls.txt and nothing else: no states file, no temporary.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(run.folder + "/plotvalues")) {
    entries.push_back(e.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"controls.txt"});
  EXPECT_FALSE(std::filesystem::exists(run.folder + "/plotvalues/states.txt"));
  removeFolder(run.folder);
}

TEST(ClosedLoopFailureTest, MissingResultFolderIsReported) {
  const SimRun run = runSimulation(false, false);
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.console.empty());
  EXPECT_EQ(run.console.back(), "Error opening file ./plotvalues/states.txt");
  EXPECT_EQ(run.console.size(), static_cast<size_t>(kRequests + 3));
  removeFolder(run.folder);
}

}  // namespace
