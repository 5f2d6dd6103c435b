#include "file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The folder that holds path: the part before its last '/', "/" or "."; false when it does not fit.
bool folderName(char* name, const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return std::snprintf(name, kNameCapacity, ".") > 0;
  const int length = slash == path ? 1 : static_cast<int>(slash - path);
  if (length >= kNameCapacity) return false;
  std::memcpy(name, path, length);
  name[length] = '\0';
  return true;
}

// Opens the folder of files[i], or takes the descriptor of an earlier file in the same folder (a
// second descriptor of it would wait for the first one's lock); false with errno.
bool openFolder(File* files, int i) {
  File* f = &files[i];
  char name[kNameCapacity];
  if (!folderName(name, f->path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st;
  if (stat(name, &st) != 0) return false;
  for (int j = 0; j < i; ++j) {
    if (files[j].ownsFolder && files[j].folderDevice == st.st_dev &&
        files[j].folderInode == st.st_ino) {
      f->folder = files[j].folder;
      return true;
    }
  }
  const int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  f->folder = fd;
  f->ownsFolder = true;
  f->folderDevice = st.st_dev;
  f->folderInode = st.st_ino;
  return true;
}

bool lockedBefore(const File& a, const File& b) {
  return a.folderDevice != b.folderDevice ? a.folderDevice < b.folderDevice
                                          : a.folderInode < b.folderInode;
}

// Locks each folder once, by device and inode, so that two runs over the same folders never
// wait for each other in a circle. A folder whose file system refuses the lock stays unlocked.
void lockFolders(File* files, int count) {
  const File* last = nullptr;
  for (;;) {
    File* next = nullptr;
    for (int i = 0; i < count; ++i) {
      const File& f = files[i];
      if (f.ownsFolder && (last == nullptr || lockedBefore(*last, f)) &&
          (next == nullptr || lockedBefore(f, *next))) {
        next = &files[i];
      }
    }
    if (next == nullptr) return;
    lockFolder(next->folder);
    last = next;
  }
}

// Closes the folders, which releases their locks.
void closeFolders(File* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (files[i].ownsFolder) close(files[i].folder);
    files[i].ownsFolder = false;
    files[i].folder = -1;
  }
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
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  f->newDevice = st.st_dev;
  f->newInode = st.st_ino;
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

// Flushes, sets the old file's bits, syncs and closes; 0, or the errno of the first failure (EIO
// for a write that failed earlier and left no trace but the stream's error flag).
int finishOne(File* f) {
  int error = 0;
  if (std::fflush(f->stream) != 0) {
    error = errno;
  } else if (std::ferror(f->stream) != 0) {
    error = EIO;
  } else if (f->copiesMode && fchmod(fileno(f->stream), f->oldMode) != 0) {
    error = errno;
  } else if (syncFile(fileno(f->stream)) != 0) {
    error = errno;
  }
  if (std::fclose(f->stream) != 0 && error == 0) error = errno;
  f->stream = nullptr;
  return error;
}

// Old file aside, new file in place; false with errno. An old file gone since openAll (removed
// by someone else) is no old file.
bool replaceOne(File* f) {
  if (f->hadOld) {
    if (renameFile(f->path, f->aside) == 0) {
      f->oldAside = true;
    } else if (errno == ENOENT) {
      f->hadOld = false;
    } else {
      return false;
    }
  }
  if (renameFile(f->temporary, f->path) != 0) return false;
  f->temporaryCreated = false;
  f->newInPlace = true;
  return true;
}

// Whether another run's entry stands at the file's place: any entry but this run's new file. A
// place that cannot be read counts as this run's, as for a run alone.
bool othersAtPlace(const File& f) {
  struct stat st;
  if (lstat(f.path, &st) != 0) return false;
  return !(f.newInPlace && st.st_dev == f.newDevice && st.st_ino == f.newInode);
}

// Undoes replaceOne on the first count files, last first. Where another run's file has taken the
// place, it stays, and the old file that it superseded goes.
void putBack(File* files, int count) {
  for (int i = count - 1; i >= 0; --i) {
    File* f = &files[i];
    if (!f->oldAside && !f->newInPlace) continue;
    if (othersAtPlace(*f)) {
      if (f->oldAside) {
        unlink(f->aside);
        f->oldAside = false;
        f->asideReserved = false;
      }
      f->newInPlace = false;
    } else if (f->oldAside) {
      // The old file replaces the new one in one step; should that fail it stays aside, kept.
      if (renameFile(f->aside, f->path) == 0) {
        f->oldAside = false;
        f->asideReserved = false;
        f->newInPlace = false;
      }
    } else if (unlink(f->path) == 0) {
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

// Syncs each folder once; false at the first that fails, with errno and *failed its first file.
bool syncFolders(File* files, int count, int* failed) {
  for (int i = 0; i < count; ++i) {
    if (files[i].ownsFolder && syncFile(files[i].folder) != 0) {
      *failed = i;
      return false;
    }
  }
  return true;
}

// After a failure among the first `replaced` files of commitAll: the old set back and on disk,
// this run's names gone, the folders closed; false. A failing sync here changes nothing more:
// the first failure is the one reported.
bool undo(File* files, int count, int replaced) {
  putBack(files, replaced);
  int failed;
  syncFolders(files, count, &failed);
  discard(files, count);
  closeFolders(files, count);
  return false;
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
    if (!openFolder(files, i)) {
      fail(failure, Stage::kOpening, files[i], errno);
      closeFolders(files, count);
      return false;
    }
  }
  lockFolders(files, count);
  for (int i = 0; i < count; ++i) {
    if (!openOne(&files[i])) {
      fail(failure, Stage::kOpening, files[i], errno);
      discard(files, count);
      closeFolders(files, count);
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
    closeFolders(files, count);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!replaceOne(&files[i])) {
      fail(failure, Stage::kReplacing, files[i], errno);
      return undo(files, count, i + 1);
    }
  }
  // The new names reach the disk before the old files go.
  int failed;
  if (!syncFolders(files, count, &failed)) {
    fail(failure, Stage::kWriting, files[failed], errno);
    return undo(files, count, count);
  }
  // The set is complete: the old files go. Their removal is not synced: a crash that loses it
  // brings back the .old files beside the new set, which is on disk already.
  for (int i = 0; i < count; ++i) {
    if (files[i].asideReserved) unlink(files[i].aside);
    files[i].asideReserved = false;
    files[i].oldAside = false;
  }
  closeFolders(files, count);
  return true;
}

const char* leftAside(const File& file) { return file.oldAside ? file.aside : nullptr; }

}  // namespace fileset
