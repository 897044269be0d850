// The skill windows' test helpers (see SkillKit.h).
#include "Products/Kv/GameView/Tests/Skill/SkillKit.h"

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

// Takes a point in screen units and hands the framework's mouse handler a fraction of the screen:
// x = 200 on a screen 800 wide becomes 0.25. The event goes straight to the handler, and whether
// it was consumed is not reported back.
void Send(uint32_t type, uint32_t button, uint32_t flags, float x, float y, uint32_t buttons)
{
    float screen[2];
    FrGetScreenSize(screen);
    const FrMouseEvent e = {button, flags, x / screen[0], y / screen[1], buttons, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

} // namespace

void SkillClickAt(HFrame frame, bool doubleClick)
{
    float size[2];
    FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
    const float centre[2] = {size[0] / 2, size[1] / 2};
    float at[2];
    FrMapPoint(frame, centre, 0, at);
    // The move comes first so that the pointer is already over the frame when the button goes
    // down.
    Send(EVT_MOUSE_MOVE, 5, 0, at[0], at[1], 0);
    // The last argument is the set of buttons held: 1 with the press, 0 again with the release.
    Send(EVT_BUTTON_DOWN, 0, doubleClick ? 1 : 0, at[0], at[1], 1);
    Send(EVT_BUTTON_UP, 0, 0, at[0], at[1], 0);
}

std::vector<uint32_t> SkillsWhere(const std::function<bool(const ConstSkillRecord&)>& test, uint32_t count)
{
    std::vector<uint32_t> found;
    // Ids run upward from 1, so the result is ascending, and it is shorter than count when the
    // table runs out first.
    for (uint32_t s = 1; s < CONST_SKILL_COUNT && found.size() < count; ++s)
        if (test(*ConstGetSkill(s))) found.push_back(s);
    return found;
}

std::string SkillDump(const uint16_t* text)
{
    if (text == nullptr) return "(none)";
    return HudTextDump({HudWords(text)}).at(0);
}

std::string SkillTextOf(HFrame text, bool markup)
{
    TArray<char16_t> words;
    FrSendMsg(text, markup ? uint32_t(CTL_TEXTML_MSG_GET_TEXT) : uint32_t(CTL_TEXT_MSG_GET_TEXT), 0, &words);
    std::vector<uint16_t> w;
    // Copying stops at the first zero word, so the terminator pushed below is the only one.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

void SkillPointAt(HFrame frame)
{
    float size[2];
    FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
    const float centre[2] = {size[0] / 2, size[1] / 2};
    float at[2];
    FrMapPoint(frame, centre, 0, at);
    Send(EVT_MOUSE_MOVE, 5, 0, at[0], at[1], 0);
}

void SkillPointAway() { Send(EVT_MOUSE_MOVE, 5, 0, 1, 1, 0); }
