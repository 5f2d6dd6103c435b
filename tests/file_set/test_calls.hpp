// The system calls of the file set in test builds. They count and record their calls, and the
// chosen ones fail without doing anything: a rename with EBUSY, as onto a mount point, a sync with
// EIO, a lock with EOPNOTSUPP, as on a file system without locks. A program built with them reads
// its choice from the environment, which only these test builds read:
//   FILE_SET_FAILING_RENAME  the call number of the failing rename, counted from 1; "<n>+" fails
//                            call n and every later one
//   FILE_SET_FAILING_SYNC    the call number of the failing sync
//   FILE_SET_RENAME_DELAY_MS milliseconds of sleep before every rename, so that runs overlap
// A unit test chooses with the functions below instead.
#pragma once

#include <string>
#include <vector>

namespace test_calls {

// Counts from 0 again, forgets the record and the hook, and fails nothing.
void reset();

// Counts renames from 0 again; rename number `call` fails (0: none), and with `allLater` every
// rename after it as well.
void failRenameFrom(int call, bool allLater);

// Counts syncs from 0 again; sync number `call` fails (0: none).
void failSyncAt(int call);

// Every lock is refused.
void refuseLocks();

// Called before every rename, in the thread of the rename, with its two names; an errno it
// returns fails the rename, 0 lets it go on.
using RenameHook = int (*)(const char* from, const char* to);
void onRename(RenameHook hook);

// Renames since the last reset.
int renameCalls();

// The calls since the last reset, in order: "rename <from> <to>", "sync <name>" and
// "lock <name>" once the lock is taken, with the names of the descriptors as the system gives
// them (absolute, links resolved).
std::vector<std::string> record();

}  // namespace test_calls
