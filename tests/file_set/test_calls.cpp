#include "test_calls.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file_set.h"

namespace failing_rename {
namespace {

bool chosen = false;  // by failFrom or, at the first call, from the environment
int failingCall = 0;
bool laterFail = false;
int callCount = 0;

}  // namespace

void failFrom(int call, bool allLater) {
  chosen = true;
  failingCall = call;
  laterFail = allLater;
  callCount = 0;
}

int calls() { return callCount; }

}  // namespace failing_rename

namespace fileset {

int renameFile(const char* from, const char* to) {
  using namespace failing_rename;
  if (!chosen) {
    const char* call = std::getenv("FILE_SET_FAILING_RENAME");
    failFrom(call != nullptr ? std::atoi(call) : 0, false);
  }
  ++callCount;
  if (failingCall > 0 && (callCount == failingCall || (laterFail && callCount > failingCall))) {
    errno = EBUSY;
    return -1;
  }
  return std::rename(from, to);
}

}  // namespace fileset
