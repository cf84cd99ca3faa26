#pragma once

// Locks the pages the process has mapped so far (its code, its libraries,
// the data it has) into memory, so that none of them is read back from disk
// in the middle of a timed run: such a read delays a thread by milliseconds.
// Call it once everything the run needs is loaded. Best effort: without the
// right to lock that much memory nothing is locked and false is returned.
// Pages mapped later are not locked, so later allocations stay unaffected by
// the locked-memory limit.
bool LockLoadedPages();
