// GmSelectMission: the mission selection window, its cards and its variant
// panel (see the header).
#include "Products/Kv/GameView/GmSelectMission.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmRecordWindow.h"
#include "Products/Kv/GameView/GmSkDialogs.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiMissionPicture.h"


namespace {

// Lets the player pick a mission card and a variant and sends the pair to the parent as
// notification 6. Make checks the offer, copies its missions and builds the cards, the variant
// panel and the buttons. A newly selected card is passed on to the panel, which shows that
// mission's heading. Accept reads the card from the list and asks the panel for the variant; a
// random choice is drawn only at that point. A double click on a card reaches Accept through a
// timer and the accept button, so there is a single way out with an answer.
constexpr uint32_t kAcceptText = 31436;
constexpr uint32_t kCancelText = 24;
// The random texts stand for mission 0 and for entry 0 of the variant list.
constexpr uint32_t kRandomSummary = 840;
constexpr uint32_t kRandomHeading = 841;
constexpr uint32_t kRandomVariant = 838;
constexpr uint32_t kRandomVariantText = 839;
constexpr uint32_t kVariantLabel = 837;
constexpr uint32_t kButtonStyle = 0x8100;
// Each card reports this height whatever its texts need.
constexpr float kCardHeight = 100.0f;
// A timer's id, not a time.
constexpr int32_t kAcceptTimer = 1;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A mission's heading and summary: its record's name and description.
uint32_t HeadingOf(uint32_t mission) { return mission == 0 ? kRandomHeading : ConstGetMission(mission)->name; }
// Like HeadingOf, this uses the mission's record without a check, so the index must be below
// CONST_MISSION_COUNT. The card and the panel turn a larger one into 0 before they call.
uint32_t SummaryOf(uint32_t mission) { return mission == 0 ? kRandomSummary : ConstGetMission(mission)->desc; }

HFrame MakeButton(HFrame parent, int32_t id, uint32_t caption)
{
    return UiCtlBtnCreate(parent, kButtonStyle, id, caption);
}

// A front-end view whose content is a marked-up text.
HFrame MakeTextView(HFrame parent, int32_t id, uint32_t text)
{
    const HFrame view = FrCreate(parent, 0x8100, id, UiCtlViewProc, 0, nullptr);
    // The content has to be set before the text: the text message is sent to the view but is meant
    // for the content inside it.
    const CtlViewFrameDesc content{0, CtlTextMlProc, 0};
    FrSendMsg(view, CTL_VIEW_MSG_SET_CONTENT, Ptr(&content), nullptr);
    FrSendMsg(view, CTL_TEXTML_MSG_SET_TEXT, Ptr(TextEncodeId(text)), nullptr);
    return view;
}

// The window, made only for a valid offer.
struct CWindow : GmRecordWindow<CWindow> {
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    void Arrange(float width, float height);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // The window's own copy, kept because Accept may draw from it long after creation. It is not
    // empty in a made window, as Make refuses an offer without missions.
    std::vector<uint32_t> missions;
};

// The variant panel: a drop list, the chosen variant's description and the selected mission's
// heading. It keeps the list's choice to itself until GM_SELVARIANT_MSG_CHOSEN asks for a variant
// id.
struct CPanel : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Copied on attach. Entry k of the drop list is variants[k - 1], as entry 0 is the random one.
    std::vector<GmMissionVariant> variants;
};

// The list is the content of the cards view, not a child of the window, so it is fetched through
// the view; 0 if there is none.
HFrame CardList(const CWindow* w)
{
    HFrame list = 0;
    if (const HFrame view = FrGetChildById(w->frame, GM_SELMISSION_CHILD_CARDS); view != 0)
        FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &list);
    return list;
}

// Sends the answer and closes the window. Without a selected card it logs and leaves the window
// open, so the player can still choose.
void Accept(CWindow* w)
{
    int32_t card = -1;
    const HFrame list = CardList(w);
    if (list == 0 || CtlFrameListGetSelection(list, &card) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "SelectMission: accept without a selected card; nothing is answered");
        return;
    }
    // The cards were added with their mission number as id, so the selected id is the mission
    // itself.
    GmMissionAnswer answer{uint32_t(card), 0};
    // The random card is replaced by one of the offered missions, so the parent receives a real
    // one. With missions 12, 40 and 7 and a random number of 8, the index is 8 % 3 = 2 and the
    // answer is mission 7.
    if (answer.mission == GM_SELMISSION_RANDOM) answer.mission = w->missions[GmSelectMissionDraw(uint32_t(w->missions.size()))];
    if (const HFrame panel = FrGetChildById(w->frame, GM_SELMISSION_CHILD_VARIANTS); panel != 0)
        FrSendMsg(panel, GM_SELVARIANT_MSG_CHOSEN, 0, &answer.variant);
    // The parent may destroy the window during the notice, so w is not used after it and the frame
    // is checked before it is destroyed. The answer is a local, which the parent has to read
    // during the call.
    const HFrame frame = w->frame;
    FrNotifyParent(frame, 6, Ptr(&answer), 0);
    if (FrIsValid(frame) != 0) FrDestroy(frame);
}

void CWindow::Notify(const FrNotifyRecord* n)
{
    CWindow* const w = this;
    if (n->childId == GM_SELMISSION_CHILD_ACCEPT && n->code == CTL_BTN_CLICKED) {
        Accept(w);
    } else if (n->childId == GM_SELMISSION_CHILD_CANCEL && n->code == CTL_BTN_CLICKED) {
        // Cancelling closes the window without sending notification 6.
        FrDestroy(w->frame);
    } else if (n->childId == GM_SELMISSION_CHILD_CARDS) {
        // Code 8 from the list brings the selected card's mission, and the panel changes its
        // heading to match.
        if (n->code == 8) {
            if (const HFrame panel = FrGetChildById(w->frame, GM_SELMISSION_CHILD_VARIANTS); panel != 0)
                FrSendMsg(panel, GM_SELVARIANT_MSG_MISSION, n->arg, nullptr);
        } else if (n->code == 6 && n->arg != 0) {
            const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
            // A double press accepts: pressed at the next step, as the
            // pointer's press is still being delivered to the card, which
            // accepting destroys.
            if (entry->code == 8) FrSetTimer(w->frame, kAcceptTimer, 0.0f);
        }
    }
}

// Uses the offer without checking it, so GmSelectMissionOfferValid must have passed. Missions and
// variants are both copied while the window is being created.
void WindowCreate(CWindow* w, const GmMissionOffer* offer)
{
    const HFrame f = w->frame;
    w->missions.assign(offer->missions->begin(), offer->missions->end());
    MakeButton(f, GM_SELMISSION_CHILD_ACCEPT, kAcceptText);
    MakeButton(f, GM_SELMISSION_CHILD_CANCEL, kCancelText);
    const HFrame view = FrCreate(f, 0, GM_SELMISSION_CHILD_CARDS, UiCtlViewProc, 0, nullptr);
    const CtlViewFrameDesc content{0x6000, CtlFrameListSelProc, 0};
    FrSendMsg(view, CTL_VIEW_MSG_SET_CONTENT, Ptr(&content), nullptr);
    HFrame list = 0;
    FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &list);
    if (list != 0) {
        FrAddProc(list, UiCtlPanelProc, 0);
        // The random card goes in first. The mission number serves twice, as the entry's id that
        // Accept reads back and as the card's creation parameter.
        CtlFrameListAddFrame(list, 0, GM_SELMISSION_RANDOM, GmMissionCardProc, GM_SELMISSION_RANDOM);
        for (const uint32_t mission : w->missions) CtlFrameListAddFrame(list, 0, int32_t(mission), GmMissionCardProc, mission);
    }
    FrCreate(f, 256, GM_SELMISSION_CHILD_VARIANTS, GmSelectVariantProc, Ptr(offer->variants), nullptr);
}

// Cuts the window up in order: the button row at the bottom, the panel at the top, and the cards
// in what is left. Placing the cards earlier would give them room that belongs to the others.
void CWindow::Arrange(float width, float height)
{
    const CWindow* const w = this;
    float rect[4] = {0, 0, width, height};
    const HFrame accept = FrGetChildById(w->frame, GM_SELMISSION_CHILD_ACCEPT);
    const HFrame cancel = FrGetChildById(w->frame, GM_SELMISSION_CHILD_CANCEL);
    float a[2] = {0, 0}, c[2] = {0, 0};
    const float offered[2] = {width, 0};
    if (accept != 0) FrMeasure(accept, offered, a);
    if (cancel != 0) FrMeasure(cancel, offered, c);
    // The taller button sets the row. Heights of 24 and 28 give 28, so a window 400 high keeps
    // 372; a panel taking its 160 leaves 212 for the cards.
    const float row = a[1] > c[1] ? a[1] : c[1];
    MarginsSpec place{MARGINS_SPEC_WIDTH_AT_LEAST | MARGINS_SPEC_HEIGHT, 100.0f, row, 0, 0, 0, 0};
    float line[4] = {0, 0, width, row};
    // Cancel is placed first and takes the right end of the line; Accept then goes to the right
    // end of what remains, beside it.
    if (cancel != 0) MarginsPlace(cancel, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, line, &place);
    if (accept != 0) MarginsPlace(accept, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, line, &place);
    MarginsInset(MARGINS_BOTTOM, rect, row);
    if (const HFrame panel = FrGetChildById(w->frame, GM_SELMISSION_CHILD_VARIANTS); panel != 0)
        MarginsPlace(panel, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
    if (const HFrame cards = FrGetChildById(w->frame, GM_SELMISSION_CHILD_CARDS); cards != 0) {
        const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        FrSetPos(cards, rect, size);
    }
}

void PanelShowDescription(const CPanel* p, int32_t item)
{
    const HFrame view = FrGetChildById(p->frame, GM_SELVARIANT_CHILD_DESCRIPTION);
    if (view == 0) return;
    // Entry 0, or one beyond the variants, shows the random text; entry 2 shows the description of
    // variants[1].
    const uint32_t text = item <= 0 || size_t(item) > p->variants.size() ? kRandomVariantText : p->variants[size_t(item - 1)].description;
    FrSendMsg(view, CTL_TEXTML_MSG_SET_TEXT, Ptr(TextEncodeId(text)), nullptr);
}

} // namespace

bool GmSelectMissionOfferValid(const GmMissionOffer* offer)
{
    // The pointers are tested before Count() is called on them. Neither array may be empty, as
    // Accept and the panel draw an entry from them.
    if (offer == nullptr || offer->missions == nullptr || offer->missions->Count() == 0 || offer->variants == nullptr ||
        offer->variants->Count() == 0) {
        LogMsg(LOG_LEVEL_ERROR, "SelectMission: an offer without missions or without variants; the window does not open");
        return false;
    }
    // One mission beyond the table refuses the whole offer, as the window copies the missions
    // unfiltered and a random draw can return any of them.
    for (const uint32_t mission : *offer->missions) {
        if (mission >= CONST_MISSION_COUNT) {
            LogMsg(LOG_LEVEL_ERROR, "SelectMission: an offer with mission %u beyond the mission table; the window does not open", mission);
            return false;
        }
    }
    return true;
}

// Returns an index below count, for example 10 % 4 = 2. For a count of 0 it avoids the division
// and returns 0, which is no valid index into an empty array, so callers make sure that there is
// something to draw from.
uint32_t GmSelectMissionDraw(uint32_t count)
{
    ED_ASSERT(count > 0);
    return count > 0 ? RandomGet() % count : 0;
}

namespace {

bool CWindow::Make(uintptr_t param)
{
    const auto* offer = reinterpret_cast<const GmMissionOffer*>(param);
    // Returning before WindowCreate matters, as that function dereferences the offer and its
    // arrays.
    if (!GmSelectMissionOfferValid(offer)) return false;
    WindowCreate(this, offer);
    return true;
}

// Its accepting timer ends here, without the base.
bool CWindow::Answer(const FrMsgRecord* record, uintptr_t arg, void*)
{
    if (record->message != FR_MSG_TIMER) return false;
    if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == kAcceptTimer) {
        // The timer is stopped before the click, because the click can destroy the window. Nothing
        // of this object is used after it.
        FrKillTimer(frame, kAcceptTimer);
        // Clicking the button, instead of calling Accept, sends a double click down the same path
        // as a press of the button.
        if (const HFrame accept = FrGetChildById(frame, GM_SELMISSION_CHILD_ACCEPT); accept != 0)
            FrSendMsg(accept, CTL_BTN_MSG_CLICK, 0, nullptr);
    }
    return true;
}

} // namespace

// The creation parameter is a pointer to a GmMissionOffer, needed only while the window is
// created.
uint32_t SelectMissionWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CWindow>::Proc(record, arg, out);
}

namespace {

// A mission card: the selection under the mission's heading, picture and
// summary; a left click raises notification 7 (and 8 on a double click).
// Only the card itself takes the pointer. The messages it handles end here;
// the others go on to the plain frame.
class CMissionCard : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // Builds the card from children with fixed ids: 0 selection, 1 summary, 2 heading, 3 picture.
    // OnMessage finds them again by these numbers.
    void OnAttach(const uintptr_t* param)
    {
        uint32_t mission = param != nullptr ? uint32_t(*param) : 0;
        // The check comes before the heading and summary are looked up, since those read the
        // mission table without one.
        if (mission >= CONST_MISSION_COUNT) {
            LogMsg(LOG_LEVEL_ERROR, "GmMissionCard: mission %u beyond the mission table is shown as the random card", mission);
            mission = 0;
        }
        const HFrame f = frame;
        const HFrame selection =
            FrCreate(f, 0, 0, GmSelectionProc(), 0, nullptr);
        FrSetOrder(selection, -1);
        const HFrame summary = MakeTextView(f, 1, SummaryOf(mission));
        const HFrame heading = FrCreate(f, 0x20100, 2, CtlTextProc, Ptr(TextEncodeId(HeadingOf(mission))), nullptr);
        FrSetFont(heading, 8);
        const HFrame picture = FrCreate(f, 0, 3, UiMissionPictureProc, mission, nullptr);
        // Only the card itself takes the pointer.
        HFrame text = 0;
        // The summary consists of nested frames: the view, its holder and the text. Each needs the
        // procedure below, or a press on the text could end there and not reach the card.
        FrSendMsg(summary, CTL_VIEW_MSG_GET_CONTENT, 0, &text);
        for (const HFrame c : {selection, summary, FrGetChildById(summary, CTL_VIEW_HOLDER), text, heading, picture})
            if (c != 0) FrAddProc(c, GmNoMouseProc, 0);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
            if (m != nullptr && m->button == 0) {
                // The list may destroy the card while handling notification 7, so the frame is
                // kept in a local and checked before 8 is sent. Sending 7 first lets the list hear
                // of the press before the double press.
                const HFrame f = frame;
                FrNotifyParent(f, 7, 0, 0);
                if ((m->doubleClick & 1) != 0 && FrIsValid(f) != 0) FrNotifyParent(f, 8, 0, 0);
            }
            return true;
        }
        case CTL_FRAMELIST_ENTRY_MSG_DESELECT:
        case CTL_FRAMELIST_ENTRY_MSG_SELECT:
            // The card draws no highlight itself; the message goes unchanged to the selection
            // child, which does.
            if (const HFrame selection = FrGetChildById(frame, 0); selection != 0)
                FrSendMsg(selection, record->message, arg, out);
            return true;
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = m->width;
                m->size[1] = kCardHeight;
            }
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
                const HFrame f = frame;
                // Half a font height serves as margin and gap. With font 16 a card of 400 by 100
                // keeps the area from (8, 8) to (392, 92); the picture takes its width from the
                // left, a gap of 8 follows, the heading takes its height from the top, and the
                // summary gets the rest.
                const float s = FrGetFontHeight(f) / 2;
                float rect[4] = {0, 0, size->width, size->height};
                if (const HFrame sel = FrGetChildById(f, 0); sel != 0) {
                    // The selection covers the whole card, so it is placed before rect is inset
                    // for the others.
                    const float full[2] = {size->width, size->height};
                    FrSetPos(sel, rect, full);
                }
                MarginsInset(MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TOP | MARGINS_RIGHT, rect, s);
                if (const HFrame picture = FrGetChildById(f, 3); picture != 0)
                    MarginsPlace(picture, MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, rect, nullptr);
                MarginsInset(MARGINS_LEFT, rect, s);
                if (const HFrame heading = FrGetChildById(f, 2); heading != 0)
                    MarginsPlace(heading, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
                if (const HFrame summary = FrGetChildById(f, 1); summary != 0) {
                    const float s2[2] = {rect[2] - rect[0], rect[3] - rect[1]};
                    FrSetPos(summary, rect, s2);
                }
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The creation parameter is the mission number itself, not a pointer.
uint32_t GmMissionCardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMissionCard>::Proc(record, arg, out);
}

namespace {

void CPanel::OnAttach(const uintptr_t* param)
{
    CPanel* const p = this;
    // The parameter is the address of the variants array. Without one the panel still works,
    // offering the random entry alone.
    const auto* variants = param != nullptr ? reinterpret_cast<const TArray<GmMissionVariant>*>(*param) : nullptr;
    if (variants != nullptr) p->variants.assign(variants->begin(), variants->end());
    const HFrame list = FrCreate(p->frame, 0, GM_SELVARIANT_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
    const CtlDropListItem random{reinterpret_cast<const char16_t*>(TextEncodeId(kRandomVariant)), 0};
    FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, Ptr(&random), nullptr);
    for (size_t i = 0; i < p->variants.size(); ++i) {
        // Each entry carries its index plus one: three variants get the values 1, 2 and 3. Readers
        // of the choice subtract one again.
        const CtlDropListItem item{reinterpret_cast<const char16_t*>(TextEncodeId(p->variants[i].name)), uint32_t(i + 1)};
        FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, Ptr(&item), nullptr);
    }
    // Starts on the random entry, which the description and heading created below match.
    FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
    MakeTextView(p->frame, GM_SELVARIANT_CHILD_DESCRIPTION, kRandomVariantText);
    FrCreate(p->frame, 0x20100, GM_SELVARIANT_CHILD_LABEL, CtlTextProc, Ptr(TextEncodeId(kVariantLabel)), nullptr);
    const HFrame heading =
        FrCreate(p->frame, 0x20100, GM_SELVARIANT_CHILD_HEADING, CtlTextProc, Ptr(TextEncodeId(kRandomHeading)), nullptr);
    FrSetFont(heading, 8);
}

// What it handles ends here, without the base.
bool CPanel::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CPanel* const p = this;
    *result = 0;
    switch (record->message) {
    case GM_SELVARIANT_MSG_CHOSEN: {
        // The list writes its choice through the pointer in the argument. If there is no list,
        // item stays 0, which means random.
        int32_t item = 0;
        if (const HFrame list = FrGetChildById(p->frame, GM_SELVARIANT_CHILD_LIST); list != 0)
            FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, Ptr(&item), nullptr);
        uint32_t id = 0;
        if (!p->variants.empty()) {
            // With three variants, item 2 gives variants[1], while item 0 or one out of range
            // draws. The draw is made anew for each request, so asking twice can bring two
            // different ids; Accept asks once.
            const size_t k = item <= 0 || size_t(item) > p->variants.size() ? GmSelectMissionDraw(uint32_t(p->variants.size()))
                                                                             : size_t(item - 1);
            id = p->variants[k].id;
        }
        if (out != nullptr) *static_cast<uint32_t*>(out) = id;
        return true;
    }
    case GM_SELVARIANT_MSG_MISSION: {
        // An index beyond the mission table shows the random heading. Just the heading changes;
        // the variants stay the same for each mission.
        const uint32_t mission = uint32_t(arg) < CONST_MISSION_COUNT ? uint32_t(arg) : 0;
        if (const HFrame heading = FrGetChildById(p->frame, GM_SELVARIANT_CHILD_HEADING); heading != 0)
            CtlTextSetText(heading, TextEncodeId(HeadingOf(mission)));
        return true;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == GM_SELVARIANT_CHILD_LIST && n->code == CTL_DROP_LIST_CHANGED)
            PanelShowDescription(p, int32_t(n->arg));
        return true;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            // Without an offered width the panel asks for 300; its height is fixed, and Arrange
            // above gives it that room first.
            m->size[0] = m->width > 0 ? m->width : 300.0f;
            m->size[1] = 160.0f;
        }
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
            const float s = FrGetFontHeight(p->frame) / 2;
            float rect[4] = {0, 0, size->width, size->height};
            MarginsInset(MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TOP | MARGINS_RIGHT, rect, s);
            constexpr uint32_t kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
            // Heading, label and list take their heights from the top, each followed by a gap, and
            // the description gets the rest. With font 16 a height of 160 leaves 144 inside the
            // margins; rows of 20, 16 and 24 with three gaps of 8 leave 60. The gap is taken even
            // when a child is missing.
            for (const int32_t id : {GM_SELVARIANT_CHILD_HEADING, GM_SELVARIANT_CHILD_LABEL, GM_SELVARIANT_CHILD_LIST}) {
                if (const HFrame c = FrGetChildById(p->frame, id); c != 0) MarginsPlace(c, kRow, rect, nullptr);
                MarginsInset(MARGINS_TOP, rect, s);
            }
            if (const HFrame d = FrGetChildById(p->frame, GM_SELVARIANT_CHILD_DESCRIPTION); d != 0) {
                const float s2[2] = {rect[2] - rect[0], rect[3] - rect[1]};
                FrSetPos(d, rect, s2);
            }
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// The creation parameter is a pointer to the offer's variants array, which is copied on attach.
uint32_t GmSelectVariantProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPanel>::Proc(record, arg, out);
}
