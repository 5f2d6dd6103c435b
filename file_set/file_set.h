// A set of files replaced all together or not at all. Every new file is written under a
// temporary name of its own beside its place, created exclusively, so that nothing planted or
// left there is followed or overwritten. The renames start once every new file is complete and
// on disk; each old file is moved aside to a name of its own until the last new file is in place
// and the folders are on disk, and on any failure the new files already in place are taken back
// and the old ones return, and the folders are synced again. So the folders hold the complete old
// set or the complete new set, and nothing of this run beside it, also after a crash of the
// machine once the run has ended; only when putting an old file back fails too does that file
// stay under its name aside. The removal of the old files and temporaries is not synced: a crash
// may bring them back beside the set.
//
// Runs into the same folders take turns: from the first temporary until the old files are gone
// a run holds an advisory lock (flock) on each folder of its set, taken in a fixed order, and
// another run waits for it. Where a file system refuses the lock the run goes on without it.
#pragma once

#include <sys/types.h>

#include <cstdio>

namespace fileset {

constexpr int kNameCapacity = 4096;  // bytes of a temporary name, terminator included

enum class Stage { kNone, kOpening, kWriting, kReplacing };

// "Error opening file", "Error writing file" or "Error replacing file"; "" for kNone.
const char* describe(Stage stage);

struct Failure {
  Stage stage = Stage::kNone;
  const char* path = nullptr;  // final name of the file concerned
  int error = 0;               // errno of the failed call
};

// One file of a set: set path (it must outlive the file); the rest belongs to the functions below.
struct File {
  const char* path = nullptr;
  std::FILE* stream = nullptr;     // open on the temporary between openAll and commitAll
  char temporary[kNameCapacity];   // the new file until it is renamed into place
  char aside[kNameCapacity];       // reserved empty, then the old file until the set is complete
  bool temporaryCreated = false;   // temporary exists and is this run's
  bool asideReserved = false;      // aside exists and is this run's
  bool hadOld = false;             // an old entry stood at path when the temporary was made
  bool copiesMode = false;         // the new file takes oldMode
  mode_t oldMode = 0;              // permission bits of the old file
  bool oldAside = false;           // the old file stands at aside
  bool newInPlace = false;         // the new file stands at path
  dev_t newDevice = 0;             // the new file's device and inode, to know it at path
  ino_t newInode = 0;
  int folder = -1;                 // descriptor of path's folder, open from openAll to the end
  bool ownsFolder = false;         // the first file of the set in that folder: it closes folder
  dev_t folderDevice = 0;          // the folder's device and inode, for its place in lock order
  ino_t folderInode = 0;
};

// Opens the folder of every file and locks each once, then creates the temporaries in order and
// opens a stream on each. A folder where a file goes fails here. On failure every temporary of
// this run is removed, the locks are released and *failure names the file.
bool openAll(File* files, int count, Failure* failure);

// Flushes every stream, gives each new file the permission bits of the old one it replaces,
// syncs and closes it (a write that failed shows here), then replaces the set and syncs the
// folders. On failure the folders are as they were before openAll, synced again, and *failure
// names the file; the locks are released either way.
bool commitAll(File* files, int count, Failure* failure);

// After a commitAll that failed: the name under which the old file of `file` stands because
// putting it back failed too, or nullptr when it is back in place or there was none.
const char* leftAside(const File& file);

// The system calls behind commitAll: std::rename, fsync and a blocking flock in the programs; a
// test build links others. lockFolder returns 0, or -1 with errno when the lock is refused.
int renameFile(const char* from, const char* to);
int syncFile(int fd);
int lockFolder(int fd);

}  // namespace fileset
