// AvCharBar: the bar arithmetic of the character avatars' shown bars: the
// clamped add, the frame step and a new maximum (a unit of its own: the
// avatar's frame step uses it wherever the queues are faked).
#include <cmath>
#include <initializer_list>
#include <utility>

#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharQueue.h"

float AvCharBarAdd(float start, float delta, float* actual)
{
    float v = start + delta;
    if (v > 1.0f) v = 1.0f;
    const float low = std::fmin(start, 0.0f);
    if (v < low) v = low;
    if (actual) *actual = v - start;
    return v;
}

void AvCharBarStep(AvCharBar* bar, float seconds)
{
    if (bar->rateB != 0) bar->valueB = AvCharBarAdd(bar->valueB, bar->rateB * seconds, nullptr);
    if (bar->rateA != 0) bar->valueA = AvCharBarAdd(bar->valueA, bar->rateA * seconds, nullptr);
}

void AvCharBarSetMax(AvCharBar* bar, uint32_t maximum)
{
    if (maximum == 0) {
        *bar = AvCharBar{};
        return;
    }
    const float m = static_cast<float>(maximum);
    if (bar->maximum != 0) {
        const float o = static_cast<float>(bar->maximum);
        const float grown = m - o;
        for (auto [value, rate] : {std::pair{&bar->valueB, &bar->rateB}, std::pair{&bar->valueA, &bar->rateA}}) {
            const float a = o * *value;
            *value = grown > 0 ? (a + std::fmin(grown, m - a)) / m : (a + grown) / m;
            *rate = *rate * o / m;
        }
    }
    bar->maximum = maximum;
}

