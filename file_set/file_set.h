// A set of files replaced all together or not at all. Every new file is written under a
// temporary name of its own beside its place, created exclusively, so that nothing planted or
// left there is followed or overwritten. The renames start once every new file is complete; each
// old file is moved aside to a name of its own until the last new file is in place, and on any
// failure the new files already in place are taken back and the old ones return. So the folders
// hold the complete old set or the complete new set, and nothing of this run beside it; only
// when putting an old file back fails too does that file stay under its name aside.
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
};

// Creates the temporaries in order and opens a stream on each. A folder where a file goes fails
// here. On failure every temporary of this run is removed and *failure names the file.
bool openAll(File* files, int count, Failure* failure);

// Flushes and closes every stream (a write that failed shows here), gives each new file the
// permission bits of the old one it replaces, then replaces the set. On failure the folders are
// as they were before openAll and *failure names the file.
bool commitAll(File* files, int count, Failure* failure);

// The rename behind every move of commitAll, std::rename in the programs; a test build links
// one that fails on purpose.
int renameFile(const char* from, const char* to);

}  // namespace fileset
