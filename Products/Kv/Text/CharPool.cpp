// CharPool: pools that move with a rate between changes.
#include "Products/Kv/Text/CharPool.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

// The value base + delta with the pool's bounds: never above the maximum;
// never below 0 from a positive base, nor below a base at or under 0.
float Bounded(const CharPool* pool, float base, float delta)
{
    const float candidate = base + delta;
    if (candidate > pool->max) return pool->max;
    const float floor = base > 0.0f ? 0.0f : base;
    return candidate < floor ? floor : candidate;
}

float Advanced(const CharPool* pool, uint32_t time)
{
    const float elapsed = float(time - pool->time) * 0.001f;
    return Bounded(pool, pool->value, elapsed * pool->rate);
}

} // namespace

void CharPoolInit(CharPool* pool)
{
    ED_ASSERT(pool);
    *pool = CharPool{1.0f, 1.0f, 0.0f, 0};
}

void CharPoolAdvance(CharPool* pool, uint32_t time)
{
    ED_ASSERT(pool);
    pool->value = Advanced(pool, time);
    pool->time = time;
}

float CharPoolValueAt(const CharPool* pool, uint32_t time)
{
    ED_ASSERT(pool);
    return Advanced(pool, time);
}

void CharPoolSetValue(CharPool* pool, uint32_t time, float value)
{
    ED_ASSERT(pool);
    pool->value = value < pool->max ? value : pool->max;
    pool->time = time;
}

void CharPoolSetFraction(CharPool* pool, uint32_t time, float fraction)
{
    ED_ASSERT(pool);
    // The fraction comes from server messages: more than all is all.
    if (fraction > 1.0f) fraction = 1.0f;
    pool->value = fraction * pool->max;
    pool->time = time;
}

uint32_t CharPoolSetMax(CharPool* pool, uint32_t time, float max, bool follow)
{
    ED_ASSERT(pool);
    if (max == 0.0f) {
        LogMsg(LOG_LEVEL_WARNING, "CharPool: a maximum of 0 is ignored");
        return 0;
    }
    if (max == pool->max) return 0;
    CharPoolAdvance(pool, time);
    const float old = pool->max;
    pool->max = max;
    if (follow) {
        const float change = max - old;
        if (change > 0.0f) {
            const float raised = pool->value + change;
            pool->value = raised > max ? max : raised;
        } else {
            pool->value += change;
        }
    }
    return 1;
}

uint32_t CharPoolSetRate(CharPool* pool, uint32_t time, float rate)
{
    ED_ASSERT(pool);
    if (rate == pool->rate) return 0;
    CharPoolAdvance(pool, time);
    pool->rate = rate;
    return 1;
}
