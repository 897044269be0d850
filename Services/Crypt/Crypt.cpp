// The cipher and digest interfaces' shared operations: heap placement, mode
// and MAC creation, and the constant-time comparison.
#include "Services/Crypt/Crypt.h"

#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

void* ICrypt::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void ICrypt::operator delete(void* block)
{
    MemBasicFree(block);
}

void* ICryptDigest::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void ICryptDigest::operator delete(void* block)
{
    MemBasicFree(block);
}

Crypt::CCryptCbc* ICrypt::CreateCbc()
{
    return new Crypt::CCryptCbc(this);
}

Crypt::CCryptOfb* ICrypt::CreateOfb()
{
    return new Crypt::CCryptOfb(this);
}

Crypt::CCryptHmac* ICryptDigest::CreateHmac()
{
    return new Crypt::CCryptHmac(this);
}

int CryptEqualConstTime(const void* a, const void* b, uint32_t count)
{
    // Every pair is combined; no early exit reveals where the ranges differ.
    const volatile uint8_t* x = static_cast<const uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t accumulator = 0;
    for (uint32_t i = 0; i < count; ++i)
        accumulator = static_cast<uint8_t>(accumulator | (x[i] ^ y[i]));
    return accumulator == 0 ? 1 : 0;
}
