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

  // Opens, writes "new <name>" into each file and commits.
  bool replaceSet(fileset::Failure* failure) {
    paths_[0] = (root_ / "a").string();
    paths_[1] = (root_ / "b").string();
    paths_[2] = (root_ / "c").string();
    for (int i = 0; i < kCount; ++i) files_[i] = fileset::File{};
    for (int i = 0; i < kCount; ++i) files_[i].path = paths_[i].c_str();
    if (!fileset::openAll(files_, kCount, failure)) return false;
    for (int i = 0; i < kCount; ++i) {
      std::fputs(("new " + fs::path(paths_[i]).filename().string() + "\n").c_str(),
                 files_[i].stream);
    }
    return fileset::commitAll(files_, kCount, failure);
  }

  // The name the run tries beside `name` for its temporary ("partial") or the old file ("old")
  // at a given attempt: the path, the process id and the attempt.
  fs::path chosenName(const char* name, const char* suffix, int attempt) const {
    return root_ / (std::string(name) + "." + std::to_string(getpid()) + "-" +
                    std::to_string(attempt) + "." + suffix);
  }

  static constexpr int kCount = 3;
  fs::path root_;
  std::string paths_[kCount];
  fileset::File files_[kCount];
};

TEST_F(FileSetTest, NewFilesReplaceOldOnesWithTheirPermissionBits) {
  writeOldSet();
  fileset::Failure failure;
  ASSERT_TRUE(replaceSet(&failure)) << fileset::describe(failure.stage) << " " << failure.path;
  const unsigned created = 0666 & ~currentUmask();
  const Snapshot expected = {{"a", {"new a\n", 0640, false}},
                             {"b", {"new b\n", created, false}},
                             {"c", {"new c\n", 0604, false}}};
  EXPECT_EQ(describe(snapshot(root_)), describe(expected));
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
    EXPECT_EQ(failure.path, paths_[call - 1]);
    EXPECT_EQ(describe(snapshot(root_)), "");
  }
}

TEST_F(FileSetTest, OldFileThatCannotBePutBackIsKept) {
  writeOldSet();
  // c's new file fails to take its place, and every rename after it fails too.
  test_calls::failRenameFrom(5, true);
  fileset::Failure failure;
  EXPECT_FALSE(replaceSet(&failure));
  EXPECT_EQ(failure.path, paths_[2]);
  int oldA = 0, oldC = 0;
  for (const auto& e : snapshot(root_)) {
    oldA += e.second.content == "old a\n";
    oldC += e.second.content == "old c\n";
  }
  EXPECT_EQ(oldA, 1);
  EXPECT_EQ(oldC, 1);
  EXPECT_FALSE(fs::exists(root_ / "b")) << "b had no old file";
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
  EXPECT_EQ(files_[0].temporary, chosenName("a", "partial", 1).string());
  EXPECT_EQ(files_[0].aside, chosenName("a", "old", 1).string());

  // A run that fails at its opening removes only what it made.
  fs::create_directory(root_ / "b2");
  paths_[0] = (root_ / "a").string();
  paths_[1] = (root_ / "b2").string();
  fileset::File files[2];
  files[0].path = paths_[0].c_str();
  files[1].path = paths_[1].c_str();
  const Snapshot before = snapshot(root_);
  EXPECT_FALSE(fileset::openAll(files, 2, &failure));
  EXPECT_EQ(failure.stage, fileset::Stage::kOpening);
  EXPECT_EQ(failure.path, paths_[1]);
  EXPECT_EQ(failure.error, EISDIR);
  EXPECT_EQ(describe(snapshot(root_)), describe(before));
  EXPECT_EQ(read(outside), "victim\n");
  fs::remove(outside);
}

}  // namespace
