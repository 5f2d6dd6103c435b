// The system calls of the delivered programs.
#include <cstdio>

#include "file_set.h"

namespace fileset {

int renameFile(const char* from, const char* to) { return std::rename(from, to); }

}  // namespace fileset
