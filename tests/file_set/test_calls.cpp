/*
 * Puts counting, recording and chosen failures in front of the rename, sync and folder lock of
 * fileset. One shared state, guarded by a mutex, holds the choice, the counters and the record.
 * The functions of test_calls set or read it, and the three fileset functions consult it before
 * they go on to the real system call. Without a reset, the first of those calls takes the choice
 * from the environment.
 */
#include "test_calls.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "file_set.h"

namespace test_calls {
namespace {

struct Choice {
  bool made = false;  // by reset or, at the first call, from the environment
  int failingRename = 0;
  bool laterRenamesFail = false;
  int failingSync = 0;
  bool locksRefused = false;
  int renameDelayMs = 0;
  RenameHook hook = nullptr;
  int renames = 0;
  int syncs = 0;
  std::vector<std::string> record;
};

std::mutex guard;
Choice state;

int fromEnvironment(const char* name, bool* plus) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // "3+" gives 3 and sets plus; text without leading digits gives 0, which fails nothing.
  if (plus != nullptr) *plus = *end == '+';
  return static_cast<int>(value);
}

// Called with guard held.
void choose() {
  // A reset sets made too, so the environment cannot override a test's choice after it.
  if (state.made) return;
  state.made = true;
  state.failingRename = fromEnvironment("FILE_SET_FAILING_RENAME", &state.laterRenamesFail);
  state.failingSync = fromEnvironment("FILE_SET_FAILING_SYNC", nullptr);
  state.renameDelayMs = fromEnvironment("FILE_SET_RENAME_DELAY_MS", nullptr);
}

std::string nameOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char name[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink(link, name, sizeof name - 1);
  return length < 0 ? "?" : std::string(name, static_cast<size_t>(length));
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> lock(guard);
  state = Choice{};
  state.made = true;
}

void failRenameFrom(int call, bool allLater) {
  std::lock_guard<std::mutex> lock(guard);
  state.failingRename = call;
  state.laterRenamesFail = allLater;
  // Only the count restarts; the record and the hook stay.
  state.renames = 0;
}

void failSyncAt(int call) {
  std::lock_guard<std::mutex> lock(guard);
  state.failingSync = call;
  state.syncs = 0;
}

void refuseLocks() {
  std::lock_guard<std::mutex> lock(guard);
  state.locksRefused = true;
}

void onRename(RenameHook hook) {
  std::lock_guard<std::mutex> lock(guard);
  state.hook = hook;
}

int renameCalls() {
  std::lock_guard<std::mutex> lock(guard);
  return state.renames;
}

std::vector<std::string> record() {
  std::lock_guard<std::mutex> lock(guard);
  return state.record;
}

}  // namespace test_calls

namespace fileset {

using test_calls::state;

int renameFile(const char* from, const char* to) {
  test_calls::RenameHook hook;
  int delayMs;
  {
    std::lock_guard<std::mutex> lock(test_calls::guard);
    test_calls::choose();
    hook = state.hook;
    delayMs = state.renameDelayMs;
  }
  // The hook may run or wait for another committer, which renames through here too.
  const int chosenError = hook != nullptr ? hook(from, to) : 0;
  if (delayMs > 0) usleep(static_cast<useconds_t>(delayMs) * 1000);
  std::lock_guard<std::mutex> lock(test_calls::guard);
  // Numbered after the hook, so renames made inside it count first: if the hook of the fourth
  // rename makes five, that rename becomes number 9.
  const int call = ++state.renames;
  state.record.push_back(std::string("rename ") + from + " " + to);
  if (chosenError != 0) {
    errno = chosenError;
    return -1;
  }
  // With failingRename 5 and laterRenamesFail, call 4 passes and 5, 6 and so on fail. The test for
  // 0 keeps "0+" from failing every call.
  if (state.failingRename > 0 &&
      (call == state.failingRename || (state.laterRenamesFail && call > state.failingRename))) {
    errno = EBUSY;
    return -1;
  }
  return std::rename(from, to);
}

int syncFile(int fd) {
  std::lock_guard<std::mutex> lock(test_calls::guard);
  test_calls::choose();
  const int call = ++state.syncs;
  state.record.push_back("sync " + test_calls::nameOf(fd));
  // Calls count from 1, so 0 never matches.
  if (call == state.failingSync) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

int lockFolder(int fd) {
  {
    std::lock_guard<std::mutex> lock(test_calls::guard);
    test_calls::choose();
    if (state.locksRefused) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  // Waits without the guard, so that the holder of the lock can go on.
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    std::lock_guard<std::mutex> lock(test_calls::guard);
    state.record.push_back("lock " + test_calls::nameOf(fd));
  }
  return result;
}

}  // namespace fileset
