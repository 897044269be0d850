// GmCtlSkCard: the skill card (see the header).
#include "Products/Kv/Windows/Controls/GmCtlSkCard.h"

#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"

namespace {

// Presents one skill as a panel of child controls and lets the user drag it away. The messages
// store the skill, agent or flags, and Refresh then rewrites the texts, the tag line and the form
// from those stored values. The cost and timing figures are different: SetSkill alone destroys and
// recreates them, from what StatsOf picks. Broadcasts registered on attach call Refresh again when
// they bear on the shown text. A press asks the parent for permission before a drag begins.
constexpr uint32_t kNoSkillText = 1;
constexpr uint32_t kTagLearned = 903;
constexpr uint32_t kTagNotLearned = 904;
constexpr uint32_t kPrefConcise = 50;
constexpr uint32_t kRechargeNever = 0x7FFFFFFF;
constexpr uint32_t kMarkerKind7 = 0x20000;
constexpr float kDragSide = 56.0f;
constexpr uint32_t kDescStyle = 0x8000;
constexpr uint32_t kTagStyle = 0x22000;
constexpr uint32_t kNameStyle = 0x20000;
constexpr uint32_t kTagFont = 2;
constexpr uint32_t kNameFont = 8;
constexpr uint32_t kStatStyle = 256;
constexpr uint32_t kNotifyDragSize = 6;
constexpr uint32_t kNotifyDragAllow = 7;

// The statistics of a skill, by child: kind, or -1 for none.
struct Stats {
    int32_t kinds[4] = {-1, -1, -1, -1};
};

// Index i of the result belongs to child GMCTL_SKCARD_CHILD_COST + i. A skill with an energy cost,
// an activation time, a recharge and no extra figure gives {3, 5, 6, -1}.
Stats StatsOf(uint32_t skill)
{
    Stats s;
    if (skill == 0) return s;
    const ConstSkillRecord* r = ConstGetSkill(skill);
    const uint32_t energy = ConstGetSkillValue(r->costStep);
    // Only the low 16 bits count here, so a value held purely in the upper half gives no
    // adrenaline figure.
    const uint32_t adrenaline = r->costScaled & 0xFFFF;
    ED_ASSERT_MSG(energy == 0 || adrenaline == 0, "GmCtlSkCard: a skill with energy and adrenaline cost");
    if (energy != 0) s.kinds[0] = 3;
    else if (adrenaline != 0) s.kinds[0] = 1;
    if (GmSkGetActivationTime(skill) != 0) s.kinds[1] = 5;
    // Both zero and kRechargeNever leave the recharge figure out.
    if (r->value19 != 0 && r->value19 != kRechargeNever) s.kinds[2] = 6;
    const bool marker = r->values20[1] == kMarkerKind7;
    ED_ASSERT_MSG(!(marker && r->costText != 0), "GmCtlSkCard: a skill with the kind-7 marker and a kind-4 value");
    // The three extra figures share one child, so the order decides: the marker first, then
    // costText, and cost only when flag bit 0 is set too.
    if (marker) s.kinds[3] = 7;
    else if (r->costText != 0) s.kinds[3] = 4;
    else if (r->cost != 0 && (r->flags & 1) != 0) s.kinds[3] = 9;
    return s;
}

// Listed in child order, which the digits in the names do not follow: the cost child is SkillStat2
// and the extra one SkillStat1.
const char16_t* const kStatNames[4] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};

class CGmCtlSkCard : public CtlInstanceOps {
public:
    // Zero means no skill. SetSkill keeps any other value below CONST_SKILL_COUNT, which the
    // ConstGetSkill calls in this class rely on.
    uint32_t skill = 0;
    uint32_t flags = 0;
    uint32_t agent = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // The children must exist before Refresh runs, because it finds them by id and skips those
    // that are absent.
    void OnAttach(const uintptr_t*)
    {
        const HFrame icon = FrCreate(frame, 0, GMCTL_SKCARD_CHILD_ICON, GmCtlSkImageProc, 0, u"ImgIcon");
        // Lets the mouse pass through the icon, so that a press on it reaches the card's own
        // OnMouseDown.
        FrSetMouseFlags(icon, 0, 0xFFFFFFFF);
        const CtlViewFrameDesc content{0, CtlTextMlProc, 0};
        FrCreate(frame, kDescStyle, GMCTL_SKCARD_CHILD_DESC, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content),
                 u"TxtDesc");
        FrSetFont(FrCreate(frame, kNameStyle, GMCTL_SKCARD_CHILD_NAME, CtlTextProc, 0, u"TxtName"), kNameFont);
        const HFrame tag = FrCreate(frame, kTagStyle | FR_STYLE_HIDDEN, GMCTL_SKCARD_CHILD_TAG, CtlTextProc, 0, u"TxtTag");
        FrSetFont(tag, kTagFont);
        Refresh();   // string 1 as name and description until a skill comes; the form without a tag
        for (const uint32_t m : {UI_MSG_ATTRIB_RECORD, UI_MSG_TITLE, PREF_MSG_FLAG}) FrRegisterMsg(frame, m);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case GMCTL_SKCARD_MSG_AGENT:
            if (agent != uint32_t(arg)) {
                agent = uint32_t(arg);
                Refresh();
            }
            return true;
        case GMCTL_SKCARD_MSG_FLAGS: SetFlags(uint32_t(arg)); return true;
        case GMCTL_SKCARD_MSG_SKILL: SetSkill(uint32_t(arg)); return true;
        case UI_MSG_ATTRIB_RECORD:
            // The description depends on the agent's rank in the skill's own attribute, so records
            // for other agents or attributes are ignored.
            if (const StateMsgAttribRecord* a = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
                a != nullptr && a->record != nullptr && skill != 0 && a->agent == agent &&
                a->record->attribute == ConstGetSkill(skill)->attribute)
                Refresh();
            return true;
        case UI_MSG_TITLE:
            if (skill != 0 && FrUiArg<UI_MSG_TITLE>(arg) == ConstGetSkill(skill)->title) Refresh();
            return true;
        case PREF_MSG_FLAG:
            if (const PrefMsgValue* p = FrUiArg<PREF_MSG_FLAG>(arg); p != nullptr && p->index == kPrefConcise) Refresh();
            return true;
        case FR_MSG_DRAG_END:
            FrDestroyDragImage();
            return false;
        default:
            return false;
        }
    }

    // A parent may destroy the card while it handles a notification. The frame, skill and agent
    // are therefore copied to locals first, the frame is tested after each notification, and no
    // member is read from then on.
    void OnMouseDown(uintptr_t arg)
    {
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0 || skill == 0) return;
        const HFrame self = frame;
        const uint32_t s = skill, a = agent;
        // Preset to zero, so a parent that does not answer refuses the drag.
        uint32_t allowed = 0;
        FrNotifyParent(self, kNotifyDragAllow, s, reinterpret_cast<uintptr_t>(&allowed));
        if (allowed == 0 || FrIsValid(self) == 0) return;
        float size[2] = {kDragSide, kDragSide};
        FrNotifyParent(self, kNotifyDragSize, s, reinterpret_cast<uintptr_t>(size));
        if (FrIsValid(self) == 0) return;
        // Holds the image by its centre: the preset 56 x 56 gives 28, 28.
        const float hot[2] = {size[0] / 2, size[1] / 2};
        if (const HFrame image = FrCreateDragImage(0, GmCtlSkImageProc, 0, size, hot); image != 0)
            FrSendMsg(image, GMCTL_SK_MSG_SET_SKILL, s, nullptr);
        const uint32_t data[3] = {s, a, uint32_t(GMCTL_SKLIST_DRAG_VALUE)};
        FrBeginDrag(self, mouse->button, 0, GMCTL_SKLIST_DRAG_VALUE, data, sizeof data);
    }

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void SetFlags(uint32_t f)
    {
        if (f == flags) return;
        // Only the changed bits cause work. Going from flags 1 to 3 gives 2 here, so the icon is
        // left alone and only the texts are refreshed.
        const uint32_t changed = f ^ flags;
        flags = f;
        if ((changed & 1) != 0)
            if (const HFrame icon = Child(GMCTL_SKCARD_CHILD_ICON); icon != 0)
                FrSendMsg(icon, GMCTL_SK_MSG_DIMMED, f & 1, nullptr);
        if ((changed & 6) != 0) Refresh();
    }

    void SetSkill(uint32_t s)
    {
        if (s == skill) return;
        if (s >= CONST_SKILL_COUNT) {
            // The owners pass skills from server records.
            LogMsg(LOG_LEVEL_ERROR, "GmCtlSkCard: skill %u is beyond the table; the card shows none", s);
            s = 0;
            // The equality test above saw the raw id, so the case of a card that is already empty
            // has to be caught again here.
            if (skill == 0) return;
        }
        skill = s;
        if (const HFrame icon = Child(GMCTL_SKCARD_CHILD_ICON); icon != 0) {
            FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, s, nullptr);
            // Zero is never passed to GmSkIsSkillAllowed; an empty card simply clears the mark.
            FrSendMsg(icon, GMCTL_SK_MSG_NOT_USABLE, s != 0 && GmSkIsSkillAllowed(s) == 0 ? 1 : 0, nullptr);
        }
        // The new figures reuse these ids, so the old ones must go first. A kind that the new
        // skill lacks then leaves no stale child behind.
        for (int32_t id = GMCTL_SKCARD_CHILD_COST; id <= GMCTL_SKCARD_CHILD_EXTRA; ++id)
            if (const HFrame c = Child(id); c != 0) FrDestroy(c);
        const Stats stats = StatsOf(s);
        for (int32_t i = 0; i < 4; ++i) {
            if (stats.kinds[i] < 0) continue;
            const GmCtlSkStatParam p{s, uint32_t(stats.kinds[i])};
            FrCreate(frame, kStatStyle, GMCTL_SKCARD_CHILD_COST + i, GmCtlSkStatProc, reinterpret_cast<uintptr_t>(&p),
                     kStatNames[i]);
        }
        Refresh();
        // Only a new skill returns the view to the top; a refresh for a rank or preference change
        // does not reset the scroll position.
        if (const HFrame desc = Child(GMCTL_SKCARD_CHILD_DESC); desc != 0) CtlViewSetVScroll(desc, 0);
    }

    EncodedText Description() const
    {
        if (skill == 0) return TextEncodeId(kNoSkillText);
        // The rank is looked up at each call, so Refresh is enough to show a changed rank. Without
        // an agent there is no rank to ask for and the general description is used.
        if (agent != 0) return GmSkDescribeAtRank(skill, GmSkGetSkillRank(skill, agent));
        return GmSkDescribe(skill);
    }

    void Refresh()
    {
        if (const HFrame desc = Child(GMCTL_SKCARD_CHILD_DESC); desc != 0) {
            HFrame content = 0;
            // The text belongs to the view's inner content frame, so the view is asked for that
            // frame first; zero means there is nothing to write to.
            FrSendMsg(desc, CTL_VIEW_MSG_GET_CONTENT, 0, &content);
            if (content != 0) CtlTextMlSetText(content, Description());
        }
        if (const HFrame name = Child(GMCTL_SKCARD_CHILD_NAME); name != 0)
            CtlTextSetText(name, TextEncodeId(skill != 0 ? ConstGetSkill(skill)->name : kNoSkillText));
        // Bit 1 wins over bit 2: flags 6 gives tag 903.
        const uint32_t tagId = (flags & 2) != 0 ? kTagLearned : (flags & 4) != 0 ? kTagNotLearned : 0;
        const EncodedText tagText = tagId != 0 ? TextEncodeId(tagId) : nullptr;
        const bool showTag = tagText != nullptr && TextIsValidEncoded(tagText);
        if (const HFrame tag = Child(GMCTL_SKCARD_CHILD_TAG); tag != 0) {
            if (showTag) CtlTextSetText(tag, tagText);
            FrShow(tag, showTag ? 1 : 0);
        }
        // The form follows the same showTag as the tag child, so that layout and visibility agree
        // even when the tag text turns out invalid.
        FrApplyForm(frame, showTag ? GMCTL_SKCARD_FORM_TAG : GMCTL_SKCARD_FORM_NO_TAG);
    }
};

} // namespace

uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CGmCtlSkCard>::Proc(record, arg, out);
}
