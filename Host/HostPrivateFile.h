// HostPrivateFile: small files private to the user (mode 0600) under the
// user's config folder ($XDG_CONFIG_HOME, else ~/.config), in the product's
// folder "Kv" (mode 0700), for data that must not be readable by others.
// A file is replaced whole: written to a new file beside it and renamed over
// it, so a reader sees the old content or the new, never a part. Symbolic
// links in the final component are never followed. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes size bytes as the file name (a plain name, no separators); false
// when the folder or the file cannot be made or written.
bool HostPrivateFileWrite(const char* name, const void* data, size_t size);
// Reads at most maxSize bytes of the file into out; false when it is missing,
// not a regular file of the user, or larger than maxSize.
bool HostPrivateFileRead(const char* name, size_t maxSize, std::vector<uint8_t>* out);
// Deletes the file (nothing when it is missing).
void HostPrivateFileDelete(const char* name);
// The file's full path into out (size bytes); false when it does not fit.
bool HostPrivateFilePath(const char* name, char* out, size_t size);
