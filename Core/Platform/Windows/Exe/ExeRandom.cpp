// System random bytes (see ExeRandom.h). The bytes are drawn into a scratch
// buffer first, so a failure leaves the caller's buffer as it was; the
// scratch buffer is wiped afterwards.
#include "Core/Platform/Windows/Exe/ExeRandom.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Host/HostRandom.h"

namespace {

constexpr size_t kStackBytes = 256;

void Wipe(unsigned char* bytes, size_t count)
{
    volatile unsigned char* p = bytes;
    for (size_t i = 0; i < count; ++i)
        p[i] = 0;
}

} // namespace

bool CoreRandomFill(size_t bytes, void* buffer)
{
    CORE_ASSERT(buffer != nullptr || bytes == 0);
    unsigned char local[kStackBytes];
    unsigned char* scratch = bytes <= kStackBytes ? local : static_cast<unsigned char*>(MEM_BASIC_ALLOC(bytes, false));
    const bool drawn = HostRandomBytes(scratch, bytes);
    if (drawn) {
        auto* out = static_cast<unsigned char*>(buffer);
        for (size_t i = 0; i < bytes; ++i)
            out[i] ^= scratch[i];
    } else {
        CoreLogPrint(2, "CryptGenRandom failed");
    }
    Wipe(scratch, bytes);
    if (scratch != local)
        MemBasicFree(scratch);
    return drawn;
}
