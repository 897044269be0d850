// Cryptographic random bytes. Stands for the CryptoAPI random source
// (CryptAcquireContext with a verification-only context, CryptGenRandom,
// CryptReleaseContext).
//
// Differences from Windows: there is no provider context to acquire or
// release; the bytes come from the kernel's random source (getrandom). A
// failure switch makes the source fail, so callers' failure paths can be
// tested.
#pragma once

#include "Host/HostTypes.h"

// Fills size bytes with random bytes. False on failure (or while the failure
// switch is on): the buffer's content is then unspecified, so a caller that
// must keep its buffer draws into a scratch buffer first. Thread-safe.
bool HostRandomBytes(void* buffer, size_t size);
// Tests: while on, HostRandomBytes fails.
void HostRandomSetFailure(bool fail);
