// The random generator and the shuffle (see Random.h).
#include "Services/Random/Random.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"

namespace {

// Steps a 32-bit generator and shuffles arrays with its values. Each shuffle seeds its own local
// state, so calls don't affect each other. This constant replaces zero as a seed and as a result,
// because zero would step to zero forever.
constexpr uint32_t kZeroSeed = 123459876;

} // namespace

void RandomLcgSeed(RandomLcg* state, uint32_t seed)
{
    CORE_ASSERT(state != nullptr);
    if (seed == 0)
        seed = kZeroSeed;
    state->seed = seed;
    state->value = seed;
}

uint32_t RandomLcgNext(RandomLcg* state)
{
    CORE_ASSERT(state != nullptr);
    const uint32_t x = state->value;
    // Equals 48271 * (x % 44488) - 3399 * (x / 44488) in wrapping arithmetic; a negative result
    // shows up above 0x7FFFFFFF. For x = 44488, -3399 folds to 2147480249.
    uint32_t v = 48271u * x - 2147483647u * (x / 44488u);
    if (v > 0x7FFFFFFFu)
        v += 0x80000000u;
    if (v == 0)
        v = kZeroSeed;
    state->value = v;
    return v;
}

int32_t ShuffleArray(uint32_t seed, uint32_t count, size_t elementSize, void* elements)
{
    CORE_ASSERT(elements != nullptr || count == 0);
    RandomLcg random;
    RandomLcgSeed(&random, seed);
    auto* bytes = static_cast<uint8_t*>(elements);
    // Written as i + 1 because count - 1 would wrap for count 0.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        // With seed 1 and three elements, 48271 % 3 = 1 swaps the first two, then 182605794 % 2 =
        // 0 swaps nothing.
        const uint32_t r = RandomLcgNext(&random) % (count - i);
        if (r == 0)
            continue;
        uint8_t* a = bytes + size_t{i} * elementSize;
        uint8_t* b = bytes + size_t{i + r} * elementSize;
        // Swap through a stack buffer, a piece at a time for large elements.
        uint8_t buffer[256];
        for (size_t done = 0; done < elementSize; done += sizeof(buffer)) {
            const size_t piece = elementSize - done < sizeof(buffer) ? elementSize - done : sizeof(buffer);
            CoreMemCopy(buffer, a + done, piece);
            CoreMemCopy(a + done, b + done, piece);
            CoreMemCopy(b + done, buffer, piece);
        }
    }
    // An empty array gives -1.
    return static_cast<int32_t>(count) - 1;
}
