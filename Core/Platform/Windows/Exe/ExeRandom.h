// System random bytes.
#pragma once

#include <cstddef>

// Mixes bytes system random bytes into buffer (XOR, byte by byte). Returns
// false, logs "CryptGenRandom failed" at severity 2 and leaves the buffer
// unchanged when the system source fails; a caller that needs secrets must
// then not proceed.
[[nodiscard]] bool CoreRandomFill(size_t bytes, void* buffer);
