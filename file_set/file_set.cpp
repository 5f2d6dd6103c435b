#include "file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fileset {
namespace {

constexpr int kNameAttempts = 100;       // fresh names tried before giving up
constexpr mode_t kCreatedMode = 0666;    // before the umask, as for any file a program creates
constexpr mode_t kPermissionBits = 0777;

// "<path>.<process id>-<attempt>.<suffix>"; false when it does not fit.
bool uniqueName(char* name, const char* path, int attempt, const char* suffix) {
  const int length = std::snprintf(name, kNameCapacity, "%s.%ld-%d.%s", path,
                                   static_cast<long>(getpid()), attempt, suffix);
  return length > 0 && length < kNameCapacity;
}

// Creates a new empty file under a fresh name beside path, never one that exists already (a
// link included); its descriptor, or -1 with errno set.
int createUnique(char* name, const char* path, const char* suffix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (!uniqueName(name, path, attempt, suffix)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreatedMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// What stands at the file's place: nothing, or an old entry to move aside, whose permission
// bits (those of the file behind a link) the new file takes. 0, or the errno that stops the run.
int inspectPlace(File* f) {
  struct stat st;
  if (stat(f->path, &st) == 0) {
    // A folder would only show at the rename, when other files may have been replaced.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    f->copiesMode = true;
    f->oldMode = st.st_mode & kPermissionBits;
  } else if (errno != ENOENT) {
    return errno;
  }
  f->hadOld = lstat(f->path, &st) == 0;  // a link that leads nowhere is moved aside too
  return 0;
}

// The temporary with its stream and, with an old file, the reserved name aside; false with errno.
bool openOne(File* f) {
  const int blocked = inspectPlace(f);
  if (blocked != 0) {
    errno = blocked;
    return false;
  }
  const int fd = createUnique(f->temporary, f->path, "partial");
  if (fd < 0) return false;
  f->temporaryCreated = true;
  f->stream = fdopen(fd, "w");
  if (f->stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  if (f->hadOld) {
    const int placeholder = createUnique(f->aside, f->path, "old");
    if (placeholder < 0) return false;
    f->asideReserved = true;
    close(placeholder);
  }
  return true;
}

// Flushes, sets the old file's bits and closes; 0, or the errno of the first failure (EIO for a
// write that failed earlier and left no trace but the stream's error flag).
int finishOne(File* f) {
  int error = 0;
  if (std::fflush(f->stream) != 0) {
    error = errno;
  } else if (std::ferror(f->stream) != 0) {
    error = EIO;
  } else if (f->copiesMode && fchmod(fileno(f->stream), f->oldMode) != 0) {
    error = errno;
  }
  if (std::fclose(f->stream) != 0 && error == 0) error = errno;
  f->stream = nullptr;
  return error;
}

// Old file aside, new file in place; false with errno.
bool replaceOne(File* f) {
  if (f->hadOld) {
    if (renameFile(f->path, f->aside) != 0) return false;
    f->oldAside = true;
  }
  if (renameFile(f->temporary, f->path) != 0) return false;
  f->temporaryCreated = false;
  f->newInPlace = true;
  return true;
}

// Undoes replaceOne on the first count files, last first.
void putBack(File* files, int count) {
  for (int i = count - 1; i >= 0; --i) {
    File* f = &files[i];
    if (f->oldAside) {
      // The old file replaces the new one in one step; should that fail it stays aside, kept.
      if (renameFile(f->aside, f->path) == 0) {
        f->oldAside = false;
        f->asideReserved = false;
        f->newInPlace = false;
      }
    } else if (f->newInPlace && unlink(f->path) == 0) {
      f->newInPlace = false;  // no old file stood there
    }
  }
}

// Closes what is open and removes the temporaries and the empty reserved names of this run.
void discard(File* files, int count) {
  for (int i = 0; i < count; ++i) {
    File* f = &files[i];
    if (f->stream != nullptr) std::fclose(f->stream);
    f->stream = nullptr;
    if (f->temporaryCreated) unlink(f->temporary);
    f->temporaryCreated = false;
    if (f->asideReserved && !f->oldAside) unlink(f->aside);
    f->asideReserved = f->oldAside;
  }
}

void fail(Failure* failure, Stage stage, const File& f, int error) {
  failure->stage = stage;
  failure->path = f.path;
  failure->error = error;
}

}  // namespace

const char* describe(Stage stage) {
  switch (stage) {
    case Stage::kOpening:
      return "Error opening file";
    case Stage::kWriting:
      return "Error writing file";
    case Stage::kReplacing:
      return "Error replacing file";
    default:
      return "";
  }
}

bool openAll(File* files, int count, Failure* failure) {
  for (int i = 0; i < count; ++i) {
    if (!openOne(&files[i])) {
      fail(failure, Stage::kOpening, files[i], errno);
      discard(files, count);
      return false;
    }
  }
  return true;
}

bool commitAll(File* files, int count, Failure* failure) {
  bool written = true;
  for (int i = 0; i < count; ++i) {
    const int error = finishOne(&files[i]);
    if (error != 0 && written) {
      fail(failure, Stage::kWriting, files[i], error);
      written = false;
    }
  }
  if (!written) {
    discard(files, count);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!replaceOne(&files[i])) {
      fail(failure, Stage::kReplacing, files[i], errno);
      putBack(files, i + 1);
      discard(files, count);
      return false;
    }
  }
  // The set is complete: the old files go.
  for (int i = 0; i < count; ++i) {
    if (files[i].asideReserved) unlink(files[i].aside);
    files[i].asideReserved = false;
    files[i].oldAside = false;
  }
  return true;
}

}  // namespace fileset
