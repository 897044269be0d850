// PtBattleGuide: the battle guide window and its rows (see the header).
#include "Products/Kv/Windows/Party/PtBattleGuide.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Builds the battle guide window and its list rows on top of the party client's battle entries. A
// fill walks those entries and adds one row per listed battle, using the battle's index as child
// id and as row key, so a selected row leads back to its entry by a lookup. Selection, text edits
// and the entries-changed message end in refreshes that derive captions, enabled states and shown
// controls from the selected entry. Joining sends the index to the party client, for one battle
// type only after a confirm dialog. The last chosen type and typed texts live in the game context
// and outlast the window.
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kEditStyle = 0xB100;
constexpr uint32_t kListViewStyle = 0x8000;
constexpr uint32_t kEditTextStyle = 0x100;
constexpr uint32_t kIconStyle = 0x300;
constexpr uint32_t kDescStyle = 0x300;
constexpr uint32_t kTitleStyle = 0x20300;
constexpr uint32_t kTitleFont = 8;
constexpr uint32_t kMapKind4 = 4, kMapKind15 = 15;
// Compared with a tournament's f9 in RefreshJoin, the same field that picks the kind text in the
// row's OnAttach.
constexpr uint32_t kClosedKind = 1;   // a tournament of this kind index takes no more entries
constexpr float kLeastButtonWidth = 100;
constexpr float kRowGap = 3;
constexpr float kEditGap = 5;
constexpr uint32_t kLeftButton = 0;
// These two codes go from a row to the list. The list's own codes to the window, kListLetGo and
// kListSelected, have the same numbers 7 and 8, so a code has a meaning only together with its
// sender. A row's code reaches the window wrapped in a CtlFrameListEntryNotify under
// FR_NOTIFY_CONTROL.
constexpr uint32_t kRowNotifySelect = FR_NOTIFY_CONTROL + 1;   // 7: the list selects the row
constexpr uint32_t kRowNotifyActivate = FR_NOTIFY_CONTROL + 2; // 8: a double click
constexpr uint32_t kListLetGo = FR_NOTIFY_CONTROL + 1;
constexpr uint32_t kListSelected = FR_NOTIFY_CONTROL + 2;
constexpr uint32_t kRowMsgDeselect = 64, kRowMsgSelect = 65;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The rows' icons (registered with the row class).
HFrameImageList g_rowIcons = 0;

// One battle type's texts and icon cell for both battle map kinds. An entry of zeros, such as type
// 1 on kind 4, makes a row with icon cell 0 and no texts.
struct TypeTexts {
    PtBattleRowDesc kind4;
    PtBattleRowDesc kind15;
};
// Types 0-7 and 10 (index 8 holds type 10).
constexpr TypeTexts kTypeTexts[9] = {
    {{59785, 59786, 1}, {59787, 59788, 1}},
    {{0, 0, 0}, {59892, 59893, 0}},
    {{59807, 59808, 0}, {59811, 59812, 0}},
    {{59805, 59806, 0}, {59809, 59810, 0}},
    {{59791, 59792, 0}, {59874, 59875, 0}},
    {{59789, 59790, 0}, {59872, 59873, 0}},
    {{59795, 59796, 2}, {59801, 59802, 2}},
    {{59797, 59798, 3}, {59803, 59804, 3}},
    {{63135, 63136, 2}, {63137, 63138, 2}},
};

// Indexed by battle type; the lower code stands first. Read by code, the list runs through the
// types 6, 7, 0, 1, 3, 2, 5, 4. The codes are all different, so two types of this table never tie.
constexpr uint32_t kSortCodes[8] = {2, 3, 5, 4, 7, 6, 0, 1};

const PyCliBattleEntry* Battle(uint32_t key) { return PyCliGetBattleEntry(key); }

// Null has three causes: no battle, a battle without a tournament (id 0), or a tournament the
// client's list does not hold. Callers need an answer for null even when the battle is of a
// tournament type.
const MsCliTournament* TournamentOf(const PyCliBattleEntry* battle)
{
    if (battle == nullptr || battle->tournament == 0)
        return nullptr;
    return MsCliGetTournament(battle->tournament);
}

// The game context's remembered text of a battle map kind (null: none kept).
std::u16string* RememberedText(uint32_t kind)
{
    // The result points into the game context itself, so a write through it is what keeps the text
    // after the window is gone.
    GmContext* context = GmContextGet();
    if (kind == kMapKind4)
        return &context->text1;
    if (kind == kMapKind15)
        return &context->text2;
    return nullptr;
}

// The row ---------------------------------------------------------------------------------

class CPtBattleRow : public CtlInstanceOps {
public:
    // The battle's index, equal to the row's child id in the list.
    uint32_t key = 0;

    static void ClassStartup()
    {
        ED_ASSERT_MSG(g_rowIcons == 0, "PtBattleGuideRow: the row icons exist already");
        // A 128 x 128 sheet cut into cells of 64 gives 2 x 2 = 4 cells, numbered 0 to 3. The cells
        // in kTypeTexts must stay within that range.
        const uint32_t cell[2] = {PT_BATTLE_ICON_SIZE, PT_BATTLE_ICON_SIZE};
        const uint32_t sheet[2] = {128, 128};
        g_rowIcons = FrImageListCreate(ImgFormat(IMG_FORMAT_ARGB_8888), 7, 18, cell, sheet,
                                       UiCtlArtName(PT_ART_BATTLE_ROWS).text, 4);
    }
    static void ClassShutdown()
    {
        ED_ASSERT_MSG(g_rowIcons != 0, "PtBattleGuideRow: no row icons to close");
        if (g_rowIcons != 0)
            HandleClose(g_rowIcons);
        g_rowIcons = 0;
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param)
    {
        // The children are created before the battle is checked, so Lay finds them even in a row
        // whose battle is missing. Such a row gets type PT_BATTLE_TYPE_NONE, for which
        // PtBattleRowTexts returns zeros, and so shows icon cell 0 without texts.
        key = param != nullptr ? uint32_t(*param) : 0;
        const PyCliBattleEntry* battle = Battle(key);
        const uint32_t kind = MsCliGetMapKind();
        const PtBattleRowDesc desc = PtBattleRowTexts(battle != nullptr ? battle->kind : uint32_t(PT_BATTLE_TYPE_NONE), kind);
        const CtlImageListCell icon = {g_rowIcons, int32_t(desc.cell)};
        const HFrame image = FrCreate(frame, kIconStyle, PT_BATTLE_ROW_ICON, CtlImageListProc, Ptr(&icon), nullptr);
        const HFrame highlight = FrCreate(frame, 0, PT_BATTLE_ROW_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(highlight, -1);
        const HFrame description = FrCreate(frame, kDescStyle, PT_BATTLE_ROW_DESC, CtlTextMlProc, 0, nullptr);
        const HFrame title = FrCreate(frame, kTitleStyle, PT_BATTLE_ROW_TITLE, CtlTextMlProc, 0, nullptr);
        FrSetFont(title, kTitleFont);
        // The row answers clicks and hovering in its own OnMessage, so its children are not to
        // take the mouse from it.
        for (const HFrame child : {image, highlight, description, title})
            FrSetMouseFlags(child, 0, ~0u);
        // A title id of 0 means that this type has no text on this map kind; the two text children
        // then stay empty.
        if (battle == nullptr || desc.title == 0)
            return;
        EncodedText titleText = nullptr, descText = nullptr;
        // The arguments after the text id come in pairs of a slot number and its value, and a slot
        // of 0 ends them. Type 4 fills slot 7 with the battle's name and slot 1 with value1. A
        // pair added without keeping the final 0 would make the call read past its arguments.
        switch (battle->kind) {
        case 2:
            titleText = TextEncodeIdArgs(desc.title, 7, battle->name, 0);
            descText = TextEncodeIdArgs(desc.desc, 7, battle->name, 0);
            break;
        case 4:
            titleText = TextEncodeIdArgs(desc.title, 7, battle->name, 0);
            descText = TextEncodeIdArgs(desc.desc, 7, battle->name, 1, battle->value1, 0);
            break;
        case PT_BATTLE_TYPE_RANKED:
        case PT_BATTLE_TYPE_TOURNAMENT: {
            // A tournament the list no longer holds has no texts to show.
            const MsCliTournament* t = TournamentOf(battle);
            if (t == nullptr)
                return;
            const EncodedText name = TextEncodeId(t->name);
            titleText = TextEncodeIdArgs(desc.title, 10, name, 0);
            if (battle->kind == PT_BATTLE_TYPE_TOURNAMENT) {
                descText = TextEncodeId(desc.desc);
            } else {
                // f9 is tested against the size of the tournament text table before it is used as
                // an index; a value outside the table falls back to text id 1.
                const uint32_t kindText = t->f9 < CONST_TOURNAMENT_TEXT_COUNT ? ConstGetTournamentText(t->f9) : 1;
                descText = TextEncodeIdArgs(desc.desc, 1, t->f16, 10, TextEncodeId(kindText), 2, t->f15, 0);
            }
            break;
        }
        default:
            titleText = TextEncodeId(desc.title);
            descText = TextEncodeId(desc.desc);
            break;
        }
        CtlTextMlSetText(title, titleText);
        CtlTextMlSetText(description, descText);
    }

    // Does both jobs of the layout: with a null total it places the children in r, otherwise it
    // measures them into total and moves nothing. The margin m is half the font height rounded up
    // and is shared by both branches, so a change to the spacing in one branch needs its match in
    // the other.
    void Lay(float* r, float* total)
    {
        const float m = std::ceil(FrGetFontHeight(frame) / 2);
        const HFrame icon = Child(PT_BATTLE_ROW_ICON);
        const HFrame title = Child(PT_BATTLE_ROW_TITLE);
        const HFrame desc = Child(PT_BATTLE_ROW_DESC);
        const float side = float(PT_BATTLE_ICON_SIZE);
        if (total == nullptr) {
            // The highlight is placed first, while r is still the whole row; the insets after it
            // shrink r for the icon and the texts.
            MarginsPlace(Child(PT_BATTLE_ROW_HIGHLIGHT), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            MarginsInset(MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TOP, r, m);
            MarginsSpec iconSize = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, side, side, 0, 0, 0, 0};
            // Taking the width moves the left edge of r past the icon, so the title and the
            // description start to its right. Taking the height does the same downwards, which
            // puts the description below the title.
            MarginsPlace(icon, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &iconSize);
            MarginsInset(MARGINS_LEFT, r, m);
            MarginsPlace(title, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
            MarginsInset(MARGINS_TOP, r, m);
            MarginsPlace(desc, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
            return;
        }
        // The texts wrap in what is left right of the icon.
        const float width = std::max(0.0f, r[2] - r[0] - side - 3 * m);
        // The three margins are the one before the icon, the one between icon and texts, and one
        // more on the right. With a font height of 16, m is 8, and a row 300 wide offers its texts
        // 300 - 64 - 24 = 212. The clamp keeps a row narrower than icon and margins from offering
        // a negative width.
        const float offered[2] = {width, 0};
        float titleSize[2] = {}, descSize[2] = {};
        FrMeasure(title, offered, titleSize);
        FrMeasure(desc, offered, descSize);
        total[0] = side + 3 * m + std::max(titleSize[0], descSize[0]);
        // The taller of icon and text block decides. With m = 8, a title of 20 and a description
        // of 30 need 20 + 8 + 30 = 58, less than the icon's 64, so the row is 16 + 64 = 80 high.
        total[1] = 2 * m + std::max(side, titleSize[1] + m + descSize[1]);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
            if (mouse == nullptr || mouse->button != kLeftButton)
                return true;
            // The frame is copied because the select notification runs other code that may destroy
            // this row. The second notification then tests and uses the copy, not the member.
            const HFrame self = frame;
            const bool twice = (mouse->doubleClick & 1) != 0;
            // Selecting comes before activating, since the window's answer to an activation joins
            // whatever battle is selected at that time.
            FrNotifyParent(self, kRowNotifySelect, 0, 0);
            if (twice && FrIsValid(self) != 0)
                FrNotifyParent(self, kRowNotifyActivate, 0, 0);
            return true;
        }
        case FR_MSG_MOUSE_OVER:
            FrSendMsg(Child(PT_BATTLE_ROW_HIGHLIGHT), GM_CTL_SELECTION_MSG_HOVER, arg != 0 ? 1 : 0, nullptr);
            return false;
        // The row keeps no selected state of its own; it passes the change on to the highlight
        // child as 1 or 0.
        case kRowMsgDeselect:
        case kRowMsgSelect:
            FrSendMsg(Child(PT_BATTLE_ROW_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECTED,
                      record->message == kRowMsgSelect ? 1 : 0, nullptr);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        default:
            return false;
        }
    }
};

// The window ------------------------------------------------------------------------------

class CPtBattleGuide : public CtlInstanceOps {
public:
    // Read once in OnAttach. It picks the length limit, the title, the help text, the question and
    // the remembered text, so these agree for the window's whole life.
    uint32_t mapKind = 0;
    // True while Fill rebuilds the list. Selection notifications that arrive in that time come
    // from the rebuild and not from the player, so they must not overwrite the remembered type.
    bool filling = false;
    bool quiet = false;   // closing itself: the close question leaves nothing

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // The rows belong to the view's content frame and not to the view, so list messages and
    // selection queries go to this frame.
    HFrame List() const { return CtlViewGetContent(Child(PT_BATTLE_LIST)); }

    void OnAttach(const uintptr_t*)
    {
        // The order matters: the controls are created first because the refreshes look them up by
        // id, then Fill makes the rows, then the remembered text and type are put back. Refresh
        // comes after both, since the join button depends on the selection and on the text.
        mapKind = MsCliGetMapKind();
        UiCtlBtnCreate(frame, kButtonStyle, PT_BATTLE_JOIN, PT_BATTLE_JOIN_NONE);
        UiCtlBtnCreate(frame, kButtonStyle, PT_BATTLE_LEAVE, PT_BATTLE_LEAVE_CAPTION);
        UiCtlBtnCreate(frame, kButtonStyle, PT_BATTLE_TOURNAMENT, PT_BATTLE_TOURNAMENT_CAPTION);
        const HFrame edit = FrCreate(frame, kEditStyle, PT_BATTLE_EDIT, UiCtlEditProc, 0, u"EditBattle");
        const uint32_t longest = mapKind == kMapKind4 ? PT_BATTLE_TEXT_4 : PT_BATTLE_TEXT_15;
        // The limit sent is one above the longest text: 33 on map kind 4 and 21 otherwise.
        // EditText counts its buffer in the same way, with one place more than the characters.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, longest + 1, nullptr);
        const CtlViewFrameDesc content = {0, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kListViewStyle, PT_BATTLE_LIST, UiCtlViewProc, Ptr(&content), nullptr);
        if (const HFrame list = CtlViewGetContent(view); list != 0) {
            FrAddProc(list, UiCtlPanelProc, 0);
            // The sort function is set before Fill adds rows. The typed variable makes the
            // compiler check the signature, which the cast to an integer in the next call would
            // hide.
            const CtlFrameListSortFn sort = PtBattleSortCompare;
            FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(sort), nullptr);
        }
        const HFrame help = FrCreate(frame, kEditTextStyle, PT_BATTLE_EDIT_TEXT, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(help, TextEncodeId(PT_BATTLE_NO_TEXT));
        Fill();

        GmContext* context = GmContextGet();
        ED_ASSERT_MSG(context != nullptr, "PtBattleGuide: no game context");
        if (const std::u16string* text = RememberedText(mapKind); text != nullptr && edit != 0)
            CtlEditSetText(edit, text->c_str());
        SelectType(context->battleGuideSelection);
        if (mapKind == kMapKind4)
            FrSetTitle(frame, TextEncodeId(PT_BATTLE_TITLE_4));
        else if (mapKind == kMapKind15)
            FrSetTitle(frame, TextEncodeId(PT_BATTLE_TITLE_15));
        Refresh();
        // Registered last, when the list and controls that OnBattlesChanged works on exist.
        FrRegisterMsg(frame, UI_MSG_PARTY_BATTLE_ENTRIES);
    }

    // The first listed row of the type, selected.
    void SelectType(uint32_t type)
    {
        const HFrame list = List();
        // PT_BATTLE_TYPE_NONE is what the context holds when nothing was chosen, so there is no
        // row to look for. A remembered type that is no longer listed ends the walk without a
        // selection.
        if (list == 0 || type == PT_BATTLE_TYPE_NONE)
            return;
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            const PyCliBattleEntry* battle = Battle(uint32_t(id));
            if (battle != nullptr && battle->kind == type) {
                FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uintptr_t(id), nullptr);
                return;
            }
            HFrame next = 0;
            // id goes in as the row to step from and comes back as the id of the row reached. A
            // row of 0 ends the walk.
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &id);
            row = next;
        }
    }

    void Fill()
    {
        const HFrame list = List();
        if (list == 0)
            return;
        filling = true;
        // The selection has to be read before the clear, which removes the row that carries it.
        int32_t selected = 0;
        const bool had = CtlFrameListGetSelection(list, &selected) != 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        bool again = false;
        // The cursor starts at 0 and is moved on by each call until the client returns null.
        uint32_t cursor = 0;
        while (const PyCliBattleEntry* battle = PyCliNextBattleEntry(&cursor)) {
            if (battle->kind == PT_BATTLE_TYPE_HIDDEN_A || battle->kind == PT_BATTLE_TYPE_HIDDEN_B)
                continue;
            CtlFrameListAddFrame(list, 0, int32_t(battle->index), PtBattleGuideRowProc, battle->index);
            // The old selection is set again only if the same index was listed once more.
            // Otherwise the list stays without a selection, while the remembered type keeps its
            // value because filling is still true.
            again = again || (had && int32_t(battle->index) == selected);
        }
        if (again)
            FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uintptr_t(selected), nullptr);
        filling = false;
    }

    // Looks the entry up afresh on each call instead of keeping a pointer, since the entries can
    // change while the window is open. Null means no list, no selected row, or a row whose battle
    // is gone.
    const PyCliBattleEntry* Selected() const
    {
        const HFrame list = List();
        int32_t id = 0;
        if (list == 0 || CtlFrameListGetSelection(list, &id) == 0)
            return nullptr;
        return Battle(uint32_t(id));
    }

    std::u16string EditText() const
    {
        // Sized for the longer limit, 32 characters and the terminator, which also holds the 20
        // characters of map kind 15. It starts zeroed, so an empty edit gives an empty string.
        char16_t text[PT_BATTLE_TEXT_4 + 1] = {};
        CtlEditGetText(Child(PT_BATTLE_EDIT), PT_BATTLE_TEXT_4 + 1, text);
        return text;
    }

    // Caption and enabled state follow from the selected battle's type. Without a selection the
    // button is disabled and shows PT_BATTLE_JOIN_NONE.
    void RefreshJoin()
    {
        const HFrame join = Child(PT_BATTLE_JOIN);
        const PyCliBattleEntry* battle = Selected();
        uint32_t caption = PT_BATTLE_JOIN_NONE;
        bool enabled = false;
        if (battle != nullptr) {
            switch (battle->kind) {
            case 0:
            case 1:
            case 2:
            case 4:
                enabled = true;
                caption = PT_BATTLE_JOIN_PLAIN;
                break;
            case PT_BATTLE_TYPE_TEXT:
                // This type is joined with the player's text, so an empty edit disables the
                // button. The state therefore has to be refreshed on each change of the text as
                // well as on a selection.
                enabled = CtlEditGetLength(Child(PT_BATTLE_EDIT)) != 0;
                caption = PT_BATTLE_JOIN_TEXT;
                break;
            case 5:
                enabled = true;
                caption = PT_BATTLE_JOIN_TEXT;
                break;
            case PT_BATTLE_TYPE_RANKED:
                enabled = true;
                caption = PT_BATTLE_JOIN_RANKED;
                break;
            case PT_BATTLE_TYPE_TOURNAMENT: {
                const MsCliTournament* t = TournamentOf(battle);
                // Only a known tournament of the closed kind disables the button; a tournament
                // missing from the client's list leaves it enabled.
                enabled = t == nullptr || t->f9 != kClosedKind;
                caption = PT_BATTLE_JOIN_TOURNAMENT;
                break;
            }
            // An event battle gets a caption but keeps enabled at false: it is listed and can be
            // selected, yet not joined from here.
            case PT_BATTLE_TYPE_EVENT:
                caption = PT_BATTLE_JOIN_RANKED;
                break;
            default:
                // The type comes from the server: an unknown one cannot be joined.
                LogMsg(LOG_LEVEL_WARNING, "PtBattleGuide: battle type %u cannot be joined", battle->kind);
                break;
            }
        }
        FrEnable(join, enabled ? 1 : 0);
        CtlButtonSetText(join, TextEncodeId(caption));
    }

    void RefreshTournament()
    {
        const PyCliBattleEntry* battle = Selected();
        // The range 6 to 10 also spans the hidden types 8 and 9, but Fill never lists those, so
        // the button appears for types 6, 7 and 10.
        const bool shown = battle != nullptr && battle->kind >= PT_BATTLE_TYPE_RANKED && battle->kind <= PT_BATTLE_TYPE_EVENT;
        FrShow(Child(PT_BATTLE_TOURNAMENT), shown ? 1 : 0);
    }

    void RefreshEditArea()
    {
        const PyCliBattleEntry* battle = Selected();
        uint32_t help = 0;
        // The help text id also serves as the switch: 0 hides both the help and the edit, and only
        // the text type on map kind 4 or 15 sets it.
        if (battle != nullptr && battle->kind == PT_BATTLE_TYPE_TEXT)
            help = mapKind == kMapKind4 ? uint32_t(PT_BATTLE_EDIT_HELP_4) : (mapKind == kMapKind15 ? uint32_t(PT_BATTLE_EDIT_HELP_15) : 0u);
        const HFrame text = Child(PT_BATTLE_EDIT_TEXT);
        CtlTextMlSetText(text, TextEncodeId(help != 0 ? help : uint32_t(PT_BATTLE_NO_TEXT)));
        FrShow(text, help != 0 ? 1 : 0);
        FrShow(Child(PT_BATTLE_EDIT), help != 0 ? 1 : 0);
        // Lay leaves hidden controls out, so a change of what is shown needs a new layout.
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // The edit area goes last because it asks for the layout, which then also covers the
    // tournament button shown or hidden just before.
    void Refresh()
    {
        RefreshJoin();
        RefreshTournament();
        RefreshEditArea();
    }

    // Closes the window after a join or a leave, without the close question
    // (which would leave the queue again).
    void CloseQuietly()
    {
        // A successful close may end this object, so the frame is copied and no member is touched
        // afterwards. If the close fails and the window still stands, quiet goes back to false, so
        // that a later close by the player leaves the queue again.
        const HFrame self = frame;
        quiet = true;
        if (FrClose(self) == 0 && FrIsValid(self) != 0)
            quiet = false;
    }

    void Join()
    {
        const PyCliBattleEntry* battle = Selected();
        ED_ASSERT_MSG(battle != nullptr, "PtBattleGuide: joining without a chosen battle");
        if (battle == nullptr)
            return;
        if (battle->kind == PT_BATTLE_TYPE_TOURNAMENT) {
            const MsCliTournament* t = TournamentOf(battle);
            const uint32_t ask = mapKind == kMapKind4 ? PT_BATTLE_ASK_4 : PT_BATTLE_ASK_15;
            const EncodedText name = t != nullptr ? TextEncodeId(t->name) : TextEncodeId(PT_BATTLE_NO_TEXT);
            const EncodedText question = TextEncodeIdArgs(ask, 10, name, 0);
            // The dialog carries the tournament's id and not the battle's index, because the list
            // can be refilled while the question is open. The answer is turned back into a listed
            // battle by ListedOf.
            if (const HFrame dialog = UiCtlDlgAskYesNo(frame, PT_BATTLE_CONFIRM, PT_CONFIRM_STYLE, question); dialog != 0)
                FrSetUserValue(dialog, battle->tournament);
            return;
        }
        // Only the text type sends what is in the edit; other types join with an empty string,
        // even if a text is remembered there.
        const std::u16string text = battle->kind == PT_BATTLE_TYPE_TEXT ? EditText() : std::u16string();
        PyCliEnterBattle(battle->index, text.c_str());
        if (FrIsValid(frame) != 0)
            CloseQuietly();
    }

    // The listed battle of a tournament (0: none).
    uint32_t ListedOf(uint32_t tournament) const
    {
        const HFrame list = List();
        // Tournament 0 means none. Without this test it would match the first battle that has no
        // tournament.
        if (list == 0 || tournament == 0)
            return 0;
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            const PyCliBattleEntry* battle = Battle(uint32_t(id));
            if (battle != nullptr && battle->tournament == tournament)
                return uint32_t(id);
            HFrame next = 0;
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &id);
            row = next;
        }
        return 0;
    }

    // Sends the button a click instead of calling Join, so Enter in the edit and a double click on
    // a row obey the same enabled state as the mouse.
    void PressJoin()
    {
        const HFrame join = Child(PT_BATTLE_JOIN);
        if (join != 0 && FrIsEnabled(join) != 0)
            FrSendMsg(join, CTL_BTN_MSG_CLICK, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        switch (n->childId) {
        case PT_BATTLE_JOIN:
            if (n->code == CTL_BTN_CLICKED)
                Join();
            break;
        case PT_BATTLE_LEAVE:
            if (n->code == CTL_BTN_CLICKED) {
                // The leave is sent here, and the quiet close that follows keeps the close query
                // from sending it a second time.
                PyCliUnregisterParty();
                if (FrIsValid(frame) != 0)
                    CloseQuietly();
            }
            break;
        case PT_BATTLE_TOURNAMENT:
            if (n->code == CTL_BTN_CLICKED) {
                const PyCliBattleEntry* battle = Selected();
                if (battle != nullptr)
                    FrUiBroadcast<GMSTATUS_MSG_BUTTON_2>({battle->tournament});
            }
            break;
        case PT_BATTLE_CONFIRM:
            if (n->code == DLG_MSG_CHOSE_6) {
                // By the time of the answer the tournament may have left the list; the key is then
                // 0 and nothing is joined.
                const uint32_t key = ListedOf(FrGetUserValue(n->frame));
                if (key != 0) {
                    PyCliEnterBattle(key, u"");
                    if (FrIsValid(frame) != 0)
                        CloseQuietly();
                }
            }
            break;
        case PT_BATTLE_EDIT:
            if (n->code == CTL_EDIT_CHANGED) {
                // The text is stored at each change, so it is kept however the window is closed.
                if (std::u16string* kept = RememberedText(mapKind); kept != nullptr)
                    *kept = EditText();
                RefreshJoin();
            } else if (n->code == CTL_EDIT_ENTER) {
                PressJoin();
            }
            break;
        case PT_BATTLE_LIST:
            if (n->code == kListSelected || n->code == kListLetGo) {
                if (!filling) {
                    const PyCliBattleEntry* battle = Selected();
                    // The battle's type is kept and not its index, so the next window can select a
                    // battle of the same type. Letting the selection go stores
                    // PT_BATTLE_TYPE_NONE.
                    GmContextGet()->battleGuideSelection = battle != nullptr ? battle->kind : uint32_t(PT_BATTLE_TYPE_NONE);
                }
                Refresh();
            } else if (n->code == FR_NOTIFY_CONTROL) {
                const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
                if (entry != nullptr && entry->code == kRowNotifyActivate)
                    PressJoin();
            }
            break;
        default:
            break;
        }
    }

    void Lay(float* r)
    {
        float tallest = 0;
        // The buttons are laid out in a copy, so the widths they take do not narrow r, which the
        // edit row and the list still need in full.
        float buttons[4] = {r[0], r[1], r[2], r[3]};
        // Each button takes its width from the right end of the copy, so the order of the ids is
        // the order from right to left, with the leave button outermost. A hidden button takes no
        // room.
        for (const int32_t id : {PT_BATTLE_LEAVE, PT_BATTLE_JOIN, PT_BATTLE_TOURNAMENT}) {
            const HFrame button = Child(id);
            if (button == 0 || FrIsShown(button) == 0)
                continue;
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kLeastButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(button, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, buttons, &desc);
            tallest = std::max(tallest, desc.resultHeight);
        }
        // The list gives up the height of the tallest shown button and the gap: buttons of 20 and
        // 24 cost it 24 + 3 = 27.
        MarginsInset(MARGINS_BOTTOM, r, std::max(tallest, 0.0f) + kRowGap);
        const HFrame edit = Child(PT_BATTLE_EDIT);
        if (edit != 0 && FrIsShown(edit) != 0) {
            float row[4] = {r[0], r[1], r[2], r[3]};
            MarginsSpec text = {};
            // The help takes its own width on the left, then 5 units of gap follow, and the edit
            // fills the rest of the row.
            MarginsPlace(Child(PT_BATTLE_EDIT_TEXT), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, row, &text);
            MarginsInset(MARGINS_LEFT, row, kEditGap);
            MarginsSpec box = {};
            MarginsPlace(edit, MARGINS_CENTRE | MARGINS_FILL_WIDTH, row, &box);
            MarginsInset(MARGINS_BOTTOM, r, std::max(text.resultHeight, box.resultHeight) + kRowGap);
        }
        MarginsPlace(Child(PT_BATTLE_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    void OnBattlesChanged()
    {
        // The refill must come first, because ListedOf searches the rows. A confirm dialog whose
        // tournament is no longer among them is destroyed, as its answer could join nothing.
        Fill();
        if (const HFrame dialog = Child(PT_BATTLE_CONFIRM); dialog != 0 && ListedOf(FrGetUserValue(dialog)) == 0)
            FrDestroy(dialog);
        Refresh();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        // The answer word is 0 with or without quiet. The flag decides only whether the party is
        // also taken out of the queue.
        case FR_MSG_CLOSE_QUERY:
            ED_ASSERT_MSG(out != nullptr, "PtBattleGuide: message 7 without an answer word");
            if (out != nullptr)
                *static_cast<uint32_t*>(out) = 0;
            if (!quiet)
                PyCliUnregisterParty();
            return true;
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
                OnChildNotify(n);
            return true;
        case FR_MSG_CLIENT_SIZE: {
            float r[4] = {};
            if (MarginsClientRect(arg, r))
                Lay(r);
            return true;
        }
        case UI_MSG_PARTY_BATTLE_ENTRIES:
            OnBattlesChanged();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

PtBattleRowDesc PtBattleRowTexts(uint32_t type, uint32_t mapKind)
{
    // Types 0 to 7 index the table directly, type 10 uses index 8, and anything else gets 9, which
    // lies outside the table and returns zeros. For example, type 10 on map kind 15 reads
    // kTypeTexts[8].kind15, which is {63137, 63138, 2}.
    const uint32_t index = type <= PT_BATTLE_TYPE_TOURNAMENT ? type : (type == PT_BATTLE_TYPE_EVENT ? 8 : 9);
    if (index > 8 || (mapKind != kMapKind4 && mapKind != kMapKind15))
        return {0, 0, 0};
    return mapKind == kMapKind4 ? kTypeTexts[index].kind4 : kTypeTexts[index].kind15;
}

uint32_t PtBattleSortCode(uint32_t type)
{
    if (type < 8)
        return kSortCodes[type];
    // Logged once per type: the comparison runs for every pair of rows.
    static std::set<uint32_t> logged;
    // insert reports true in second only when the type was not in the set yet. The set is static,
    // so a type stays logged when the window is opened again.
    if (logged.insert(type).second)
        LogMsg(LOG_LEVEL_ERROR, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!",
               type);
    return 0;
}

uint32_t PtBattleSortCompare(HFrame a, HFrame b)
{
    // The rows' child ids are battle indices, so the comparison reads the live entries; a row
    // without an entry counts as code 0. With a of type 3 (code 4) and b of type 6 (code 0) the
    // result is 1, and with the two swapped it is 0.
    const PyCliBattleEntry* x = Battle(uint32_t(FrGetChildId(a)));
    const PyCliBattleEntry* y = Battle(uint32_t(FrGetChildId(b)));
    const uint32_t codeA = x != nullptr ? PtBattleSortCode(x->kind) : 0;
    const uint32_t codeB = y != nullptr ? PtBattleSortCode(y->kind) : 0;
    return codeA >= codeB ? 1 : 0;
}

uint32_t PartyBattleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtBattleGuide>::Proc(record, arg, out);
}

// Fill gives this procedure to the list for each row, along with the battle's index as the
// parameter that OnAttach reads.
uint32_t PtBattleGuideRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtBattleRow>::Proc(record, arg, out);
}
