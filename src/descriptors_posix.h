// Closing every descriptor that a program should not get (Linux), in the
// child between vfork and exec: nothing here allocates.
#pragma once

// Closes every descriptor from `from` up to the bound (none of this
// process's is at or above it), but the one to keep: with close_range where
// the kernel and the sandbox allow it, by the list in /proc where it is
// mounted, and by asking poll otherwise.
void CloseDescriptorsFrom(unsigned from, unsigned keep, unsigned long bound);
