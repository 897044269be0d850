// GmCtlSkList: the skill list control, its groups and entries (see the header).
//
// The list frame holds a scrolling view whose content is a selecting frame
// list of groups (child id = group key); each group holds a header (when it
// has a title) and a selecting frame list of entries (child id = skill id +
// 8192 n for the n-th entry of that skill). Selections flow upward: an entry
// asks to be selected (code 7), its entry list selects it and tells the
// group (8), the group asks the group view to select it (7) and reports the
// entry (13), and the list tells its owner (8).
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstTitle.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Controls/GmCtlSkCard.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"

// The skill card belongs to the character windows, built later; where it is
// not linked the card is a plain frame.
uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
extern decltype(GmCtlSkCardProc) GmCtlSkCardProc __attribute__((weak));
// The skill icon and the selection highlight are reached as the game view
// reaches them (weakly): a program links them when it draws them elsewhere,
// otherwise the entry's icon and highlight are plain frames.
extern decltype(GmCtlSkImageProc) GmCtlSkImageProc __attribute__((weak));
extern decltype(GmCtlSelectionProc) GmCtlSelectionProc __attribute__((weak));

namespace {

// Prefix of the messages this control logs.
constexpr const char* kModule = "GmCtlSkList";

// UI messages.

constexpr uint32_t kPrefRebuildFlag = 53;
// A change of this preference leads to a rebuild when bit 2 of the list's triggers is set.
constexpr uint32_t kPrefRarity = 16;
constexpr uint32_t kPrefSealedSeed = 34;
constexpr uint32_t kPrefSealedCount = 35;
// The first of five consecutive flag preferences, 73 to 77, which BroadcastSealed reads in a loop;
// the five must stay adjacent and in order.
constexpr uint32_t kPrefSealedC0 = 73;

// Sort keys run from 0 to 7. The count doubles as the "not set yet" value of CList::sortKey, so
// tests of sortKey < kSortKeys ask whether a key has been chosen, and filing an entry needs one.
constexpr uint32_t kSortKeys = 8;
// Modes 0 and 1 show entries as square icon tiles, mode 2 as text rows. The value 3 means that no
// mode has been applied yet: the list, its groups and its entries start from it, so the first real
// mode differs from the stored one and takes effect.
constexpr uint32_t kModes = 3;
// The first value past the real attributes 0 to 45. It also serves as the key of the group for
// skills with neither an attribute nor a title track, so title groups are numbered from 47 upward.
constexpr uint32_t kAttributeNone = 46;
// A value19 equal to this gets no recharge figure in a row and a group title of its own under sort
// key 5. Being the largest signed value, it orders that group behind ordinary times.
constexpr uint32_t kRechargeNever = 0x7FFFFFFF;
constexpr uint32_t kViewStyle = CTL_FRAMELIST_SEL_FOLLOW;
constexpr uint32_t kEntryListStyle = 0x2300;
constexpr float kCardHeight = 145.0f;
// The least height the groups must keep once the card has been placed; below it ListLayout hides
// the card.
constexpr float kCardMinRest = 60.0f;
// Side of the drag image unless a handler of kGroupDragSize further up writes another size.
constexpr float kDragSide = 56.0f;
constexpr uint32_t kEliteColour = 0xFFE6B932;

// Group messages.
enum : uint32_t {
    // CGroup::OnMessage sends the whole range from kGroupClearSelection to kGroupExpand to
    // GroupControl, so these values must stay contiguous and clear of the frame messages. A
    // message added after kGroupExpand needs that range test widened.
    kGroupClearSelection = 64,
    kGroupSelected = 65,
    kGroupAdd = 66,        // arg: const SkillListItem*
    kGroupRemove = 67,     // arg: skill
    kGroupEmpty = 68,      // out: uint32_t
    kGroupTitle = 69,      // out: std::u16string (the decoded title)
    kGroupSelection = 70,  // out: SkillListItem
    kGroupCount = 71,      // arg: skill; out: uint32_t
    kGroupItems = 72,      // out: std::vector<SkillListItem>
    kGroupOrder = 73,      // out: uint32_t
    kGroupSelect = 74,     // arg: skill
    kGroupAgent = 75,
    kGroupMode = 76,
    kGroupExpand = 77,
};
// Group notifications.
enum : uint32_t {
    // These travel through the group view, which wraps them in a CtlFrameListEntryNotify carrying
    // the group's child id; ListNotify unwraps them and uses that id as the group key.
    kGroupSelectMe = 7,
    kGroupCleared = 8,
    kGroupDragSize = 9,
    kGroupDragAllow = 10,
    kGroupHeaderClick = 11,
    kGroupResort = 12,
    kGroupEntry = 13,
};
// Entry messages and notifications.
enum : uint32_t {
    // The first two are the frame list's own entry messages, so the entry list can mark and unmark
    // an entry directly. The rest are sent by the group or by CompareByName.
    kEntryDeselect = CTL_FRAMELIST_ENTRY_MSG_DESELECT,
    kEntrySelect = CTL_FRAMELIST_ENTRY_MSG_SELECT,
    kEntryName = 66,   // out: std::u16string
    kEntryItem = 67,   // out: SkillListItem
    kEntryAgent = 68,
    kEntryMode = 69,
    kEntrySelectMe = 7,
    kEntryDragSize = 8,
    kEntryDragAllow = 9,
    kEntryRenamed = 10,
};
// Entry children.
enum : int32_t {
    // EntrySetMode creates these children and EntryLayout finds them again by id. Tiles have just
    // the icon; a row adds the highlight, the name and either the label or the figures, so code
    // looking one up must accept a missing child.
    kEntryHighlight = 0,
    kEntryIcon = 1,
    kEntryFigureCost = 2,
    kEntryFigureTime = 3,
    kEntryFigureRecharge = 4,
    kEntryFigureExtra = 5,
    kEntryNameText = 6,
    kEntryLabel = 7,
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A weakly linked procedure, or the plain frame's when it is not linked.
FrProc OrPlain(FrProc proc) { return proc != nullptr ? proc : CtlDefProc; }
// The address of a weak function is null when it is not linked, so creation and drag images go
// through these helpers instead of naming the procedure directly.
FrProc IconProc() { return OrPlain(&GmCtlSkImageProc); }
FrProc HighlightProc() { return OrPlain(&GmCtlSelectionProc); }

// The children of a frame in creation order.
std::vector<HFrame> Children(HFrame frame)
{
    // The handles are gathered before the caller acts on them, so a loop over the result does not
    // depend on frame links that its own messages might change. A null frame gives an empty
    // vector.
    std::vector<HFrame> out;
    if (frame == 0) return out;
    for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

// The children of a frame list in list order.
std::vector<HFrame> ListOrder(HFrame list)
{
    std::vector<HFrame> out;
    if (list == 0) return out;
    for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0;
         c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Sort keys

uint32_t EnergyCost(const ConstSkillRecord* r) { return ConstGetSkillValue(r->costStep); }
// The low 16 bits hold the cost in steps of 0.04, rounded up: 100 gives 4, and 110 gives 4.4 and
// so 5. A nonzero low half therefore never becomes 0, which lets EntrySetMode test the raw half
// for the same answer.
uint32_t Adrenaline(const ConstSkillRecord* r) { return uint32_t(std::ceil(float(r->costScaled & 0xFFFF) * 0.04f)); }

EncodedText NumberText(uint32_t id, uint32_t value)
{
    const TextParam p[1] = {TextParam::Number(1, value)};
    return TextEncodeIdPairs(id, p, 1);
}
EncodedText NestedText(uint32_t id, EncodedText nested)
{
    const TextParam p[1] = {TextParam::Text(10, nested)};
    return TextEncodeIdPairs(id, p, 1);
}

// Packs what tells two type groups apart into one key: d from bit 28, e from bit 16, the type from
// bit 8 and c in the low byte. A type 22 skill of profession 3 gives 0x40001603, and type 5 gives
// 0x4000050B. The fields stay apart only while d is below 16, e below 4096 and the type and c
// below 256.
uint32_t TypeCode(const ConstSkillRecord* r)
{
    uint32_t d = 4, e = 0, c = 11, type = r->type;
    // Types 16 and 10 share one group, so the type is folded before the tests below look at it.
    if (type == 16) type = 10;
    // For type 6, bit 23 of the flags splits the type into two groups: 0x4000060B without it and
    // 0x4001060B with it.
    if (type == 6) e = (r->flags >> 23) & 1;
    if (type == 14) {
        d = r->iconValue;
        e = r->value9;
    }
    if (type == 22) c = r->profession;
    return d * 0x10000000u + e * 0x10000u + type * 0x100u + c;
}

// ---------------------------------------------------------------------------------------------
// Entries

struct CEntry : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    SkillListItem item{};
    uint32_t agent = 0;
    // Empty until the requested text arrives in FR_MSG_TEXT_READY; CompareByName sorts by whatever
    // stands here, hence the kEntryRenamed notice afterwards.
    std::u16string name;
    // The unset mode: no children exist and the entry measures as 0 by 0 until kEntryMode arrives.
    uint32_t mode = 3;
};

// Returned by LabelOf to say that an entry has no label. Callers compare against it before they
// encode a text.
constexpr uint32_t kNoLabel = 99835;

// Bit 2 wins over bit 4, so an extra of 6 gives 903. Bit 1 does not choose the label but where it
// appears: with it the label takes the place of the figures in a row, without it the label is
// joined to the name.
uint32_t LabelOf(uint32_t extra) { return (extra & 2) != 0 ? 903 : (extra & 4) != 0 ? 904 : kNoLabel; }

// Used for the entry's icon and for the drag image alike, so a dragged skill shows the same
// unusable and dimmed states as the entry it came from.
void SetupIcon(HFrame icon, const SkillListItem& item)
{
    FrSendMsg(icon, GMCTL_SK_MSG_NOT_USABLE, GmSkIsSkillAllowed(item.skill) == 0 ? 1 : 0, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_DIMMED, item.extra & 1, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, item.skill, nullptr);
}

void EntrySetTip(const CEntry* e)
{
    // The agent is part of the tip's record, so the tip must be set again when the agent changes;
    // kEntryAgent does that. The third field is 1 while no agent is set.
    GmTipSkillParam tip{e->item.skill, 0, e->agent != 0 ? 0 : 1, e->agent, 0};
    FrSetTip(e->frame, 0, GmTipSkillProc, &tip, sizeof tip);
}

void EntryFillName(const CEntry* e)
{
    // Called both when the children are built and when the name arrives, because either can come
    // first. Tiles have no name child and return here; the name stays in the entry and is filled
    // in when a later switch to rows builds the child.
    const HFrame text = FrGetChildById(e->frame, kEntryNameText);
    if (text == 0) return;
    const uint32_t label = LabelOf(e->item.extra);
    // With bit 1 set the label has a child of its own, so just the name is shown here. An extra of
    // 2 joins name and label 903 through text 31485, while an extra of 3 shows the plain name.
    if (label != kNoLabel && (e->item.extra & 1) == 0) {
        const TextParam p[2] = {TextParam::String(7, e->name.c_str()), TextParam::Text(10, TextEncodeId(label))};
        FrSendMsg(text, CTL_TEXT_MSG_SET_TEXT, Ptr(TextEncodeIdPairs(31485, p, 2)), nullptr);
    } else {
        FrSendMsg(text, CTL_TEXT_MSG_SET_DISPLAY, Ptr(e->name.c_str()), nullptr);
    }
}

void EntryTipPlacement(const CEntry* e)
{
    const float none[2] = {0, 0};
    // Tiles use one fixed placement. A row picks its side from where it lies on the screen, so the
    // choice is made again on each FR_MSG_PLACED.
    if (e->mode != 2) {
        FrSetTipParams(e->frame, 12, 3, none);
        return;
    }
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(e->frame, pos, size, nullptr, nullptr);
    const float centre[2] = {size[0] / 2, size[1] / 2};
    float root[2] = {};
    FrMapPoint(e->frame, centre, 0, root);
    float rootPos[2] = {}, rootSize[2] = {};
    // Climbs to the topmost ancestor, whose width is the measure for the halves. With a width of
    // 1024, a row centred at x 700 lies past 512 and takes placement 3, 12; one centred at 300
    // takes 5, 10.
    HFrame top = e->frame;
    while (FrGetParent(top) != 0) top = FrGetParent(top);
    FrGetGeometry(top, rootPos, rootSize, nullptr, nullptr);
    if (root[0] > rootSize[0] / 2) FrSetTipParams(e->frame, 3, 12, none);
    else FrSetTipParams(e->frame, 5, 10, none);
}

HFrame MakeFigure(HFrame parent, int32_t id, uint32_t skill, uint32_t kind)
{
    // The record is a local whose address goes to FrCreate, so the figure's procedure has to read
    // it during creation. The mouse flags are then cleared, since clicks and hovering are handled
    // by the entry and not by its parts.
    const GmCtlSkStatParam p{skill, kind};
    const HFrame f = FrCreate(parent, 256, id, GmCtlSkStatProc, Ptr(&p), nullptr);
    FrSetMouseFlags(f, 0, 0xFFFFFFFF);
    return f;
}

// Replaces all children with those of the new mode, then fills in name, icon states and tip
// placement again, because nothing of the old children survives. Asking for the current mode costs
// nothing and keeps the children.
void EntrySetMode(CEntry* e, uint32_t m)
{
    if (m == e->mode) return;
    ED_ASSERT_MSG(m < kModes, "GmCtlSkListEntry: display mode out of range");
    // Stored before the rebuild because EntryTipPlacement below, and later layout and measuring,
    // read the mode from the entry.
    e->mode = m;
    FrDestroyChildren(e->frame);
    const uint32_t skill = e->item.skill;
    const ConstSkillRecord* r = ConstGetSkill(skill);
    if (m == 2) {
        const HFrame highlight = FrCreate(e->frame, 0, kEntryHighlight, HighlightProc(), 0, nullptr);
        FrSetOrder(highlight, -1);
        FrSetMouseFlags(highlight, 0, 0xFFFFFFFF);
    }
    const HFrame icon = FrCreate(e->frame, 0, kEntryIcon, IconProc(), 0, nullptr);
    FrSetMouseFlags(icon, 0, 0xFFFFFFFF);
    if (m == 2) {
        const HFrame name = FrCreate(e->frame, 0x20100, kEntryNameText, CtlTextProc, 0, nullptr);
        FrSetMouseFlags(name, 0, 0xFFFFFFFF);
        // Flag 4 is the same bit that sort key 3 groups by; it gives the name the kEliteColour
        // tint.
        if ((r->flags & 4) != 0) {
            const uint32_t colour = kEliteColour;
            FrSendMsg(name, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        }
        const uint32_t label = LabelOf(e->item.extra);
        // The label takes the room of the figures, so a row has one or the other. EntryLayout
        // makes the same choice by looking for the label child.
        if (label != kNoLabel && (e->item.extra & 1) != 0) {
            const HFrame l = FrCreate(e->frame, 0x22100, kEntryLabel, CtlTextProc, Ptr(TextEncodeId(label)), nullptr);
            FrSetMouseFlags(l, 0, 0xFFFFFFFF);
        } else {
            const uint32_t energy = EnergyCost(r);
            // The unscaled half is enough here, since it is tested just for zero. One cost child
            // serves both kinds of cost, which is why a skill with both is asserted against.
            const uint32_t adrenaline = r->costScaled & 0xFFFF;
            ED_ASSERT_MSG(energy == 0 || adrenaline == 0, "GmCtlSkListEntry: a skill with energy and adrenaline cost");
            if (energy != 0) MakeFigure(e->frame, kEntryFigureCost, skill, 3);
            else if (adrenaline != 0) MakeFigure(e->frame, kEntryFigureCost, skill, 1);
            if (GmSkGetActivationTime(skill) != 0) MakeFigure(e->frame, kEntryFigureTime, skill, 5);
            // Neither an instant recharge (0) nor kRechargeNever gets a figure; the layout leaves
            // a narrow gap in its place.
            if (r->value19 != 0 && r->value19 != kRechargeNever) MakeFigure(e->frame, kEntryFigureRecharge, skill, 6);
            // One extra figure at most is shown, in the order of preference kind 7, kind 4, kind
            // 9. Kinds 7 and 4 together are asserted against, while kind 9 merely gives way.
            const bool marker = r->values20[1] == 0x20000;
            ED_ASSERT_MSG(!(marker && r->costText != 0), "GmCtlSkListEntry: a skill with the kind-7 marker and a kind-4 value");
            if (marker) MakeFigure(e->frame, kEntryFigureExtra, skill, 7);
            else if (r->costText != 0) MakeFigure(e->frame, kEntryFigureExtra, skill, 4);
            else if (r->cost != 0 && (r->flags & 1) != 0) MakeFigure(e->frame, kEntryFigureExtra, skill, 9);
        }
    }
    EntryFillName(e);
    SetupIcon(icon, e->item);
    EntryTipPlacement(e);
    // A row and a tile differ in size as well as in content, so both the inner layout and the
    // measured size are out of date now.
    FrRequestLayout(e->frame);
    FrInvalidateSize(e->frame);
}

void EntryDrag(CEntry* e, const FrMouseRecord* mouse)
{
    if (mouse == nullptr || mouse->button != 0) return;
    // Each notification below can run code that refiles the list and destroys this entry. What is
    // needed later is therefore copied to locals first, and the frame is checked after each
    // notification before going on.
    const HFrame frame = e->frame;
    const SkillListItem item = e->item;
    const uint32_t agent = e->agent;
    // Pressing the button selects the entry even when no drag follows, since this comes before the
    // question whether dragging is allowed.
    FrNotifyParent(frame, kEntrySelectMe, item.skill, 0);
    if (FrIsValid(frame) == 0) return;
    // Starts at 0, so an entry can be dragged only when a handler further up explicitly allows it.
    uint32_t allowed = 0;
    FrNotifyParent(frame, kEntryDragAllow, item.skill, Ptr(&allowed));
    if (FrIsValid(frame) == 0 || allowed == 0) return;
    float size[2] = {kDragSide, kDragSide};
    FrNotifyParent(frame, kEntryDragSize, item.skill, Ptr(size));
    if (FrIsValid(frame) == 0) return;
    // Half the final size, so the image hangs centred on the pointer: the default 56 gives an
    // offset of 28. It must be worked out after the size notification.
    const float offset[2] = {size[0] / 2, size[1] / 2};
    if (const HFrame image = FrCreateDragImage(0, IconProc(), 0, size, offset); image != 0)
        SetupIcon(image, item);
    const uint32_t data[3] = {item.skill, agent, 8};
    FrBeginDrag(frame, mouse->button, 0, GMCTL_SKLIST_DRAG_VALUE, data, sizeof data);
}

// Works by cutting pieces off one rectangle, so the order of the steps is the layout: icon from
// the left, then label or figures from the right, and the name in what remains. Moving a step
// changes the room of those after it.
void EntryLayout(const CEntry* e, float w, float h)
{
    float rect[4] = {0, 0, w, h};
    const HFrame icon = FrGetChildById(e->frame, kEntryIcon);
    if (e->mode != 2) {
        MarginsInset(MARGINS_TOP | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_BOTTOM, rect, 2);
        if (icon != 0) MarginsPlace(icon, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
        return;
    }
    MarginsInset(MARGINS_BOTTOM, rect, 1);
    if (const HFrame hl = FrGetChildById(e->frame, kEntryHighlight); hl != 0)
        MarginsPlace(hl, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
    MarginsInset(MARGINS_LEFT, rect, 1);
    // A row measures 26 high; after the 1 unit cut from the bottom 25 remain, which makes the icon
    // 23 square. The maximum keeps a very low row from asking for a negative side.
    const float side = std::max(0.0f, rect[3] - rect[1] - 2);
    MarginsSpec square{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, side, side, 0, 0, 0, 0};
    if (icon != 0) MarginsPlace(icon, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &square);
    MarginsInset(MARGINS_LEFT, rect, 2);
    if (const HFrame label = FrGetChildById(e->frame, kEntryLabel); label != 0) {
        // The label sits 8 units lower, so it is placed in a copy. Just the reduced right edge
        // goes back to the main rectangle, which keeps its own top for the name.
        float keep[4] = {rect[0], rect[1], rect[2], rect[3]};
        MarginsInset(MARGINS_TOP, keep, 8);
        MarginsPlace(label, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, keep, nullptr);
        rect[2] = keep[2];
    } else {
        MarginsSpec figure{MARGINS_SPEC_WIDTH_AT_LEAST, 35, 0, 0, 0, 0, 0};
        // Placed from the right edge inward, so the recharge stands outermost and the cost
        // innermost, each at least 35 wide. A missing figure gives up 8 units instead of a whole
        // column; a missing extra figure takes no room at all.
        for (const int32_t id : {kEntryFigureRecharge, kEntryFigureTime, kEntryFigureCost}) {
            if (const HFrame f = FrGetChildById(e->frame, id); f != 0)
                MarginsPlace(f, MARGINS_CENTRE | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, &figure);
            else
                MarginsInset(MARGINS_RIGHT, rect, 8);
        }
        if (const HFrame f = FrGetChildById(e->frame, kEntryFigureExtra); f != 0)
            MarginsPlace(f, MARGINS_CENTRE | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, &figure);
    }
    MarginsInset(MARGINS_LEFT, rect, 3);
    MarginsInset(MARGINS_RIGHT, rect, 5);
    MarginsInset(MARGINS_TOP, rect, 8);
    if (const HFrame name = FrGetChildById(e->frame, kEntryNameText); name != 0)
        MarginsPlace(name, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Groups

using CompareFn = CtlFrameListSortFn;

// Creation record of a group. File keeps it on its stack, so CGroup::OnAttach copies the order and
// the title and hands the comparison on to the entry list while it is still alive.
struct GroupParam {
    uint32_t order;
    EncodedText title;
    CompareFn compare;
};

struct CGroup : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    // The encoded title with its terminating 0, which stands here even when the group has no
    // title.
    std::vector<uint16_t> title;
    std::u16string shownTitle;   // the decoded title, for the group order
    // The number in the header caption, kept in step by kGroupAdd and kGroupRemove and not counted
    // from the entry list.
    uint32_t count = 0;
    // Starts at 0 to match the entry list, which is created hidden; the two change together in
    // GroupSetExpanded.
    uint32_t expanded = 0;
    uint32_t order = 0xFFFFFFFF;
    uint32_t mode = 3;
};

constexpr int32_t kGroupHeader = 0;
constexpr int32_t kGroupEntries = 1;
constexpr uint32_t kGroupHeaderText = 59833;
constexpr uint32_t kTitleKey = 1;

// After attaching the vector holds at least the terminator, so the first unit decides and not the
// size.
bool HasTitle(const CGroup* g) { return !g->title.empty() && g->title[0] != 0; }

HFrame EntriesOf(const CGroup* g) { return FrGetChildById(g->frame, kGroupEntries); }

void GroupHeaderText(const CGroup* g)
{
    const HFrame header = FrGetChildById(g->frame, kGroupHeader);
    if (header == 0 || !HasTitle(g)) return;
    // The caption joins title and entry count in one text, so it is sent again whenever the count
    // changes.
    const TextParam p[2] = {TextParam::Text(10, g->title.data()), TextParam::Number(1, g->count)};
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(TextEncodeIdPairs(kGroupHeaderText, p, 2)), nullptr);
}

// The entries of one skill in the group: their child ids skill + 8192 n.
std::vector<HFrame> EntriesOfSkill(const CGroup* g, uint32_t skill)
{
    std::vector<HFrame> out;
    const HFrame list = EntriesOf(g);
    // Copies of a skill are numbered without gaps, so the first missing id ends the search. Skill
    // 100 uses the ids 100, 8292 and 16484. This holds only for skill ids below 8192, since 8292
    // as a skill would collide with the second copy of 100.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        const HFrame e = FrGetChildById(list, int32_t(skill + 8192 * n));
        if (e == 0) break;
        out.push_back(e);
    }
    return out;
}

// Takes the first tile's measured size for all of them, so the tiles of a group must be alike.
// Entry 0 is read unconditionally; both callers return earlier when there are none.
void TileGeometry(const HFrame* entries, uint32_t count, float width, float* cell, uint32_t* columns)
{
    const float none[2] = {0, 0};
    cell[0] = cell[1] = 0;
    FrMeasure(entries[0], none, cell);
    // Whole cells per row, and never fewer than one: 300 units with 84 wide cells give 3 columns,
    // 60 units still give 1. A cell without width gives 1 as well, which avoids a division by
    // zero.
    uint32_t c = cell[0] > 0 ? uint32_t(width / cell[0]) : 1;
    *columns = c < 1 ? 1 : c;
    (void)count;
}

void TileLayout(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    if (count == 0 || size == nullptr) return;
    float cell[2];
    uint32_t columns = 1;
    TileGeometry(entries, count, size->width, cell, &columns);
    float rect[4] = {0, 0, size->width, size->height};
    // The space left over is split between both sides: 300 wide with three 84 wide cells leaves
    // 48, so the rows start at 24.
    const float free = std::max(0.0f, size->width - float(columns) * cell[0]);
    rect[0] += free / 2;
    rect[2] -= free / 2;
    MarginsSpec exact{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, cell[0], cell[1], 0, 0, 0, 0};
    for (uint32_t i = 0; i < count; i += columns) {
        // A fresh copy per row, because placing a tile takes its width off the left. The main
        // rectangle moves down by one cell after each row.
        float row[4] = {rect[0], rect[1], rect[2], rect[3]};
        for (uint32_t j = i; j < count && j < i + columns; ++j)
            MarginsPlace(entries[j], MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, row, &exact);
        MarginsInset(MARGINS_TOP, rect, cell[1]);
    }
}

void TileMeasure(const HFrame* entries, uint32_t count, const FrMeasureMsg* measure)
{
    if (measure == nullptr || measure->size == nullptr) return;
    measure->size[0] = measure->size[1] = 0;
    if (count == 0) return;
    float cell[2];
    uint32_t columns = 1;
    TileGeometry(entries, count, measure->width, cell, &columns);
    measure->size[0] = float(columns) * cell[0];
    // Rows rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, 252 high with cells of 84.
    // It uses the same column rule as TileLayout, so what was measured fits what is placed.
    measure->size[1] = float((count + columns - 1) / columns) * cell[1];
}

// Keeps header marker, visibility of the entry list and stored state together. Layout and
// measuring skip a hidden list, so the group's height changes here and has to be asked for again.
void GroupSetExpanded(CGroup* g, uint32_t state)
{
    if (state == g->expanded) return;
    g->expanded = state;
    if (const HFrame header = FrGetChildById(g->frame, kGroupHeader); header != 0)
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, state, nullptr);
    if (const HFrame list = EntriesOf(g); list != 0) FrShow(list, state);
    FrInvalidateSize(g->frame);
    FrRequestLayout(g->frame);
}

void GroupNotifyFromEntries(CGroup* g, const FrNotifyRecord* n)
{
    const HFrame list = EntriesOf(g);
    // The argument is the entry's child id and not its skill; the two differ from the second copy
    // of a skill on, so the skill is read from the entry itself.
    if (n->code == 8) {   // an entry was selected
        const HFrame entry = FrGetChildById(list, int32_t(n->arg));
        SkillListItem item{};
        if (entry != 0) FrSendMsg(entry, kEntryItem, 0, &item);
        const HFrame frame = g->frame;
        // The group is made the selected one before its entry is reported, so an owner that asks
        // for the selection while handling the report is led to this group. The handlers may
        // destroy the group, hence the local handle and the check before the second notification.
        FrNotifyParent(frame, kGroupSelectMe, 0, 0);
        if (FrIsValid(frame) != 0 && item.skill != 0) FrNotifyParent(frame, kGroupEntry, 0, Ptr(&item));
    } else if (n->code == 7) {   // the entry selection was cleared
        FrNotifyParent(g->frame, kGroupCleared, 0, 0);
    } else if (n->code == FR_NOTIFY_CONTROL && n->arg != 0) {
        // A notification of an entry that its list passed on. Drag questions go up with their data
        // pointer untouched, so the answer is written straight into the local of EntryDrag. A
        // renamed entry is placed anew, since its name is what the list sorts by.
        const auto* en = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (en->code == kEntryDragSize) FrNotifyParent(g->frame, kGroupDragSize, en->arg, en->data);
        else if (en->code == kEntryDragAllow) FrNotifyParent(g->frame, kGroupDragAllow, en->arg, en->data);
        else if (en->code == kEntryRenamed) FrSendMsg(list, CTL_FRAMELIST_MSG_REPLACE, uint32_t(en->childId), nullptr);
    }
}

// Without a header the entries use the full width; below one they are indented by 10. GroupMeasure
// repeats the same steps, and a change here must be made there too or the measured height will not
// fit.
void GroupLayout(const CGroup* g, float w, float h)
{
    if (w == 0 || h == 0) return;
    float rect[4] = {0, 0, w, h};
    const HFrame header = FrGetChildById(g->frame, kGroupHeader);
    if (header != 0) MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
    const HFrame list = EntriesOf(g);
    if (list != 0 && FrIsShown(list) != 0) {
        if (header != 0) MarginsInset(MARGINS_LEFT, rect, 10);
        MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
    }
}

void GroupMeasure(const CGroup* g, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    // Collects the heights of the visible parts. Just the height is reported from it; the width is
    // the one offered.
    float total[2] = {0, 0};
    float rect[4] = {0, 0, m->width, m->height};
    const HFrame header = FrGetChildById(g->frame, kGroupHeader);
    if (header != 0) MarginsMeasure(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, total, nullptr);
    const HFrame list = EntriesOf(g);
    if (list != 0 && FrIsShown(list) != 0) {
        if (header != 0) MarginsInset(MARGINS_LEFT, rect, 10);
        MarginsMeasure(list, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, total, nullptr);
    }
    m->size[0] = m->width;
    m->size[1] = total[1];
}

uint32_t GroupControl(CGroup* g, uint32_t message, uintptr_t arg, void* out)
{
    const HFrame list = EntriesOf(g);
    switch (message) {
    case kGroupClearSelection:
        if (list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
        return 0;
    // A group that becomes selected with no selected entry selects its first shown one, so
    // choosing a group leads to a skill. An existing selection is left alone, which keeps the
    // choice a click has just made.
    case kGroupSelected: {
        int32_t id = 0;
        if (list != 0 && CtlFrameListGetSelection(list, &id) == 0) {
            const std::vector<HFrame> order = ListOrder(list);
            if (!order.empty() && FrIsShown(order[0]) != 0)
                FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(FrGetChildId(order[0])), nullptr);
        }
        return 0;
    }
    case kGroupAdd: {
        const auto* item = reinterpret_cast<const SkillListItem*>(arg);
        ED_ASSERT_MSG(item != nullptr && item->skill != 0 && item->skill <= 0xFFFF, "GmCtlSkListGroup: bad entry");
        // The number of copies already held is the n of the new one, so a second entry of skill
        // 100 gets the id 100 + 8192 = 8292.
        const uint32_t n = uint32_t(EntriesOfSkill(g, item->skill).size());
        ED_ASSERT_MSG(n <= 0xFFFF, "GmCtlSkListGroup: too many entries of one skill");
        const uint32_t style = FrTestStyle(g->frame, GMCTL_SKLIST_STYLE_COMPACT) != 0 ? GMCTL_SKLIST_STYLE_COMPACT : 0;
        const HFrame entry = CtlFrameListAddFrame(list, style, int32_t(item->skill + 8192 * n), GmCtlSkListEntryProc, Ptr(item));
        if (entry != 0) {
            // The item record carries neither agent nor mode, so a new entry gets the group's
            // values by message. The mode message is also what builds the entry's children.
            FrSendMsg(entry, kEntryAgent, g->agent, nullptr);
            FrSendMsg(entry, kEntryMode, g->mode, nullptr);
        }
        ++g->count;
        GroupHeaderText(g);
        return 0;
    }
    case kGroupRemove: {
        const std::vector<HFrame> entries = EntriesOfSkill(g, uint32_t(arg));
        ED_ASSERT_MSG(!entries.empty() && g->count > 0, "GmCtlSkListGroup: removing a skill it does not hold");
        // The last copy goes, never one in the middle: the search in EntriesOfSkill stops at the
        // first gap and would lose the copies behind it. With ids 100 and 8292 the second is
        // removed and 100 stays.
        FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uint32_t(FrGetChildId(entries.back())), nullptr);
        --g->count;
        GroupHeaderText(g);
        return 0;
    }
    case kGroupEmpty:
        *static_cast<uint32_t*>(out) = ListOrder(list).empty() ? 1 : 0;
        return 0;
    case kGroupTitle:
        *static_cast<std::u16string*>(out) = g->shownTitle;
        return 0;
    case kGroupSelection: {
        // Cleared first, so a skill of 0 in the result means that nothing is selected.
        auto* item = static_cast<SkillListItem*>(out);
        *item = SkillListItem{};
        int32_t id = 0;
        if (list != 0 && CtlFrameListGetSelection(list, &id) != 0)
            if (const HFrame e = FrGetChildById(list, id); e != 0) FrSendMsg(e, kEntryItem, 0, item);
        return 0;
    }
    case kGroupCount:
        *static_cast<uint32_t*>(out) = uint32_t(EntriesOfSkill(g, uint32_t(arg)).size());
        return 0;
    case kGroupItems:
        // Appends without clearing, which lets Resort gather all groups into one vector.
        for (const HFrame e : ListOrder(list)) {
            SkillListItem item{};
            FrSendMsg(e, kEntryItem, 0, &item);
            static_cast<std::vector<SkillListItem>*>(out)->push_back(item);
        }
        return 0;
    case kGroupOrder:
        *static_cast<uint32_t*>(out) = g->order;
        return 0;
    case kGroupSelect:
        // The skill is used directly as a child id, which finds the first copy. An entry that is
        // not shown is not selected.
        if (const HFrame e = FrGetChildById(list, int32_t(arg)); e != 0 && FrIsShown(e) != 0) {
            const HFrame frame = g->frame;
            FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(arg), nullptr);
            if (FrIsValid(frame) != 0) FrNotifyParent(frame, kGroupSelectMe, 0, 0);
        }
        return 0;
    case kGroupAgent:
        if (g->agent != uint32_t(arg)) {
            g->agent = uint32_t(arg);
            for (const HFrame e : Children(list)) FrSendMsg(e, kEntryAgent, arg, nullptr);
        }
        return 0;
    case kGroupMode:
        if (g->mode != uint32_t(arg)) {
            g->mode = uint32_t(arg);
            for (const HFrame e : Children(list)) FrSendMsg(e, kEntryMode, arg, nullptr);
            // Modes 0 and 1 give the list the tile functions; mode 2 passes 0 for both. The two
            // must be switched together, since the measured height follows from the column count
            // of the layout.
            const bool tiles = g->mode < 2;
            FrSendMsg(list, CTL_FRAMELIST_MSG_LAYOUT_FN, tiles ? Ptr(reinterpret_cast<const void*>(&TileLayout)) : 0, nullptr);
            FrSendMsg(list, CTL_FRAMELIST_MSG_MEASURE_FN, tiles ? Ptr(reinterpret_cast<const void*>(&TileMeasure)) : 0, nullptr);
        }
        return 0;
    case kGroupExpand:
        GroupSetExpanded(g, arg != 0 ? 1 : 0);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The list

struct CList : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    // Bit 1 lets the rebuild flag preference cause a rebuild, bit 2 the rarity preference. All
    // bits are set until the owner sends its own.
    uint32_t triggers = 0xFFFFFFFF;
    // Entries held without a frame. Emptiness, counting and removal take them into account, so an
    // item in here is still part of the list for its owner.
    std::vector<SkillListItem> hidden;
    // Together with agent and sort key this names the set of expanded states in the shared
    // context, so lists that agree in all three open and close their groups together.
    uint32_t kind = GMCTL_SKLIST_KIND_NONE;
    uint32_t sortKey = kSortKeys;
    uint32_t mode = kModes;
    bool compact = false;
};

HFrame GroupView(const CList* l)
{
    const HFrame view = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_VIEW);
    HFrame content = 0;
    // The groups are children of the view's content frame and not of the view. The result is 0
    // while there is no view, and callers that need the frame test for it.
    if (view != 0) FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &content);
    return content;
}

HFrame GroupOf(const CList* l, uint32_t key) { return FrGetChildById(GroupView(l), int32_t(key)); }

std::vector<HFrame> Groups(const CList* l) { return Children(GroupView(l)); }

// Returns 1 when the first belongs behind the second, and 0 also for equal names. Both must be
// entries, because the out value is a string that kEntryName fills.
uint32_t CompareByName(HFrame a, HFrame b)
{
    std::u16string x, y;
    FrSendMsg(a, kEntryName, 0, &x);
    FrSendMsg(b, kEntryName, 0, &y);
    return x > y ? 1 : 0;
}

uint32_t CompareGroups(HFrame a, HFrame b)
{
    uint32_t x = 0, y = 0;
    FrSendMsg(a, kGroupOrder, 0, &x);
    FrSendMsg(b, kGroupOrder, 0, &y);
    // The order number decides first and the decoded title just among equals. Sort key 6 gives all
    // its groups order 0 and so ends up sorted by title.
    if (x != y) return x > y ? 1 : 0;
    std::u16string s, t;
    FrSendMsg(a, kGroupTitle, 0, &s);
    FrSendMsg(b, kGroupTitle, 0, &t);
    return s > t ? 1 : 0;
}

void UpdateCard(const CList* l, const SkillListItem& item)
{
    if (l->compact) return;
    const HFrame card = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_CARD);
    if (card == 0) return;
    FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, item.skill, nullptr);
    // Just the three low bits go to the card. An empty item sends skill 0 and flags 0, which is
    // how a cleared selection reaches it.
    FrSendMsg(card, GMCTL_SKCARD_MSG_FLAGS, item.extra & 7, nullptr);
}

void SelectionOf(const CList* l, SkillListItem* out)
{
    *out = SkillListItem{};
    // Two steps: the selected group of the view, then the selected entry of that group. A selected
    // group without a selected entry leaves the result empty.
    int32_t id = 0;
    const HFrame view = GroupView(l);
    if (view != 0 && CtlFrameListGetSelection(view, &id) != 0)
        if (const HFrame g = FrGetChildById(view, id); g != 0) FrSendMsg(g, kGroupSelection, 0, out);
}

void File(CList* l, const SkillListItem& item)
{
    ED_ASSERT_MSG(l->sortKey < kSortKeys, "GmCtlSkList: filing an entry before a sort key is set");
    // Group key, order and title are computed from the skill each time. Select, Remove and the
    // count repeat the same query to find the entry again, so it must give the same key for as
    // long as the entry stays filed.
    GmCtlSkListGroupInfo info{};
    GmCtlSkListGroupOf(l->sortKey, item.skill, l->agent, &info);
    const HFrame view = GroupView(l);
    if (view == 0) return;
    HFrame group = FrGetChildById(view, int32_t(info.key));
    bool wasEmpty = false;
    if (group == 0) {
        // Has to be read before the new group is created, since afterwards the view is no longer
        // empty.
        wasEmpty = Children(view).empty();
        const GroupParam p{info.order, info.title, CompareByName};
        const uint32_t style = l->compact ? GMCTL_SKLIST_STYLE_COMPACT : 0;
        group = CtlFrameListAddFrame(view, style, int32_t(info.key), GmCtlSkListGroupProc, Ptr(&p));
        if (group == 0) return;
        // Agent and mode come before the first entry, because kGroupAdd hands the group's values
        // on to each entry it creates. The expanded state is taken from the shared context, so a
        // group rebuilt by Resort opens as it was.
        FrSendMsg(group, kGroupAgent, l->agent, nullptr);
        FrSendMsg(group, kGroupMode, l->mode, nullptr);
        FrSendMsg(group, kGroupExpand, GmCtlSkListContextGetState(l->agent, l->kind, l->sortKey, info.key), nullptr);
    }
    FrSendMsg(group, kGroupAdd, Ptr(&item), nullptr);
    // The first group of an empty list is selected at once; kGroupSelected can then pick its first
    // entry.
    if (wasEmpty && FrIsShown(group) != 0) FrSendMsg(view, CTL_FRAMELIST_MSG_SEL_SET, info.key, nullptr);
}

void Select(CList* l, uint32_t skill)
{
    ED_ASSERT_MSG(l->sortKey < kSortKeys, "GmCtlSkList: selecting before a sort key is set");
    // Skill 0 and ids past the table are ignored here and not asserted, since they would have no
    // valid record to derive a group from.
    if (skill == 0 || skill >= CONST_SKILL_COUNT) return;
    GmCtlSkListGroupInfo info{};
    GmCtlSkListGroupOf(l->sortKey, skill, l->agent, &info);
    if (const HFrame g = GroupOf(l, info.key); g != 0) FrSendMsg(g, kGroupSelect, skill, nullptr);
    // The card follows the selection that really stands and not the one asked for. When the skill
    // is not listed, or its entry is hidden, the earlier selection is read back.
    SkillListItem item{};
    SelectionOf(l, &item);
    UpdateCard(l, item);
}

void RefreshStates(const CList* l)
{
    for (const HFrame g : Groups(l))
        FrSendMsg(g, kGroupExpand, GmCtlSkListContextGetState(l->agent, l->kind, l->sortKey, uint32_t(FrGetChildId(g))), nullptr);
}

// Takes all entries out and files them again, for a change that moves skills between groups or
// alters the groups' order and titles. The items exist only in the entry frames, so they must be
// collected before the view is cleared.
void Resort(CList* l)
{
    SkillListItem selected{};
    SelectionOf(l, &selected);
    std::vector<SkillListItem> items;
    items.reserve(100);
    for (const HFrame g : ListOrder(GroupView(l))) FrSendMsg(g, kGroupItems, 0, &items);
    const HFrame view = GroupView(l);
    if (view != 0) FrSendMsg(view, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
    for (const SkillListItem& item : items) File(l, item);
    // Comes after all entries are filed, because filing the first one selects a group by itself.
    // The choice is restored by skill, so with several copies the first one is selected.
    if (selected.skill != 0) Select(l, selected.skill);
}

void SetSortKey(CList* l, uint32_t k)
{
    ED_ASSERT_MSG(k < kSortKeys, "GmCtlSkList: sort key out of range");
    if (k == l->sortKey) return;
    // Remembered before the key is overwritten. On the first call, from ListCreate, there is
    // nothing filed under an older key and so nothing to sort again.
    const bool had = l->sortKey < kSortKeys;
    l->sortKey = k;
    if (const HFrame b = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_SORT); b != 0) FrSendMsg(b, GMCTL_SKLIST_DROP_MSG_SORT, k, nullptr);
    if (had) Resort(l);
}

void SetMode(CList* l, uint32_t m)
{
    ED_ASSERT_MSG(m < kModes, "GmCtlSkList: view mode out of range");
    if (m == l->mode) return;
    l->mode = m;
    if (const HFrame b = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_MODE); b != 0) FrSendMsg(b, GMCTL_SKLIST_DROP_MSG_MODE, m, nullptr);
    // Entries stay where they are; a mode changes their look and the layout of each group, so no
    // refiling is needed.
    for (const HFrame g : Groups(l)) FrSendMsg(g, kGroupMode, m, nullptr);
}

// Every entry passes the visibility test, so a rebuild changes nothing shown;
// it files again any entry that was kept aside.
void Rebuild(CList* l)
{
    // The kept entries are swapped out first, so the list's own vector is already empty while they
    // are being filed.
    std::vector<SkillListItem> back;
    back.swap(l->hidden);
    for (const SkillListItem& item : back) File(l, item);
}

void Remove(CList* l, uint32_t skill)
{
    // Entries kept aside are removed first, and one call removes one copy: a hit here leaves the
    // visible copies untouched.
    for (auto it = l->hidden.begin(); it != l->hidden.end(); ++it)
        if (it->skill == skill) {
            l->hidden.erase(it);
            return;
        }
    if (skill >= CONST_SKILL_COUNT || l->sortKey >= kSortKeys) {
        LogMsg(LOG_LEVEL_ERROR, "%s: no entry of skill %u to remove", kModule, skill);
        return;
    }
    GmCtlSkListGroupInfo info{};
    GmCtlSkListGroupOf(l->sortKey, skill, l->agent, &info);
    const HFrame g = GroupOf(l, info.key);
    // Stays 0 when the group does not exist, so a missing group and a group without the skill end
    // in the same log message. Past that test g is valid, and the assertion in kGroupRemove holds.
    uint32_t count = 0;
    if (g != 0) FrSendMsg(g, kGroupCount, skill, &count);
    if (count == 0) {
        // The owners remove what the server says was forgotten; a skill the
        // list never held is logged rather than asserted.
        LogMsg(LOG_LEVEL_ERROR, "%s: no entry of skill %u to remove", kModule, skill);
        return;
    }
    FrSendMsg(g, kGroupRemove, skill, nullptr);
    // An emptied group is taken out as well, so no header stands over nothing and a later entry
    // creates the group anew.
    uint32_t empty = 0;
    FrSendMsg(g, kGroupEmpty, 0, &empty);
    if (empty != 0) FrSendMsg(GroupView(l), CTL_FRAMELIST_MSG_REMOVE, info.key, nullptr);
}

void BroadcastSealed(uint32_t choice)
{
    // Words 0 and 1 are the two values, words 2 to 6 the five flags and word 7 the choice. Flag
    // preference 75, the third, lands in word 4.
    uint32_t words[8] = {PrefGetValue(kPrefSealedSeed), PrefGetValue(kPrefSealedCount), 0, 0, 0, 0, 0, choice};
    for (uint32_t i = 0; i < 5; ++i) words[2 + i] = PrefGetFlag(kPrefSealedC0 + i);
    FrUiBroadcast<GMCTL_SKLIST_UI_SEALED>(words);
}

void ListNotify(CList* l, const FrNotifyRecord* n)
{
    const HFrame frame = l->frame;
    switch (n->childId) {
    case GMCTL_SKLIST_CHILD_VIEW: {
        if (n->code != FR_NOTIFY_CONTROL || n->arg == 0) return;
        const auto* gn = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        const uint32_t key = uint32_t(gn->childId);
        switch (gn->code) {
        // The owner gets the same code 8 as for a selection, with an empty item; a skill of 0
        // tells it that nothing is selected.
        case kGroupCleared: {
            SkillListItem none{};
            UpdateCard(l, none);
            FrNotifyParent(frame, 8, 0, Ptr(&none));
            break;
        }
        case kGroupDragSize: FrNotifyParent(frame, 6, gn->arg, gn->data); break;
        case kGroupDragAllow: FrNotifyParent(frame, 7, gn->arg, gn->data); break;
        // Just the shared context is changed here. The group itself opens or closes when
        // GMCTL_SKLIST_UI_GROUP_STATE reaches ListUi, which also serves other lists showing the
        // same agent, kind and sort key.
        case kGroupHeaderClick: GmCtlSkListContextToggle(l->agent, l->kind, l->sortKey, key); break;
        // A group's decoded title arrives after the group was placed, and equal order numbers are
        // settled by title, so its place is looked up again.
        case kGroupResort: FrSendMsg(GroupView(l), CTL_FRAMELIST_MSG_REPLACE, key, nullptr); break;
        case kGroupEntry: {
            const auto* item = reinterpret_cast<const SkillListItem*>(gn->data);
            ED_ASSERT_MSG(item != nullptr && item->skill != 0, "GmCtlSkList: a selection without a skill");
            const SkillListItem copy = *item;
            UpdateCard(l, copy);
            FrNotifyParent(frame, 8, 0, Ptr(&copy));
            break;
        }
        default: break;
        }
        return;
    }
    case GMCTL_SKLIST_CHILD_SEALED:
        if (n->code == 9) BroadcastSealed(uint32_t(n->arg));
        return;
    // The choice is written to the preference and not applied here. ListUi applies it when
    // PREF_MSG_VALUE comes back, so all lists listening follow the same setting. The view mode
    // below works the same way.
    case GMCTL_SKLIST_CHILD_SORT:
        if (n->code == 8) PrefSetValue(GMCTL_SKLIST_PREF_SORT, uint32_t(n->arg));
        return;
    case GMCTL_SKLIST_CHILD_MODE:
        if (n->code == 9) PrefSetValue(GMCTL_SKLIST_PREF_VIEW, uint32_t(n->arg));
        return;
    case GMCTL_SKLIST_CHILD_CARD:
        // The card uses 6 and 7 for the same two questions as the groups, drag size and permission
        // to drag, so the owner answers both sources in one place.
        if (n->code == 6 || n->code == 7) FrNotifyParent(frame, n->code, n->arg, n->data);
        return;
    default: return;
    }
}

void ListUi(CList* l, uint32_t message, uintptr_t arg)
{
    switch (message) {
    case UI_MSG_ATTRIB_RECORD:
        if (const StateMsgAttribRecord* a = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
            a != nullptr && a->agent == l->agent && PrefGetFlag(kPrefRebuildFlag) != 0)
            Rebuild(l);
        break;
    // Professions matter to sort key 4 alone: the group keys stay the same, but orders and titles
    // depend on which profession is primary or secondary.
    case UI_MSG_PROFESSION:
        if (const StateMsgProfession* p = FrUiArg<UI_MSG_PROFESSION>(arg); p != nullptr && p->agent == l->agent && l->sortKey == 4)
            Resort(l);
        break;
    case PREF_MSG_FLAG:
        if (const PrefMsgValue* pref = FrUiArg<PREF_MSG_FLAG>(arg);
            pref != nullptr && pref->index == kPrefRebuildFlag && (l->triggers & 1) != 0)
            Rebuild(l);
        break;
    case PREF_MSG_VALUE: {
        const PrefMsgValue* pref = FrUiArg<PREF_MSG_VALUE>(arg);
        if (pref == nullptr) break;
        // Values out of range are ignored, so a bad preference leaves the present sort key or mode
        // standing.
        if (pref->index == kPrefRarity && (l->triggers & 2) != 0) Rebuild(l);
        else if (pref->index == GMCTL_SKLIST_PREF_SORT && pref->value < kSortKeys) SetSortKey(l, pref->value);
        else if (pref->index == GMCTL_SKLIST_PREF_VIEW && pref->value < kModes) SetMode(l, pref->value);
        break;
    }
    case GMCTL_SKLIST_UI_GROUP_STATE:
        // {agent, kind, sort key, group, state}
        if (const auto* g = FrUiArg<GMCTL_SKLIST_UI_GROUP_STATE>(arg);
            g != nullptr && g->w[0] == l->agent && g->w[1] == l->kind && g->w[2] == l->sortKey)
            if (const HFrame group = GroupOf(l, g->w[3]); group != 0) FrSendMsg(group, kGroupExpand, g->w[4], nullptr);
        break;
    default: break;
    }
}

void ListLayout(const CList* l, float w, float h)
{
    if (w == 0 || h == 0) return;
    const HFrame f = l->frame;
    float rect[4] = {0, 0, w, h};
    float tallest = 0;
    // Placed from the right edge inward in this order, so the mode button stands outermost. Each
    // one narrows the rectangle, and the caption gets what remains on the left.
    for (const int32_t id : {GMCTL_SKLIST_CHILD_MODE, GMCTL_SKLIST_CHILD_SORT, GMCTL_SKLIST_CHILD_SEALED}) {
        const HFrame b = FrGetChildById(f, id);
        if (b == 0) continue;
        // Passed in so that the height the placement used can be read back; the tallest button
        // sets where the area below the bar begins.
        MarginsSpec placed{0, 0, 0, 0, 0, 0, 0};
        MarginsPlace(b, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, &placed);
        tallest = std::max(tallest, placed.resultHeight);
    }
    MarginsInset(MARGINS_TOP, rect, 4);
    if (const HFrame caption = FrGetChildById(f, GMCTL_SKLIST_CHILD_CAPTION); caption != 0)
        MarginsPlace(caption, MARGINS_TOP | MARGINS_LEFT, rect, nullptr);
    float rest[4] = {0, 0, w, h};
    MarginsInset(MARGINS_TOP, rest, tallest + 2);
    if (!l->compact) {
        if (const HFrame card = FrGetChildById(f, GMCTL_SKLIST_CHILD_CARD); card != 0) {
            // The card is placed on trial. If too little height is left for the groups, this copy
            // undoes the cut and the card is hidden.
            const float before[4] = {rest[0], rest[1], rest[2], rest[3]};
            // Shown again on each layout, because an earlier one in a smaller window may have
            // hidden it.
            FrShow(card, 1);
            MarginsSpec exact{MARGINS_SPEC_HEIGHT, 0, kCardHeight, 0, 0, 0, 0};
            MarginsPlace(card, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rest, &exact);
            MarginsInset(MARGINS_BOTTOM, rest, 3);
            // The card takes 145 and a gap of 3. Of 208 units below the bar 60 remain and the card
            // stays; of 207 just 59 remain and the groups get the whole area.
            if (rest[3] - rest[1] < kCardMinRest) {
                for (int i = 0; i < 4; ++i) rest[i] = before[i];
                FrShow(card, 0);
            }
        }
    }
    if (const HFrame view = FrGetChildById(f, GMCTL_SKLIST_CHILD_VIEW); view != 0)
        MarginsPlace(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rest, nullptr);
}

void ListCreate(CList* l)
{
    const HFrame f = l->frame;
    // Read once and kept; it decides whether a card exists and which style the groups and entries
    // receive.
    l->compact = FrTestStyle(f, GMCTL_SKLIST_STYLE_COMPACT) != 0;
    const CtlViewFrameDesc content{kViewStyle, CtlFrameListSelProc, 0};
    const HFrame view = FrCreate(f, 0, GMCTL_SKLIST_CHILD_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
    FrSendMsg(view, CTL_VIEW_MSG_SET_LINE_STEP, 64, nullptr);
    FrAddProc(view, UiCtlPanelProc, 0);   // the framed border behind the groups
    FrSendMsg(view, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<const void*>(&CompareGroups)), nullptr);
    // The sealed deck button exists only on such maps, so the layout has to cope without it.
    if (ConstIsSealedDeckMap(MsCliGetMapId())) {
        const HFrame b = FrCreate(f, 256, GMCTL_SKLIST_CHILD_SEALED, GmCtlSkListDropProc, 0, nullptr);
        FrSendMsg(b, GMCTL_SKLIST_DROP_MSG_SEALED, 0, nullptr);
    }
    FrCreate(f, 256, GMCTL_SKLIST_CHILD_SORT, GmCtlSkListDropProc, 0, nullptr);
    FrCreate(f, 256, GMCTL_SKLIST_CHILD_MODE, GmCtlSkListDropProc, 0, nullptr);
    if (!l->compact) FrCreate(f, 0, GMCTL_SKLIST_CHILD_CARD, OrPlain(&GmCtlSkCardProc), 0, nullptr);
    FrCreate(f, 0x20100, GMCTL_SKLIST_CHILD_CAPTION, CtlTextProc, 0, nullptr);
    // A stored value outside the range falls back to 0. The buttons must exist by now, as
    // SetSortKey and SetMode pass the value on to them.
    const uint32_t key = PrefGetValue(GMCTL_SKLIST_PREF_SORT);
    SetSortKey(l, key < kSortKeys ? key : 0);
    const uint32_t mode = PrefGetValue(GMCTL_SKLIST_PREF_VIEW);
    SetMode(l, mode < kModes ? mode : 0);
    // Registered last, when children, sort key and mode are in place, so the handlers in ListUi
    // find a finished list.
    for (const uint32_t m : {UI_MSG_ATTRIB_RECORD, UI_MSG_PROFESSION, PREF_MSG_FLAG, PREF_MSG_VALUE, GMCTL_SKLIST_UI_GROUP_STATE})
        FrRegisterMsg(f, m);
}

uint32_t ListControl(CList* l, uint32_t message, uintptr_t arg, void* out)
{
    switch (message) {
    case GMCTL_SKLIST_MSG_CLEAR:
        l->hidden.clear();
        if (const HFrame view = GroupView(l); view != 0) FrSendMsg(view, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        return 0;
    case GMCTL_SKLIST_MSG_ADD: {
        const auto* item = reinterpret_cast<const SkillListItem*>(arg);
        // Refused with a log entry before File, whose group query asserts on a skill outside the
        // table.
        if (item == nullptr || item->skill == 0 || item->skill >= CONST_SKILL_COUNT) {
            LogMsg(LOG_LEVEL_ERROR, "%s: an entry without a skill of the table is not listed", kModule);
            return 0;
        }
        File(l, *item);
        return 0;
    }
    case GMCTL_SKLIST_MSG_REMOVE:
        Remove(l, uint32_t(arg));
        return 0;
    case GMCTL_SKLIST_MSG_EMPTY:
        ED_ASSERT_MSG(out != nullptr, "GmCtlSkList: no out");
        *static_cast<uint32_t*>(out) = l->hidden.empty() && Groups(l).empty() ? 1 : 0;
        return 0;
    case GMCTL_SKLIST_MSG_SELECTED:
        ED_ASSERT_MSG(out != nullptr, "GmCtlSkList: no out");
        SelectionOf(l, static_cast<SkillListItem*>(out));
        return 0;
    // Adds the visible copies of the skill to those kept aside. A skill outside the table skips
    // the group query, which would assert, and yields 0 unless one is kept aside.
    case GMCTL_SKLIST_MSG_COUNT: {
        ED_ASSERT_MSG(out != nullptr, "GmCtlSkList: no out");
        uint32_t count = 0;
        const uint32_t skill = uint32_t(arg);
        if (skill < CONST_SKILL_COUNT && l->sortKey < kSortKeys) {
            GmCtlSkListGroupInfo info{};
            GmCtlSkListGroupOf(l->sortKey, skill, l->agent, &info);
            if (const HFrame g = GroupOf(l, info.key); g != 0) FrSendMsg(g, kGroupCount, skill, &count);
        }
        for (const SkillListItem& h : l->hidden) count += h.skill == skill ? 1 : 0;
        *static_cast<uint32_t*>(out) = count;
        return 0;
    }
    case GMCTL_SKLIST_MSG_SELECT:
        Select(l, uint32_t(arg));
        return 0;
    case GMCTL_SKLIST_MSG_AGENT:
        if (l->agent != uint32_t(arg)) {
            // Stored first, because the rebuild, the group query and the expanded states below all
            // read it. Card and groups get the new agent next, grouping by profession is redone,
            // and last the states are fetched, as they are kept per agent.
            l->agent = uint32_t(arg);
            Rebuild(l);
            if (!l->compact)
                if (const HFrame card = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_CARD); card != 0)
                    FrSendMsg(card, GMCTL_SKCARD_MSG_AGENT, arg, nullptr);
            for (const HFrame g : Groups(l)) FrSendMsg(g, kGroupAgent, arg, nullptr);
            if (l->sortKey == 4) Resort(l);
            RefreshStates(l);
        }
        return 0;
    case GMCTL_SKLIST_MSG_TRIGGERS:
        if (l->triggers != uint32_t(arg)) {
            l->triggers = uint32_t(arg);
            Rebuild(l);
        }
        return 0;
    case GMCTL_SKLIST_MSG_KIND:
        // Kinds above 4 are ignored. Entries do not depend on the kind, just the remembered
        // expanded states do, so a refresh is enough.
        if (arg <= 4 && l->kind != uint32_t(arg)) {
            l->kind = uint32_t(arg);
            RefreshStates(l);
        }
        return 0;
    case GMCTL_SKLIST_MSG_CAPTION:
        if (const HFrame caption = FrGetChildById(l->frame, GMCTL_SKLIST_CHILD_CAPTION); caption != 0 && arg != 0)
            FrSendMsg(caption, CTL_TEXT_MSG_SET_TEXT, arg, nullptr);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The choice button

struct Choice {
    // The value reported to the owner and stored in the preference. The icon is an index into
    // kIconBase, and the last two are text ids for the menu line and the button's tip.
    uint32_t value;
    uint32_t icon;
    uint32_t menuText;
    uint32_t tipText;
};

const Choice kSet1[] = {{2, 2, 57742, 57743}, {1, 1, 57740, 57741}, {0, 0, 57738, 57739}};
const Choice kSet2[] = {{0, 4, 57749, 57750}, {1, 3, 57747, 57748}};
// The eight sort keys, in the order the menu shows them and not in numeric order. A new sort key
// needs an entry here, a case in GmCtlSkListGroupOf and a higher kSortKeys.
const Choice kSet3[] = {{0, 5, 901, 57811},    {4, 8, 57816, 57817},  {6, 10, 57825, 57826}, {2, 7, 57814, 57815},
                        {7, 11, 57827, 57828}, {5, 9, 57823, 57824},  {3, 2, 59867, 59868},  {1, 6, 57812, 57813}};
// The three view modes: value 2 is the row form, 1 the small and 0 the large tiles.
const Choice kSet4[] = {{2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
const Choice kSet5[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};

struct ChoiceSet {
    const Choice* choices;
    uint32_t count;
};
ChoiceSet SetOf(uint32_t set)
{
    switch (set) {
    case 1: return {kSet1, 3};
    case 2: return {kSet2, 2};
    case 3: return {kSet3, 8};
    case 4: return {kSet4, 3};
    case 5: return {kSet5, 2};
    // Set 0 and unknown sets have no choices, so a button that was never given a set opens an
    // empty menu.
    default: return {nullptr, 0};
    }
}

// The choice buttons' shared art: list A the button faces (three 24 x 24
// cells), list B the icons (36 cells of 24 x 24), list C the highlight.
HFrameImageList g_dropLists[3] = {0, 0, 0};
constexpr uint32_t kDropArtA = 0x1047D9D;
constexpr uint32_t kDropArtB = 0x1043FA3;
constexpr uint32_t kDropArtC = 0x102573B;
// The first of an icon's two cells in list B (the second is the highlighted form).
constexpr uint32_t kIconBase[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};

struct CDrop : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Stays 0 until one of the GMCTL_SKLIST_DROP_MSG messages names a set; while it is 0 a choice
    // is not reported to the parent.
    uint32_t set = 0;
    Choice current{0, 17, 99835, 99835};
};

// The button shows the current choice's icon on its face and names it in
// its tooltip.
void DropRefresh(const CDrop* d, bool enabled)
{
    const HFrame menu = FrGetChildById(d->frame, 0);
    if (menu == 0) return;
    FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON_CHECK, d->current.icon, nullptr);
    HFrame button = 0;
    FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
    if (button == 0) return;
    const EncodedText tip = TextEncodeId(GmCtlSkListDropTipText(d->set, d->current.tipText, enabled));
    // The size is in bytes and includes the terminator: encoded text has 16-bit units, so 5 units
    // need (5 + 1) * 2 = 12 bytes.
    FrSetTip(button, 0, UiTipProc, tip, (TextLength(tip) + 1) * 2);
}

void DropShow(CDrop* d, uint32_t set, uint32_t value)
{
    ED_ASSERT_MSG(set <= 5, "GmCtlSkListDrop: choice set out of range");
    d->set = set;
    const ChoiceSet s = SetOf(set);
    // A value that is not in the set leaves the previous choice in place, and the button is
    // refreshed all the same.
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.choices[i].value == value) d->current = s.choices[i];
    DropRefresh(d, FrIsEnabled(d->frame) != 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------

uint32_t GmCtlSkListAttributeGroup(uint32_t attribute, uint32_t titleTrack)
{
    // Both ids have a "none" value at the end of their range, so being below it means the skill
    // has one.
    const bool hasAttribute = attribute < kAttributeNone;
    const bool hasTitle = titleTrack < CONST_TITLE_NONE;
    ED_ASSERT_MSG(!(hasAttribute && hasTitle), "GmCtlSkList: a skill with an attribute and a title track");
    if (hasAttribute) return attribute;
    // Starts one past kAttributeNone so that no title shares a key with an attribute: track 3
    // becomes group 50. GmCtlSkListGroupOf tells the three cases apart by comparing the key with
    // 46.
    if (hasTitle) return 47 + titleTrack;
    return kAttributeNone;
}

// Fills in three things: the key becomes the group's child id and must be unique within the sort
// key, the order places the groups, and the title is both shown and used to settle equal orders.
void GmCtlSkListGroupOf(uint32_t sortKey, uint32_t skill, uint32_t agent, GmCtlSkListGroupInfo* out)
{
    ED_ASSERT_MSG(sortKey < kSortKeys && skill < CONST_SKILL_COUNT && out != nullptr, "GmCtlSkList: bad group query");
    const ConstSkillRecord* r = ConstGetSkill(skill);
    switch (sortKey) {
    case 0: {
        out->key = GmCtlSkListAttributeGroup(r->attribute, r->title);
        if (out->key < kAttributeNone) {
            out->order = 0;
            out->title = GmSkGetAttributeText(skill);
        } else if (out->key > kAttributeNone) {
            out->order = 1;
            out->title = TextEncodeId(ConstGetTitle(r->title)->name);
        } else {
            out->order = 2;
            out->title = TextEncodeId(886);
        }
        return;
    }
    case 1:
        ED_ASSERT_MSG(r->chapter <= 5, "GmCtlSkList: a chapter above 5");
        out->key = out->order = r->chapter;
        out->title = TextEncodeId(r->chapter == 0 ? 888 : ConstGetChapterValueA(r->chapter));
        return;
    // Energy and adrenaline costs get separate ranges in one number: 10 energy is 0x2000A, 4
    // adrenaline 0x10004 and no cost 0. Using the key as the order puts free skills first, then
    // adrenaline, then energy, each by rising cost.
    case 2: {
        const uint32_t energy = EnergyCost(r);
        const uint32_t adrenaline = Adrenaline(r);
        if (energy != 0) {
            out->key = 0x20000 + energy;
            out->title = NumberText(58916, energy);
        } else if (adrenaline != 0) {
            out->key = 0x10000 + adrenaline;
            out->title = NumberText(58915, adrenaline);
        } else {
            out->key = 0;
            out->title = NumberText(892, 0);
        }
        out->order = out->key;
        return;
    }
    case 3:
        out->key = out->order = (r->flags & 4) != 0 ? 0 : 1;
        out->title = TextEncodeId(out->key == 0 ? 59869 : 59870);
        return;
    // The key is the profession alone, while order and title depend on the agent. That is why a
    // change of agent or profession must refile the list even though the keys stay the same.
    case 4: {
        out->key = r->profession;
        if (r->profession == 0) out->order = 0;
        else if (agent == 0) out->order = 4;
        else if (r->profession == CharCliGetPrimaryProfession(agent)) out->order = 1;
        else if (r->profession == CharCliGetSecondaryProfession(agent)) out->order = 2;
        else out->order = 3;
        static const uint32_t kTexts[4] = {57818, 57820, 57822, 57819};
        out->title = out->order < 4 ? TextEncodeId(kTexts[out->order])
                                    : NestedText(57821, TextEncodeId(ConstGetProfessionValueA(r->profession)));
        return;
    }
    case 5:
        out->key = out->order = r->value19;
        if (r->value19 == 0) out->title = TextEncodeId(58917);
        else if (r->value19 == kRechargeNever) out->title = TextEncodeId(58918);
        else out->title = NumberText(58919, r->value19);
        return;
    // The packed code makes a poor order, so all groups get 0 and CompareGroups falls through to
    // the titles.
    case 6:
        out->key = TypeCode(r);
        out->order = 0;
        out->title = GmSkGetTypeText(skill);
        return;
    default: {
        const float seconds = GmSkGetActivationTime(skill);
        // Sort key 7 uses whole milliseconds, so 0.75 seconds becomes 750. Rounding keeps tiny
        // float errors from splitting one time into two groups.
        out->key = out->order = seconds > 0 ? uint32_t(std::lround(seconds * 1000.0f)) : 0;
        out->title = seconds > 0 ? NestedText(58921, GmSkFormatQuarters(seconds)) : TextEncodeId(58920);
        return;
    }
    }
}

void CEntry::OnAttach(const uintptr_t* param)
{
    const auto* at = param != nullptr ? reinterpret_cast<const SkillListItem*>(param[0]) : nullptr;
    ED_ASSERT_MSG(at != nullptr && at->skill != 0 && at->skill < CONST_SKILL_COUNT, "GmCtlSkListEntry: no skill");
    // Copied, because the record belongs to the sender of the add message and the entry outlives
    // it.
    item = *at;
    // The name is delivered later as FR_MSG_TEXT_READY with this key 0; until then the entry sorts
    // under an empty name.
    FrRequestText(frame, TextEncodeId(ConstGetSkill(at->skill)->name), 0);
    EntrySetTip(this);
}

bool CEntry::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CEntry* const e = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_MOUSE_DOWN:
        EntryDrag(e, reinterpret_cast<const FrMouseRecord*>(arg));
        return true;
    case FR_MSG_MOUSE_OVER:
        // Tiles show hovering on the icon itself, rows on the highlight frame behind the whole
        // row; the selection marks below follow the same split.
        if (e->mode < 2) {
            if (const HFrame icon = FrGetChildById(e->frame, kEntryIcon); icon != 0)
                FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_D, arg, nullptr);
        } else if (const HFrame hl = FrGetChildById(e->frame, kEntryHighlight); hl != 0) {
            FrSendMsg(hl, GM_CTL_SELECTION_MSG_HOVER, arg, nullptr);
        }
        return false;
    case FR_MSG_DRAG_END:
        FrDestroyDragImage();
        return true;
    case FR_MSG_PLACED:
        EntryTipPlacement(e);
        return false;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr)
            EntryLayout(e, size->width, size->height);
        return true;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            // Tiles have fixed squares of 84 or 44, a row takes the offered width at a height of
            // 26. An entry without a mode has no size yet.
            m->size[0] = e->mode == 0 ? 84.0f : e->mode == 1 ? 44.0f : e->mode == 2 ? m->width : 0.0f;
            m->size[1] = e->mode == 0 ? 84.0f : e->mode == 1 ? 44.0f : e->mode == 2 ? 26.0f : 0.0f;
        }
        return true;
    case FR_MSG_TEXT_READY:
        if (const auto* t = reinterpret_cast<const FrTextReadyMsg*>(arg); t != nullptr && t->text != nullptr) {
            e->name = t->text;
            EntryFillName(e);
            if (t->key == 0) FrNotifyParent(e->frame, kEntryRenamed, 0, 0);
        }
        return true;
    case kEntryDeselect:
    case kEntrySelect: {
        const uint32_t on = record->message == kEntrySelect ? 1 : 0;
        // Compact entries ignore being marked as selected, but unmarking still goes through.
        if (on != 0 && FrTestStyle(e->frame, GMCTL_SKLIST_STYLE_COMPACT) != 0) return true;
        if (e->mode < 2) {
            if (const HFrame icon = FrGetChildById(e->frame, kEntryIcon); icon != 0)
                FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_G, on, nullptr);
        } else if (const HFrame hl = FrGetChildById(e->frame, kEntryHighlight); hl != 0) {
            FrSendMsg(hl, GM_CTL_SELECTION_MSG_SELECTED, on, nullptr);
        }
        return true;
    }
    case kEntryName:
        *static_cast<std::u16string*>(out) = e->name;
        return true;
    case kEntryItem:
        *static_cast<SkillListItem*>(out) = e->item;
        return true;
    case kEntryAgent:
        if (e->agent != uint32_t(arg)) {
            e->agent = uint32_t(arg);
            EntrySetTip(e);
        }
        return true;
    case kEntryMode:
        EntrySetMode(e, uint32_t(arg));
        return true;
    default:
        return false;
    }
}

uint32_t GmCtlSkListEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CEntry>::Proc(record, arg, out);
}

void CGroup::OnAttach(const uintptr_t* param)
{
    const auto* p = param != nullptr ? reinterpret_cast<const GroupParam*>(param[0]) : nullptr;
    ED_ASSERT_MSG(p != nullptr, "GmCtlSkListGroup: no creation record");
    order = p->order;
    // The title is copied unit by unit up to its terminator, since the creation record does not
    // last. A null title leaves just the 0 pushed below, and such a group has no header.
    for (const uint16_t* w = p->title; w != nullptr && *w != 0; ++w) title.push_back(*w);
    title.push_back(0);
    if (HasTitle(this)) {
        FrCreate(frame, 768, kGroupHeader, UiCtlGroupHeaderProc, 0, nullptr);
        FrRequestText(frame, title.data(), kTitleKey);
    }
    // Hidden from the start to agree with expanded = 0; File sends the remembered state right
    // after creation.
    const HFrame list = FrCreate(frame, kEntryListStyle | FR_STYLE_HIDDEN, kGroupEntries, CtlFrameListSelProc, 0, nullptr);
    FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<const void*>(p->compare)), nullptr);
    GroupHeaderText(this);
}

bool CGroup::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CGroup* const g = this;
    *result = 0;
    if (record->message >= kGroupClearSelection && record->message <= kGroupExpand) {
        *result = GroupControl(g, record->message, arg, out);
        return true;
    }
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr) return true;
        // Entry notifications are sorted out separately. A header click is passed up and does not
        // open the group here, because the state belongs to the shared context.
        if (n->childId == kGroupEntries) GroupNotifyFromEntries(g, n);
        else if (n->childId == kGroupHeader && n->code == UI_CTL_GROUP_TOGGLED) FrNotifyParent(g->frame, kGroupHeaderClick, 0, 0);
        else if (n->childId == kGroupHeader && n->code == UI_CTL_GROUP_CAPTION && n->arg == 0)
            FrNotifyParent(g->frame, kGroupResort, 0, 0);
        return true;
    }
    case FR_MSG_TEXT_READY:
        if (const auto* t = reinterpret_cast<const FrTextReadyMsg*>(arg); t != nullptr && t->text != nullptr) {
            g->shownTitle = t->text;
            FrNotifyParent(g->frame, kGroupResort, 0, 0);
        }
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr)
            GroupLayout(g, size->width, size->height);
        return true;
    case FR_MSG_MEASURE:
        GroupMeasure(g, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    default:
        return false;
    }
}

uint32_t GmCtlSkListGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CGroup>::Proc(record, arg, out);
}

void CList::OnAttach(const uintptr_t*)
{
    ListCreate(this);
}

bool CList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CList* const l = this;
    *result = 0;
    // The interface messages are tested first, as they have no upper bound; after them comes the
    // list's own range, and the rest are frame messages.
    if (record->message >= FR_MSG_UI) {
        ListUi(l, record->message, arg);
        return true;
    }
    if (record->message >= GMCTL_SKLIST_MSG_CLEAR && record->message <= GMCTL_SKLIST_MSG_CAPTION) {
        *result = ListControl(l, record->message, arg, out);
        return true;
    }
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) ListNotify(l, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr)
            ListLayout(l, size->width, size->height);
        return true;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            // The list takes whatever is offered; its inner view scrolls when the groups need
            // more.
            m->size[0] = m->width;
            m->size[1] = m->height;
        }
        return true;
    default:
        return false;
    }
}

uint32_t GmCtlSkListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CList>::Proc(record, arg, out);
}

void CDrop::OnAttach(const uintptr_t*)
{
    const UiCtlDropMenuCreate create{GmCtlSkListDropItemProc, 17};
    FrCreate(frame, 640, 0, UiCtlDropMenuProc, Ptr(&create), nullptr);
}

bool CDrop::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CDrop* const d = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_ENABLE:
        if (const HFrame menu = FrGetChildById(d->frame, 0); menu != 0) FrEnable(menu, uint32_t(arg));
        // Uses the state carried by the message rather than asking the frame, because the tip's
        // text depends on the new one.
        DropRefresh(d, arg != 0);
        return false;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr || n->childId != 0) return true;
        if (n->code == UI_CTL_DROP_FILL) {
            const ChoiceSet s = SetOf(d->set);
            // Each item is the default menu entry with the choice's icon
            // drawn by this button's item class, so the menu shows the same
            // pictures as the button.
            for (uint32_t i = 0; i < s.count; ++i) {
                const UiCtlMenuEntry entry{s.choices[i].value, {nullptr, GmCtlSkListDropItemProc, s.choices[i].icon,
                                                                TextEncodeId(s.choices[i].menuText)}};
                FrSendMsg(n->frame, UI_CTL_DROP_MSG_ADD, Ptr(&entry), nullptr);
            }
        } else if (n->code == UI_CTL_DROP_CHOSEN) {
            const uint32_t value = uint32_t(n->arg);
            // The button shows the choice before the owner hears of it. For the sort and view
            // buttons the resulting preference change sets the same value once more, which does no
            // harm.
            DropShow(d, d->set, value);
            // Indexed by set: the sort keys (3) report with 8, the view modes (4) and the sealed
            // choices (5) both with 9. ListNotify tells the last two apart by child id, and its
            // codes must match this table.
            static const uint32_t kCodes[6] = {0, 6, 7, 8, 9, 9};
            if (d->set != 0) FrNotifyParent(d->frame, kCodes[d->set], value, 0);
        }
        return true;
    }
    case FR_MSG_MEASURE:
        if (const HFrame menu = FrGetChildById(d->frame, 0); menu != 0 && arg != 0) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            const float offered[2] = {m->width, m->height};
            FrMeasure(menu, offered, m->size);
        }
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (const HFrame menu = FrGetChildById(d->frame, 0); menu != 0 && arg != 0) {
            const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            float rect[4] = {0, 0, size->width, size->height};
            MarginsPlace(menu, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
        }
        return true;
    case GMCTL_SKLIST_DROP_MSG_SET1:
    case GMCTL_SKLIST_DROP_MSG_SET2:
    case GMCTL_SKLIST_DROP_MSG_SORT:
    case GMCTL_SKLIST_DROP_MSG_MODE:
        // The message number gives the set, so these four messages must stay consecutive in this
        // order: the first gives set 1, the sort message 3 and the mode message 4.
        DropShow(d, record->message - GMCTL_SKLIST_DROP_MSG_SET1 + 1, uint32_t(arg));
        return true;
    case GMCTL_SKLIST_DROP_MSG_SEALED:
        DropShow(d, 5, 0);
        return true;
    default:
        return false;
    }
}

uint32_t GmCtlSkListDropProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDrop>::Proc(record, arg, out);
}

uint32_t GmCtlSkListDropTipText(uint32_t set, uint32_t choiceTip, bool enabled)
{
    // A disabled button explains itself with a fixed text instead of naming its choice; sets 1 and
    // 2 share one, the others use the second.
    constexpr uint32_t kDisabledSets12 = 58762;
    constexpr uint32_t kDisabledOther = 3;
    if (enabled) return choiceTip;
    return set == 1 || set == 2 ? kDisabledSets12 : kDisabledOther;
}

bool GmCtlSkListDropCell(uint32_t kind, uint32_t icon, bool enabled, uint32_t* list, uint32_t* cell)
{
    switch (kind) {
    case 1:
    // The button face has one disabled cell for both kinds; enabled, kind 1 uses cell 2 and kind 2
    // cell 1.
    case 2:
        *list = 0;
        *cell = !enabled ? 0 : kind == 1 ? 2 : 1;
        return true;
    case 3:
        *list = 2;
        *cell = 0;
        return true;
    case 4:
    case 5:
        ED_ASSERT_MSG(icon <= 16, "GmCtlSkListDrop: icon number above 16");
        if (icon > 16) return false;
        *list = 1;
        // The disabled forms are shared: cell 6 for icons 3 and 4, cell 11 for 0 to 2. Other icons
        // look the same when disabled. Enabled, icon 5 has base 18, so kind 5 draws cell 18 and
        // kind 4 cell 19.
        if (!enabled && (icon == 3 || icon == 4)) *cell = 6;
        else if (!enabled && icon <= 2) *cell = 11;
        else *cell = kIconBase[icon] + (kind == 4 ? 1 : 0);
        return true;
    default:
        return false;
    }
}

namespace {

// A drop menu item of the skill list: the toggle box drawn with the cells
// of the three shared lists, 23 units square, drawn again when enabled or
// disabled.
class CDropItem : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlToggleProc; }
    static void ClassStartup()
    {
        // The lists are shared by all items and created once for the class, so a second start
        // without a shutdown in between would overwrite live handles.
        ED_ASSERT_MSG(g_dropLists[0] == 0, "GmCtlSkListDrop: the image lists exist");
        const uint32_t cell24[2] = {24, 24}, cell32[2] = {32, 32};
        const uint32_t sheetA[2] = {64, 64}, sheetB[2] = {256, 128}, sheetC[2] = {32, 32};
        g_dropLists[0] = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cell24, sheetA, UiCtlArtName(kDropArtA).text, 3);
        g_dropLists[1] = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cell24, sheetB, UiCtlArtName(kDropArtB).text, 36);
        g_dropLists[2] = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cell32, sheetC, UiCtlArtName(kDropArtC).text, 1);
    }
    static void ClassShutdown()
    {
        // Takes the handles by reference, so the close call works on the shared array itself and
        // not on copies.
        for (HFrameImageList& l : g_dropLists) UiCtlArtCloseList(&l);
    }
    // The cells chosen in FR_MSG_ELEMENT depend on the enabled state, so the item has to be drawn
    // again when it changes.
    void OnEnable(uintptr_t) { FrInvalidate(frame); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            // The element's state carries the icon number, set by the menu entry or by the
            // button's check message. Kinds without a cell, and lists that failed to load, draw
            // nothing but still count as handled, so the base toggle does not draw its own box.
            const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
            uint32_t list = 0, cell = 0;
            if (element != nullptr &&
                GmCtlSkListDropCell(element->kind, element->state, FrIsEnabled(frame) != 0, &list, &cell) &&
                g_dropLists[list] != 0)
                FrAddImageListItem(frame, element->rect, g_dropLists[list], cell, element->layer, element->model);
            return true;
        }
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr)
                m->size[0] = m->size[1] = 23.0f;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmCtlSkListDropItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDropItem>::Proc(record, arg, out);
}
