// Opening an address or a file with the user's preferred program (the
// shell's "open"). Used by the web links and the network diagnostic.
#pragma once

// Opens an 8-bit address or file (not empty: an assertion) with the shell
// verb "open". Failure to start the opener is logged; nothing is returned.
void OsShellOpen(const char* address);
// The same for wide text (not empty: an assertion). In narrow mode the text
// is converted to UTF-8 (not to the ANSI code page) and passed to OsShellOpen.
void OsShellOpenW(const char16_t* address);
