// The client's whole run on the calling thread: the program's entry and the
// test driver that plays the client through injected input start it alike.
#pragma once

// Runs the client (its main, the executive's wait for the last event
// context, the exit sequence, the executive's shutdown: no thread of the
// executive runs once it returns) and returns its exit code: 0, or 2 for a
// command line with errors.
int KvMain();
