// GmFriendsList: the friends window (see the header).
//
// The window reads the friend client's table when its panel is created and
// follows its broadcasts afterwards; every change the player makes goes
// through the friend client, whose answers come back as those broadcasts.
// An add edit is disabled from the moment its name is handed up until the
// friend client answers, so one request per edit is under way at a time.
#include "Products/Kv/GameView/GmFriendsList.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmCharAction.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiArtFrame.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiMissionPicture.h"

namespace {

// Builds the friends window as a tree: the window holds either the panel or a login prompt, the
// panel a scrolled list with the player's own status and the sections, and each section a header,
// optional name edits and a sorted list of rows. Requests climb this tree as nested notices, from
// row or edit to section to panel, and the panel alone turns them into friend client calls.
// Changes come down as broadcasts to the panel, which sends row and limit messages to the
// sections. Rows are identified throughout by the friend's slot, and which sections are expanded
// is shared state outside the window.
constexpr GmFriendsSectionInfo kSections[GM_FRIENDS_SECTIONS] = {
    {486, 0x2d, 0xFFFFEAB8}, {487, 0x0c, 0xFFA0A0A0}, {488, 0x52, 0xFFF0F0F0},
    {59771, 0x0b, 0xFFF0F0F0}, {59772, 0x0b, 0xFFF0F0F0},
};
// The part of a section's flags handed to the row's action control: 0x2d gives 0x0d for section 0,
// leaving out its edit flag 0x20.
constexpr uint32_t kActionBits = 0x1F;
// Lies inside the action bits as well, so setting it both changes the action mask and makes a
// double click on the row whisper.
constexpr uint32_t kFlagClickWhispers = 0x01;
constexpr uint32_t kFlagEdit1 = 0x20;
constexpr uint32_t kFlagEdit2 = 0x40;
constexpr uint32_t kEdit1Hint = 497;
constexpr uint32_t kEdit2Hint = 498;
constexpr uint32_t kEdit1Limit = 50;   // entries of list 1
constexpr uint32_t kEdit2Limit = 10;   // entries of list 2

constexpr uint32_t kStatusTexts[4] = {494, 491, 492, 493};
// Status of each list item, in the order of the texts above. It and the next table are inverses
// and must change together with those texts: item 1 is status 3, and status 3 is item 1.
constexpr uint32_t kItemStatus[4] = {1, 3, 2, 0};
constexpr uint32_t kStatusItem[4] = {3, 0, 2, 1};
constexpr uint32_t kStatusLabel = 490;
constexpr uint32_t kStatusAway = 496;   // status 2
constexpr uint32_t kStatusBusy = 495;   // status 3
constexpr uint32_t kBothNames = 489;
constexpr uint32_t kLiteral = 8;
constexpr uint32_t kOnMap = 2067;

constexpr uint32_t kContentStyle = 128;
constexpr uint32_t kViewStyle = 0x8080;
constexpr uint32_t kSectionListStyle = 768;
constexpr uint32_t kEditStyle = 0x24B800;
constexpr uint32_t kNameStyleClickable = 0x28000;
constexpr uint32_t kNameStyleInert = 0x28002;
constexpr uint32_t kTextEffects = 16;
constexpr uint32_t kOwnNameFont = 8;
constexpr uint32_t kOwnNameColour = 0xFFFFEAB8;
constexpr uint32_t kStatusColour = 0xFFF0F0F0;
constexpr uint32_t kHoverColour = 0xFFFFF5DF;
constexpr uint32_t kLoginStateEvent = GC_NOTIFY_LOGGED_IN;
// Private to this file: the sort callback gets nothing but frames and asks each row for its
// account through this message.
constexpr uint32_t kRowGetAccount = 64;   // row message; out: const char16_t*
constexpr uint32_t kExpandAll = 0x1F;

uint32_t g_windows = 0;
// One bit for each section, set while it is expanded. Being global, it outlives the window, so a
// reopened window shows the sections as they were left.
uint32_t g_expandMask = kExpandAll;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void SetTextLook(HFrame text, uint32_t colour)
{
    FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
    // The colour travels by address, unlike the effects value above, so callers that send this
    // message need a variable to point at.
    FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
}

// The window ---------------------------------------------------------------------------------

void CreateContent(HFrame window, bool connected)
{
    // Both possible children are removed first, so the window never holds panel and prompt
    // together, and a repeated login state rebuilds the panel from the friend table.
    for (const int32_t id : {GM_FRIENDS_CHILD_PANEL, GM_FRIENDS_CHILD_PROMPT})
        if (const HFrame old = FrGetChildById(window, id); old != 0) FrDestroy(old);
    if (connected)
        FrCreate(window, kContentStyle, GM_FRIENDS_CHILD_PANEL, FriendsPanelProc, 0, u"FriendsPanel");
    else
        FrCreate(window, kContentStyle, GM_FRIENDS_CHILD_PROMPT, UiReauthPromptProc, 0, nullptr);
}

// Rows ---------------------------------------------------------------------------------------

struct RowParam {
    // Borrowed for the length of the creation call; the row copies what it needs later, as the
    // friend client may change or drop the record.
    const FriendRecord* record;
    uint32_t section;
};

// One friend's row: an action control, the name and, for two of the statuses, a status text. It
// keeps the account name itself because sorting asks for it long after creation.
struct CRow : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t section = 0;
    char16_t account[FRIEND_NAME_CHARS] = {};
};

EncodedText NameText(const FriendRecord& r, uint32_t section)
{
    // Sections 1 and 2 show the account name alone, so neither a character name nor a map left in
    // the record appears there.
    const bool accountOnly = section == 1 || section == 2;
    EncodedText text;
    // A character name equal to the account name would only be shown twice, so that case takes the
    // single-name text.
    if (!accountOnly && r.characterName[0] != 0 && StrCmpNW(r.characterName, r.name) != 0) {
        const TextParam p[2] = {TextParam::String(7, r.name), TextParam::String(8, r.characterName)};
        text = TextEncodeIdPairs(kBothNames, p, 2);
    } else {
        const TextParam p = TextParam::String(7, r.name);
        text = TextEncodeIdPairs(kLiteral, &p, 1);
    }
    // Map 0 means no map to show, and the upper bound is checked before the lookup. The map text
    // is appended to the name text, so both end up in one text control.
    if (!accountOnly && r.mapId != 0 && r.mapId < CONST_MISSION_COUNT) {
        if (const ConstMissionRecord* map = ConstGetMission(r.mapId); map != nullptr) {
            const TextParam p = TextParam::Text(11, TextEncodeId(map->name));
            text = TextAppendIdPairs(text, kOnMap, &p, 1);
        }
    }
    return text;
}

void CreateRow(CRow* row, const RowParam& p)
{
    const FriendRecord& r = *p.record;
    const GmFriendsSectionInfo& info = kSections[p.section];
    row->section = p.section;
    // Copies one character less than the buffer holds, so the zero from the member's initialiser
    // always ends the string.
    std::copy_n(r.name, FRIEND_NAME_CHARS - 1, row->account);
    const GmCharActionParam action{info.flags & kActionBits, r.name};
    const HFrame button = FrCreate(row->frame, 0, GM_FRIENDS_ROW_ACTION, GmCharActionProc, Ptr(&action), nullptr);
    FrAddProc(button, UiArtProc, 0);
    const uint32_t nameStyle = (info.flags & kFlagClickWhispers) != 0 ? kNameStyleClickable : kNameStyleInert;
    SetTextLook(FrCreate(row->frame, nameStyle, GM_FRIENDS_ROW_NAME, CtlTextProc, Ptr(NameText(r, p.section)), nullptr),
                info.nameColour);
    // The other statuses get no text control at all, which is why arranging and measuring look
    // each child up and accept that it is absent.
    if (r.status == 2 || r.status == 3) {
        const EncodedText status = TextEncodeId(r.status == 2 ? kStatusAway : kStatusBusy);
        SetTextLook(FrCreate(row->frame, kNameStyleClickable, GM_FRIENDS_ROW_STATUS, CtlTextProc, Ptr(status), nullptr),
                    kStatusColour);
    }
}

void ArrangeRow(const CRow* row, float w, float h)
{
    // Shared by the placements below, each taking its width out of it. The name must come last,
    // since it fills what the action and the status leave.
    float rect[4] = {0, 0, w, h};
    if (const HFrame a = FrGetChildById(row->frame, GM_FRIENDS_ROW_ACTION); a != 0)
        MarginsPlace(a, MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, rect, nullptr);
    if (const HFrame s = FrGetChildById(row->frame, GM_FRIENDS_ROW_STATUS); s != 0)
        MarginsPlace(s, MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, rect, nullptr);
    if (const HFrame n = FrGetChildById(row->frame, GM_FRIENDS_ROW_NAME); n != 0)
        MarginsPlace(n, MARGINS_FILL_WIDTH | MARGINS_CENTRE, rect, nullptr);
}

void MeasureRow(const CRow* row, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float width = 0, height = 0;
    for (const int32_t id : {GM_FRIENDS_ROW_ACTION, GM_FRIENDS_ROW_NAME, GM_FRIENDS_ROW_STATUS}) {
        const HFrame child = FrGetChildById(row->frame, id);
        if (child == 0) continue;
        const float offered[2] = {m->width, m->height};
        float size[2] = {};
        FrMeasure(child, offered, size);
        // Children stand side by side, so widths add up and the tallest sets the height: 20, 100
        // and 40 wide with heights 18, 16 and 16 measure 160 by 18.
        width += size[0];
        height = std::max(height, size[1]);
    }
    m->size[0] = width;
    m->size[1] = height;
}

const char16_t* RowAccount(HFrame row)
{
    // Stays null when the frame does not answer the message, and the caller then gets an empty
    // string it can compare.
    const char16_t* account = nullptr;
    FrSendMsg(row, kRowGetAccount, 0, &account);
    return account != nullptr ? account : u"";
}

// The order test of the rows list: 1 when a belongs after b. Equal accounts give 0, so neither is
// asked to move behind the other.
uint32_t RowAfter(HFrame a, HFrame b) { return StrCmpNIW(RowAccount(a), RowAccount(b)) > 0 ? 1 : 0; }

// Sections -----------------------------------------------------------------------------------

struct CSection : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t section = 0;
    HFrame list = 0;
    // Both edits count as allowed until the panel sends the first limits, which it does at the end
    // of its creation.
    uint32_t allowed = 3;   // bit 0: the edit of flag 0x20 within its limit, bit 1: that of 0x40
};

HFrame SectionChild(const CSection* s, int32_t id) { return FrGetChildById(s->list, id); }

bool Expanded(const CSection* s) { return (g_expandMask & (1u << s->section)) != 0; }

// Recomputes what is shown from the expand bit, the enabled state of the edits and whether rows
// exist. It keeps no state of its own, so it has to be called after a change to any of these.
void UpdateVisibility(const CSection* s)
{
    const bool expanded = Expanded(s);
    bool editEnabled = false;
    for (const int32_t id : {GM_FRIENDS_SECTION_EDIT1, GM_FRIENDS_SECTION_EDIT2, GM_FRIENDS_SECTION_ROWS}) {
        const HFrame child = SectionChild(s, id);
        if (child == 0) continue;
        const bool enabled = FrIsEnabled(child) != 0;
        // Noted whether or not the section is expanded, so a collapsed section with a usable edit
        // keeps its header and can be opened again.
        if (id != GM_FRIENDS_SECTION_ROWS && enabled) editEnabled = true;
        // A disabled edit is hidden rather than greyed, so an edit at its limit or waiting for an
        // answer disappears from the section.
        CtlFrameListShowFrame(s->list, id, enabled && expanded ? 1 : 0);
    }
    // Starts as empty, so a missing rows list or an unanswered message hides the section unless an
    // edit keeps it.
    uint32_t empty = 1;
    if (const HFrame rows = SectionChild(s, GM_FRIENDS_SECTION_ROWS); rows != 0)
        FrSendMsg(rows, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
    const bool shown = empty == 0 || editEnabled;
    const HFrame panelList = FrGetParent(s->frame);
    // Inside the panel the enclosing list has to do the hiding, so that it can lay out its entries
    // again; under another kind of parent the frame is hidden directly.
    if (panelList != 0 && FrHasProc(panelList, CtlFrameListProc) != 0)
        CtlFrameListShowFrame(panelList, FrGetChildId(s->frame), shown ? 1 : 0);
    else
        FrShow(s->frame, shown ? 1 : 0);
}

void CreateSection(CSection* s)
{
    const GmFriendsSectionInfo& info = kSections[s->section];
    s->list = FrCreate(s->frame, kSectionListStyle, GM_FRIENDS_SECTION_LIST, CtlFrameListProc, 0, nullptr);
    const HFrame header = CtlFrameListAddFrame(s->list, 0, GM_FRIENDS_SECTION_HEADER, UiCtlGroupHeaderProc,
                                               Ptr(TextEncodeId(info.header)));
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, Expanded(s) ? 1 : 0, nullptr);
    // Edits go in after the header and before the rows, which fixes their place on screen. By the
    // flags, 0x2d gives section 0 the first edit and 0x52 gives section 2 the second.
    for (const auto& [flag, id, hint] : {std::tuple{kFlagEdit1, GM_FRIENDS_SECTION_EDIT1, kEdit1Hint},
                                         std::tuple{kFlagEdit2, GM_FRIENDS_SECTION_EDIT2, kEdit2Hint}}) {
        if ((info.flags & flag) == 0) continue;
        const HFrame edit = CtlFrameListAddFrame(s->list, kEditStyle, id, UiCtlEditProc, 0);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, FRIEND_NAME_CHARS, nullptr);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, Ptr(TextEncodeId(hint)), nullptr);
    }
    const HFrame rows = CtlFrameListAddFrame(s->list, 0, GM_FRIENDS_SECTION_ROWS, CtlFrameListProc, 0);
    // Set while the list is still empty, so every row is added under the account order.
    FrSendMsg(rows, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<void*>(&RowAfter)), nullptr);
    UpdateVisibility(s);
}

// Enables each edit as far as the last limits allow, which ends its wait for an answer without
// lifting a full list's lock. Without clear, text being typed in an edit stays.
void EnableEdits(CSection* s, bool clear)
{
    for (const auto& [id, bit] : {std::pair{GM_FRIENDS_SECTION_EDIT1, 1u}, std::pair{GM_FRIENDS_SECTION_EDIT2, 2u}}) {
        const HFrame edit = SectionChild(s, id);
        if (edit == 0) continue;
        FrEnable(edit, (s->allowed & bit) != 0 ? 1 : 0);
        if (clear) {
            FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, Ptr(u""), nullptr);
            if (FrHasFocus(edit) != 0) FrSetFocus(0);
        }
    }
    UpdateVisibility(s);
}

void EditNotify(CSection* s, HFrame edit, uint32_t code)
{
    if (code == CTL_EDIT_ENTER) {
        // One longer than the count asked for, which leaves room for the terminating zero.
        char16_t name[FRIEND_NAME_CHARS + 1] = {};
        FrSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, FRIEND_NAME_CHARS, name);
        if (name[0] == 0) return;
        GmNameNormalize(name);
        // Disabled until the friend client answers (its broadcasts enable it).
        FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, Ptr(u""), nullptr);
        if (FrHasFocus(edit) != 0) FrSetFocus(0);
        // Comes before the notice because the panel may enable the edits again while handling it,
        // as it does for a name already in the list. Disabling afterwards would leave the edit
        // locked with no answer coming.
        FrEnable(edit, 0);
        UpdateVisibility(s);
        // Lives on the stack and points at the local name, so the panel has to use it before the
        // notice returns.
        const GmFriendsAddRequest request{GmFriendsSectionList(s->section), name};
        FrNotifyParent(s->frame, GM_FRIENDS_NOTIFY_ADD, Ptr(&request), 0);
    } else if (code == CTL_EDIT_ESCAPE) {
        FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, Ptr(u""), nullptr);
        if (FrHasFocus(edit) != 0) FrSetFocus(0);
    } else if (code == CTL_EDIT_TAB) {
        // Tab only gives up the focus and keeps the text, whereas Escape also clears it.
        if (FrHasFocus(edit) != 0) FrSetFocus(0);
    }
}

void SectionNotify(CSection* s, const FrNotifyRecord* n)
{
    // Code 6 from the inner list wraps a child's notice: the argument points at an entry naming
    // the child, its frame, its code and its argument.
    if (n->childId != GM_FRIENDS_SECTION_LIST || n->code != 6 || n->arg == 0) return;
    const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
    switch (e->childId) {
    case GM_FRIENDS_SECTION_HEADER:
        if (e->code != UI_CTL_GROUP_TOGGLED) return;
        // Closing section 2 with all expanded turns 0x1F into 0x1B; opening it again restores
        // 0x1F.
        if (e->arg != 0)
            g_expandMask |= 1u << s->section;
        else
            g_expandMask &= ~(1u << s->section);
        UpdateVisibility(s);
        return;
    case GM_FRIENDS_SECTION_EDIT1:
    case GM_FRIENDS_SECTION_EDIT2:
        EditNotify(s, e->frame, e->code);
        return;
    case GM_FRIENDS_SECTION_ROWS: {
        if (e->code != 6 || e->arg == 0) return;
        // A row's notice is wrapped twice, by the rows list and by the section's list, so it is
        // unpacked a second time here. The row's child id is the friend's slot, and its argument
        // is the chosen action.
        const auto* rowNote = reinterpret_cast<const CtlFrameListEntryNotify*>(e->arg);
        if (rowNote->code != 6) return;
        const GmFriendsRowAction action{uint32_t(rowNote->childId), uint32_t(rowNote->arg)};
        FrNotifyParent(s->frame, GM_FRIENDS_NOTIFY_ACTION, Ptr(&action), 0);
        return;
    }
    default:
        return;
    }
}

// The own-status row -------------------------------------------------------------------------

struct CStatus : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // True while the code itself sets the list's choice, so that choice is not reported to the
    // friend client as the player's.
    bool choosing = false;
};

void CreateStatus(CStatus* st)
{
    const HFrame frame = st->frame;
    const char16_t* own = MsCliGetCharName();
    const HFrame name = FrCreate(frame, kNameStyleClickable, GM_FRIENDS_STATUS_NAME, CtlTextProc, 0, u"CharName");
    FrSendMsg(name, CTL_TEXT_MSG_SET_DISPLAY, Ptr(own != nullptr ? own : u""), nullptr);
    SetTextLook(name, kOwnNameColour);
    FrSetFont(name, kOwnNameFont);
    FrCreate(frame, kNameStyleClickable, GM_FRIENDS_STATUS_LABEL, CtlTextProc, Ptr(TextEncodeId(kStatusLabel)),
             u"StatusLabel");
    // The drop list's items: encoded texts one after another, ended by an empty one.
    std::vector<uint16_t> items;
    for (const uint32_t id : kStatusTexts) {
        const EncodedText t = TextEncodeId(id);
        // The added 1 copies each text's terminating zero, which separates the items. Their order
        // makes the item index match the item and status tables.
        items.insert(items.end(), t, t + TextLength(t) + 1);
    }
    items.push_back(0);
    const HFrame list = FrCreate(frame, 0, GM_FRIENDS_STATUS_LIST, UiCtlDropListProc, Ptr(items.data()), u"StatusList");
    const FrFormControlDef controls[] = {
        {GM_FRIENDS_STATUS_NAME | int32_t(FR_FORM_BY_ID), 4, 4, 292, 18, FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP, 0, 0},
        {GM_FRIENDS_STATUS_LABEL | int32_t(FR_FORM_BY_ID), 4, 28, 90, 22, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_FRIENDS_STATUS_LIST | int32_t(FR_FORM_BY_ID), 98, 26, 198, 24, FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP, 0, 0},
    };
    // In the 300 by 54 design, name and list both end at 296 (4 + 292 and 98 + 198), leaving a
    // margin of 4 at the right. Both are tied to left and right, so they widen with the frame.
    const uint32_t design[2] = {300, 54};
    FrDefineForm(frame, u"FriendsListStatus", design, uint32_t(std::size(controls)), controls);
    const uint32_t status = FriendGetOwnStatus();
    // A status outside the table leaves the list without a choice instead of showing a wrong one.
    if (status < 4) {
        st->choosing = true;
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, GmFriendsItemOfStatus(status), nullptr);
        st->choosing = false;
    }
}

// The panel ----------------------------------------------------------------------------------

constexpr uint32_t kPanelMsgs[] = {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_REQUEST_FAILED, UI_MSG_FRIEND_REMOVED,
                                   UI_MSG_FRIEND_CHANGED};

// The connected content and the only part that changes friend entries. Its list is the content
// frame of the scrolling view, the parent of the status row and the sections.
struct CPanel : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    HFrame list = 0;
};

HFrame Section(const CPanel* p, uint32_t section)
{
    return FrGetChildById(p->list, GM_FRIENDS_CHILD_SECTION0 + int32_t(section));
}

void AddRow(const CPanel* p, const FriendRecord* r)
{
    const uint32_t section = FriendsGetSection(r->type, r->status);
    // A list type without a section gets no row; the friend stays in the client's table but is not
    // shown.
    if (section >= GM_FRIENDS_SECTIONS) return;
    if (const HFrame s = Section(p, section); s != 0) FrSendMsg(s, GM_FRIENDS_MSG_ADD_ROW, Ptr(r), nullptr);
}

void RemoveRow(const CPanel* p, uint32_t entry)
{
    // All sections are asked because the slot does not tell which one holds the row: after a
    // change the record already carries its new type and status.
    for (uint32_t i = 0; i < GM_FRIENDS_SECTIONS; ++i)
        if (const HFrame s = Section(p, i); s != 0) FrSendMsg(s, GM_FRIENDS_MSG_REMOVE_ROW, entry, nullptr);
}

void ApplyLimits(const CPanel* p)
{
    // Bit 0 stands for list 1 and bit 1 for list 2: with 49 entries in list 1 and 10 in list 2 the
    // result is 1, so only the first edit stays usable.
    const uint32_t allowed = (FriendGetTypeCount(1) < kEdit1Limit ? 1u : 0u) | (FriendGetTypeCount(2) < kEdit2Limit ? 2u : 0u);
    for (uint32_t i = 0; i < GM_FRIENDS_SECTIONS; ++i)
        if ((kSections[i].flags & (kFlagEdit1 | kFlagEdit2)) != 0)
            if (const HFrame s = Section(p, i); s != 0) FrSendMsg(s, GM_FRIENDS_MSG_LIMITS, allowed, nullptr);
}

void EnableAllEdits(const CPanel* p)
{
    // Sends 0, so the sections enable their edits without clearing them.
    for (uint32_t i = 0; i < GM_FRIENDS_SECTIONS; ++i)
        if ((kSections[i].flags & (kFlagEdit1 | kFlagEdit2)) != 0)
            if (const HFrame s = Section(p, i); s != 0) FrSendMsg(s, GM_FRIENDS_MSG_ENABLE_EDITS, 0, nullptr);
}

void CreatePanel(CPanel* p)
{
    const CtlViewFrameDesc content{0, CtlFrameListProc, 0};
    const HFrame view = FrCreate(p->frame, kViewStyle, GM_FRIENDS_CHILD_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
    // Must be known before anything is added, since the status row, the sections and every later
    // section lookup go through it.
    p->list = CtlViewGetContent(view);
    CtlFrameListAddFrame(p->list, 0, GM_FRIENDS_CHILD_STATUS, FriendsStatusProc, 0);
    // The sections have to exist before the table is read below, as a row for a missing section is
    // dropped silently. The index is both the offset of the child id and the section's creation
    // parameter.
    for (uint32_t i = 0; i < GM_FRIENDS_SECTIONS; ++i)
        CtlFrameListAddFrame(p->list, 0, GM_FRIENDS_CHILD_SECTION0 + int32_t(i), FriendsSectionProc, i);
    for (const uint32_t id : kPanelMsgs) FrRegisterMsg(p->frame, id);
    uint32_t cursor = 0;
    while (const FriendRecord* r = FriendNext(&cursor)) AddRow(p, r);
    ApplyLimits(p);
}

void AddName(const CPanel* p, uint32_t listType, const char16_t* name)
{
    if (FriendRecord* known = FriendFindByName(name); known != nullptr) {
        // A name already known is moved instead of added twice: entering someone from list 2 in
        // section 0 changes that entry to type 1.
        if (known->type != listType) {
            FriendSetType(known->slot, listType);
        } else {
            // Already in that list: nothing to ask, so no answer to wait for.
            EnableAllEdits(p);
        }
        return;
    }
    FriendAdd(name, name, listType);
}

void RowAction(const CPanel* p, uint32_t entry, uint32_t action)
{
    (void)p;
    // Looked up afresh by slot, because the friend may have been removed between the drawing of
    // the row and the click.
    const FriendRecord* r = FriendTableGet(FriendGetTable(), entry);
    if (r == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "GmFriendsList: a row's action %u for entry %u, which the friend list no longer holds", action, entry);
        return;
    }
    switch (action) {
    case 0:
        // Addresses the character, not the account name that the row is sorted by.
        FrUiBroadcast<GM_FRIENDS_MSG_WHISPER>(r->characterName);
        return;
    case 1:
        FriendSetType(entry, 1);
        return;
    case 2:
    case 4:
        // Two action numbers lead to the same removal, whichever list the entry is in.
        FriendRemove(entry);
        return;
    case 3:
        // Moves the entry to list 2. The row itself is not touched here; it changes section when
        // the change is broadcast.
        FriendSetType(entry, 2);
        return;
    default:
        return;
    }
}

void PanelNotify(const CPanel* p, const FrNotifyRecord* n)
{
    if (n->childId != GM_FRIENDS_CHILD_VIEW || n->code != 6 || n->arg == 0) return;
    const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
    // Entries below the first section are not the sections' notices, such as those of the status
    // row, and a missing argument would leave nothing to read as a request.
    if (e->childId < GM_FRIENDS_CHILD_SECTION0 || e->arg == 0) return;
    if (e->code == GM_FRIENDS_NOTIFY_ADD) {
        const auto* request = reinterpret_cast<const GmFriendsAddRequest*>(e->arg);
        AddName(p, request->listType, request->name);
    } else if (e->code == GM_FRIENDS_NOTIFY_ACTION) {
        const auto* action = reinterpret_cast<const GmFriendsRowAction*>(e->arg);
        RowAction(p, action->entry, action->action);
    }
}

} // namespace

const GmFriendsSectionInfo& GmFriendsGetSectionInfo(uint32_t section)
{
    ED_ASSERT_MSG(section < GM_FRIENDS_SECTIONS, "GmFriendsList: no such section");
    // Falls back to section 0 after the assertion, so a bad number still yields a valid reference.
    return kSections[section < GM_FRIENDS_SECTIONS ? section : 0];
}

uint32_t FriendsGetSection(uint32_t listType, uint32_t status)
{
    switch (listType) {
    // Statuses 0 and 4 put a list 1 friend in section 1 and the others in section 0, so a status
    // change alone can move a row between the two.
    case 1: return status == 0 || status == 4 ? 1 : 0;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return GM_FRIENDS_NO_SECTION;
    }
}

// The way back from section to list type: sections 0 and 1 both show list 1, and from 2 on the
// numbers agree.
uint32_t GmFriendsSectionList(uint32_t section) { return section <= 1 ? 1 : section; }

// An item out of range gives status 0, the status of item 3.
uint32_t GmFriendsStatusOfItem(uint32_t item) { return item < 4 ? kItemStatus[item] : 0; }

uint32_t GmFriendsItemOfStatus(uint32_t status) { return status < 4 ? kStatusItem[status] : 0; }

uint32_t GmFriendsGetExpandMask() { return g_expandMask; }

namespace {

// The window: its content made again when the login state changes; every
// message goes on to the base.
class CWindow : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t*) override
    {
        // Checked before counting, so the count is still 0 for the first window. OnDetach lowers
        // it again, which lets the window be reopened.
        ED_ASSERT_MSG(g_windows == 0, "GmFriendsList: a second friends window");
        ++g_windows;
        FrRegisterMsg(frame, FR_MSG_OS_EVENT);
        CreateContent(frame, GcIsLoggedIn() != 0);
    }
    void OnDetach() override
    {
        if (g_windows > 0) --g_windows;
    }
    void OnOsEvent(uintptr_t arg) override
    {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        // The first word names the event, the third gives the size of its data in bytes.
        if (event == nullptr || event->words[0] != kLoginStateEvent) return;
        if (event->words[2] < sizeof(uint32_t) || event->data == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "GmFriendsList: a login state event of %u bytes; ignored", event->words[2]);
            return;
        }
        uint32_t state = 0;
        // Copied out after the size check rather than read through a cast pointer, so the data
        // needs no particular alignment.
        std::memcpy(&state, event->data, sizeof state);
        CreateContent(frame, state != 0);
    }
};

void CPanel::OnAttach(const uintptr_t*) { CreatePanel(this); }

// Its notices and the friend broadcasts end here, without the base.
bool CPanel::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    // A true return ends the message here with result 0; false hands it on.
    const CPanel* const p = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) PanelNotify(p, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case UI_MSG_FRIEND_ADDED:
        if (const auto* m = FrUiArg<UI_MSG_FRIEND_ADDED>(arg); m != nullptr && m->record != nullptr)
            AddRow(p, m->record);
        // The limits go first, so that the enabling after them works with the new counts. An entry
        // that fills its list thus keeps that edit disabled.
        ApplyLimits(p);
        EnableAllEdits(p);
        return true;
    case UI_MSG_FRIEND_REQUEST_FAILED:
        // Nothing changed in the lists, so the limits stand and only the waiting edits are
        // released.
        EnableAllEdits(p);
        return true;
    case UI_MSG_FRIEND_REMOVED:
        if (const auto* m = FrUiArg<UI_MSG_FRIEND_REMOVED>(arg); m != nullptr) RemoveRow(p, m->slot);
        ApplyLimits(p);
        EnableAllEdits(p);
        return true;
    case UI_MSG_FRIEND_CHANGED:
        if (const auto* m = FrUiArg<UI_MSG_FRIEND_CHANGED>(arg); m != nullptr && m->record != nullptr) {
            // The old row must go first: if the friend stays in its section, adding would find the
            // slot taken and do nothing, and the removal would then delete the only row.
            // Rebuilding also renews the name, status text and sort position.
            RemoveRow(p, m->record->slot);
            AddRow(p, m->record);
        }
        ApplyLimits(p);
        EnableAllEdits(p);
        return true;
    default:
        return false;
    }
}

void CSection::OnAttach(const uintptr_t* param)
{
    const uintptr_t given = param != nullptr ? *param : 0;
    ED_ASSERT_MSG(given < GM_FRIENDS_SECTIONS, "GmFriendsList: a section numbered outside 0-4");
    // The number is used to index the section table and to shift the expand bit, so it is clamped
    // to the last section even after a failed assertion.
    section = uint32_t(std::min<uintptr_t>(given, GM_FRIENDS_SECTIONS - 1));
    CreateSection(this);
}

// Its notices, size, measure and row messages end here, without the base.
bool CSection::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CSection* const s = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) SectionNotify(s, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (s->list != 0)
            CtlOnClientSize(arg, [s](float w, float h) {
                const float at[2] = {0, 0};
                const float whole[2] = {w, h};
                // The inner list covers the whole section, and its measure below is passed on as
                // the section's own, so a section grows and shrinks with what it shows.
                FrSetPos(s->list, at, whole);
            });
        return true;
    case FR_MSG_MEASURE:
        if (s->list != 0)
            CtlOnMeasure(arg, [s](const FrMeasureMsg* m) {
                const float offered[2] = {m->width, m->height};
                FrMeasure(s->list, offered, m->size);
            });
        return true;
    case GM_FRIENDS_MSG_ADD_ROW: {
        const auto* r = reinterpret_cast<const FriendRecord*>(arg);
        const HFrame rows = SectionChild(s, GM_FRIENDS_SECTION_ROWS);
        ED_ASSERT_MSG(r != nullptr && rows != 0, "GmFriendsList: a row without its friend or list");
        if (r == nullptr || rows == 0) return true;
        // A slot already present is left alone, so a friend announced twice still has one row.
        if (FrGetChildById(rows, int32_t(r->slot)) == 0) {
            const RowParam param{r, s->section};
            CtlFrameListAddFrame(rows, 0, int32_t(r->slot), FriendsRowProc, Ptr(&param));
        }
        // The first row can make a hidden section appear, just as removing the last one can hide
        // it.
        UpdateVisibility(s);
        return true;
    }
    case GM_FRIENDS_MSG_LIMITS:
        // Kept as well as applied, because a later enable message carries no limits and relies on
        // this value.
        s->allowed = uint32_t(arg) & 3;
        EnableEdits(s, false);
        return true;
    case GM_FRIENDS_MSG_REMOVE_ROW:
        // The panel asks every section, so not holding the slot is the normal case for most of
        // them.
        if (const HFrame rows = SectionChild(s, GM_FRIENDS_SECTION_ROWS); rows != 0 && FrGetChildById(rows, int32_t(arg)) != 0)
            FrSendMsg(rows, CTL_FRAMELIST_MSG_REMOVE, arg, nullptr);
        UpdateVisibility(s);
        return true;
    case GM_FRIENDS_MSG_ENABLE_EDITS:
        EnableEdits(s, arg != 0);
        return true;
    default:
        return false;
    }
}

void CRow::OnAttach(const uintptr_t* param)
{
    const auto* p = param != nullptr ? reinterpret_cast<const RowParam*>(*param) : nullptr;
    ED_ASSERT_MSG(p != nullptr && p->record != nullptr && p->section < GM_FRIENDS_SECTIONS,
                  "GmFriendsList: a row without its friend");
    // A row without valid parameters stays without children and answers with an empty account.
    if (p != nullptr && p->record != nullptr && p->section < GM_FRIENDS_SECTIONS) CreateRow(this, *p);
}

// Its account, size, measure and notices end here, without the base; a
// whispering double click too. The pointer's hover goes on to the base.
bool CRow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    const CRow* const row = this;
    *result = 0;
    const GmFriendsSectionInfo& info = kSections[row->section];
    switch (record->message) {
    case kRowGetAccount:
        if (out != nullptr) *static_cast<const char16_t**>(out) = row->account;
        return true;
    case FR_MSG_MOUSE_DOWN:
        // Needs button 0, the double-click bit and a section whose flags have bit 0: 0x2d in
        // section 0 qualifies, 0x0c in section 1 does not. Other clicks go on to the base.
        if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
            m != nullptr && m->button == 0 && (m->doubleClick & 1) != 0 && (info.flags & kFlagClickWhispers) != 0) {
            // Argument 0 is action 0, so the double click takes the same path as that action and
            // ends in the panel's whisper.
            FrNotifyParent(row->frame, 6, 0, 0);
            return true;
        }
        return false;
    case FR_MSG_MOUSE_OVER:
        if (const HFrame name = FrGetChildById(row->frame, GM_FRIENDS_ROW_NAME); name != 0 && FrIsEnabled(name) != 0) {
            // Leaving restores the section's own name colour from the table, so no earlier colour
            // has to be remembered.
            const uint32_t colour = arg != 0 ? kHoverColour : info.nameColour;
            FrSendMsg(name, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        }
        return false;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == GM_FRIENDS_ROW_ACTION && n->code == GM_CHAR_ACTION_CHOSEN)
            FrNotifyParent(row->frame, 6, n->arg, 0);
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [row](float w, float h) { ArrangeRow(row, w, h); });
        return true;
    case FR_MSG_MEASURE:
        MeasureRow(row, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    default:
        return false;
    }
}

void CStatus::OnAttach(const uintptr_t*) { CreateStatus(this); }

// The list's choice of status ends here, without the base.
bool CStatus::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    if (record->message != FR_MSG_CHILD_NOTIFY) return false;
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
    if (n == nullptr || n->childId != GM_FRIENDS_STATUS_LIST || n->code != CTL_DROP_LIST_CHANGED) return false;
    // Choices made while the row is being created are swallowed, so opening the window does not
    // send the player's status back. Item 1, for example, sets status 3.
    if (!choosing && n->arg < 4) FriendSetOwnStatus(GmFriendsStatusOfItem(uint32_t(n->arg)));
    *result = 0;
    return true;
}

} // namespace

// The procedures from here on tie each class to its frame. Frames are created from the top down,
// each part naming the procedure of the next, and a part reaches the one above it through notices
// to its parent.
uint32_t FriendsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CWindow>::Proc(record, arg, out);
}

uint32_t FriendsPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPanel>::Proc(record, arg, out);
}

// The creation parameter is the section number itself, not a pointer to one.
uint32_t FriendsSectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSection>::Proc(record, arg, out);
}

// The creation parameter is the address of a RowParam, read during creation only, so a local
// variable is enough.
uint32_t FriendsRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CRow>::Proc(record, arg, out);
}

uint32_t FriendsStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStatus>::Proc(record, arg, out);
}
