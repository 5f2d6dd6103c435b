// The system calls of the delivered programs.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_set.h"

namespace fileset {

int renameFile(const char* from, const char* to) { return std::rename(from, to); }

int syncFile(int fd) { return fsync(fd); }

int lockFolder(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace fileset
