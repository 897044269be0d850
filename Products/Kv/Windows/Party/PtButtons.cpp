// PtButtons: the party window's buttons (see the header).
#include "Products/Kv/Windows/Party/PtButtons.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Implements the party window's small controls: the action button in its variants, the pair of
// mode toggles with their caption, the invite button and the faces of the ready menu. They keep
// little state of their own; what they show is read from the party client whenever they refresh or
// draw, and party messages trigger that. A press sends a request to the client, broadcasts a
// message or notifies the parent. The image lists are globals tied to class start-up and shutdown,
// so all controls of a class share them. The cell choices of the toggles and the ready menu are
// free functions.
constexpr uint32_t kLastType = 3;
constexpr uint32_t kActionStyle = 0x8000;
constexpr uint32_t kLeftButton = 0;
// The count includes the player, so a party of one has nobody to leave.
constexpr uint32_t kLeastPartyToLeave = 2;
// Draw flags of message 8 (content layers) and the glow's layer.
constexpr uint32_t kFaceLayer = 0;
constexpr uint32_t kGlowLayer = 5;
// A build message asks for layers by bit: 1 for the face and 32 for the glow, so a mask of 33 asks
// for both.
constexpr uint32_t kFaceBit = 1u << kFaceLayer;
constexpr uint32_t kGlowBit = 1u << kGlowLayer;

// The party messages that refresh the buttons.
constexpr uint32_t kRedraw[] = {PT_SEARCH_WINDOW_CLOSED, PT_SEARCH_WINDOW_OPENED};
// These messages change the number of members, on which only the leave button's visibility
// depends.
constexpr uint32_t kLeaveRefresh[] = {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HERO_ADDED,
                                      UI_MSG_PARTY_HERO_REMOVED,   UI_MSG_PARTY_PLAYER_ADDED,     UI_MSG_PARTY_PLAYER_REMOVED};

// The image lists: the mode toggles' cells, the invite button's cells, the
// ready menu's small faces, and the glow shared by all three.
struct ListDesc {
    // What Open needs for one list. Cells are square, so a single side is enough.
    uint32_t art;
    uint32_t format, op, flags;
    uint32_t cell;
    uint32_t sheet[2];
    uint32_t cells;
};
// Six cells: two toggle values with three states each, numbered as PtModeToggleCell computes them.
constexpr ListDesc kModeList = {PT_ART_MODE_TOGGLE, IMG_FORMAT_ARGB_8888, 7, 18, 22, {128, 64}, 6};
// Opened by two classes: the invite button draws cells 6 to 8, and the ready menu draws from 18 up
// to 20, the last of the 21.
constexpr ListDesc kInviteList = {PT_ART_INVITE, IMG_FORMAT_ARGB_8888, 7, 18, 22, {256, 64}, 21};
constexpr ListDesc kSmallList = {PT_ART_READY_SMALL, IMG_FORMAT_ARGB_8888, 7, 18, 24, {64, 64}, 3};
constexpr ListDesc kGlowList = {PT_ART_GLOW, IMG_FORMAT_DXTL, 14, 0x100000, 32, {32, 32}, 1};

HFrameImageList Open(const ListDesc& d)
{
    const uint32_t cell[2] = {d.cell, d.cell};
    return FrImageListCreate(ImgFormat(d.format), d.op, d.flags, cell, d.sheet, UiCtlArtName(d.art).text, d.cells);
}

// Takes the address so that the handle can be set to 0; closing the same list twice is then
// harmless.
void Close(HFrameImageList* list)
{
    if (*list != 0)
        HandleClose(*list);
    *list = 0;
}

// Message 46 of a button of a fixed square size.
void MeasureSquare(uintptr_t arg, float side)
{
    if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
        m->size[0] = side;
        m->size[1] = side;
    }
}

// A button's faces with the glow the buttons share: opened at class
// start-up, closed at shutdown, drawn by the build message (the glow while
// the mouse is over the enabled button).
struct FaceAndGlow {
    // Each holder opens its own handle to the glow list, so one class can shut down without
    // closing a handle that another still draws with.
    HFrameImageList face = 0, glow = 0;

    void OpenLists(const ListDesc& d)
    {
        face = Open(d);
        glow = Open(kGlowList);
    }
    void CloseLists()
    {
        Close(&face);
        Close(&glow);
    }
    void Build(HFrame frame, const FrBuildRecord* build, uint32_t cell) const
    {
        // Only the layers the message asks for are added, and a list that failed to open, with
        // handle 0, is skipped.
        if ((build->layers & kFaceBit) != 0 && face != 0)
            FrAddImageListItem(frame, build->client, face, cell, kFaceLayer, nullptr);
        if ((build->layers & kGlowBit) != 0 && glow != 0 && FrIsMouseOver(frame) != 0 && FrIsEnabled(frame) != 0)
            FrAddImageListItem(frame, build->client, glow, 0, kGlowLayer, nullptr);
    }
    // The messages a face button answers alike: the build (the face in the
    // cell cell() names), the mouse entering or leaving (a redraw for the
    // glow) and the measure (a square of side). True when it was one of them.
    template <class Cell>
    bool Answer(HFrame frame, uint32_t message, uintptr_t arg, float side, Cell&& cell) const
    {
        switch (message) {
        case FR_MSG_BUILD:
            // cell is called at drawing time and only here, so the owner does not store a cell
            // number. After a change of state an invalidate is enough to show the new face.
            if (const auto* build = reinterpret_cast<const FrBuildRecord*>(arg); build != nullptr)
                Build(frame, build, cell());
            return true;
        case FR_MSG_MOUSE_OVER:
            FrInvalidate(frame);
            return true;
        case FR_MSG_MEASURE:
            MeasureSquare(arg, side);
            return true;
        default:
            return false;
        }
    }
};

// The tip is passed as raw data with its size in bytes, terminator included: a text of 5 units
// gives (5 + 1) * 2 = 12 bytes.
void SetTip(HFrame frame, uint32_t id)
{
    const EncodedText tip = TextEncodeId(id);
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

// The own party's players, heroes and henchmen together.
uint32_t OwnPartyMembers()
{
    // Party 0 is the own party in these calls.
    return PyCliGetPartyPlayerCount(0) + PyCliGetPartyHeroCount(0) + PyCliGetPartyMemberCount(0);
}

// The action button ----------------------------------------------------------------

class CPtActionButton : public CtlInstanceOps {
public:
    uint32_t type = 0;
    // Set by a left press on this button and cleared by the next release, so a release counts only
    // if the press began here.
    uint32_t pressed = 0;
    // The party window's current selection, copied from PT_ACTION_MSG_SELECTION. Only the
    // selection variant acts on it.
    PtSelection selection = {};
    // The tip id last set by RefreshSelection. It starts as PT_NO_TEXT, so the first refresh sets
    // a tip.
    uint32_t tip = PT_NO_TEXT;

    static void ClassInfo(FrClassInfo* info)
    {
        // The skinned button is the base class: it draws the button and handles the messages for
        // which OnMessage returns false.
        info->base = UiCtlBtnProc;
        if (info->style != nullptr)
            *info->style |= kActionStyle;
    }

    void OnAttach(const uintptr_t* param)
    {
        // A missing parameter counts as type 0. The type does not change afterwards, so captions
        // and fixed tips are set once here; the selection variant gets its tip from Refresh
        // because it varies.
        type = param != nullptr ? uint32_t(*param) : 0;
        ED_ASSERT_MSG(type <= kLastType, "PtActionButton: a type above 3");
        switch (type) {
        case PT_ACTION_SELECTION:
            CtlButtonSetText(frame, TextEncodeId(PT_ACTION_CAPTION));
            break;
        case PT_ACTION_LEAVE:
            CtlButtonSetText(frame, TextEncodeId(PT_LEAVE_CAPTION));
            SetTip(frame, PT_LEAVE_TIP);
            break;
        case PT_ACTION_SEARCH:
            CtlButtonSetText(frame, TextEncodeId(PT_SEARCH_CAPTION));
            SetTip(frame, PT_SEARCH_TIP);
            break;
        default:
            break;
        }
        // All variants register for the same messages, and OnMessage sorts out which of them
        // matter to the type.
        for (const uint32_t id : kRedraw)
            FrRegisterMsg(frame, id);
        for (const uint32_t id : kLeaveRefresh)
            FrRegisterMsg(frame, id);
        FrRegisterMsg(frame, UI_MSG_PARTY_LEADER);
        FrRegisterMsg(frame, UI_MSG_PARTY_BUSY);
        Refresh();
    }

    bool OwnHero(uint64_t value) const
    {
        uint32_t owner = 0;
        // A hero's selection value packs the owner's player number with the hero's agent; null
        // skips the half that is not needed.
        PtUnpackPair(value, &owner, nullptr);
        return owner == MsCliGetOwnPlayerNumber();
    }

    // Decides whether the selected member can be removed and which tip explains it. A hero can be
    // dismissed only by its owner, a player only by the leader and never by themselves, and
    // henchmen and invitations only by the leader. With nothing selected the button is disabled
    // and keeps the plain remove tip.
    void RefreshSelection()
    {
        FrShow(frame, PyCliIsBusy() ? 0 : 1);
        // The button may just have appeared or vanished, so the parent is asked to lay out its
        // children again.
        FrNotifyParent(frame, PT_BUTTON_NOTIFY_LAYOUT, 0, 0);
        const bool leader = PyCliIsFlag7();
        bool enabled = false;
        uint32_t want = PT_ACTION_TIP_REMOVE;
        if (selection.present != 0) {
            switch (selection.kind) {
            case PT_SEL_HERO:
                enabled = OwnHero(selection.value);
                break;
            case PT_SEL_PLAYER:
                enabled = leader && uint32_t(selection.value) != MsCliGetOwnPlayerNumber();
                break;
            default:
                enabled = leader;
                break;
            }
            if (enabled)
                want = selection.kind == PT_SEL_INVITED ? PT_ACTION_TIP_INVITATION : PT_ACTION_TIP_REMOVE;
            else if (selection.kind == PT_SEL_HERO)
                want = PT_ACTION_TIP_NOT_OWN_HERO;
            else if (selection.kind == PT_SEL_PLAYER && leader)
                want = PT_ACTION_TIP_REMOVE;
            else
                want = PT_ACTION_TIP_NOT_LEADER;
        }
        FrEnable(frame, enabled ? 1 : 0);
        // The tip is replaced only when its text changes, which spares the work on the many
        // refreshes that leave it as it was.
        if (want != tip) {
            tip = want;
            SetTip(frame, tip);
        }
    }

    void RefreshLeave()
    {
        FrShow(frame, OwnPartyMembers() >= kLeastPartyToLeave && !PyCliIsBusy() ? 1 : 0);
        FrNotifyParent(frame, PT_BUTTON_NOTIFY_LAYOUT, 0, 0);
    }

    // Only two variants depend on the party's state; for the others this does nothing.
    void Refresh()
    {
        if (type == PT_ACTION_SELECTION)
            RefreshSelection();
        else if (type == PT_ACTION_LEAVE)
            RefreshLeave();
    }

    void ActOnSelection()
    {
        if (selection.present == 0)
            return;
        switch (selection.kind) {
        case PT_SEL_HENCHMAN:
            PyCliRemoveHenchman(uint32_t(selection.value));
            break;
        case PT_SEL_HERO: {
            uint32_t agent = 0;
            // The client needs the hero's own id and not the agent, so the active hero is looked
            // up by agent first. A hero that is no longer active is not found, and no request is
            // sent.
            PtUnpackPair(selection.value, nullptr, &agent);
            // Only the own heroes, and only while they are activated.
            const ChCliActiveHero* hero = OwnHero(selection.value) ? CharCliFindHero(agent) : nullptr;
            if (hero != nullptr)
                CharCliSendKickHero(hero->hero);
            break;
        }
        case PT_SEL_INVITED:
            PyCliCancelInvitation(uint32_t(selection.value));
            break;
        case PT_SEL_PLAYER:
            PyCliKickPlayer(uint32_t(selection.value));
            break;
        default:
            break;
        }
        // The selection is dropped after the request, so a second press does nothing until the
        // parent sends a new one. Refresh then shows the button as disabled.
        selection = {};
        Refresh();
    }

    void Press()
    {
        // The parent hears of the press before the button does its own work.
        FrNotifyParent(frame, PT_BUTTON_NOTIFY_PRESSED, 0, 0);
        if (!FrIsValid(frame))
            return;
        switch (type) {
        case PT_ACTION_SELECTION:
            ActOnSelection();
            break;
        case PT_ACTION_LEAVE:
            // Leaving is sent only for a party of two or more, counted again at the press. The
            // request to dismiss all heroes follows in either case.
            if (OwnPartyMembers() >= kLeastPartyToLeave)
                PyCliLeaveParty();
            CharCliSendKickHero(PT_ALL_HEROES);
            break;
        case PT_ACTION_SEARCH:
            FrUiBroadcast<UI_MSG_PARTY_SEARCH_TOGGLE>();
            break;
        default:
            break;
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        const uint32_t message = record->message;
        switch (message) {
        case PT_ACTION_MSG_SELECTION:
            // The record is copied because it belongs to the sender; a null argument clears the
            // selection.
            selection = arg != 0 ? *reinterpret_cast<const PtSelection*>(arg) : PtSelection{};
            Refresh();
            return true;
        case PT_ACTION_MSG_PRESS:
            Press();
            return true;
        case FR_MSG_MOUSE_DOWN:
            // Returning false lets the base button see the press too and show its held look.
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == kLeftButton)
                pressed = 1;
            return false;
        case FR_MSG_MOUSE_UP:
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
                m != nullptr && m->button == kLeftButton && m->over != 0 && pressed != 0) {
                // The base lets its held look go first; the press may close the window.
                pressed = 0;
                *result = FrCallBaseProc(record, arg, nullptr);
                Press();
                return true;
            }
            // Another release, such as one beside the button, cancels the press and goes on to the
            // base.
            pressed = 0;
            return false;
        default:
            break;
        }
        // The two entries are tested by index, so a further id in kRedraw would be registered by
        // OnAttach but needs its own test here.
        if (message == kRedraw[0] || message == kRedraw[1]) {
            FrInvalidate(frame);
            return true;
        }
        if (message == UI_MSG_PARTY_LEADER) {
            // Leadership affects only what may be done with the selection; the busy state below
            // affects the leave variant as well.
            if (type == PT_ACTION_SELECTION)
                Refresh();
            return true;
        }
        if (message == UI_MSG_PARTY_BUSY) {
            Refresh();
            return true;
        }
        for (const uint32_t id : kLeaveRefresh)
            if (message == id) {
                if (type == PT_ACTION_LEAVE)
                    Refresh();
                return true;
            }
        return false;
    }
};

// The mode toggles and their group --------------------------------------------------

FaceAndGlow g_mode;

// Child ids of the mode group. They are not the toggles' values: kToggleOn is 0 but is created
// with the value 1, and kToggleOff is 1 with the value 0.
enum : int32_t { kToggleOn = 0, kToggleOff = 1, kModeText = 2 };
constexpr float kToggleSide = 24;

// One of the two mode toggles. It does not remember whether it is the active one; that is read
// from the client at each drawing.
class CPtModeToggle : public CtlInstanceOps {
public:
    uint32_t value = 0;

    static void ClassStartup() { g_mode.OpenLists(kModeList); }
    static void ClassShutdown() { g_mode.CloseLists(); }

    void OnAttach(const uintptr_t* param)
    {
        // Any non-zero parameter becomes 1.
        value = param != nullptr && *param != 0 ? 1 : 0;
        SetTip(frame, value != 0 ? PT_MODE_ON_TEXT : PT_MODE_OFF_TEXT);
        FrRegisterMsg(frame, UI_MSG_PARTY_BUSY);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN:
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == kLeftButton)
                PyCliSetOptionFlag(value);
            return true;
        case UI_MSG_PARTY_BUSY:
            // Being busy decides whether the inactive toggle looks available, so the face has to
            // be drawn again.
            FrInvalidate(frame);
            return true;
        default:
            return g_mode.Answer(frame, record->message, arg, kToggleSide, [this] { return PtModeToggleCell(value); });
        }
    }
};

// Holds the two toggles and their caption and listens for the option message on behalf of all
// three.
class CPtModeGroup : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        FrCreate(frame, 0, kToggleOn, PtModeToggleProc, 1, nullptr);
        FrCreate(frame, 0, kToggleOff, PtModeToggleProc, 0, nullptr);
        // This text is only a start value; the Refresh at the end of OnAttach replaces it with the
        // one for the current mode.
        FrCreate(frame, 0, kModeText, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(PT_MODE_OFF_TEXT)), nullptr);
        FrRegisterMsg(frame, UI_MSG_PARTY_OPTION_FLAG);
        Refresh();
    }

    void Refresh()
    {
        if (const HFrame text = FrGetChildById(frame, kModeText); text != 0)
            CtlTextSetText(text, TextEncodeId(PyCliIsFlag4() ? PT_MODE_ON_TEXT : PT_MODE_OFF_TEXT));
        // Both toggles are redrawn, since a change of mode turns one on and the other off.
        for (const int32_t id : {kToggleOn, kToggleOff})
            if (const HFrame toggle = FrGetChildById(frame, id); toggle != 0)
                FrInvalidate(toggle);
        // The two captions can differ in width, so the group's own size is measured again.
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // The toggles and the caption side by side from the left, centred.
    void Lay(float* r, float* total) const
    {
        // Each child takes its width from r, so the order of the ids is the order from left to
        // right. The same loop serves placing and measuring, which keeps the two in step.
        const uint32_t flags = MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH;
        for (const int32_t id : {kToggleOn, kToggleOff, kModeText})
            MarginsLay(FrGetChildById(frame, id), flags, r, total);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case UI_MSG_PARTY_OPTION_FLAG:
        case PT_MODE_MSG_REFRESH:
            Refresh();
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

// The invite button ------------------------------------------------------------------

FaceAndGlow g_invite;

// Cells within the 21 of kInviteList.
enum : uint32_t { kInviteCell = 6, kInvitePressedCell = 7, kInviteDisabledCell = 8 };
constexpr float kInviteSide = 22;

// Draws its own face and sends no request to the client: both a mouse press and
// PT_ACTION_MSG_PRESS end in a notification that leaves the inviting to the parent.
class CPtInviteButton : public CtlInstanceOps {
public:
    uint32_t pressed = 0;
    uint32_t tip = PT_NO_TEXT;

    static void ClassStartup() { g_invite.OpenLists(kInviteList); }
    static void ClassShutdown() { g_invite.CloseLists(); }

    void OnAttach(const uintptr_t*)
    {
        tip = PT_INVITE_TIP;
        SetTip(frame, tip);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        // arg is a mouse record only in the two mouse cases; for other messages the pointer is not
        // read.
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN:
            if (mouse != nullptr && mouse->button == kLeftButton) {
                pressed = 1;
                FrInvalidate(frame);
            }
            return true;
        case FR_MSG_MOUSE_UP:
            // pressed ties the release to a press that began on this button. It is cleared and the
            // redraw requested before the parent is told, so the button no longer shows as pressed
            // while the parent works.
            if (mouse != nullptr && mouse->button == kLeftButton && pressed != 0) {
                pressed = 0;
                FrInvalidate(frame);
                FrNotifyParent(frame, PT_BUTTON_NOTIFY_PRESSED, 0, 0);
            }
            return true;
        case PT_ACTION_MSG_PRESS:
            FrNotifyParent(frame, PT_BUTTON_NOTIFY_PRESSED, 0, 0);
            return true;
        default:
            return g_invite.Answer(frame, record->message, arg, kInviteSide, [this] {
                // Disabled wins over pressed, so a button disabled while held shows cell 8.
                return FrIsEnabled(frame) == 0 ? kInviteDisabledCell : (pressed != 0 ? kInvitePressedCell : kInviteCell);
            });
        }
    }
};

// The ready menu's faces ---------------------------------------------------------------

HFrameImageList g_readySmall = 0;
// The same art as the invite button's list, opened under a separate handle that this class closes
// itself.
HFrameImageList g_readyCells = 0;
HFrameImageList g_readyGlow = 0;

// kReadyFirstCell is the base that PtReadyCell adds 1 or 2 to, which gives cells 19 and 20.
enum : uint32_t { kReadyFirstCell = 18, kGlowKind = 3 };
constexpr float kReadySide = 23;

// Bit 2 of the player's flags is the ready mark. The player is looked up by number first, because
// entries are read by position; one who is not found counts as not ready.
bool OwnReady()
{
    const uint32_t own = MsCliGetOwnPlayerNumber();
    uint32_t position = 0;
    if (!PyCliFindPartyPlayer(0, own, &position))
        return false;
    const PyCliPlayer* p = PyCliGetPartyPlayer(0, position);
    return p != nullptr && (p->flags & 2) != 0;
}

// A menu entry whose elements are drawn from image lists; messages it does not answer go on to the
// menu entry base.
class CPtReadyDraw : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlMenuEntryProc; }
    static void ClassStartup()
    {
        g_readySmall = Open(kSmallList);
        g_readyCells = Open(kInviteList);
        g_readyGlow = Open(kGlowList);
    }
    static void ClassShutdown()
    {
        Close(&g_readySmall);
        Close(&g_readyCells);
        Close(&g_readyGlow);
    }

    void OnAttach(const uintptr_t*) { FrRegisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG1); }

    void Draw(const FrElementRecord* e)
    {
        // PtReadyCell sets a tip only for kinds 4 and 5 in state 0, so the other elements of the
        // entry leave the current tip alone.
        uint32_t tip = 0;
        const uint32_t cell = PtReadyCell(e->kind, e->state, FrIsEnabled(frame) != 0, &tip);
        if (tip != 0)
            SetTip(frame, tip);
        if (cell == PT_NO_TEXT)
            return;
        // A cell number means something only in the list of its kind: 1 and 2 use the small faces,
        // 3 the glow, 4 and 5 the cells shared with the invite button. This choice has to follow
        // the cases of PtReadyCell.
        const HFrameImageList list = e->kind <= 2 ? g_readySmall : (e->kind == kGlowKind ? g_readyGlow : g_readyCells);
        if (list != 0)
            FrAddImageListItem(frame, e->rect, list, cell, e->layer, e->model);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT:
            if (arg != 0)
                Draw(reinterpret_cast<const FrElementRecord*>(arg));
            return true;
        case FR_MSG_MEASURE:
            MeasureSquare(arg, kReadySide);
            return true;
        case UI_MSG_PARTY_PLAYER_FLAG1: {
            const auto* e = FrUiArg<UI_MSG_PARTY_PLAYER_FLAG1>(arg);
            const auto* p = e != nullptr ? static_cast<const PyCliPlayer*>(e->entry) : nullptr;
            // The message can name any player, but the faces depend only on the own ready mark.
            if (p != nullptr && p->player == MsCliGetOwnPlayerNumber())
                FrInvalidate(frame);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t PtModeToggleCell(uint32_t value)
{
    // The cell is 3 for the on toggle or 0 for the off toggle, plus a state: 0 available, 1
    // active, 2 unavailable. With the mode on, the on toggle gets 3 + 1 = 4, and the off toggle
    // gets 0 for a leader who is not busy and 2 otherwise.
    const uint32_t base = value != 0 ? 3 : 0;
    uint32_t state = 2;
    if ((PyCliIsFlag4() ? 1u : 0u) == (value != 0 ? 1u : 0u))
        state = 1;
    else if (PyCliIsFlag7() && !PyCliIsBusy())
        state = 0;
    return base + state;
}

uint32_t PtReadyCell(uint32_t kind, uint32_t state, bool enabled, uint32_t* tip)
{
    // The tip is cleared first, so the caller can take 0 to mean that there is none to set. A null
    // pointer is allowed.
    if (tip != nullptr)
        *tip = 0;
    switch (kind) {
    case 1:
    case 2:
        // Kinds 1 and 2 are drawn in state 0 only. A disabled entry uses cell 0; otherwise kind 1
        // uses cell 2 and kind 2 uses cell 1.
        if (state != 0)
            return PT_NO_TEXT;
        return !enabled ? 0 : (kind == 1 ? 2 : 1);
    case kGlowKind:
        return 0;
    case 4:
    case 5: {
        ED_ASSERT_MSG(state <= 2, "PtReadyDraw: a state above 2");
        // States 1 and 2 name the face directly, giving cells 19 and 20. State 0 follows the
        // player's own mark, so a ready player gets 18 + 1 = 19 with PT_READY_TIP, and one who is
        // not gets 20 with PT_NOT_READY_TIP.
        uint32_t n = state == 1 ? 1 : 2;
        if (state == 0) {
            const bool ready = OwnReady();
            n = ready ? 1 : 2;
            if (tip != nullptr)
                *tip = ready ? PT_READY_TIP : PT_NOT_READY_TIP;
        }
        return kReadyFirstCell + n;
    }
    default:
        return PT_NO_TEXT;
    }
}

// This and the procedures after it are the entry points by which frames are created; each binds
// its frame to an instance of one class above.
uint32_t PtActionButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtActionButton>::Proc(record, arg, out);
}
uint32_t PtModeGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtModeGroup>::Proc(record, arg, out);
}
uint32_t PtModeToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtModeToggle>::Proc(record, arg, out);
}
uint32_t PtInviteButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtInviteButton>::Proc(record, arg, out);
}
uint32_t PtReadyDrawProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtReadyDraw>::Proc(record, arg, out);
}
