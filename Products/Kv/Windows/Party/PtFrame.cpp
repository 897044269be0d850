// PtFrame: the party window and the member rows' agent bar (see the header).
#include "Products/Kv/Windows/Party/PtFrame.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Attaching builds one content child, chosen from the observing state and the instance type, and
// later code finds it again by its id, so a request meant for another kind of content finds no
// child and is dropped. Requests from outside go down to the formation or observed-party child
// under the child's own message numbers, and the child's notifications either go up under new
// codes or make the window refit. Party messages, registered at creation, refit the window as well
// and may rebuild its title. The observed party is stored as the user value of its child, which
// the title is built from, so it has to be stored before the title is rebuilt. The agent bar at
// the end is separate and changes only what the status panel measures.
constexpr uint32_t kCombatInstance = 1;
constexpr uint32_t kRosterViewStyle = 0x8380;
constexpr uint32_t kPanelStyle = 0x380;
constexpr uint32_t kTintAlpha = 190;
// Fit to content: the height without a list, the room left for the list and
// the least width.
constexpr float kBaseHeight = 50;
constexpr float kListRoom = 100;
constexpr float kLeastWidth = 200;
// The size of the window in an outpost without formation.
constexpr int32_t kSmallSize[2] = {150, 50};
// Child notifications the window follows.
enum : uint32_t {
    kNotifyChoice = 6,   // formation: raised again as 8; observe: the chosen party
    kNotifyResize = 7,   // formation: fit; observe: raised again as 7
    kNotifyFit = 8,
    // Codes raised to the parent are numbered apart from the children's codes: 6 from a child is a
    // choice, while 6 raised by the window is a close query. A child's code therefore has to be
    // translated rather than passed on.
    kRaisedChoice = 8,
    kRaisedClose = 6,
    kRaisedObserve = 7,
};

// While observing, combat is passed as false whatever the instance type, so an observing window
// takes one of the other two values. Create also compares the result to decide whether the window
// gets the small size.
uint32_t DialogFlags(bool combat)
{
    if (combat)
        return PT_FRAME_DIALOG_COMBAT;
    return PtIsOutpostMode() ? PT_FRAME_DIALOG_OUTPOST : PT_FRAME_DIALOG_NO_FORMATION;
}

// The message is sent even when the party has no value. Colour 0 then replaces the tint of a party
// shown earlier, which matters when the observed party changes.
void Tint(HFrame frame, uint32_t party)
{
    const uint32_t value = MsCliGetInstanceEntryValue(party);
    uint32_t colour = 0;
    if (value != 0) {
        ConstGetColorA(value, &colour);
        // Only the top byte is replaced: 0xFF336699 becomes 0xBE336699, since 190 is 0xBE.
        colour = (colour & 0x00FFFFFFu) | kTintAlpha << 24;
    }
    FrSendMsg(frame, UI_CTL_DLG_MSG_COLOUR, colour, nullptr);
}

void BuildTitle(HFrame frame)
{
    // The observed-party branch returns early, so an observing window gets neither a member count
    // nor a key hint. A user value of 0 means no party is chosen yet and gives the plain title.
    if (const HFrame observe = FrGetChildById(frame, PT_FRAME_OBSERVE); observe != 0) {
        const uint32_t party = FrGetUserValue(observe);
        const EncodedText title = party != 0 ? PtInstanceEntryTitle(party) : nullptr;
        FrSetTitle(frame, title != nullptr ? title : TextEncodeId(PT_FRAME_TITLE));
        return;
    }
    const uint32_t limit = PtMissionPartyLimit();
    // The arguments are number and value pairs ended by 0. A limit of 0 falls back to the plain
    // title instead of showing a count out of nothing.
    if (PtIsOutpostMode() && FrGetChildById(frame, PT_FRAME_FORMATION) != 0 && limit != 0)
        FrSetTitle(frame, TextEncodeIdArgs(PT_FRAME_TITLE_COUNT, 1, PtPartySize(0), 2, limit, 0));
    else
        FrSetTitle(frame, TextEncodeId(PT_FRAME_TITLE));
    if (MsCliGetInstanceType() == kCombatInstance) {
        uint32_t start = 0, key = 0;
        if (FrKeyMapFind(PT_FRAME_KEY_ACTION, &start, &key) != 0)
            FrSetTitleHint(frame, ConstGetKeyText(key));
    }
}

void Create(HFrame frame)
{
    const bool observing = MsCliIsObserving();
    // Observing is tested first because the instance type alone does not tell an observer from a
    // party member.
    const bool combat = !observing && MsCliGetInstanceType() == kCombatInstance;
    const uint32_t flags = DialogFlags(combat);
    FrAddProc(frame, UiCtlDlgProc, flags);
    if (observing) {
        FrCreate(frame, kPanelStyle, PT_FRAME_OBSERVE, PtObserveProc, 0, nullptr);
    } else if (combat) {
        // This description lives on the stack and is gone after the branch, so it may be read only
        // while FrCreate runs.
        const CtlViewFrameDesc roster = {0, PtRosterProc, 0};
        FrCreate(frame, kRosterViewStyle, PT_FRAME_ROSTER, UiCtlViewProc, reinterpret_cast<uintptr_t>(&roster), nullptr);
    } else {
        FrCreate(frame, kPanelStyle, PT_FRAME_FORMATION, PtFormationProc, 0, nullptr);
    }
    // While observing the tint follows the observed party once it is chosen.
    if (combat) {
        const uint32_t own = PyCliGetOwnPartyId();
        ED_ASSERT_MSG(own != 0, "PtFrame: a combat area without an own party");
        Tint(frame, own);
    }
    // The title depends on which child exists, so it is built after the child has been created.
    BuildTitle(frame);
    PtRegisterPartyMessages(frame);
    if (flags == PT_FRAME_DIALOG_NO_FORMATION) {
        FrSetDefSize(frame, kSmallSize);
        const float offered[2] = {float(kSmallSize[0]), 0};
        float size[2] = {};
        // Measuring sends FR_MSG_MEASURE back to this window, which asserts that it has content,
        // so this must follow the child's creation. The height is offered as 0 to leave it to the
        // content.
        FrMeasure(frame, offered, size);
        FrSetSize(frame, size);
    }
}

HFrame OnlyChild(HFrame frame)
{
    for (const int32_t id : {PT_FRAME_ROSTER, PT_FRAME_FORMATION, PT_FRAME_OBSERVE})
        if (const HFrame child = FrGetChildById(frame, id); child != 0)
            return child;
    return 0;
}

void OnChildNotify(HFrame frame, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case PT_FRAME_ROSTER:
        if (n->code == CTL_VIEW_SIZE_CHANGED) {
            // The word starts at 0, so a roster that does not answer causes no fit. Asking first
            // also keeps a size change that came from the fit itself from starting another one
            // when the roster's content is the same.
            uint32_t changed = 0;
            FrSendMsg(n->frame, PT_CHILD_MSG_CHANGED, 0, &changed);
            if (changed != 0)
                PtFrameFitToContent(frame);
        }
        break;
    case PT_FRAME_FORMATION:
        if (n->code == kNotifyChoice)
            FrNotifyParent(frame, kRaisedChoice, n->arg, 0);
        else if (n->code == kNotifyResize || n->code == kNotifyFit)
            PtFrameFitToContent(frame);
        break;
    case PT_FRAME_OBSERVE:
        if (n->code == kNotifyChoice) {
            // BuildTitle reads the party back from this user value, so storing it after the title
            // call would show the previous party's name.
            FrSetUserValue(n->frame, uint32_t(n->arg));
            Tint(frame, uint32_t(n->arg));
            BuildTitle(frame);
        } else if (n->code == kNotifyResize) {
            FrNotifyParent(frame, kRaisedObserve, n->arg, 0);
        } else if (n->code == kNotifyFit) {
            PtFrameFitToContent(frame);
        }
        break;
    default:
        break;
    }
}

} // namespace

// The default size is set in every case, the current size only once the window has a width. With a
// roster neither child is found, and the default height stays at 50.
void PtFrameFitToContent(HFrame frame)
{
    float height = kBaseHeight;
    HFrame child = FrGetChildById(frame, PT_FRAME_FORMATION);
    uint32_t ask = PT_CHILD_MSG_INVITE_HEIGHT;
    if (child == 0) {
        child = FrGetChildById(frame, PT_FRAME_OBSERVE);
        ask = PT_CHILD_MSG_ROSTER_HEIGHT;
    }
    if (child != 0) {
        float answer = 0;
        FrSendMsg(child, ask, 0, &answer);
        const float offered[2] = {0, 0};
        float measured[2] = {};
        FrMeasure(child, offered, measured);
        // The variable list is taken out of the measured height and replaced by a fixed room, so
        // the default does not grow with the party. A panel measuring 300 with a list of 180 gives
        // 300 - 180 + 100 = 220.
        height = measured[1] - answer + kListRoom;
    }
    const int32_t defSize[2] = {int32_t(kLeastWidth), int32_t(std::lround(height))};
    FrSetDefSize(frame, defSize);
    float pos[2] = {}, size[2] = {}, parentSize[2] = {};
    uint32_t flags = 0;
    FrGetGeometry(frame, pos, size, parentSize, &flags);
    if (size[0] == 0)
        return;
    // The present width is kept as the offer, so the height is measured for the width the window
    // really has.
    const float offered[2] = {size[0], 0};
    float measured[2] = {};
    FrMeasure(frame, offered, measured);
    // The window gets no narrower than 200 and no shorter than its default: a measurement of 180
    // by 240 with a default height of 220 gives 200 by 240.
    const float fitted[2] = {std::max(measured[0], kLeastWidth), std::max(float(defSize[1]), measured[1])};
    FrSetSize(frame, fitted);
}

uint32_t PtFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    const uint32_t message = record->message;
    switch (message) {
    case FR_MSG_CLOSE_QUERY:
        // The answer pointer travels with the notification, so the parent decides about the close.
        FrNotifyParent(frame, kRaisedClose, 0, reinterpret_cast<uintptr_t>(out));
        return 0;
    case FR_MSG_ATTACH:
        Create(frame);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
            OnChildNotify(frame, n);
        return 0;
    case FR_MSG_MEASURE: {
        const HFrame child = OnlyChild(frame);
        ED_ASSERT_MSG(child != 0, "PtFrame: measured without content");
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (child != 0 && m != nullptr && m->size != nullptr) {
            // The child writes straight into the caller's size, so the window adds nothing of its
            // own here.
            const float offered[2] = {m->width, m->height};
            FrMeasure(child, offered, m->size);
        }
        return 0;
    }
    case PT_FRAME_MSG_STATE: {
        ED_ASSERT_MSG(out != nullptr, "PtFrame: message 64 without an answer word");
        if (out == nullptr)
            return 0;
        // The formation panel gives the whole answer when it exists. Otherwise the answer is 1
        // while observing and 0 for a roster.
        if (const HFrame formation = FrGetChildById(frame, PT_FRAME_FORMATION); formation != 0)
            return FrSendMsg(formation, PT_FRAME_MSG_STATE, arg, out);
        *static_cast<uint32_t*>(out) = FrGetChildById(frame, PT_FRAME_OBSERVE) != 0 ? 1 : 0;
        return 0;
    }
    case PT_FRAME_MSG_START:
        if (const HFrame formation = FrGetChildById(frame, PT_FRAME_FORMATION); formation != 0)
            FrSendMsg(formation, PT_CHILD_MSG_START, arg, nullptr);
        return 0;
    case PT_FRAME_MSG_OBSERVE:
        if (const HFrame observe = FrGetChildById(frame, PT_FRAME_OBSERVE); observe != 0)
            FrSendMsg(observe, PT_CHILD_MSG_SELECT, arg, nullptr);
        return 0;
    case PT_FRAME_MSG_PENDING:
        if (const HFrame formation = FrGetChildById(frame, PT_FRAME_FORMATION); formation != 0)
            FrSendMsg(formation, PT_CHILD_MSG_PENDING, arg, nullptr);
        return 0;
    default:
        break;
    }
    if (PtIsPartyMessage(message)) {
        // The title is rebuilt only for a first word of 0, but the fit runs for any party message,
        // even one without an argument.
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        if (words != nullptr && words[0] == 0)
            BuildTitle(frame);
        PtFrameFitToContent(frame);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The agent bar's class: the agent status panel's procedure is its base.
uint32_t AgentBarMeasure(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The base has to measure first, because the lines below adjust the height it wrote.
    const uint32_t result = FrCallBaseProc(record, arg, out);
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m == nullptr || m->size == nullptr)
        return result;
    const float unit = FrGetPixelUnit();
    // At a unit of 1.5 a base height of 21 becomes 25, then 17 units, which is 25.5. The test
    // against 0 below keeps the division valid.
    if (unit > 1)
        m->size[1] += 4;
    if (unit > 0)
        m->size[1] = std::round(m->size[1] / unit) * unit;
    return result;
}

} // namespace

namespace {

class CAgentBar : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = GmAgentStatusProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        // Only the measurement is taken over; false leaves other messages unhandled here.
        if (record->message != FR_MSG_MEASURE) return false;
        *result = AgentBarMeasure(record, arg, out);
        return true;
    }
};

} // namespace

uint32_t PtAgentBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CAgentBar>::Proc(record, arg, out);
}
