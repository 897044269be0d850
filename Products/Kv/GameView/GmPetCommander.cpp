// GmPetCommander: see the header.
//
// The window keeps the pet, its behaviour (taken from the pet's command
// record, then from the behaviour broadcasts while no target is set) and the
// target the buttons set; the buttons ask the window for them when they
// draw or are pressed.
#include "Products/Kv/GameView/GmPetCommander.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentCommander.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmCommanderParts.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {
namespace pet_impl {

// Runs a pet's command window and its three square buttons as two frame classes that share no
// pointers and talk by notifications and messages. A button asks the window for the pet, behaviour
// and target through synchronous questions, so the window holds the only copy of that state. A
// press stores the new target in the window first and then sends target and mode through the
// CharCli requests. Broadcasts about the pet later update the same fields and make the buttons
// refresh. Creation reads the pet's command record; without one the window marks itself and is
// destroyed once it has been created.
constexpr uint32_t kButtonStyle = 0x100;
constexpr uint32_t kEffectsStyle = 0x1100;
constexpr uint32_t kStatusStyle = 0x28100;
constexpr uint32_t kUpkeepStyle = 0x1900;

constexpr uint32_t kTitle = 63271;
constexpr uint32_t kTipAttackFallback = 58774;
constexpr uint32_t kTipButton[3] = {0, 58775, 58776};

// Shared by all buttons: ClassStartup fills it, ClassShutdown closes it, and each ButtonMessage
// call is handed it.
GmCommanderLists g_lists;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A null name and an empty one are treated alike: both give the stock no-name text, so the
// parameter is usable either way.
TextParam PetNameParam(uint32_t kind, const ChCliPetEntry& entry)
{
    if (entry.name != nullptr && entry.name[0] != 0) return TextParam::Text(kind, GmCommanderLiteral(entry.name));
    return TextParam::Text(kind, TextEncodeId(GM_COMMANDER_TEXT_NO_NAME));
}

// Window ---------------------------------------------------------------------------------------

struct CWindow : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t pet = 0;
    // Stays -1 until Create reads the command record; Notify raises a negative value to 0 before a
    // button sees it.
    int32_t behaviour = -1;
    // 0 means no target. While it is set, mode broadcasts are not stored, so behaviour keeps the
    // mode to go back to when the attack is stopped.
    uint32_t target = 0;
    bool orphan = false;   // made without the pet's command record: closes at once
};

HFrame Child(const CWindow* w, int32_t id) { return FrGetChildById(w->frame, id); }

// The buttons redraw; the attack button also takes its enable state anew.
void RedrawButtons(const CWindow* w)
{
    for (int32_t i = 0; i < 3; ++i)
        if (const HFrame b = Child(w, i); b != 0) FrSendMsg(b, GM_PET_CMD_MSG_REFRESH, 0, nullptr);
}

// Built even when nothing answers the broadcast or the record has gone: the number then stays 0
// and the name falls back to the no-name text.
void RefreshTitle(CWindow* w)
{
    // The number comes back through the reply; the record is read only.
    uint32_t number = 0;
    FrUiBroadcast<GM_PET_CMD_MSG_NUMBER>({w->pet, 0}, &number);
    ChCliPetEntry entry{};
    const TextParam name = CharCliGetPet(w->pet, &entry) != 0 ? PetNameParam(10, entry)
                                                               : TextParam::Text(10, TextEncodeId(GM_COMMANDER_TEXT_NO_NAME));
    const TextParam params[2] = {TextParam::Number(1, number), name};
    FrSetTitle(w->frame, TextEncodeIdPairs(kTitle, params, 2));
}

void Send(const CWindow* w, int32_t id, uint32_t message, uintptr_t arg)
{
    GmCommanderSendToChild(w->frame, id, message, arg);
}

// The children must exist by now, as they are told the pet here. The field is stored first because
// RefreshTitle reads it from the window.
void SetPet(CWindow* w, uint32_t pet)
{
    w->pet = pet;
    for (const int32_t id : {int32_t(GM_PET_CMD_CHILD_EFFECTS), int32_t(GM_PET_CMD_CHILD_STATUS), int32_t(GM_PET_CMD_CHILD_UPKEEP)})
        Send(w, id, FR_MSG_CONTROL, pet);
    GmCommanderShowInPortrait(w->frame, GM_PET_CMD_CHILD_DOLL, pet);
    RefreshTitle(w);
    FrInvalidate(w->frame);
}

// Children come first, then the pet, then the check of the record. The early return skips the
// registrations and the opened broadcast, so a window about to close does not announce itself.
void Create(CWindow* w, uint32_t pet)
{
    const HFrame frame = w->frame;
    // The same i serves as child id and as creation parameter: Notify accepts notifications by
    // that id, and the button keeps the parameter as its index.
    for (uint32_t i = 0; i < 3; ++i) FrCreate(frame, kButtonStyle, int32_t(i), PetButtonProc, i, nullptr);
    GmCommanderMakePortrait(frame, GM_PET_CMD_CHILD_DOLL);
    FrCreate(frame, kEffectsStyle, GM_PET_CMD_CHILD_EFFECTS, GmEffectProc, 0, nullptr);
    FrCreate(frame, kStatusStyle, GM_PET_CMD_CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
    FrCreate(frame, kUpkeepStyle, GM_PET_CMD_CHILD_UPKEEP, GmEffectProc, 0, nullptr);
    SetPet(w, pet);
    ChCliPetEntry entry{};
    if (pet == 0 || CharCliGetPet(pet, &entry) == 0) {
        // Pets come and go with the server's messages: one already gone has
        // no window.
        LogMsg(LOG_LEVEL_ERROR, "GmPetCommander: pet %u has no command record; no window", pet);
        // Only a mark is set, since this still runs inside OnAttach; the frame is destroyed on
        // FR_MSG_CREATED.
        w->orphan = true;
        return;
    }
    w->behaviour = int32_t(entry.aiMode);
    // These messages are about any pet, so each handler in OnMessage compares the id with its own
    // pet before acting.
    for (const uint32_t id : {UI_MSG_PET_RENAMED, UI_MSG_PET_REMOVED, UI_MSG_PET_AI_MODE, UI_MSG_PET_TARGET, uint32_t(GM_PET_CMD_MSG_ASK)})
        FrRegisterMsg(frame, id);
    const uint32_t record[1] = {pet};
    // Sent after the registrations, so a listener that reacts by asking with GM_PET_CMD_MSG_ASK
    // can get an answer from this window.
    FrUiBroadcast<GM_PET_CMD_MSG_OPENED>(record);
    RedrawButtons(w);
}

void Notify(CWindow* w, const FrNotifyRecord* n)
{
    // Only children 0 to 2 are the buttons. A code of 6 to 9 from the portrait, the status bar or
    // a monitor must not be taken for a button's question.
    if (n->childId < 0 || n->childId > 2) return;
    // For the three questions the argument is the address of the answer; for GM_PET_CMD_SET_TARGET
    // it is the target id itself and must not be dereferenced.
    auto* const answer = reinterpret_cast<uint32_t*>(n->arg);
    switch (n->code) {
    case GM_PET_CMD_ASK_PET:
        if (answer != nullptr) *answer = w->pet;
        break;
    case GM_PET_CMD_ASK_BEHAVIOUR:
        // Data 1 asks what to draw, data 0 what is stored. With behaviour 2 and a target set, the
        // first gives 0, so the attack button looks active, and the second gives 2.
        if (answer != nullptr) *answer = w->target != 0 && n->data != 0 ? 0 : uint32_t(std::max(w->behaviour, 0));
        break;
    case GM_PET_CMD_ASK_TARGET:
        if (answer != nullptr) *answer = w->target;
        break;
    case GM_PET_CMD_SET_TARGET:
        w->target = uint32_t(n->arg);
        RedrawButtons(w);
        break;
    default:
        break;
    }
}

// Cuts a square off the left of rect, so the next call lands to its right. Returns the placed
// height, or 0 for a missing child, which leaves rect as it was.
float PlaceSquare(HFrame child, float* rect, float side)
{
    if (child == 0) return 0;
    MarginsSpec place{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, side, side, 0, 0, 0, 0};
    MarginsPlace(child, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &place);
    return place.resultHeight;
}

// The rectangle is left, top, right, bottom, and each step eats into it, so the order of the calls
// is the layout: portrait, buttons, then the status bar in what remains.
void Arrange(const CWindow* w, float width, float height)
{
    float r[4] = {0, 0, width, height};
    MarginsInset(MARGINS_LEFT, r, 3);
    const float side = std::max(r[3] - r[1], 0.0f);
    PlaceSquare(Child(w, GM_PET_CMD_CHILD_DOLL), r, side);
    MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, r, 2);
    // The 20 units taken off stay free below the buttons for the gap and the status bar. With 56
    // units of height left, each button is 36 on a side.
    const float s = std::max(r[3] - r[1] - 16 - 4, 0.0f);
    float depth = 0;
    // All three get the same side, so the height kept from the last one serves for the whole row.
    for (int32_t i = 0; i < 3; ++i) depth = PlaceSquare(Child(w, i), r, s);
    MarginsInset(MARGINS_TOP, r, depth + 2);
    if (const HFrame status = Child(w, GM_PET_CMD_CHILD_STATUS); status != 0) {
        MarginsSpec place{MARGINS_SPEC_HEIGHT, 0, std::max(r[3] - r[1], 0.0f), 0, 0, 0, 0};
        MarginsPlace(status, MARGINS_TOP | MARGINS_FILL_WIDTH, r, &place);
    }
    // The monitors are placed from the full client size, not from the rectangle used up above.
    GmCommanderPlaceMonitors(w->frame, GM_PET_CMD_CHILD_UPKEEP, nullptr, GM_PET_CMD_CHILD_EFFECTS, nullptr, width, height);
}

// Buttons --------------------------------------------------------------------------------------

struct CButton : GmCommanderButton {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup() { GmCommanderOpenLists(&g_lists, GM_PET_CMD_ART_BUTTONS, 128, 64, 6); }
    static void ClassShutdown() { GmCommanderCloseLists(&g_lists); }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t CurrentCell() const override;
    void OnPressed() override;
    uint32_t index = 0;
};

// The window writes into the local during FrNotifyParent, so the answer is ready on return. It
// stays 0 when the window does not fill it in.
uint32_t Ask(const CButton* b, uint32_t code, uintptr_t data = 0)
{
    uint32_t answer = 0;
    FrNotifyParent(b->frame, code, Ptr(&answer), data);
    return answer;
}

// A pet already attacking keeps the button enabled whatever is selected, so the attack can be
// stopped; otherwise the first selected agent must be a foe.
bool AttackEnabled(uint32_t pet, uint32_t target)
{
    ChCliPetEntry entry{};
    if (pet == 0 || CharCliGetPet(pet, &entry) == 0) return false;
    return target != 0 || GmAgentCommanderIsFoe(AvSelectGetFirst());
}

// The two behaviour buttons have fixed texts. The attack tooltip names the pet and its target, so
// it is rebuilt each time, and a null text is set when there is no pet to name.
void RefreshTip(CButton* b)
{
    if (b->index != 0) {
        GmCommanderSetTip(&b->tip, b->frame, TextEncodeId(kTipButton[b->index]));
        return;
    }
    const uint32_t pet = Ask(b, GM_PET_CMD_ASK_PET);
    if (pet == 0) {
        GmCommanderSetTip(&b->tip, b->frame, nullptr);
        return;
    }
    ChCliPetEntry entry{};
    if (CharCliGetPet(pet, &entry) == 0) {
        // The record went with a server message: no tooltip to show.
        GmCommanderSetTip(&b->tip, b->frame, nullptr);
        return;
    }
    const TextParam name = PetNameParam(10, entry);
    const EncodedText tip = GmCommanderTargetTip(name, Ask(b, GM_PET_CMD_ASK_TARGET));
    GmCommanderSetTip(&b->tip, b->frame, tip != nullptr ? tip : TextEncodeId(kTipAttackFallback));
}

void RefreshEnable(const CButton* b)
{
    if (b->index != 0) return;
    FrEnable(b->frame, AttackEnabled(Ask(b, GM_PET_CMD_ASK_PET), Ask(b, GM_PET_CMD_ASK_TARGET)) ? 1 : 0);
}

// Each button owns two neighbouring cells, the second for the active state. With no target and
// behaviour 2, buttons 0, 1 and 2 give cells 0, 2 and 5.
uint32_t CButton::CurrentCell() const
{
    const uint32_t current = Ask(this, GM_PET_CMD_ASK_BEHAVIOUR, 1);
    return index * 2 + (current == index ? 1 : 0);
}

// Buttons 1 and 2 clear the target and send their own index as the mode. Button 0 either starts an
// attack on the selection or stops the current one.
void CButton::OnPressed()
{
    const uint32_t pet = Ask(this, GM_PET_CMD_ASK_PET);
    if (pet == 0) return;
    uint32_t target = 0;
    uint32_t behaviour = index;
    if (index == 0) {
        const uint32_t selection = AvSelectGetFirst();
        // Nothing selected, or the current target selected again, means stop: the stored behaviour
        // is sent back. With behaviour 2, attacking agent 50 sends mode 0, and a second press on
        // 50 sends target 0 and mode 2.
        if (selection == 0 || selection == Ask(this, GM_PET_CMD_ASK_TARGET)) {
            target = 0;
            behaviour = Ask(this, GM_PET_CMD_ASK_BEHAVIOUR, 0);
        } else {
            target = selection;
            behaviour = 0;
        }
    }
    // The window must know the target before the requests go out. A mode broadcast of 0 caused by
    // the attack is then ignored instead of overwriting the stored behaviour.
    FrNotifyParent(frame, GM_PET_CMD_SET_TARGET, target, 0);
    CharCliSendSetAllyTarget(pet, target);
    // The stored behaviour can come straight from a broadcast, so it is capped at 2 before it is
    // sent.
    CharCliSendSetAiMode(pet, std::min(behaviour, 2u));
}


} // namespace pet_impl
} // namespace


// The first parameter word is the address of a record that starts with the pet id. A missing
// record becomes pet 0, which Create turns into a window that closes at once.
void pet_impl::CWindow::OnAttach(const uintptr_t* param)
{
    const auto* pet = param != nullptr ? reinterpret_cast<const uint32_t*>(param[0]) : nullptr;
    Create(this, pet != nullptr ? pet[0] : 0);
}

bool pet_impl::CWindow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CWindow* const w = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        FrCallBaseProc(record, arg, out);
        // The base sees the creation message first; only then is a window without a record taken
        // down.
        if (w->orphan) FrDestroy(record->frame);
        return true;
    case FR_MSG_CLOSE_QUERY: {
        const uint32_t pet[1] = {w->pet};
        FrUiBroadcast<GM_PET_CMD_MSG_CLOSED>(pet);
        return true;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) Notify(w, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [w](float width, float height) { Arrange(w, width, height); });
        return true;
    case GM_PET_CMD_MSG_PET:
        if (out != nullptr) *static_cast<uint32_t*>(out) = w->pet;
        return true;
    case FR_MSG_MEASURE:
        // The window's own size (it has no form): a 60-unit band for the
        // portrait, the buttons and the status bar.
        FrCallBaseProc(record, arg, out);
        // Only raises the base's measure: a larger size is kept.
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = std::max(m->size[0], 200.0f);
            m->size[1] = std::max(m->size[1], 60.0f);
        }
        return true;
    case UI_MSG_PET_REMOVED:
        // Here the argument carries the pet id itself, while the mode and target messages carry a
        // record, hence their null checks.
        if (FrUiArg<UI_MSG_PET_REMOVED>(arg) == w->pet) FrDestroy(w->frame);
        return true;
    case UI_MSG_PET_AI_MODE:
        // The target check keeps the mode 0 of an attack out of the stored behaviour.
        if (arg != 0 && FrUiArg<UI_MSG_PET_AI_MODE>(arg)->w[0] == w->pet && w->target == 0) {
            w->behaviour = int32_t(FrUiArg<UI_MSG_PET_AI_MODE>(arg)->w[1]);
            RedrawButtons(w);
        }
        return true;
    case UI_MSG_PET_TARGET:
        if (arg != 0 && FrUiArg<UI_MSG_PET_TARGET>(arg)->w[0] == w->pet) {
            // Replaces whatever a button press stored, so the window follows the broadcast target.
            w->target = FrUiArg<UI_MSG_PET_TARGET>(arg)->w[1];
            RedrawButtons(w);
        }
        return true;
    case UI_MSG_PET_RENAMED:
        if (FrUiArg<UI_MSG_PET_RENAMED>(arg) == w->pet) RefreshTitle(w);
        return true;
    case GM_PET_CMD_MSG_ASK:
        // A window for another pet leaves the answer untouched, so the asker must clear its word
        // beforehand.
        if (arg != 0 && FrUiArg<GM_PET_CMD_MSG_ASK>(arg)->w[0] == w->pet && out != nullptr)
            *static_cast<uint32_t*>(out) = 1;
        return true;
    default:
        return false;
    }
}

void pet_impl::CButton::OnAttach(const uintptr_t* param)
{
    // Unlike the window's parameter, this word is the value itself, not an address.
    const uint32_t at = param != nullptr ? uint32_t(param[0]) : 0;
    ED_ASSERT_MSG(at <= 2, "GmPetCommander: button index above 2");
    // Keeps the index inside kTipButton and the cell range even if execution continues past the
    // assert.
    index = std::min(at, 2u);
    // Only the attack button depends on what is selected, so it alone listens for selection
    // changes; the others get their tooltip once here.
    if (index != 0) GmCommanderSetTip(&tip, frame, TextEncodeId(kTipButton[index]));
    else FrRegisterMsg(frame, AV_MSG_SELECTION);
}

bool pet_impl::CButton::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CButton* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        // Drawn, then the tooltip taken anew for the window's target.
        ButtonMessage(record, arg, out, g_lists, GM_PET_CMD_MSG_QUERY, GM_PET_CMD_MSG_TIP);
        if (arg != 0) RefreshTip(b);
        return true;
    case GM_PET_CMD_MSG_PET:
        b->OnPressed();
        return true;
    case GM_PET_CMD_MSG_REFRESH:
    case AV_MSG_SELECTION:
        // Does nothing for buttons 1 and 2, which keep their enable state.
        RefreshEnable(b);
        RefreshTip(b);
        FrInvalidate(b->frame);
        return true;
    case FR_MSG_MEASURE: {
        FrCallBaseProc(record, arg, out);
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            // The larger side wins so that nothing is cut off: a base measure of 20 by 36 becomes
            // 36 by 36.
            const float side = std::max(m->size[0], m->size[1]);
            m->size[0] = m->size[1] = side;
        }
        return true;
    }
    default:
        return ButtonMessage(record, arg, out, g_lists, GM_PET_CMD_MSG_QUERY, GM_PET_CMD_MSG_TIP);
    }
}

uint32_t PetCommanderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<pet_impl::CWindow>::Proc(record, arg, out);
}

uint32_t PetButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<pet_impl::CButton>::Proc(record, arg, out);
}
