// GmRoster: the mercenary roster window, its picker, preview and dismiss
// dialog (see the header).
#include "Products/Kv/GameView/GmRoster.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmStylist.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiChDeleteMeasure.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Shows the hero slots as dolls and lets the player fill or empty the selected one, with the
// window as the hub between picker, preview and dismiss dialog. A picker click comes up as a
// notice; SelectSlot records the slot and sends it back down to the picker and the preview, so
// their selection follows the window's. What a slot holds is not cached: a redraw reads the hero
// pool again, and a record with a nonzero customLook counts as filled. After an assignment or a
// release the window therefore calls Refresh.
constexpr uint32_t kNoHero = 38;
constexpr uint32_t kDefaultColour = 43;

// Messages carry pointers as integers. Callers here often pass the address of a local, so the
// receiver has to read it before the call returns.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// May return null, and an index past the last slot looks up hero 38, so callers test the record
// before they use it.
const ChCliHeroPoolEntry* SlotRecord(uint32_t slot) { return CharCliFindHeroData(GmRosterHeroOfSlot(slot)); }
bool Filled(uint32_t slot)
{
    const ChCliHeroPoolEntry* e = SlotRecord(slot);
    return e != nullptr && e->customLook != 0;
}

// Puts the hero's stored look on a doll, at most five items; a zero word means no item and is
// skipped. The record must not be null.
void SendItems(HFrame doll, const ChCliHeroPoolEntry* e)
{
    for (uint32_t i = 0; i < 5; ++i) {
        if (e->lookItems[i] == 0) continue;
        const GmDollItem item = GmRosterItemOf(e->lookItems[i], e->lookValues[i]);
        FrSendMsg(doll, GM_DOLL_MSG_ITEM, Ptr(&item), nullptr);
    }
}

} // namespace

// Rules ---------------------------------------------------------------------------------------

uint32_t GmRosterHeroOfSlot(uint32_t slot) { return slot < GM_ROSTER_SLOTS ? ConstMapCharKind(slot) : kNoHero; }

// Adds in 64 bits so that three large limits can't wrap round to a small sum before the cap.
// Limits 4, 2 and 1 give 7 slots; 4, 4 and 4 give 12, cut to 8.
uint32_t GmRosterSlotCount(uint32_t limit121, uint32_t limit120, uint32_t limit119)
{
    const uint64_t sum = uint64_t(limit121) + limit120 + limit119;
    return uint32_t(std::min<uint64_t>(sum, GM_ROSTER_SLOTS));
}

// Computes in signed numbers so that a step below 0 is seen as negative: 0 with -1 gives 13, and
// 13 with +1 gives 0. A longer step past an end lands on the opposite end without carrying the
// rest over.
uint32_t GmRosterStepChatter(uint32_t chatter, int32_t step)
{
    const int32_t next = int32_t(chatter) + step;
    if (next < 0) return GM_ROSTER_CHATTERS - 1;
    if (next >= int32_t(GM_ROSTER_CHATTERS)) return 0;
    return uint32_t(next);
}

uint32_t GmRosterChatterText(uint32_t chatter)
{
    static constexpr uint32_t kLast[4] = {93927, 93943, 93895, 93911};
    if (chatter < 10) return 93735 + 16 * chatter;
    return kLast[std::min<uint32_t>(chatter, 13) - 10];
}

GmDollItem GmRosterItemOf(uint32_t word, uint32_t extra)
{
    // Word 0x00050123 becomes model 0x123 in colour 5; word 0x0123 has no colour part and takes
    // colour 43.
    return GmDollItem{word & 0xFFFF, extra, word < 0x10000 ? kDefaultColour : word >> 16};
}

// Only the typed side is normalised; the name is compared exactly as stored. A null on either side
// is no match.
bool GmRosterNameMatches(const char16_t* typed, const char16_t* name)
{
    if (typed == nullptr || name == nullptr) return false;
    // GmNameNormalize works in place, so it gets a copy and the caller's text stays as typed.
    std::u16string text(typed);
    text.push_back(0);
    GmNameNormalize(text.data());
    // Rebuilding the string from c_str() ends it at the first zero. Comparing text itself would
    // include the zero pushed above and whatever a shortened name leaves behind it.
    return std::u16string(text.c_str()) == std::u16string(name);
}

// Picker -------------------------------------------------------------------------------------

namespace {

// The picker's state. The window supplies count and selected by message; elapsed is the time since
// the last rebuild and drives the fade.
struct CRosterPicker : public CtlInstanceOps {
    uint32_t count = 0;
    // Stays -1 until the first select message, and is handed to GmPickerMoveSelection as the cell
    // to leave.
    int32_t selected = -1;
    uint32_t base = 0;
    float elapsed = 0;
};

HFrame PickerCell(const CRosterPicker* p, uint32_t i) { return GmStylistPickerCell(p->frame, i); }

// Dresses each cell from its slot's current record and starts the fade from nothing. An empty slot
// gets look 0 and stays at opacity 0. The cells must have been made before by
// GM_PICKER_MSG_HIGHEST; a cell that isn't there is passed over.
void PickerRebuild(CRosterPicker* p)
{
    for (uint32_t i = 0; i < p->count; ++i) {
        const HFrame cell = PickerCell(p, i);
        if (cell == 0) continue;
        const ChCliHeroPoolEntry* e = SlotRecord(i);
        const uint32_t look = e != nullptr ? e->customLook : 0;
        FrSendMsg(cell, GM_DOLL_MSG_APPEARANCE, look, nullptr);
        float zero = 0;
        if (look != 0) {
            SendItems(cell, e);
            FrSendMsg(cell, GM_DOLL_MSG_OPACITY, Ptr(&zero), nullptr);
            const GmDollView view{0, 1};
            FrSendMsg(cell, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
        } else {
            FrSendMsg(cell, GM_DOLL_MSG_OPACITY, Ptr(&zero), nullptr);
        }
    }
    // The time goes back to 0 with the timer, or the next tick would show the new dolls at the old
    // fade's opacity. The kill drops a tick still due from an unfinished fade.
    p->elapsed = 0;
    FrKillTimer(p->frame, 0);
    FrSetTimer(p->frame, 0, GM_PICKER_TICK);
}


} // namespace

namespace {

// The hero picker: a strip of cells over the pool's slots from base on,
// fading in their dolls, one of them selected; a chosen cell is told to
// the parent.
class CPickerCtl : public CRosterPicker {
public:
    // Messages that OnMessage answers with false go on to this base.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // Makes just the strip. The cells wait until the window has worked out the slot count and
    // sends it.
    void OnAttach(const uintptr_t*)
    {
        CRosterPicker* const p = this;
        GmPickerCreateStrip(p->frame);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        CRosterPicker* const p = this;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY: {
            uint32_t index = 0;
            // A click doesn't move the selection here. The index goes to the window, whose
            // SelectSlot answers with GM_PICKER_MSG_SELECT; an index at or past count is dropped.
            if (GmPickerCellChosen(reinterpret_cast<const FrNotifyRecord*>(arg), &index) && index < p->count)
                FrNotifyParent(p->frame, GM_PICKER_NOTIFY_CHOSEN, index, 0);
            return true;
        }
        case FR_MSG_TIMER:
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0) {
                // Time adds up over ticks and the opacity is capped at 1. Ticks of 0.4 give 0.4,
                // 0.8 and then 1.0 for a sum of 1.2, after which no new timer is set.
                p->elapsed += t->elapsed;
                const float value = std::min(p->elapsed, 1.0f);
                for (uint32_t i = 0; i < p->count; ++i) {
                    // The slot is looked up again on each tick, so one emptied in the middle of a
                    // fade goes to 0 at once.
                    float v = Filled(i) ? value : 0.0f;
                    if (const HFrame cell = PickerCell(p, i); cell != 0)
                        FrSendMsg(cell, GM_DOLL_MSG_OPACITY, Ptr(&v), nullptr);
                }
                if (p->elapsed < 1.0f) FrSetTimer(p->frame, 0, GM_PICKER_TICK);
            }
            return true;
        case GM_PICKER_MSG_BASE:
            p->base = uint32_t(arg);
            PickerRebuild(p);
            return true;
        case GM_PICKER_MSG_SELECT:
            // The old selection has to be passed before it is overwritten on the next line.
            GmPickerMoveSelection(p->frame, p->selected, uint32_t(arg));
            p->selected = int32_t(arg);
            return true;
        // Makes the cells but does not dress them; a GM_PICKER_MSG_FIELD has to follow before they
        // show their heroes.
        case GM_PICKER_MSG_HIGHEST:  // the slot count
            p->count = uint32_t(arg);
            GmPickerMakeCells(p->frame, p->count, 0);
            return true;
        case GM_PICKER_MSG_FIELD:    // rebuild
            PickerRebuild(p);
            return true;
        case GM_PICKER_MSG_GET_SELECTED:
            // With nothing selected, both answers carry -1 as 0xFFFFFFFF.
            if (out != nullptr) *static_cast<uint32_t*>(out) = uint32_t(p->selected);
            *result = uint32_t(p->selected);
            return true;
        case GM_PICKER_MSG_GET_HIGHEST:
            if (out != nullptr) *static_cast<uint32_t*>(out) = p->count;
            *result = p->count;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmRosterPickerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPickerCtl>::Proc(record, arg, out);
}

// Preview ------------------------------------------------------------------------------------

namespace {

// The preview's state: one doll reused for whichever slot is selected, and the fade time since it
// was last dressed.
struct CRosterPreview : public CtlInstanceOps {
    HFrame doll = 0;
    uint32_t slot = 0;
    float elapsed = 0;
};

// Dresses the doll for the current slot: the stored hero if the slot is filled, otherwise the
// player as now equipped, who is the candidate for an empty slot. Called on selection and on
// equipment changes; each call starts the fade again.
void PreviewShow(CRosterPreview* v)
{
    if (v->doll == 0) return;
    FrSendMsg(v->doll, GM_DOLL_MSG_COMPOSITE, 0, nullptr);
    const ChCliHeroPoolEntry* e = SlotRecord(v->slot);
    if (e != nullptr && e->customLook != 0) {
        FrSendMsg(v->doll, GM_DOLL_MSG_APPEARANCE, e->customLook, nullptr);
        // The doll may still wear what was shown before, so the nine bags are emptied before the
        // hero's items go on.
        for (uint32_t bag = 0; bag < 9; ++bag) {
            const GmDollSlot empty{0, bag, 0};
            FrSendMsg(v->doll, GM_DOLL_MSG_SLOT, Ptr(&empty), nullptr);
        }
        SendItems(v->doll, e);
    } else {
        FrSendMsg(v->doll, GM_DOLL_MSG_APPEARANCE, CharCliGetAgentValue(CharCliGetPlayerAgentId()), nullptr);
        const uint32_t visibility = CharCliGetVisibilityFlags();
        const uint32_t own = ItCliGetOwnInventoryId();
        // Item 0 is sent as well, so a bag with nothing equipped is cleared on the doll. Without
        // an own inventory, bags 2 to 8 are all sent empty.
        for (uint32_t bag = 2; bag < 9; ++bag) {
            uint32_t usable = 0;
            uint32_t item = own != 0 ? ItCliGetEquippedItem(own, bag, &usable) : 0;
            // Bags 7 and 8 show only while their visibility bit is set, 0x10 for bag 7 and 0x40
            // for bag 8, so an item the player has hidden stays hidden here too.
            if ((bag == 7 && (visibility & 0x10) == 0) || (bag == 8 && (visibility & 0x40) == 0)) item = 0;
            const GmDollSlot slot{item, bag, 0};
            FrSendMsg(v->doll, GM_DOLL_MSG_SLOT, Ptr(&slot), nullptr);
        }
    }
    v->elapsed = 0;
    float zero = 0;
    // Opacity drops to 0 before the timer starts, so the newly dressed doll does not flash up at
    // the previous opacity.
    FrSendMsg(v->doll, GM_DOLL_MSG_OPACITY, Ptr(&zero), nullptr);
    FrKillTimer(v->frame, 0);
    FrSetTimer(v->frame, 0, GM_PICKER_TICK);
}

} // namespace

namespace {

// The hero preview: the selected slot's hero (or the player) as a doll on
// a grey floor, faded in, following the player's equipment.
class CPreviewCtl : public CRosterPreview {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // Creates and sets up the doll but shows nobody yet; the first GM_PICKER_MSG_SELECT dresses
    // it. If the doll can't be created the control stays empty, as PreviewShow and the timer both
    // test for it.
    void OnAttach(const uintptr_t*)
    {
        CRosterPreview* const v = this;
        const uint32_t style = uint32_t(FR_STYLE_FILL) | uint32_t(GM_DOLL_STYLE_FLOOR);
        v->doll = FrCreate(v->frame, style, 0, GmDollProc, 0, nullptr);
        if (v->doll != 0) {
            FrAddProc(v->doll, UiCtlPanelProc, UI_CTL_PANEL_ALT);
            GmDollFloorColour grey{{0x80, 0x80, 0x80, 0xFF}, 1};
            FrSendMsg(v->doll, GM_DOLL_MSG_FLOOR_COLOUR, Ptr(&grey), nullptr);
            const GmDollFraming framing{1, 1, 6};
            FrSendMsg(v->doll, GM_DOLL_MSG_FRAMING, Ptr(&framing), nullptr);
            const GmDollView view{6, 1};
            FrSendMsg(v->doll, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
        }
        // Registered so that a change of the player's equipment reaches this frame, where both
        // messages dress the doll afresh.
        FrRegisterMsg(v->frame, UI_MSG_ITEM_EQUIPPED);
        FrRegisterMsg(v->frame, UI_MSG_ITEM_UNEQUIPPED);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        CRosterPreview* const v = this;
        switch (record->message) {
        case GM_PICKER_MSG_SELECT:
            ED_ASSERT_MSG(arg < GM_ROSTER_SLOTS, "GmRoster: no such slot");
            // Where execution goes on past the assertion, a bad index is held to the last slot: 12
            // becomes 7.
            v->slot = uint32_t(std::min<uintptr_t>(arg, GM_ROSTER_SLOTS - 1));
            PreviewShow(v);
            return true;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED:
            PreviewShow(v);
            return true;
        case FR_MSG_TIMER:
            // The same fade as the picker's, for a single doll: the timer is set again until the
            // summed time reaches 1.
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr && t->id == 0 && v->doll != 0) {
                v->elapsed += t->elapsed;
                float opacity = std::min(v->elapsed, 1.0f);
                FrSendMsg(v->doll, GM_DOLL_MSG_OPACITY, Ptr(&opacity), nullptr);
                if (v->elapsed < 1.0f) FrSetTimer(v->frame, 0, GM_PICKER_TICK);
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmRosterPreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPreviewCtl>::Proc(record, arg, out);
}

// Dismiss dialog -------------------------------------------------------------------------------

namespace {

// The dialog's own copy of the name. The creation parameter points into a string local to Dismiss,
// which is gone once the dialog is open.
struct CDismiss : public CtlInstanceOps {
    std::u16string name;
};

// Reads at most 63 characters. The buffer starts zeroed and its last unit is forced to zero, so
// the result ends properly even if the edit fills all 64 units or writes nothing.
std::u16string Typed(HFrame edit)
{
    char16_t buffer[64] = {};
    FrSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 64, buffer);
    buffer[63] = 0;
    return buffer;
}

// Stacks the text and then the edit from y = h towards 0 and puts the buttons at y = 0. With h
// 200, a font height of 16, a text 40 high and an edit 24 high, the text lies at 160 and the edit
// at 160 - 16 - 24 = 120. A missing child takes no room.
void DismissLayout(const CDismiss* d, float w, float h)
{
    const float font = FrGetFontHeight(d->frame);
    float y = h;
    for (const int32_t id : {GM_DISMISS_TEXT, GM_DISMISS_EDIT}) {
        const HFrame f = FrGetChildById(d->frame, id);
        if (f == 0) continue;
        const float offered[2] = {w, 100000.0f};
        float size[2] = {0, 0};
        FrMeasure(f, offered, size);
        y -= size[1];
        const float pos[2] = {0, y}, place[2] = {w, size[1]};
        FrSetPos(f, pos, place);
        y -= font;
    }
    // The two buttons share the width with one font height between them, each at least 120 wide.
    // With w 316 and font 16 each is 150: Cancel, placed first, starts at 166 and OK at 0.
    const float bw = std::max(120.0f, (w - font) / 2);
    float x = w;
    for (const int32_t id : {GM_DISMISS_CANCEL, GM_DISMISS_OK}) {
        const HFrame f = FrGetChildById(d->frame, id);
        if (f == 0) continue;
        const float offered[2] = {120, 100000.0f};
        float size[2] = {0, 0};
        FrMeasure(f, offered, size);
        x -= bw;
        const float pos[2] = {x, 0}, place[2] = {bw, size[1]};
        FrSetPos(f, pos, place);
        x -= font;
    }
}

} // namespace

// The dismiss dialog is laid out and measured as the delete prompt.
static_assert(int32_t(GM_DISMISS_TEXT) == int32_t(UI_CHDELETE_TEXT) &&
              int32_t(GM_DISMISS_EDIT) == int32_t(UI_CHDELETE_EDIT) &&
              int32_t(GM_DISMISS_OK) == int32_t(UI_CHDELETE_DELETE) &&
              int32_t(GM_DISMISS_CANCEL) == int32_t(UI_CHDELETE_CANCEL));

namespace {

// The dismiss dialog of a hero.
class CDismissCtl : public CDismiss {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // The parameter holds a pointer to the hero's name; a missing one is taken as an empty name.
    void OnAttach(const uintptr_t* param)
    {
        CDismiss* const d = this;
        const auto* name = param != nullptr ? reinterpret_cast<const char16_t*>(*param) : nullptr;
        d->name = name != nullptr ? name : u"";
        FrSetFont(d->frame, 8);
        const TextParam literal = TextParam::String(7, d->name.c_str());
        FrCreate(d->frame, 768, GM_DISMISS_TEXT, CtlTextMlProc, Ptr(TextEncodeIdPairs(93646, &literal, 1)), nullptr);
        if (const HFrame edit = FrCreate(d->frame, 0xB300, GM_DISMISS_EDIT, UiCtlEditProc, 0, nullptr); edit != 0)
            FrSetFocus(edit);
        // OK starts disabled because nothing has been typed; the edit's change notice below is
        // what enables it.
        FrEnable(UiCtlBtnCreate(d->frame, 0x9300, GM_DISMISS_OK, 448), 0);
        UiCtlBtnCreate(d->frame, 0x8B00, GM_DISMISS_CANCEL, 24);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        CDismiss* const d = this;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n == nullptr) return true;
            if (n->childId == GM_DISMISS_EDIT && n->code == CTL_EDIT_CHANGED) {
                // Checked again on each change, so OK is disabled as soon as the text stops
                // matching.
                const bool match = GmRosterNameMatches(Typed(n->frame).c_str(), d->name.c_str());
                if (const HFrame ok = FrGetChildById(d->frame, GM_DISMISS_OK); ok != 0) FrEnable(ok, match ? 1 : 0);
            } else if (n->code == CTL_BTN_CLICKED && (n->childId == GM_DISMISS_OK || n->childId == GM_DISMISS_CANCEL)) {
                // The frame is kept in a local because the parent may destroy the dialog while it
                // handles the notice, and d with it. FrIsValid then decides whether there is still
                // a frame to destroy. Notice 6 carries the name, whose pointer is good only during
                // the call; notice 7 is Cancel.
                const HFrame frame = d->frame;
                if (n->childId == GM_DISMISS_OK) FrNotifyParent(frame, 6, Ptr(d->name.c_str()), 0);
                else FrNotifyParent(frame, 7, 0, 0);
                if (FrIsValid(frame) != 0) FrDestroy(frame);
            }
            return true;
        }
        case FR_MSG_CLIENT_SIZE:
            if (const auto* s = reinterpret_cast<const FrClientSizeMsg*>(arg); s != nullptr)
                DismissLayout(d, s->width, s->height);
            return true;
        case FR_MSG_MEASURE:
            // The character delete prompt's measure: its layout is the same.
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr)
                UiChDeleteMeasure(d->frame, m->size);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The creation parameter is the address of a zero-terminated name, read while the dialog is
// created.
uint32_t GmRosterDismissProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDismissCtl>::Proc(record, arg, out);
}

// Window ---------------------------------------------------------------------------------------

namespace {

// The window's state, which the children follow. SelectSlot is what writes selected; chatter stays
// within 0 to 13 through GmRosterStepChatter.
struct CRoster : public CtlInstanceOps {
    int32_t selected = -1;
    uint32_t chatter = 0;
    uint32_t count = 0;
};

HFrame Child(const CRoster* r, int32_t id) { return FrGetChildById(r->frame, id); }

// The slot the own character already sits in, or -1.
int32_t OwnSlot(const CRoster* r)
{
    // Compares by name with filled slots among the first count; without an own name nothing can
    // match.
    const char16_t* own = CharCliGetPlayerName2(MsCliGetOwnPlayerNumber());
    if (own == nullptr) return -1;
    for (uint32_t s = 0; s < r->count; ++s) {
        const ChCliHeroPoolEntry* e = SlotRecord(s);
        if (e != nullptr && e->customLook != 0 && std::u16string(e->name) == std::u16string(own)) return int32_t(s);
    }
    return -1;
}

// The chatter line is shown in the child GM_ROSTER_COST, and ShowChatter has to be called after
// each change of the index.
void ShowChatter(const CRoster* r)
{
    if (const HFrame cost = Child(r, GM_ROSTER_COST); cost != 0)
        FrSendMsg(cost, CTL_TEXTML_MSG_SET_TEXT, Ptr(TextEncodeId(GmRosterChatterText(r->chatter))), nullptr);
}

// Brings the whole window in line with one slot: preview, picker, info text and buttons. It is
// also run for the slot already selected, since the record behind it may have changed. An index at
// or past count falls back to slot 0.
void SelectSlot(CRoster* r, uint32_t slot)
{
    if (slot >= r->count) slot = 0;
    r->selected = int32_t(slot);
    if (const HFrame preview = Child(r, GM_ROSTER_PREVIEW); preview != 0 && slot < GM_ROSTER_SLOTS)
        FrSendMsg(preview, GM_PICKER_MSG_SELECT, slot, nullptr);
    if (const HFrame picker = Child(r, GM_ROSTER_PICKER); picker != 0) FrSendMsg(picker, GM_PICKER_MSG_SELECT, slot, nullptr);
    const ChCliHeroPoolEntry* e = SlotRecord(slot);
    const bool filled = e != nullptr && e->customLook != 0;
    EncodedText info;
    bool offer = false;
    // There are three cases. A filled slot shows its hero's name and can be dismissed. An empty
    // one offers to take the current character, unless that character already sits in some slot;
    // then another text is shown and nothing is offered.
    if (filled) {
        const TextParam name = TextParam::String(7, e->name);
        info = TextEncodeIdPairs(8, &name, 1);
    } else {
        const bool seated = OwnSlot(r) >= 0;
        info = TextEncodeId(seated ? 93733 : 93734);
        offer = !seated;
    }
    if (const HFrame text = Child(r, GM_ROSTER_INFO); text != 0) FrSendMsg(text, CTL_TEXTML_MSG_SET_TEXT, Ptr(info), nullptr);
    for (const int32_t id : {GM_ROSTER_CHATTER, GM_ROSTER_COST})
        if (const HFrame f = Child(r, id); f != 0) FrShow(f, !filled && offer ? 1 : 0);
    if (const HFrame random = Child(r, GM_ROSTER_RANDOM); random != 0) FrEnable(random, !filled && offer ? 1 : 0);
    // Apply opens the dismiss dialog, so it is enabled for a filled slot, the opposite of Random.
    if (const HFrame apply = Child(r, GM_ROSTER_APPLY); apply != 0) FrEnable(apply, filled ? 1 : 0);
}

// Run after the pool has been changed by an assignment or a release. The picker dresses its cells
// again, and selecting the same slot once more updates the preview, texts and buttons.
void Refresh(CRoster* r)
{
    const uint32_t slot = r->selected >= 0 ? uint32_t(r->selected) : 0;
    if (const HFrame picker = Child(r, GM_ROSTER_PICKER); picker != 0) FrSendMsg(picker, GM_PICKER_MSG_FIELD, 0, nullptr);
    SelectSlot(r, slot);
}

// Order matters here: the children come first, then the form, then the slot count. The picker
// needs that count to make its cells before SelectSlot marks one and the last message dresses
// them.
void Create(CRoster* r)
{
    const HFrame f = r->frame;
    UiCtlBtnCreate(f, UI_CTL_BTN_FRAMED, GM_ROSTER_APPLY, 93651, u"Apply");
    UiCtlBtnCreate(f, 0, GM_ROSTER_CANCEL, 24, u"Cancel");
    UiCtlBtnCreate(f, 0, GM_ROSTER_RANDOM, 93650, u"Random");
    FrCreate(f, 1088, GM_ROSTER_PREVIEW, GmRosterPreviewProc, 0, u"Preview");
    if (const HFrame spinner = FrCreate(f, 8192, GM_ROSTER_CHATTER, UiCtlScrollProc, 0, u"SpinnerChatter"); spinner != 0) {
        // This range is not the number of chatter lines. Notify takes just the spinner's line
        // steps and keeps the index itself in r->chatter.
        const int32_t range[2] = {0, 10};
        FrSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, Ptr(range), nullptr);
    }
    // Both texts start with string 1; ShowChatter and SelectSlot below give them their content.
    FrCreate(f, 0, GM_ROSTER_COST, CtlTextMlProc, Ptr(TextEncodeId(1)), u"CostText");
    FrCreate(f, 0, GM_ROSTER_INFO, CtlTextMlProc, Ptr(TextEncodeId(1)), u"InfoText");
    FrCreate(f, 0, GM_ROSTER_PICKER, GmRosterPickerProc, 0, u"RosterPicker");
    FrApplyForm(f, u"GmView-MercenaryRoster");
    r->count = GmRosterSlotCount(GcGetFeatureCount(121), GcGetFeatureCount(120), GcGetFeatureCount(119));
    if (const HFrame picker = Child(r, GM_ROSTER_PICKER); picker != 0)
        FrSendMsg(picker, GM_PICKER_MSG_HIGHEST, r->count, nullptr);
    SelectSlot(r, 0);
    ShowChatter(r);
    if (const HFrame picker = Child(r, GM_ROSTER_PICKER); picker != 0) FrSendMsg(picker, GM_PICKER_MSG_FIELD, 0, nullptr);
}

// Opens the dialog for the selected slot if it is filled. The record is read again here, so a slot
// emptied in the meantime opens nothing.
void Dismiss(CRoster* r)
{
    if (r->selected < 0) return;
    const ChCliHeroPoolEntry* e = SlotRecord(uint32_t(r->selected));
    if (e == nullptr || e->customLook == 0) return;
    // An earlier dialog is removed first, which leaves one child with this id for Child to find.
    if (const HFrame old = Child(r, GM_ROSTER_DISMISS); old != 0) FrDestroy(old);
    // This copy lasts until the function returns, long enough for the dialog to take its own while
    // being created.
    const std::u16string name(e->name);
    const char16_t* text = name.c_str();
    const HFrame dialog = FrCreate(r->frame, 48, GM_ROSTER_DISMISS, GmRosterDismissProc, Ptr(text), nullptr);
    if (dialog != 0 && FrIsValid(dialog) != 0) FrAddProc(dialog, UiCtlDlgProc, 0);
}

// Turns the children's notices into actions; other codes from the same children are ignored.
void Notify(CRoster* r, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case GM_ROSTER_PICKER:
        if (n->code == GM_PICKER_NOTIFY_CHOSEN) SelectSlot(r, uint32_t(n->arg));
        return;
    case GM_ROSTER_CHATTER:
        if (n->code == CTL_SCROLL_LINE_ZERO || n->code == CTL_SCROLL_LINE_MAX) {
            // The zero end steps to the next line and the max end to the previous one, wrapping at
            // both ends.
            r->chatter = GmRosterStepChatter(r->chatter, n->code == CTL_SCROLL_LINE_ZERO ? 1 : -1);
            ShowChatter(r);
        }
        return;
    case GM_ROSTER_RANDOM:
        if (n->code == CTL_BTN_CLICKED && r->selected >= 0) {
            // Puts the current character into the selected slot with the chatter line now shown.
            // The slot index has to be turned into a hero id first.
            CharCliAssignMercenary(GmRosterHeroOfSlot(uint32_t(r->selected)), r->chatter);
            Refresh(r);
        }
        return;
    case GM_ROSTER_APPLY:
        if (n->code == CTL_BTN_CLICKED) Dismiss(r);
        return;
    case GM_ROSTER_CANCEL:
        // Nothing may use r after this. Notify returns at once, and OnMessage has already set its
        // result.
        if (n->code == CTL_BTN_CLICKED) FrDestroy(r->frame);
        return;
    case GM_ROSTER_DISMISS:
        // Code 6 is the dialog's OK, sent after the typed name matched. Its code 7 needs nothing
        // here, as the dialog destroys itself.
        if (n->code == 6 && r->selected >= 0) {
            CharCliReleaseMercenary(GmRosterHeroOfSlot(uint32_t(r->selected)));
            Refresh(r);
        }
        return;
    default:
        return;
    }
}

} // namespace

namespace {

// The mercenary roster window.
class CRosterCtl : public CRoster {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t*) { Create(this); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        CRoster* const r = this;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (arg != 0) Notify(r, reinterpret_cast<const FrNotifyRecord*>(arg));
            return true;
        case GM_ROSTER_MSG_GET_SLOT:
            // The slot is answered through out alone and the result stays 0, unlike the chatter
            // below, which is given both ways.
            if (out != nullptr) *static_cast<int32_t*>(out) = r->selected;
            return true;
        case GM_ROSTER_MSG_GET_CHATTER:
            if (out != nullptr) *static_cast<uint32_t*>(out) = r->chatter;
            *result = r->chatter;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t MercenaryRosterWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CRosterCtl>::Proc(record, arg, out);
}
