// Storage of the growable arrays (see Array.h).
#include "Core/Collections/Array.h"

#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <cstring>

// Enlarges an array's block, keeping its address if the heap can resize it in place, otherwise
// allocating, copying the used bytes and freeing the old block.
void ArrayGrow(void** data, uint32_t* capacity, uint32_t* step, uint32_t wanted, size_t elemSize, size_t usedBytes)
{
    if (wanted <= *capacity)
        return;
    const uint32_t newCapacity = CoreArrayGrowSize(wanted, *capacity, step);
    // Widened before multiplying, so the assertion tests the full product, not one wrapped to 32
    // bits.
    const uint64_t bytes = uint64_t{newCapacity} * elemSize;
    CORE_ASSERT(bytes < MAX_ALLOC);
    if (*data != nullptr && MemBasicRealloc(*data, static_cast<size_t>(bytes))) {
        *capacity = newCapacity;
        return;
    }
    void* block = MEM_BASIC_ALLOC(static_cast<size_t>(bytes), false);
    if (*data != nullptr) {
        std::memcpy(block, *data, usedBytes);
        MemBasicFree(*data);
    }
    *data = block;
    *capacity = newCapacity;
}

void ArrayFree(void* data)
{
    MemBasicFree(data);
}
