// GmViewAct: what a click (or the act-on-target keys) does to an agent:
// the agent's default core action, the forced attack's approach, the town
// hint after repeated attack clicks in a town, and the target call of a
// double click with the call-out key held.
#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmCoreAction.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

constexpr uint32_t kCharacterType = 219;
constexpr uint32_t kDead = 0x10;
constexpr uint32_t kDoubleClick = 0x1;
constexpr uint32_t kClicked = 0x2;
constexpr uint32_t kNoAct = 0x4;
constexpr int32_t kHintChild = 94;
constexpr uint32_t kTownHintText = 2243;
constexpr uint32_t kTownHintKey = 0x10000000;   // the hint queue's child id of the town hint
constexpr float kTownHintClicks = 5.0f;

bool IsCharacter(uint32_t agent) { return AvGetType(agent) == kCharacterType; }

// Allies, animals and the other friendly categories: a single click only
// selects them.
bool SelectOnly(uint32_t agent)
{
    if (!IsCharacter(agent)) return false;
    const uint32_t category = AvGetCharAllegiance(agent);
    return category == 1 || category == 2 || category == 4 || category == 5;
}

// A town (mission kind 7 or 11) that does not take part in the
// 0x40000 rules.
bool InTown()
{
    const uint32_t kind = MsCliGetMapKind();
    return (MsCliGetMapFlags() & 0x40000) == 0 && (kind == 7 || kind == 11);
}

// Every fifth attack click in a town (the count runs down by the second)
// tells the player how to leave it, unless the player hid the hints.
void CountTownClick()
{
    GmViewState& state = GmViewGetState();
    state.townClicks += 1.0f;
    if (state.townClicks < kTownHintClicks) return;
    state.townClicks = 0.0f;
    if (GmViewIsReasonClear(kHintChild, GMVIEW_HIDE_PLAYER) == 0) return;
    // The hint's key (its child id in the hint queue), text, no picture,
    // display time and kind.
    const StateMsgTimedNotice hint{kTownHintKey, reinterpret_cast<const char16_t*>(TextEncodeId(kTownHintText)), 0,
                                   15000, 18};
    FrUiBroadcast<UI_MSG_TIMED_NOTICE>(hint);
}

// A double click with the call-out key held calls the target out to the
// party: 0 for a dead character, else 10.
void CallTarget(uint32_t agent, bool single)
{
    if (single || !GmChatIsAction148Held()) return;
    CharCliSendRequest27(IsCharacter(agent) && (AvGetCharFlags(agent) & kDead) != 0 ? 0 : 10, agent);
}

} // namespace

void GmViewActOnAgent(uint32_t agent, uint32_t forced, uint32_t flags)
{
    ED_ASSERT_MSG((flags & kNoAct) == 0, "GmViewActOnAgent: the no-act flag reached the action");
    ED_ASSERT_MSG((flags & (kDoubleClick | kClicked)) != kDoubleClick, "GmViewActOnAgent: a double click not clicked");
    if (agent == 0 || !AvExists(agent) || MsCliIsObserving()) return;
    const bool single = (flags & kClicked) != 0 && (flags & kDoubleClick) == 0;
    const uint32_t viewFlags = GmViewGetState().flags;
    const uint32_t own = CharCliGetPlayerAgentId();
    const bool ownDead = own != 0 && AvExists(own) && (AvGetCharFlags(own) & kDead) != 0;
    const bool acts = (viewFlags & GMVIEW_F_HOLD_MODIFIER) == 0 &&
                      (!single || (viewFlags & GMVIEW_F_SINGLE_CLICK_NO_ACT) == 0) && !ownDead && agent != own;
    if (acts) {
        if (single && SelectOnly(agent)) {
            CallTarget(agent, single);
            return;
        }
        const uint32_t action = GmCoreActionGetDefault(agent);
        const bool attacks = action == GMCORE_ATTACK || action == GMCORE_ACTION_2 || action == GMCORE_ACTION_3 ||
                             action == GMCORE_ACTION_5;
        if (forced != 0 && attacks) {
            if ((flags & kClicked) != 0) GmCamMarkMoveOrder();
            GmCoreActionExecute(GMCORE_APPROACH, agent, single ? 1 : 0);
            return;
        }
        if (action != GMCORE_NONE) {
            if (action == GMCORE_ATTACK && InTown()) CountTownClick();
            if ((flags & kClicked) != 0) GmCamMarkMoveOrder();
            GmCoreActionExecute(action, agent, single ? 1 : 0);
            return;
        }
    }
    CallTarget(agent, single);
}
