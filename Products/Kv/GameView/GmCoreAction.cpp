// The core actions and their control (see GmCoreAction.h).
#include "Products/Kv/GameView/GmCoreAction.h"

#include <cstring>
#include <map>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// Decides what the player can do with a target agent, offers it as a drop menu and carries out the
// choice. The control holds one target, set by message; when its menu asks to be filled,
// GmCoreActionListFor builds the commands from the agent's type, life and allegiance. A chosen
// command returns through GmCoreActionRunCommand, which finds the target by the control's frame
// and passes the action to GmCoreActionExecute. Commands are action numbers offset by
// GMCORE_COMMAND_FIRST, apart from the separate call command. A small hint text control at the end
// stands on its own.
constexpr uint32_t kCharacterType = 219;
constexpr uint32_t kGadgetType = 512;
constexpr uint32_t kItemType = 1024;
constexpr uint32_t kDead = 0x10;
constexpr uint32_t kAttackModelBit = 1u << 25;
// Only a reserve: the list holds at most the six actions and the call.
constexpr uint32_t kMenuRoom = 31;
constexpr uint32_t kNameLimit = 20;

bool IsCharacter(uint32_t agent)
{
    return AvGetType(agent) == kCharacterType;
}

bool IsDead(uint32_t agent)
{
    return (AvGetCharFlags(agent) & kDead) != 0;
}

// The own weapon (the equipment's slot 0) lets the player attack, and no
// bundle is carried.
bool PlayerCanAttack()
{
    const uint32_t own = CharCliGetPlayerAgentId();
    // A carried bundle rules out attacking whatever weapon is equipped.
    if (own != 0 && CharCliGetAgentBundleItem(own) != 0) return false;
    uint32_t usable = 0;
    const uint32_t item = ItCliGetEquippedItem(ItCliGetOwnInventoryId(), 0, &usable);
    if (item == 0) return false;
    ItCliItemModel model{};
    // A model that cannot be fetched counts as unable to attack.
    return ItCliGetItemModel(item, &model) && (model.itemFlags & kAttackModelBit) != 0;
}

// Categories 1, 4 and 5 talk (2) only in an outpost to an entry with flag 0x10.
uint32_t FriendlyAction(uint32_t agent)
{
    // In instance type 0 a value of 0x13 contains bit 0x10 and gives GMCORE_ACTION_2, while 0x03
    // gives the approach. Any other instance type gives the approach for both.
    return MsCliGetInstanceType() != 0 || (CharCliGetAgentValue(agent) & 0x10) == 0 ? GMCORE_APPROACH : GMCORE_ACTION_2;
}

bool CallFlag(uint32_t noCall)
{
    // The held key asks for a call, and a nonzero noCall overrides it.
    return noCall == 0 && GmChatIsAction148Held();
}

struct CoreControl : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlToggleProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // At most one of agent, name, textA and textB is the target: each setter clears all four
    // before storing its own. The two texts are borrowed pointers, compared by address and not
    // copied.
    uint32_t agent = 0;
    std::u16string name;
    const void* textA = nullptr;
    const void* textB = nullptr;
};

// The live controls by frame, for the command runner.
std::map<HFrame, CoreControl*>& Controls()
{
    // The map does not own the controls; an entry lives from OnAttach to OnDetach, so a lookup
    // never meets a control that has detached.
    static std::map<HFrame, CoreControl*> controls;
    return controls;
}

void Refill(HFrame frame)
{
    if (const HFrame menu = FrGetChildById(frame, 0)) FrSendMsg(menu, UI_CTL_DROP_MSG_REFILL, 0, nullptr);
}

void Clear(CoreControl* c)
{
    // Resets the fields only; a setter that stores a new target calls Refill afterwards.
    c->agent = 0;
    c->name.clear();
    c->textA = nullptr;
    c->textB = nullptr;
}

void FillMenu(HFrame frame, const CoreControl* c)
{
    const HFrame menu = FrGetChildById(frame, 0);
    if (menu == 0) return;
    std::vector<uint32_t> commands;
    // Only an agent target yields commands. A name or text target leaves the list empty and so
    // gets the single disabled entry, as does an agent with nothing to offer.
    if (c->agent != 0) GmCoreActionListFor(c->agent, &commands);
    if (commands.empty()) {
        UiCtlMenuEntry entry{GMCORE_EMPTY_VALUE, {nullptr, nullptr, 0, TextEncodeId(GMCORE_TEXT_EMPTY)}};
        FrSendMsg(menu, UI_CTL_DROP_MSG_ADD_DISABLED, reinterpret_cast<uintptr_t>(&entry), nullptr);
        return;
    }
    for (const uint32_t command : commands) {
        // The command itself is the entry's value, which the chosen notice hands back to
        // GmCoreActionRunCommand.
        UiCtlMenuEntry entry{command, {nullptr, UiCtlToggleProc, 0, TextEncodeId(GmCoreActionLabel(command, c->agent))}};
        FrSendMsg(menu, UI_CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), nullptr);
    }
}

void DrawPart(HFrame frame, const FrElementRecord* element)
{
    static constexpr uint32_t kColours[6] = {0, 0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF, 0x8080FF80};
    // Kinds 1 to 5 index the colour table directly; its entry 0 is only a filler, and other kinds
    // draw nothing.
    if (element == nullptr || element->kind < 1 || element->kind > 5) return;
    const uint32_t colour = kColours[element->kind];
    HGrTexture texture = GrBuildSolidTexture(&colour);
    if (texture == nullptr) return;
    const uint32_t op = 7;
    const uint32_t flags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0);
    // Closed before the material is tested, so the texture is released even when making the
    // material failed.
    HandleClose(texture);
    if (material == nullptr) return;
    static constexpr float kExtent[2] = {1, 1};
    static constexpr float kOrigin[2] = {0, 0};
    FrAddImage(frame, element->rect, material, kExtent, kOrigin, element->layer, element->model);
    HandleClose(material);
}

} // namespace

uint32_t GmCoreActionGetDefault(uint32_t agent)
{
    // The agent must have an avatar; GmCoreActionListFor checks this before it asks.
    ED_ASSERT_MSG(AvExists(agent), "GmCoreActionGetDefault: agent without avatar");
    if (!IsCharacter(agent)) {
        const uint32_t type = AvGetType(agent);
        return type == kGadgetType ? GMCORE_ACTION_5 : type == kItemType ? GMCORE_ACTION_3 : GMCORE_NONE;
    }
    // Death is tested before allegiance, so a dead foe is approached and not attacked.
    if (IsDead(agent)) return GMCORE_APPROACH;
    switch (AvGetCharAllegiance(agent)) {
    case 2:
    case 3:
        return PlayerCanAttack() ? GMCORE_ATTACK : GMCORE_APPROACH;
    case 6:
        return GMCORE_ACTION_2;
    case 1:
    case 4:
    case 5:
        return FriendlyAction(agent);
    default:
        return GMCORE_NONE;
    }
}

void GmCoreActionListFor(uint32_t agent, std::vector<uint32_t>* out)
{
    out->clear();
    out->reserve(kMenuRoom);
    // An agent that is gone, or an observing player, leaves the list empty without even the call.
    if (agent == 0 || !AvExists(agent) || MsCliIsObserving()) return;
    const uint32_t own = CharCliGetPlayerAgentId();
    // With the player as the target, or the player dead, calling is all that remains.
    if (agent == own || (own != 0 && (AvGetCharFlags(own) & kDead) != 0)) {
        out->push_back(GMCORE_COMMAND_CALL);
        return;
    }
    // Indexed by action number, without the command offset. A category of 0 below stands for
    // anything that is no character.
    bool set[6] = {};
    uint32_t category = 0;
    if (!IsCharacter(agent)) {
        const uint32_t type = AvGetType(agent);
        set[GMCORE_APPROACH] = true;
        set[GMCORE_ACTION_5] = type == kGadgetType;
        set[GMCORE_ACTION_3] = type == kItemType;
    } else {
        category = AvGetCharAllegiance(agent);
        set[GMCORE_APPROACH] = true;
        if (!IsDead(agent)) {
            if (category == 2 || category == 3) set[GMCORE_ATTACK] = PlayerCanAttack();
            if (category == 6) set[GMCORE_ACTION_2] = true;
            if (category == 1 || category == 4 || category == 5) set[GMCORE_ACTION_2] = FriendlyAction(agent) == GMCORE_ACTION_2;
        }
    }
    // Independent of the agent's life: a dead character can still get this entry, and a
    // non-character passes the category test with 0.
    if (AvHasExtra(agent) != 0 && category != 3) set[GMCORE_TRADE] = true;
    const uint32_t first = GmCoreActionGetDefault(agent);
    // GMCORE_NONE would index past the set, so the bound is tested first. A default that is not
    // offered is not put in front either.
    if (first < GMCORE_NONE && set[first]) out->push_back(GMCORE_COMMAND_FIRST + first);
    // The default already stands first and is skipped here. A living foe of category 2, with a
    // usable weapon, gives attack, approach, call; a gadget gives GMCORE_ACTION_5, approach, call.
    for (const uint32_t action : {0u, 3u, 5u, 1u, 2u, 4u})
        if (set[action] && action != first) out->push_back(GMCORE_COMMAND_FIRST + action);
    out->push_back(GMCORE_COMMAND_CALL);
}

uint32_t GmCoreActionLabel(uint32_t command, uint32_t agent)
{
    if (command == GMCORE_COMMAND_CALL) return GMCORE_TEXT_CALL;
    ED_ASSERT(command >= GMCORE_COMMAND_FIRST && command < GMCORE_COMMAND_FIRST + GMCORE_NONE);
    const uint32_t action = command - GMCORE_COMMAND_FIRST;
    // Approach is answered before the table because its label depends on the target: a living
    // character gets 38890, while an item, a gadget, a corpse or a missing agent gets 38891.
    // GmCoreActionExecute splits approach along the same line.
    if (action == GMCORE_APPROACH)
        return agent != 0 && AvExists(agent) && IsCharacter(agent) && !IsDead(agent) ? 38890 : 38891;
    static constexpr uint32_t kLabels[6] = {38887, 0, 38892, 38893, 38894, 38895};
    return kLabels[action];
}

void GmCoreActionExecute(uint32_t action, uint32_t agent, uint32_t noCall)
{
    ED_ASSERT_MSG(action <= GMCORE_ACTION_5, "GmCoreActionExecute: action out of range");
    // The avatar may go between choosing and executing (the server removed
    // it while the menu was open): nothing is done then.
    if (!AvExists(agent)) {
        LogMsg(LOG_LEVEL_ERROR, "GmCoreAction: agent %u has no avatar; action %u dropped", agent, action);
        return;
    }
    const uint32_t call = CallFlag(noCall) ? 1 : 0;
    switch (action) {
    case GMCORE_ATTACK:
        if (MsCliGetInstanceType() == 1) CharCliSendCoreAction0(agent, call);
        // Not tied to the instance type: outside type 1 nothing is sent, but a second selection
        // being attacked still becomes the first.
        if (AvSelectGetSecond() == agent) AvSelectSetFirst(agent);
        break;
    case GMCORE_APPROACH:
        // Things and corpses are only walked to, and no call is sent for them even if the key is
        // held; a living character is interacted with through the server.
        if (!IsCharacter(agent) || IsDead(agent)) {
            Vec3 position{};
            AvGetPosition(agent, &position);
            AgPoint at{};
            // The plane comes from a separate query, and plane 0 is used when that query fails.
            const uint32_t plane = AgGetPosition(&at, agent) ? at.plane : 0;
            const GmWalkPoint point{position.x, position.y, plane, 0};
            GmWalkToPointNow(&point);
        } else {
            CharCliSendInteract(agent);
            // The interact request carries no call flag, so the call goes out as a request of its
            // own.
            if (call != 0) CharCliSendRequest27(3, agent);
        }
        break;
    case GMCORE_ACTION_2:
        CharCliSendCoreAction2(agent, call);
        break;
    case GMCORE_ACTION_3:
        CharCliSendCoreAction3(agent, call);
        break;
    case GMCORE_TRADE:
        // Trade sends no request here; it is announced to the UI with the agent, and the call flag
        // is not used.
        FrUiBroadcast<GMCORE_MSG_TRADE>({agent});
        break;
    // The range assertion above leaves only GMCORE_ACTION_5 for this branch.
    default:
        CharCliSendCoreAction5(agent, call);
        break;
    }
}

void GmCoreActionRunCommand(HFrame control, uint32_t command)
{
    ED_ASSERT_MSG(command == GMCORE_COMMAND_CALL ||
                      (command >= GMCORE_COMMAND_FIRST && command < GMCORE_COMMAND_FIRST + GMCORE_NONE),
                  "GmCoreActionRunCommand: command out of range");
    const auto it = Controls().find(control);
    // A frame that is not registered, or a control without an agent target, gives 0 and the
    // command is dropped.
    const uint32_t agent = it != Controls().end() ? it->second->agent : 0;
    if (agent == 0) return;
    if (command == GMCORE_COMMAND_CALL) {
        // The avatar may have gone since the menu was filled, so it is checked before its type and
        // flags are read; a missing one is called like a living agent.
        const bool dead = AvExists(agent) && IsCharacter(agent) && IsDead(agent);
        CharCliSendRequest27(dead ? 0 : 10, agent);
        return;
    }
    GmCoreActionExecute(command - GMCORE_COMMAND_FIRST, agent, 0);
}

namespace {

void CoreControl::OnAttach(const uintptr_t*)
{
    // Registered under the frame because the command runner is given only that. The menu is made
    // as child 0, the id by which Refill, FillMenu, the measure and the notices know it.
    Controls()[frame] = this;
    const UiCtlDropMenuCreate create{UiCtlToggleProc, 0};
    FrCreate(frame, 128, 0, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), nullptr);
}

void CoreControl::OnDetach() { Controls().erase(frame); }

// Its parts, menu notices, measure and own messages end here, without the
// base.
bool CoreControl::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CoreControl* const c = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_ELEMENT:
        DrawPart(record->frame, reinterpret_cast<const FrElementRecord*>(arg));
        return true;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Notices from any child but the menu go on to the base.
        if (note == nullptr || note->childId != 0) return false;
        // The list is built when the menu asks, so it reflects the weapon, allegiance and life of
        // that moment rather than of when the target was set.
        if (note->code == UI_CTL_DROP_FILL) FillMenu(record->frame, c);
        if (note->code == UI_CTL_DROP_CHOSEN) GmCoreActionRunCommand(record->frame, static_cast<uint32_t>(note->arg));
        return true;
    }
    case FR_MSG_MEASURE: {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (const HFrame menu = FrGetChildById(record->frame, 0)) {
            const float available[2] = {msg->width, msg->height};
            // The control takes exactly the menu's size; without a menu the size in the message is
            // left as it came.
            FrMeasure(menu, available, msg->size);
        }
        return true;
    }
    case GMCORE_MSG_AGENT: {
        const auto agent = static_cast<uint32_t>(arg);
        // Agent 0 while a name or text is the target equals the field, so it leaves that target in
        // place. The same holds for an empty name or a null text sent while another kind of target
        // is set.
        if (agent == c->agent) return true;
        // Cleared before the avatar is checked, so a failed change leaves no target rather than
        // the old one.
        Clear(c);
        if (agent == 0) return true;
        // The status panel follows agents the server names; one whose avatar
        // is not there (yet) is no target.
        if (!AvExists(agent)) {
            LogMsg(LOG_LEVEL_ERROR, "GmCoreAction: agent %u has no avatar; no target", agent);
            return true;
        }
        c->agent = agent;
        Refill(record->frame);
        return true;
    }
    case GMCORE_MSG_NAME: {
        const auto* name = reinterpret_cast<const char16_t*>(arg);
        const std::u16string next = name != nullptr ? std::u16string(name) : std::u16string();
        if (next == c->name) return true;
        // A name may have at most 19 characters; the test comes before Clear and the store.
        ED_ASSERT_MSG(next.size() < kNameLimit, "GmCoreAction: target name too long");
        Clear(c);
        if (next.empty()) return true;
        c->name = next;
        Refill(record->frame);
        return true;
    }
    case GMCORE_MSG_TEXT_A:
    case GMCORE_MSG_TEXT_B: {
        const auto* text = reinterpret_cast<const void*>(arg);
        // A reference into the control: Clear sets it to null along with the other slot, so the
        // new text must be stored after Clear.
        const void*& slot = record->message == GMCORE_MSG_TEXT_A ? c->textA : c->textB;
        if (text == slot) return true;
        Clear(c);
        if (text == nullptr) return true;
        slot = text;
        Refill(record->frame);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

uint32_t GmCoreActionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CoreControl>::Proc(record, arg, out);
}

namespace {

// The hint text: the marked-up text on the tip look, at most 400 wide.
class CHintText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextMlProc; }
    // The base supplies the marked-up text; adding the tip procedure to the same frame gives it
    // the tip look.
    void OnAttach(const uintptr_t*) { FrAddProc(frame, UiCtlTipProc, 0); }
    void OnMeasure(uintptr_t arg)
    {
        auto* msg = reinterpret_cast<FrMeasureMsg*>(arg);
        // Narrows the offered width in the message itself, so 600 becomes 400 and 250 stays as it
        // is.
        if (msg->width >= 400) msg->width = 400;
    }
};

} // namespace

uint32_t GmHintTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CHintText>::Proc(record, arg, out);
}
