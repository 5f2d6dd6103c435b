// The rename of the file set in test builds: it counts its calls, and the chosen one fails with
// EBUSY, as a rename onto a mount point does, without moving anything. A program built with it
// takes the failing call from the environment variable FILE_SET_FAILING_RENAME (a call number
// counted from 1), which only these test builds read; a unit test sets it with failFrom.
#pragma once

namespace failing_rename {

// Counts the calls from 0 again; call number `call` fails (0: none), and with `allLater` every
// call after it as well.
void failFrom(int call, bool allLater);

// Calls since the last failFrom.
int calls();

}  // namespace failing_rename
