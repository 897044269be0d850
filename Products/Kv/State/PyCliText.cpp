// The party client's result texts: table A (the answers and refusals of the
// party requests) and table B (the mission answers' codes), encoded as game
// texts, some with numbers from the current map's mission record.
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

#include "Products/Kv/Text/ConstMission.h"

#include <iterator>

namespace {

// A code of table A without a text of its own shows this one's replacement.
constexpr uint32_t kNoText = 99835;
constexpr uint32_t kNoTextShown = 2599;

constexpr uint32_t kTableA[80] = {
    59896, 63117, kNoText, 2582, 2583, 2584, 62668, 55090, 55091, 2585,   // 0-9
    2587,  2588,  2589,    62670, 2590, 2591, 59836, 59837, 61676, 59897, // 10-19
    64065, 64066, 64067,   61677, 59898, 59838, 59899, 61678, 59900, 64903, // 20-29
    68607, 80958, 2592,    kNoText, 2593, 2594, 2595, 2596, 2597, 2598,   // 30-39
    kNoText, kNoText, 2599, 2600, 75274, 77637, 2601, 2602, 2603, 2604,   // 40-49
    2605,  2606,  2607,    2608,  2609, 2610, 2611, 2612, 2613, 2614,     // 50-59
    2615,  57807, 57808,   2616,  51802, 2617, 51803, 2618, 57809, 2619,  // 60-69
    82876, 83575, 83576,   85987, 88098, 88099, 89153, 89154, 89155, 89156, // 70-79
};

constexpr uint32_t kTableB[8] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

// The text nested into code 70's.
constexpr uint32_t kCode70Param = 82779;

// The current map's mission record (null without a map).
const ConstMissionRecord* CurrentMission()
{
    const uint32_t map = MsCliGetMapId();
    return map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
}

} // namespace

uint32_t PyCliResultStringId(uint32_t code)
{
    if (code >= std::size(kTableA))
        return 0;
    return kTableA[code] == kNoText ? kNoTextShown : kTableA[code];
}

EncodedText PyCliResultText(uint32_t code)
{
    const uint32_t id = PyCliResultStringId(code);
    if (id == 0)
        return nullptr;
    const ConstMissionRecord* mission = CurrentMission();
    switch (code) {
    case 46:
    case 47:
        // Without a map there are no numbers to show: the text goes without.
        if (mission != nullptr)
            return TextEncodeIdArgs(id, 1, mission->number1, 2, mission->number2, 0);
        break;
    case 68:
        if (mission != nullptr)
            return TextEncodeIdArgs(id, 1, mission->party[1] - mission->party[2], 0);
        break;
    case 70:
        return TextEncodeIdArgs(id, 10, TextEncodeId(kCode70Param), 0);
    default:
        break;
    }
    return TextEncodeId(id);
}

EncodedText PyCliResultTextB(uint32_t code)
{
    return code < std::size(kTableB) ? TextEncodeId(kTableB[code]) : nullptr;
}
