#pragma once
// Inside the host window group: the guard that lets one copy of the game run per user.

// Takes the lock named after the caption; its descriptor, to be closed at shutdown, or -1 when
// the lock cannot be made (the game then runs unguarded) or another copy holds it
// (anotherCopy true).
int claimInstance(const char* caption, bool& anotherCopy);

// For the second copy: asks the running copy's window on this display to the front; false when
// no window of it was found.
bool raiseRunningCopy(const char* caption);
