// Replacing a set of files whole: new files take the old permission bits; a rename that fails at
// any call leaves the old set exactly as it was; an old file that cannot be put back is kept; and
// entries planted at the names the run would choose are neither followed nor removed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_calls.hpp"
#include "file_set.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a folder holds: per name, the content (or the target of a link) and the permission bits.
struct Entry {
  std::string content;
  unsigned mode;
  bool link;
  bool operator==(const Entry& o) const {
    return content == o.content && mode == o.mode && link == o.link;
  }
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path& folder) {
  Snapshot entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    const bool link = S_ISLNK(st.st_mode);
    entries[e.path().filename().string()] = {
        link ? fs::read_symlink(e.path()).string() : read(e.path()),
        link ? 0u : static_cast<unsigned>(st.st_mode & 0777), link};
  }
  return entries;
}

std::string describe(const Snapshot& entries) {
  std::string text;
  for (const auto& e : entries) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", e.second.mode);
    text += e.first + (e.second.link ? " -> " : " (" + std::string(mode) + "): ") +
            e.second.content + "|";
  }
  return text;
}

void writeFile(const fs::path& file, const std::string& text, unsigned mode) {
  std::ofstream(file) << text;
  chmod(file.c_str(), mode);
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

constexpr int kCount = 3;

// One run replacing the set a, b, c of a folder, writing "<tag> <name>\n" into each file.
struct SetRun {
  void open(const fs::path& folder, const std::string& text) {
    tag = text;
    const char* const names[kCount] = {"a", "b", "c"};
    for (int i = 0; i < kCount; ++i) {
      paths[i] = (folder / names[i]).string();
      files[i] = fileset::File{};
      files[i].path = paths[i].c_str();
    }
    opened = fileset::openAll(files, kCount, &failure);
    for (int i = 0; opened && i < kCount; ++i) {
      std::fputs((tag + " " + names[i] + "\n").c_str(), files[i].stream);
    }
  }
  bool commit() { return opened && fileset::commitAll(files, kCount, &failure); }

  std::string tag;
  std::string paths[kCount];
  fileset::File files[kCount];
  fileset::Failure failure;
  bool opened = false;
};

// The places a, b, c of a folder as a set written by `tag` over the old set of writeOldSet.
Snapshot setOf(const std::string& tag) {
  const unsigned created = 0666 & ~currentUmask();
  return {{"a", {tag + " a\n", 0640, false}},
          {"b", {tag + " b\n", created, false}},
          {"c", {tag + " c\n", 0604, false}}};
}

class FileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file_set_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    test_calls::reset();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The set a, b, c in root_: a and c have old files (modes 0640 and 0604), b has none.
  void writeOldSet() {
    writeFile(root_ / "a", "old a\n", 0640);
    writeFile(root_ / "c", "old c\n", 0604);
  }

  // root_ emptied and holding the old set again, the test calls reset: one case of a table.
  void startCase() {
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::create_directory(root_);
    writeOldSet();
    test_calls::reset();
  }

  // Opens, writes "new <name>" into each file and commits.
  bool replaceSet(fileset::Failure* failure) {
    run_.open(root_, "new");
    const bool done = run_.commit();
    *failure = run_.failure;
    return done;
  }

  // The name the run tries beside `name` for its temporary ("partial") or the old file ("old")
  // at a given attempt: the path, the process id and the attempt.
  fs::path chosenName(const char* name, const char* suffix, int attempt) const {
    return root_ / (std::string(name) + "." + std::to_string(getpid()) + "-" +
                    std::to_string(attempt) + "." + suffix);
  }

  fs::path root_;
  SetRun run_;
};

TEST_F(FileSetTest, NewFilesReplaceOldOnesWithTheirPermissionBits) {
  writeOldSet();
  fileset::Failure failure;
  ASSERT_TRUE(replaceSet(&failure)) << fileset::describe(failure.stage) << " " << failure.path;
  EXPECT_EQ(describe(snapshot(root_)), describe(setOf("new")));
}

TEST_F(FileSetTest, RenameFailingAtAnyCallLeavesTheOldSet) {
  writeOldSet();
  const Snapshot old = snapshot(root_);
  // a and c are moved aside and then replaced, b only placed: five renames in all.
  const char* const named[] = {"a", "a", "b", "c", "c"};
  for (int call = 1; call <= 5; ++call) {
    SCOPED_TRACE("rename " + std::to_string(call) + " fails");
    test_calls::failRenameFrom(call, false);
    fileset::Failure failure;
    EXPECT_FALSE(replaceSet(&failure));
    EXPECT_EQ(failure.stage, fileset::Stage::kReplacing);
    EXPECT_EQ(failure.path, (root_ / named[call - 1]).string());
    EXPECT_EQ(failure.error, EBUSY);
    EXPECT_EQ(describe(snapshot(root_)), describe(old));
  }
  test_calls::failRenameFrom(6, false);
  fileset::Failure failure;
  EXPECT_TRUE(replaceSet(&failure));
  EXPECT_EQ(test_calls::renameCalls(), 5);
  EXPECT_EQ(read(root_ / "b"), "new b\n");
}

TEST_F(FileSetTest, RenameFailingIntoAnEmptyFolderLeavesItEmpty) {
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE("rename " + std::to_string(call) + " fails");
    test_calls::failRenameFrom(call, false);
    fileset::Failure failure;
    EXPECT_FALSE(replaceSet(&failure));
    EXPECT_EQ(failure.path, run_.paths[call - 1]);
    EXPECT_EQ(describe(snapshot(root_)), "");
  }
}

TEST_F(FileSetTest, OldFileThatCannotBePutBackIsKept) {
  writeOldSet();
  // c's new file fails to take its place, and every rename after it fails too.
  test_calls::failRenameFrom(5, true);
  fileset::Failure failure;
  EXPECT_FALSE(replaceSet(&failure));
  EXPECT_EQ(failure.path, run_.paths[2]);
  int oldA = 0, oldC = 0;
  for (const auto& e : snapshot(root_)) {
    oldA += e.second.content == "old a\n";
    oldC += e.second.content == "old c\n";
  }
  EXPECT_EQ(oldA, 1);
  EXPECT_EQ(oldC, 1);
  EXPECT_FALSE(fs::exists(root_ / "b")) << "b had no old file";
  // Each old file left aside is named, and stands under that name.
  ASSERT_NE(fileset::leftAside(run_.files[0]), nullptr);
  ASSERT_NE(fileset::leftAside(run_.files[2]), nullptr);
  EXPECT_EQ(fileset::leftAside(run_.files[1]), nullptr);
  EXPECT_EQ(fileset::leftAside(run_.files[0]), chosenName("a", "old", 0).string());
  EXPECT_EQ(fileset::leftAside(run_.files[2]), chosenName("c", "old", 0).string());
  EXPECT_EQ(read(fileset::leftAside(run_.files[0])), "old a\n");
  EXPECT_EQ(read(fileset::leftAside(run_.files[2])), "old c\n");
}

TEST_F(FileSetTest, PlantedEntriesAreNotFollowedNorRemoved) {
  writeOldSet();
  const fs::path outside = root_.string() + "_victim";
  writeFile(outside, "victim\n", 0644);
  fs::create_symlink(outside, chosenName("a", "partial", 0));
  fs::create_symlink(outside, chosenName("a", "old", 0));
  fs::create_symlink(outside, root_ / "b.partial");
  writeFile(root_ / "c.partial", "left over\n", 0600);
  Snapshot expected = snapshot(root_);
  expected["a"] = {"new a\n", 0640, false};
  expected["b"] = {"new b\n", 0666 & ~currentUmask(), false};
  expected["c"] = {"new c\n", 0604, false};

  fileset::Failure failure;
  EXPECT_TRUE(replaceSet(&failure));
  EXPECT_EQ(describe(snapshot(root_)), describe(expected));
  EXPECT_EQ(read(outside), "victim\n");
  // The run met the planted names: it went on to the next ones.
  EXPECT_EQ(run_.files[0].temporary, chosenName("a", "partial", 1).string());
  EXPECT_EQ(run_.files[0].aside, chosenName("a", "old", 1).string());

  // A run that fails at its opening removes only what it made.
  fs::create_directory(root_ / "b2");
  run_.paths[0] = (root_ / "a").string();
  run_.paths[1] = (root_ / "b2").string();
  fileset::File files[2];
  files[0].path = run_.paths[0].c_str();
  files[1].path = run_.paths[1].c_str();
  const Snapshot before = snapshot(root_);
  EXPECT_FALSE(fileset::openAll(files, 2, &failure));
  EXPECT_EQ(failure.stage, fileset::Stage::kOpening);
  EXPECT_EQ(failure.path, run_.paths[1]);
  EXPECT_EQ(failure.error, EISDIR);
  EXPECT_EQ(describe(snapshot(root_)), describe(before));
  EXPECT_EQ(read(outside), "victim\n");
  fs::remove(outside);
}

TEST_F(FileSetTest, OldFileGoneBeforeItsMoveAsideCountsAsNone) {
  writeOldSet();
  run_.open(root_, "new");
  ASSERT_TRUE(run_.opened);
  fs::remove(root_ / "a");
  EXPECT_TRUE(run_.commit()) << fileset::describe(run_.failure.stage) << " " << run_.failure.path;
  EXPECT_EQ(describe(snapshot(root_)), describe(setOf("new")));
}

TEST_F(FileSetTest, EveryNewFileIsSyncedBeforeTheRenamesAndTheFolderAfterThem) {
  writeOldSet();
  fileset::Failure failure;
  ASSERT_TRUE(replaceSet(&failure));
  const fs::path real = fs::canonical(root_);
  auto beside = [&](const char* name, const char* suffix) {
    return (real / (std::string(name) + "." + std::to_string(getpid()) + "-0." + suffix)).string();
  };
  auto given = [&](const char* name, const char* suffix) {
    return chosenName(name, suffix, 0).string();
  };
  const std::vector<std::string> expected = {
      "lock " + real.string(),
      "sync " + beside("a", "partial"),
      "sync " + beside("b", "partial"),
      "sync " + beside("c", "partial"),
      "rename " + run_.paths[0] + " " + given("a", "old"),
      "rename " + given("a", "partial") + " " + run_.paths[0],
      "rename " + given("b", "partial") + " " + run_.paths[1],
      "rename " + run_.paths[2] + " " + given("c", "old"),
      "rename " + given("c", "partial") + " " + run_.paths[2],
      "sync " + real.string(),
  };
  EXPECT_EQ(test_calls::record(), expected);
}

// After a failed rename the old files return and the folder is synced again, before the run
// lets go of the folder: a crash after the failure finds the old set.
TEST_F(FileSetTest, PutBackIsSyncedBeforeTheRunEnds) {
  writeOldSet();
  test_calls::failRenameFrom(4, false);  // c cannot be moved aside
  fileset::Failure failure;
  ASSERT_FALSE(replaceSet(&failure));
  const fs::path real = fs::canonical(root_);
  const std::vector<std::string> all = test_calls::record();
  ASSERT_GE(all.size(), 3u);
  const std::vector<std::string> tail(all.end() - 3, all.end());
  const std::vector<std::string> expected = {
      "rename " + run_.paths[2] + " " + chosenName("c", "old", 0).string(),
      "rename " + chosenName("a", "old", 0).string() + " " + run_.paths[0],
      "sync " + real.string(),
  };
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(describe(snapshot(root_)), "a (640): old a\n|c (604): old c\n|");
}

TEST_F(FileSetTest, SyncFailingAtAnyCallLeavesTheOldSetAndNamesTheFile) {
  writeOldSet();
  const Snapshot old = snapshot(root_);
  // The three new files, then the folder, which the message names by its first file.
  const char* const named[] = {"a", "b", "c", "a"};
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE("sync " + std::to_string(call) + " fails");
    test_calls::failSyncAt(call);
    fileset::Failure failure;
    EXPECT_FALSE(replaceSet(&failure));
    EXPECT_EQ(failure.stage, fileset::Stage::kWriting);
    EXPECT_STREQ(fileset::describe(failure.stage), "Error writing file");
    EXPECT_EQ(failure.path, (root_ / named[call - 1]).string());
    EXPECT_EQ(failure.error, EIO);
    EXPECT_EQ(describe(snapshot(root_)), describe(old));
  }
}

// Two runs replacing the set of one folder: the first one's renames, counted in its own thread,
// with the second one coming in before one of them.
namespace two {

fs::path folder;
thread_local bool inSecond = false;
int firstRenames = 0;
int firstFailing = 0;     // the first run's rename that fails, 0: none
int secondOpensAt = 0;    // the first run's rename before which the second opens; 0: before its commit
int secondCommitsAt = 0;  // likewise for the second run's commit, when it runs in the first's thread
void (*comeIn)(int rename) = nullptr;  // at each rename of the first run
Snapshot placesAtSecondsFirstRename;
bool secondRenamed = false;

// a, b and c of the folder.
Snapshot places() {
  Snapshot all = snapshot(folder);
  Snapshot set;
  for (const char* name : {"a", "b", "c"}) {
    if (all.count(name) != 0) set[name] = all[name];
  }
  return set;
}

int hook(const char*, const char*) {
  if (inSecond) {
    if (!secondRenamed) placesAtSecondsFirstRename = places();
    secondRenamed = true;
    return 0;
  }
  ++firstRenames;
  if (comeIn != nullptr) comeIn(firstRenames);
  return firstRenames == firstFailing ? EBUSY : 0;
}

void reset(const fs::path& root) {
  folder = root;
  firstRenames = 0;
  secondRenamed = false;
  placesAtSecondsFirstRename.clear();
  comeIn = nullptr;
  test_calls::onRename(hook);
}

// Whether a flock request waits on the inode, as /proc/locks shows it ("-> FLOCK ... dev:inode").
bool lockWaitedFor(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string tail = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(tail) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace two

struct WaitingCase {
  const char* name;
  int secondOpensAt;  // two::secondOpensAt
  int firstFailing;   // two::firstFailing
};

// With the lock, a second run that comes in at any point of the first one's commit waits for it,
// then replaces the first one's complete set (or the old set where the first failed) whole.
TEST_F(FileSetTest, SecondRunWaitsForTheFirstWhereverItComesIn) {
  // The first run's renames: a aside, a in place, b in place, c aside, c in place.
  const WaitingCase cases[] = {
      {"while the first writes", 0, 0},
      {"before the first moves a aside", 1, 0},
      {"with the old a aside", 2, 0},
      {"with the new a in place", 3, 0},
      {"with a and b new", 4, 0},
      {"with the old c aside", 5, 0},
      {"while the first writes, which then fails to place c", 0, 5},
      {"with a new, and the first then fails to move c aside", 3, 4},
  };
  for (const WaitingCase& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    two::reset(root_);
    const Snapshot old = two::places();
    two::secondOpensAt = c.secondOpensAt;
    two::firstFailing = c.firstFailing;
    struct stat st;
    ASSERT_EQ(stat(root_.c_str(), &st), 0);
    static ino_t inode;
    inode = st.st_ino;
    static SetRun second;
    static bool secondDone;
    static std::thread waiting;
    secondDone = false;
    two::comeIn = [](int rename) {
      if (rename != two::secondOpensAt) return;
      waiting = std::thread([] {
        two::inSecond = true;
        second.open(two::folder, "second");
        secondDone = second.commit();
      });
      // The second run waits for the lock, before it has made any name of its own.
      bool waits = false;
      for (int poll = 0; poll < 3000 && !(waits = two::lockWaitedFor(inode)); ++poll) usleep(10000);
      EXPECT_TRUE(waits) << "no run waits for the folder's lock";
    };

    SetRun first;
    first.open(root_, "first");
    ASSERT_TRUE(first.opened);
    if (c.secondOpensAt == 0) two::comeIn(0);
    const Snapshot namesWhileWaiting = snapshot(root_);
    const bool firstDone = first.commit();
    waiting.join();

    EXPECT_EQ(firstDone, c.firstFailing == 0);
    EXPECT_TRUE(secondDone) << fileset::describe(second.failure.stage) << " "
                            << (second.failure.path != nullptr ? second.failure.path : "");
    EXPECT_EQ(namesWhileWaiting.size(), 7u)
        << "the old a and c, the first's three temporaries and two names aside, nothing more";
    EXPECT_EQ(describe(two::placesAtSecondsFirstRename),
              describe(c.firstFailing == 0 ? setOf("first") : old));
    EXPECT_EQ(describe(snapshot(root_)), describe(setOf("second")));
  }
  test_calls::onRename(nullptr);
}

// Without the lock (a file system that refuses it), the second run's whole commit between two
// renames of the first: an old file that the first moved aside counts for the second as none, and
// a put-back of the first leaves the second's files in place.
TEST_F(FileSetTest, WithoutTheLockARunLeavesTheOtherRunsFiles) {
  struct Case {
    const char* name;
    int secondOpensAt;
    int secondCommitsAt;
    int firstFailing;
    const char* finalTag;
  };
  const Case cases[] = {
      {"the second opened before the first moved a aside, commits after", 0, 2, 0, "first"},
      {"the second replaces the first's new a, the first then fails at c", 4, 4, 5, "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    test_calls::refuseLocks();
    two::reset(root_);
    two::secondOpensAt = c.secondOpensAt;
    two::secondCommitsAt = c.secondCommitsAt;
    two::firstFailing = c.firstFailing;
    static SetRun second;
    static bool secondDone;
    static Snapshot secondsEnd;
    secondDone = false;
    two::comeIn = [](int rename) {
      two::inSecond = true;
      if (rename == two::secondOpensAt) second.open(two::folder, "second");
      if (rename == two::secondCommitsAt) {
        secondDone = second.commit();
        secondsEnd = two::places();
      }
      two::inSecond = false;
    };

    SetRun first;
    first.open(root_, "first");
    ASSERT_TRUE(first.opened);
    if (c.secondOpensAt == 0) two::comeIn(0);
    const bool firstDone = first.commit();

    EXPECT_EQ(firstDone, c.firstFailing == 0);
    EXPECT_TRUE(secondDone) << fileset::describe(second.failure.stage) << " "
                            << (second.failure.path != nullptr ? second.failure.path : "");
    EXPECT_EQ(describe(secondsEnd), describe(setOf("second")));
    EXPECT_EQ(describe(snapshot(root_)), describe(setOf(c.finalTag)));
  }
  test_calls::onRename(nullptr);
}

}  // namespace
