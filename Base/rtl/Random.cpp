// Random numbers.
//
// Next state, in the servers' arithmetic: q = state / 44488; t = state x
// 48271 - q x (2^31 - 1) with 32-bit wrap-around; a t with the sign bit set
// gets 0x80000000 added (clearing the sign bit: one more than adding the
// modulus, which is what the servers do, so it is kept); a t of 0 becomes
// 123459876.
//
// Slot 0 of every property context holds a generator; the default context's
// is a static one, set by this module's static initialiser.
#include "Base/rtl/Random.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

#include <bit>

namespace {

constexpr uint32_t kSlot = 0;
constexpr uint32_t kMultiplier = 48271;
constexpr uint32_t kModulus = 0x7FFFFFFFu;
constexpr uint32_t kQuotient = kModulus / kMultiplier;   // 44488
static_assert(kQuotient == 44488);

// Just below 2^-31, so that the largest state stays below 1.0.
const float kToUnit = std::bit_cast<float>(0x2FFFFFF7u);
constexpr float kTwoToMinus31 = 1.0f / 2147483648.0f;

RandomGen gDefault = {RANDOM_ZERO_SEED, RANDOM_ZERO_SEED};

void* GenCtor()
{
    auto* gen = static_cast<RandomGen*>(MEM_ALLOC(sizeof(RandomGen), 0));
    RandomSeed(gen, 0);
    return gen;
}

void GenDtor(void* state)
{
    if (state != &gDefault)
        MemFree(state);
}

const bool gRegistered =
    (PropRegisterCtor(kSlot, GenCtor), PropRegisterDtor(kSlot, GenDtor), PropSetSlot(kSlot, &gDefault), true);

RandomGen* Current()
{
    auto* gen = static_cast<RandomGen*>(PropGetSlot(kSlot));
    ED_ASSERT(gen != nullptr);
    return gen;
}

} // namespace

void RandomSeed(RandomGen* gen, uint32_t value)
{
    ED_ASSERT(gen != nullptr);
    gen->seed = value != 0 ? value : RANDOM_ZERO_SEED;
    gen->state = gen->seed;
}

uint32_t RandomNextState(RandomGen* gen)
{
    ED_ASSERT(gen != nullptr);
    const uint32_t q = gen->state / kQuotient;
    uint32_t t = gen->state * kMultiplier - q * kModulus;
    if (t > 0x7FFFFFFFu)
        t += 0x80000000u;
    if (t == 0)
        t = RANDOM_ZERO_SEED;
    gen->state = t;
    return t;
}

float RandomNextFloat(RandomGen* gen)
{
    return static_cast<float>(RandomNextState(gen)) * kTwoToMinus31;
}

int32_t RandomRangeInclusive(RandomGen* gen, int32_t low, int32_t high)
{
    const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1;
    ED_ASSERT(span != 0);
    return static_cast<int32_t>(static_cast<uint32_t>(low) + RandomNextState(gen) % span);
}

void RandomSeed(uint32_t value)
{
    RandomSeed(Current(), value);
}

uint32_t RandomGet()
{
    return RandomNextState(Current());
}

int32_t RandomRange(int32_t low, int32_t high)
{
    const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    ED_ASSERT(span != 0);
    return static_cast<int32_t>(static_cast<uint32_t>(low) + RandomGet() % span);
}

float RandomGetFloat()
{
    return static_cast<float>(RandomGet()) * kToUnit;
}

float RandomRangeFloat(float low, float high)
{
    return low + RandomGetFloat() * (high - low);
}
