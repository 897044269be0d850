// PtMember: the member rows and their controls (see the header).
//
// A player row keeps its heroes packed in slots 0-6 in the order they came;
// slot i's hero row is child (hero agent + 4) and its commander button reads
// i + 1. The server describes the heroes, so an eighth hero, a hero reported
// twice and the removal of a hero the row does not show are logged and
// ignored rather than written past the slots or asserted.
#include "Products/Kv/Windows/Party/PtMember.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtSearchHero.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Each row class builds a status bar and, depending on the kind of member, further controls, and
// deals with its surroundings through messages. In player, hero and henchman rows a click on the
// bar goes up as a PtSelection without touching the highlight; the highlight changes when
// PT_ROW_MSG_SELECT comes back down, and a player row passes that on to the hero row concerned.
// Party and command-window events reach many rows at once, so the handlers compare the party,
// player or agent before they act. Layout uses one routine for measuring and placing, told apart
// by whether a total is passed. The functions at the end make the classes available as frame
// procedures.
constexpr uint32_t kBarStyleAdd = 0x300;
constexpr uint32_t kTrackAvatar = GMSTATUS_TRACK_AVATAR;
constexpr uint32_t kAssistStyle = 32;
constexpr uint32_t kCommanderStyle = 0x2000;
constexpr uint32_t kMouseFlags = 17;
constexpr uint32_t kOutpostInstance = 0;
constexpr uint32_t kMapFlagNoHeroes = 0x4000000;
constexpr uint32_t kPlayerActiveFlag = 1;   // bit 0 of a player entry's flags
constexpr uint32_t kLeftButton = 0;
constexpr float kHeroGap = 2;
// Equal to the width the commander button measures, so the bars of hero rows with and without a
// button start at the same place.
constexpr float kNoButtonWidth = 20;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The creation parameter points at a word that itself holds the entry's address, hence the two
// steps. The entry stays the creator's, so rows copy what they need from it while attaching.
const PyCliUiEntry* EntryOf(const uintptr_t* param)
{
    return param != nullptr ? reinterpret_cast<const PyCliUiEntry*>(*param) : nullptr;
}

// The tracking bit is removed after the styles are joined, so clearing wins even if the row's own
// style brings the bit in.
HFrame MakeBar(HFrame row, uint32_t agent, bool clearTracking)
{
    uint32_t style = PtAgentRowStyle(row) | kBarStyleAdd;
    if (clearTracking)
        style &= ~kTrackAvatar;
    return FrCreate(row, style, PT_ROW_BAR, PtAgentBarProc, agent, nullptr);
}

void Highlight(HFrame row, bool on)
{
    if (const HFrame bar = FrGetChildById(row, PT_ROW_BAR); bar != 0)
        FrSendMsg(bar, GMSTATUS_MSG_SELECTED, on ? 1 : 0, nullptr);
}

// The selection lives on this stack frame, so a receiver that wants to keep it must copy it during
// the notification. The presence value is reduced to 0 or 1, and the receiver may react by
// destroying the row, which callers that go on afterwards have to check.
void RaiseSelect(HFrame row, uint32_t kind, uintptr_t present, uint64_t value)
{
    const PtSelection s = {kind, uint32_t(present != 0 ? 1 : 0), value};
    FrNotifyParent(row, PT_ROW_NOTIFY_SELECT, Ptr(&s), 0);
}

// Enable on a row: mouse flags 17 and the bar alike.
void EnableRow(HFrame row, uintptr_t on)
{
    // The second argument holds the flags to set and the third those to clear, so one call covers
    // both directions.
    FrSetMouseFlags(row, on != 0 ? kMouseFlags : 0, on != 0 ? 0 : kMouseFlags);
    if (const HFrame bar = FrGetChildById(row, PT_ROW_BAR); bar != 0)
        FrEnable(bar, on != 0 ? 1 : 0);
}

// A button of 0 is accepted because hero rows of other players have no commander button.
void SetCaption(HFrame button, uint32_t number)
{
    if (button != 0)
        CtlButtonSetText(button, TextEncodeIdArgs(PT_COMMANDER_CAPTION, 1, number, 0));
}

void SetTip(HFrame frame, uint32_t id)
{
    const EncodedText tip = TextEncodeId(id);
    // The size is in bytes and includes the terminator: a text of 10 units gives (10 + 1) * 2 =
    // 22.
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

// The layout's placement flags.
constexpr uint32_t kTopFill = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;  // 0x130
constexpr uint32_t kTopLeft = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;          // 0x94
constexpr uint32_t kLeftCentre = MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH;    // 0x86
constexpr uint32_t kFill = MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT;                    // 0x60
constexpr uint32_t kFillWidth = MARGINS_CENTRE | MARGINS_FILL_WIDTH;                    // 0x22
constexpr uint32_t kTopWidth = MARGINS_TOP | MARGINS_FILL_WIDTH;                        // 0x30

// The commander button ------------------------------------------------------------------

HFrameImageList g_commanderCells = 0;
// Both image lists are shared by all commander buttons and exist between class startup and
// shutdown. Drawing tests them for 0, so a button without its art still works.
HFrameImageList g_commanderGlow = 0;

constexpr uint32_t kGlowContentLayer = 2;
constexpr uint32_t kCaptionDisabled = 0xFFA0A0A0u;
constexpr uint32_t kCaptionHover = 0xFFFFFF00u;
constexpr uint32_t kCaptionNormal = 0xFFFFFFFFu;

// This is a plain button in behaviour, with its check state and notifications left to the base.
// Only the face, the caption's colour and the size are replaced.
class CPtCommanderBtn : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlBtnProc;
        // The bits are added to the style, so whatever the creator asked for is kept.
        if (info->style != nullptr)
            *info->style |= kCommanderStyle | CTL_BTN_NO_BOX;
    }
    static void ClassStartup()
    {
        const uint32_t cell[2] = {20, 20}, sheet[2] = {64, 32};
        g_commanderCells = FrImageListCreate(ImgFormat(IMG_FORMAT_ARGB_8888), 7, 18, cell, sheet,
                                             UiCtlArtName(PT_ART_COMMANDER).text, 2);
        const uint32_t glowCell[2] = {32, 32};
        g_commanderGlow = FrImageListCreate(ImgFormat(IMG_FORMAT_ARGB_8888), 7, 18, glowCell, glowCell,
                                            UiCtlArtName(PT_ART_COMMANDER_GLOW).text, 1);
    }
    static void ClassShutdown()
    {
        // Each handle is set to 0 after closing, so a late draw or a second shutdown cannot use a
        // closed list.
        for (HFrameImageList* list : {&g_commanderCells, &g_commanderGlow}) {
            if (*list != 0)
                HandleClose(*list);
            *list = 0;
        }
    }

    // The base button owns the check state, so it is asked each time instead of being mirrored
    // here, where a copy could fall out of step.
    bool Pushed() const
    {
        uint32_t on = 0;
        FrSendMsg(frame, CTL_BTN_MSG_GET_CHECK, 0, &on);
        return on != 0;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT:
            return true;   // no box and no face of the plain button
        case FR_MSG_BUILD: {
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            if (build == nullptr)
                return true;
            const float rect[4] = {0, 0, build->width, build->height};
            // The layers value is a bit mask of what is being rebuilt. The face goes on layer 0,
            // with cell 1 for a pushed button and cell 0 otherwise.
            if ((build->layers & 1) != 0 && g_commanderCells != 0)
                FrAddImageListItem(frame, rect, g_commanderCells, Pushed() ? 1 : 0, 0, nullptr);
            // Layer 2 is bit value 4 in the mask. The glow is added only under the mouse, and the
            // base still runs afterwards whether or not either image was drawn.
            if ((build->layers & (1u << kGlowContentLayer)) != 0 && g_commanderGlow != 0 && FrIsMouseOver(frame) != 0)
                FrAddImageListItem(frame, rect, g_commanderGlow, 0, kGlowContentLayer, nullptr);
            *result = FrCallBaseProc(record, arg, out);
            return true;
        }
        case CTL_BTN_MSG_CAPTION_RUN: {
            const auto* run = reinterpret_cast<const FrTextRecord*>(arg);
            if (run == nullptr)
                return true;
            // A disabled button keeps the grey caption even under the mouse, because that test
            // comes first. It looks at the whole tree, so a disabled row greys its button too.
            uint32_t colour = kCaptionNormal;
            if (FrIsEnabledTree(frame) == 0)
                colour = kCaptionDisabled;
            else if (FrIsMouseOver(frame) != 0)
                colour = kCaptionHover;
            // Both vertical edges move by one, so the caption shifts without changing height: 2 to
            // 18 becomes 1 to 17.
            const float rect[4] = {run->rect[0], run->rect[1] - 1, run->rect[2], run->rect[3] - 1};
            FrAddText(frame, run->text, run->count, rect, run->layoutFlags, -1, run->effectFlags, colour, run->info,
                      run->models, FR_LAYER_TEXT);
            return true;
        }
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                // The size is fixed and the caption is not measured, so the number shown cannot
                // change the row's layout.
                m->size[0] = 20;
                m->size[1] = 20;
            }
            return true;
        default:
            return false;
        }
    }
};

// The called-target indicator -----------------------------------------------------------

HFrameImageList g_assistCells = 0;

constexpr int32_t kAssistCaption = 0;
constexpr float kAssistHoverGrow = 0.1f;
constexpr float kAssistSize[2] = {32, 16};

class CPtAssist : public CtlInstanceOps {
public:
    // Bit 0 is set by PT_ASSIST_MSG_CALLER and bit 1 by PT_ASSIST_MSG_SIDE. Changes go through
    // Set, which keeps the caption and the picture in step with them.
    uint32_t flags = 0;
    // The key's displayed name without terminators, kept because Refresh decides by its length.
    std::u16string caption;

    static void ClassStartup()
    {
        // The sheet of 64 by 32 holds two by two cells of 32 by 16, one for each of the values 0
        // to 3 that PtAssistCell can return.
        const uint32_t cell[2] = {32, 16}, sheet[2] = {64, 32};
        g_assistCells = FrImageListCreate(ImgFormat(IMG_FORMAT_ARGB_8888), 7, 18, cell, sheet,
                                          UiCtlArtName(PT_ART_ASSIST).text, 4);
    }
    static void ClassShutdown()
    {
        if (g_assistCells != 0)
            HandleClose(g_assistCells);
        g_assistCells = 0;
    }

    void OnAttach(const uintptr_t*)
    {
        const HFrame text = FrCreate(frame, 0, kAssistCaption, CtlTextProc, 0, nullptr);
        // The caption gives up all mouse flags, so hovering and pressing over the text still reach
        // the indicator itself.
        FrSetMouseFlags(text, 0, ~0u);
        Caption();
        // The caption names a bound key, so it has to be read again whenever the key map changes.
        FrRegisterMsg(frame, FR_MSG_KEY_MAP);
    }

    void Caption()
    {
        uint32_t start = 0, key = 0;
        const EncodedText text = FrKeyMapFind(PT_ASSIST_KEY_ACTION, &start, &key) != 0 ? ConstGetKeyText(key)
                                                                                      : TextEncodeId(PT_ASSIST_UNBOUND);
        const HFrame child = FrGetChildById(frame, kAssistCaption);
        if (child == 0)
            return;
        CtlTextSetText(child, text);
        TArray<char16_t> shown;
        // The length test needs the text as displayed, not its encoded form, so the text is first
        // given to the child and then read back from it.
        FrSendMsg(child, CTL_TEXT_MSG_GET_DISPLAY, 0, &shown);
        caption.assign(shown.Data(), shown.Count());
        // A terminator would count as a character: "F1" with one would have length 3 and be
        // hidden.
        while (!caption.empty() && caption.back() == 0)
            caption.pop_back();
        Refresh();
    }

    // The caption shows with bit 0 and a key name of one or two characters.
    void Refresh()
    {
        if (const HFrame child = FrGetChildById(frame, kAssistCaption); child != 0)
            FrShow(child, (flags & 1) != 0 && !caption.empty() && caption.size() <= 2 ? 1 : 0);
        FrInvalidate(frame);
        // The side bit moves the caption's rectangle, which is computed during layout, so a redraw
        // alone would leave the text on the old side.
        FrRequestLayout(frame);
    }

    // Setting the flags to their present value does nothing, so repeated messages cost no redraw
    // or layout.
    void Set(uint32_t next)
    {
        if (next == flags)
            return;
        flags = next;
        Refresh();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_ASSIST_MSG_GET_SIDE:
            if (out != nullptr)
                *static_cast<uint32_t*>(out) = flags >> 1 & 1;
            return true;
        case PT_ASSIST_MSG_SIDE:
            // Only bit 1 changes and the caller bit survives: flags 1 become 3 for a nonzero
            // argument and go back to 1 for zero.
            Set(arg != 0 ? flags | 2 : flags & ~2u);
            return true;
        case PT_ASSIST_MSG_CALLER:
            Set(arg != 0 ? flags | 1 : flags & ~1u);
            return true;
        case PT_ASSIST_MSG_GET_FLAGS:
            if (out != nullptr)
                *static_cast<uint32_t*>(out) = flags;
            return true;
        case FR_MSG_KEY_MAP:
            Caption();
            return false;
        case FR_MSG_BUILD: {
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            if (build == nullptr || (build->layers & 1) == 0 || g_assistCells == 0)
                return true;
            float rect[4] = {0, 0, build->width, build->height};
            if (FrIsMouseOver(frame) != 0) {
                // A tenth is added on every side, so the 32 by 16 picture is drawn from -3.2, -1.6
                // to 35.2, 17.6 and reaches beyond the frame.
                const float dx = build->width * kAssistHoverGrow, dy = build->height * kAssistHoverGrow;
                rect[0] -= dx, rect[1] -= dy, rect[2] += dx, rect[3] += dy;
            }
            FrAddImageListItem(frame, rect, g_assistCells, PtAssistCell(flags), 0, nullptr);
            return true;
        }
        case FR_MSG_MOUSE_OVER:
            if (arg != 0)
                FrActivate(frame);
            // The redraw is needed on entering and on leaving, since the picture's size depends on
            // the mouse being over it.
            FrInvalidate(frame);
            return false;
        case FR_MSG_MOUSE_DOWN:
            // The notification goes out on the press, not on the release. The player row answers
            // it by selecting the called target; other buttons are swallowed without effect.
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == kLeftButton)
                FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const HFrame child = FrGetChildById(frame, kAssistCaption); child != 0) {
                // With the side bit set the caption spans 12 to 32, otherwise 0 to 18. It is 13
                // high and starts at 16 - 13 = 3, so it ends at the frame's edge.
                const float x0 = (flags & 2) != 0 ? 12.0f : 0.0f, x1 = (flags & 2) != 0 ? 32.0f : 18.0f;
                const float pos[2] = {x0, kAssistSize[1] - 13}, size[2] = {x1 - x0, 13};
                FrSetPos(child, pos, size);
            }
            return true;
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = kAssistSize[0];
                m->size[1] = kAssistSize[1];
            }
            return true;
        default:
            return false;
        }
    }
};

// The hero row ----------------------------------------------------------------------------

class CPtHero : public CtlInstanceOps {
public:
    uint32_t party = 0;
    uint32_t agent = 0;
    // The owner's player number. Together with the agent it forms the packed value that identifies
    // this hero in selections.
    uint32_t owner = 0;
    // Stays -1 until the player row sends PT_HERO_MSG_INDEX, which happens right after creation
    // and again when an earlier hero leaves.
    int32_t index = -1;

    void OnAttach(const uintptr_t* param)
    {
        const auto* create = param != nullptr ? reinterpret_cast<const PtHeroCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(create != nullptr, "PtHero: created without its hero");
        if (create == nullptr)
            return;
        // The creation record sits on the player row's stack, so its fields are copied instead of
        // keeping the pointer.
        party = create->party;
        agent = create->agent;
        owner = create->owner;
        MakeBar(frame, agent, MsCliGetInstanceType() == kOutpostInstance);
        // Only the player's own heroes get a commander button. The other code in this class
        // therefore has to cope with its absence.
        if (owner == MsCliGetOwnPlayerNumber()) {
            const HFrame button = FrCreate(frame, 0, PT_ROW_COMMANDER, PtAgentCommanderBtn, 0, nullptr);
            uint32_t open = 0;
            // The command window may already be open when the row is made, for example after the
            // roster was rebuilt. The answer stays 0 if nobody replies, which leaves the button
            // unchecked.
            FrUiBroadcast<GM_AGENT_CMD_MSG_ASK>({agent}, &open);
            FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, open != 0 ? 1 : 0, nullptr);
            FrRegisterMsg(frame, GM_AGENT_CMD_MSG_CLOSED);
            FrRegisterMsg(frame, GM_AGENT_CMD_MSG_TAKEN);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_HERO_MSG_INDEX:
            index = int32_t(arg);
            // The index counts from 0 and the caption from 1, so slot 2 shows 3.
            SetCaption(FrGetChildById(frame, PT_ROW_COMMANDER), uint32_t(index + 1));
            return true;
        case PT_ROW_MSG_SELECT:
            // Owner and agent must both match. A selection of another hero does not clear this
            // highlight; that takes a message naming this hero with present at 0.
            if (const auto* s = reinterpret_cast<const PtSelection*>(arg);
                s != nullptr && s->kind == PT_SEL_HERO && s->value == PtPackPair(owner, agent))
                Highlight(frame, s->present != 0);
            return true;
        case FR_MSG_ENABLE:
            EnableRow(frame, arg);
            return false;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n == nullptr)
                return true;
            // The bar's argument says whether it is now selected and is passed on as the
            // selection's presence.
            if (n->childId == PT_ROW_BAR && n->code == FR_NOTIFY_CONTROL)
                RaiseSelect(frame, PT_SEL_HERO, n->arg, PtPackPair(owner, agent));
            else if (n->childId == PT_ROW_COMMANDER && n->code == CTL_BTN_ON)
                FrUiBroadcast<UI_MSG_HERO_WINDOW_OPEN>(agent);
            else if (n->childId == PT_ROW_COMMANDER && n->code == CTL_BTN_OFF)
                FrUiBroadcast<UI_MSG_HERO_WINDOW_CLOSE>(agent);
            return true;
        }
        case GM_AGENT_CMD_MSG_CLOSED:
        case GM_AGENT_CMD_MSG_TAKEN: {
            // Both messages carry the agent in their first word. The button follows the window's
            // real state, so it is also right when the window was opened or closed by other means.
            const auto* w = FrUiArgOf<GM_AGENT_CMD_MSG_CLOSED, GM_AGENT_CMD_MSG_TAKEN>(record->message, arg);
            if (w != nullptr && w->w[0] == agent)
                if (const HFrame button = FrGetChildById(frame, PT_ROW_COMMANDER); button != 0)
                    FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, record->message == GM_AGENT_CMD_MSG_TAKEN ? 1 : 0,
                              nullptr);
            return true;
        }
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            // The same steps serve measuring and placing; total is null while placing. Keeping
            // them together ensures that the measured room fits what is placed.
            MarginsLayMessage(record->message, arg, [&](float* r, float* total) {
                if (const HFrame button = FrGetChildById(frame, PT_ROW_COMMANDER); button != 0)
                    MarginsLay(button, kLeftCentre, r, total);
                else
                    MarginsLayInset(MARGINS_LEFT, r, kNoButtonWidth, total);
                MarginsLayInset(MARGINS_LEFT, r, kHeroGap, total);
                // While measuring, the bar keeps its own height, so the row gets one. While
                // placing it fills the rest of the rectangle.
                MarginsLay(FrGetChildById(frame, PT_ROW_BAR), total != nullptr ? kFillWidth : kFill, r, total);
            });
            return true;
        default:
            return false;
        }
    }
};

// The player row --------------------------------------------------------------------------

class CPtPlayer : public CtlInstanceOps {
public:
    uint32_t party = 0;
    uint32_t player = 0;
    uint32_t heroes[PT_PLAYER_HEROES] = {};
    // The hero of this player last reported as selected, or 0. RemoveHero uses it to withdraw the
    // selection before the row goes.
    uint32_t selectedHero = 0;
    // The agent this player has called as a target, or 0. It is what a click on the indicator
    // selects.
    uint32_t target = 0;
    // Records that UI_MSG_PARTY_BUSY is registered, so that it is unregistered once and only after
    // a registration.
    bool chooserRegistered = false;

    bool Own() const { return player == MsCliGetOwnPlayerNumber(); }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Assist() const { return Child(PT_PLAYER_ASSIST); }

    void OnAttach(const uintptr_t* param)
    {
        const PyCliUiEntry* e = EntryOf(param);
        const auto* entry = e != nullptr ? static_cast<const PyCliPlayer*>(e->entry) : nullptr;
        ED_ASSERT_MSG(entry != nullptr, "PtPlayer: created without its player entry");
        if (entry == nullptr)
            return;
        party = e->party;
        player = entry->player;
        const HFrame bar = MakeBar(frame, 0, false);
        // The bar is made without an agent and is then tied to the player's number, which the row
        // knows from its entry.
        FrSendMsg(bar, GMSTATUS_MSG_PLAYER, player, nullptr);
        if ((entry->flags & kPlayerActiveFlag) == 0)
            FrSendMsg(bar, GMSTATUS_MSG_ACTIVE, 0, nullptr);
        // The ready menu is for the player's own row in an outpost and not for an observer. Lay
        // treats its absence as a width of 0.
        if (Own() && MsCliGetInstanceType() == kOutpostInstance && !MsCliIsObserving()) {
            const UiCtlDropMenuCreate menu = {UiCtlBtnProc, 0};
            FrCreate(frame, 0, PT_PLAYER_READY, UiCtlDropMenuProc, Ptr(&menu), nullptr);
        }
        const HFrame assist = FrCreate(frame, kAssistStyle, PT_PLAYER_ASSIST, PtAssistButton, 0, nullptr);
        FrShow(assist, 0);
        // A target may have been called before this row existed, so the entry's mark is taken over
        // here; later calls arrive through OnMark. Only the row of the player returned as marked
        // gets the caller bit.
        if (entry->mark != 0) {
            target = entry->mark;
            FrShow(assist, 1);
            const PyCliPlayer* latest = PyCliGetMarkedPlayer(0);
            FrSendMsg(assist, PT_ASSIST_MSG_CALLER, latest != nullptr && latest->player == player ? 1 : 0, nullptr);
        }
        // The list covers the heroes of the whole party, so those of other owners are skipped. It
        // ends at the first null entry.
        for (uint32_t k = 0; const PyCliHero* h = PyCliGetPartyHero(party, k); ++k)
            if (h->owner == player)
                AddHero(h->agent);
        Chooser();
        // UI_MSG_PARTY_BUSY is not in this list because Chooser registers it together with the
        // chooser it hides and shows.
        for (const uint32_t id : {UI_MSG_HERO_DATA_ADDED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED,
                                  UI_MSG_PARTY_MARK, UI_MSG_PARTY_PLAYER_FLAG0_SET, UI_MSG_PARTY_PLAYER_FLAG0_CLEARED})
            FrRegisterMsg(frame, id);
    }

    // Whether the hero chooser applies to this row.
    bool ChooserApplies() const
    {
        // The answer can change while the row lives, because hero data may arrive later. That is
        // why UI_MSG_HERO_DATA_ADDED runs Chooser again.
        return Own() && MsCliGetInstanceType() == kOutpostInstance && (MsCliGetMapFlags() & kMapFlagNoHeroes) == 0 &&
               CharCliGetHeroDataCount() >= 1;
    }

    // Compares what should exist with what does and acts only on a difference, so it may be called
    // at any time. Without a change it returns before the layout request.
    void Chooser()
    {
        const bool applies = ChooserApplies();
        const HFrame chooser = Child(PT_PLAYER_CHOOSER);
        if (applies && chooser == 0) {
            FrCreate(frame, 0, PT_PLAYER_CHOOSER, PtHeroChooserProc, 0, nullptr);
            FrRegisterMsg(frame, UI_MSG_PARTY_BUSY);
            chooserRegistered = true;
        } else if (!applies && chooser != 0) {
            FrDestroy(chooser);
            if (chooserRegistered)
                FrUnregisterMsg(frame, UI_MSG_PARTY_BUSY);
            chooserRegistered = false;
        } else {
            return;
        }
        Relayout();
    }

    void Relayout()
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Empty slots hold 0, so SlotOf(0) finds the first free one. This works because AddHero
    // refuses agent 0.
    int32_t SlotOf(uint32_t agent) const
    {
        for (uint32_t i = 0; i < PT_PLAYER_HEROES; ++i)
            if (heroes[i] == agent)
                return int32_t(i);
        return -1;
    }

    void AddHero(uint32_t agent)
    {
        if (agent == 0 || SlotOf(agent) >= 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtPlayer: hero %u of player %u reported again; ignored", agent, player);
            return;
        }
        // The slots are packed, so the first free one also follows the last hero, and arrival
        // order is kept.
        const int32_t slot = SlotOf(0);
        if (slot < 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtPlayer: player %u has seven heroes; hero %u ignored", player, agent);
            return;
        }
        heroes[slot] = agent;
        const PtHeroCreate create = {party, agent, player};
        // The agent is part of the child's id, so a hero's row can be found without searching:
        // with a base of 4, agent 120 is child 124.
        const HFrame row = FrCreate(frame, FrTestStyle(frame, 0x1FFF), PT_PLAYER_HERO_BASE + int32_t(agent), PtHeroProc,
                                    Ptr(&create), nullptr);
        if (row != 0) {
            // A row created while the player row is disabled would otherwise start out enabled, as
            // the enable message was sent before it existed.
            FrEnable(row, FrIsEnabled(frame));
            // The number is sent after creation because the commander button that shows it is made
            // while the hero row attaches.
            FrSendMsg(row, PT_HERO_MSG_INDEX, uint32_t(slot), nullptr);
        }
        Relayout();
    }

    void RemoveHero(uint32_t agent)
    {
        const int32_t slot = SlotOf(agent);
        if (slot < 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtPlayer: the removal of hero %u, which player %u's row does not show", agent,
                   player);
            return;
        }
        // The notification below may destroy this row and the object with it. The handle is kept
        // in a local so that the check afterwards does not read a member of a destroyed object.
        const HFrame self = frame;
        // The selection is withdrawn while the hero is still listed and its row still exists, so
        // the parent does not go on holding a hero that is gone.
        if (selectedHero == agent)
            RaiseSelect(frame, PT_SEL_HERO, 0, PtPackPair(player, agent));
        if (!FrIsValid(self))
            return;
        if (const HFrame row = Child(PT_PLAYER_HERO_BASE + int32_t(agent)); row != 0)
            FrDestroy(row);
        // Later heroes move down one slot and are renumbered. With heroes 10, 11 and 12, removing
        // 10 puts 11 in slot 0 with caption 1 and 12 in slot 1 with caption 2.
        for (uint32_t i = uint32_t(slot); i + 1 < PT_PLAYER_HEROES; ++i) {
            heroes[i] = heroes[i + 1];
            if (heroes[i] != 0)
                if (const HFrame row = Child(PT_PLAYER_HERO_BASE + int32_t(heroes[i])); row != 0)
                    FrSendMsg(row, PT_HERO_MSG_INDEX, i, nullptr);
        }
        // The loop copies into slots 0 to 5 only. With seven heroes, the last one would otherwise
        // remain in slot 6 as well as in slot 5.
        heroes[PT_PLAYER_HEROES - 1] = 0;
        Relayout();
    }

    void OnMark(const PyCliUiWords& w)
    {
        const HFrame assist = Assist();
        if (assist == 0)
            return;
        const uint32_t caller = w.w[0], agent = w.w[1], previous = w.w[2];
        // The previous caller is handled before the new one. When a player calls a second target
        // both are the same, and the reverse order would hide the indicator just shown.
        if (previous == player) {
            FrShow(assist, 0);
            target = 0;
        }
        if (caller == player) {
            target = agent;
            FrShow(assist, 1);
            FrSendMsg(assist, PT_ASSIST_MSG_CALLER, 1, nullptr);
        } else if (caller != 0) {
            // Another player has called, so this row loses the caller bit but keeps its own target
            // and indicator. With a caller of 0 the bit is left as it is.
            FrSendMsg(assist, PT_ASSIST_MSG_CALLER, 0, nullptr);
        }
        Relayout();
    }

    void OnReadyChosen(uintptr_t item)
    {
        ED_ASSERT_MSG(item == PT_READY_ITEM_READY || item == PT_READY_ITEM_NOT_READY, "PtPlayer: a ready item above 2");
        // The present state is asked first, so choosing the item that already applies sends
        // nothing.
        const bool ready = PyCliPartyQuery(party, player) != 0;
        if (item == PT_READY_ITEM_READY && !ready)
            PyCliSetPlayerFlag(1);
        else if (item == PT_READY_ITEM_NOT_READY && ready)
            PyCliSetPlayerFlag(0);
    }

    void FillReady(HFrame menu)
    {
        struct Item {
            uint32_t value, tip;
        };
        for (const Item item : {Item{PT_READY_ITEM_READY, PT_READY_TIP}, Item{PT_READY_ITEM_NOT_READY, PT_NOT_READY_TIP}}) {
            // The entry is local to the loop, so the menu has to take what it needs while the
            // message is handled.
            const UiCtlMenuEntry entry = {item.value, {PtReadyDrawProc, nullptr, 0, TextEncodeId(item.tip)}};
            FrSendMsg(menu, UI_CTL_DROP_MSG_ADD, Ptr(&entry), nullptr);
        }
        // Each item's tooltip, found by its value among the opened list's entries.
        const HFrame list = FrGetChildById(menu, UI_CTL_DROP_LIST_ID);
        for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); list != 0 && e != 0;
             e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) {
            const uint32_t value = FrGetUserValue(e);
            if (value == PT_READY_ITEM_READY || value == PT_READY_ITEM_NOT_READY)
                SetTip(e, value == PT_READY_ITEM_READY ? PT_READY_TIP : PT_NOT_READY_TIP);
        }
    }

    void OnChild(const FrNotifyRecord* n)
    {
        switch (n->childId) {
        case PT_ROW_BAR:
            if (n->code == FR_NOTIFY_CONTROL)
                RaiseSelect(frame, PT_SEL_PLAYER, n->arg, player);
            return;
        case PT_PLAYER_READY:
            if (n->code == UI_CTL_DROP_FILL)
                FillReady(n->frame);
            else if (n->code == UI_CTL_DROP_CHOSEN)
                OnReadyChosen(n->arg);
            return;
        case PT_PLAYER_ASSIST:
            // The target may have left the world since it was called, so its existence is checked
            // at the click. A stale target makes the click do nothing.
            if (n->code == FR_NOTIFY_CONTROL && target != 0 && AvExists(target))
                AvSelectSetFirst(target);
            return;
        default:
            break;
        }
        // The argument points at the selection on the hero row's stack. It can be passed on as it
        // is because the notification is still running.
        if (n->childId >= PT_PLAYER_HERO_BASE && n->code == PT_ROW_NOTIFY_SELECT)
            FrNotifyParent(frame, PT_ROW_NOTIFY_SELECT, n->arg, 0);
    }

    // The indicator's side follows the row's centre against the screen's.
    void FollowSide()
    {
        const HFrame assist = Assist();
        if (assist == 0)
            return;
        // A row in the left half of the screen gets its indicator on the right, and the other way
        // round.
        const uint32_t left = PtCentreOnLeft(frame) ? 1 : 0;
        uint32_t side = 0;
        FrSendMsg(assist, PT_ASSIST_MSG_GET_SIDE, 0, &side);
        // The layout request leads to another placement and so back here. Acting only on a change
        // ends that cycle, as the second pass finds the sides equal.
        if (side != left) {
            FrSendMsg(assist, PT_ASSIST_MSG_SIDE, left, nullptr);
            Relayout();
        }
    }

    // Each step takes its room from r, so the order of the calls is the order on screen: the ready
    // menu beside the bar, then the heroes, then the chooser.
    void Lay(float* r, float* total)
    {
        const HFrame ready = Child(PT_PLAYER_READY);
        MarginsSpec readyDesc = {};
        if (ready != 0)
            MarginsLay(ready, kTopLeft, r, total, &readyDesc);
        const HFrame bar = Child(PT_ROW_BAR);
        MarginsSpec barDesc = {};
        MarginsLay(bar, kTopFill, r, total, &barDesc);
        const HFrame assist = Assist();
        // The indicator is placed beside the row and takes no room from it, so it is left out of
        // the measurement.
        if (total == nullptr && assist != 0) {
            const float none[2] = {0, 0};
            float size[2] = {};
            FrMeasure(assist, none, size);
            float rowSize[2] = {};
            FrGetGeometry(frame, nullptr, rowSize, nullptr, nullptr);
            uint32_t side = 0;
            FrSendMsg(assist, PT_ASSIST_MSG_GET_SIDE, 0, &side);
            const float x = PtAssistX(side != 0, rowSize[0], size[0], ready != 0 ? readyDesc.resultWidth : 0);
            // Centred on the bar rather than on the whole row, whose height grows with the heroes.
            // A bar at 0 with height 24 and an indicator of 16 give 4.
            const float y = barDesc.y + (barDesc.resultHeight - size[1]) / 2;
            const float pos[2] = {x, y};
            FrSetPos(assist, pos, size);
        }
        // Going by slot keeps the commander numbers rising from top to bottom.
        for (const uint32_t agent : heroes)
            if (agent != 0)
                MarginsLay(Child(PT_PLAYER_HERO_BASE + int32_t(agent)), kTopFill, r, total);
        MarginsLay(Child(PT_PLAYER_CHOOSER), kTopFill, r, total);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_ROW_MSG_SELECT: {
            const auto* s = reinterpret_cast<const PtSelection*>(arg);
            if (s == nullptr)
                return true;
            if (s->kind == PT_SEL_PLAYER && s->value == player) {
                Highlight(frame, s->present != 0);
            } else if (s->kind == PT_SEL_HERO) {
                uint32_t owner = 0, hero = 0;
                PtUnpackPair(s->value, &owner, &hero);
                if (owner == player) {
                    // The value follows the message even if no such hero row exists. A message
                    // with present at 0 for a hero of this player clears it.
                    selectedHero = s->present != 0 ? hero : 0;
                    // The message is passed on unchanged, and the hero row compares the pair again
                    // before it highlights itself.
                    if (const HFrame row = Child(PT_PLAYER_HERO_BASE + int32_t(hero)); row != 0)
                        FrSendMsg(row, PT_ROW_MSG_SELECT, arg, nullptr);
                }
            }
            return true;
        }
        case FR_MSG_ENABLE:
            EnableRow(frame, arg);
            return false;
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
                OnChild(n);
            return true;
        case FR_MSG_PLACED:
            // A move of the window can bring the row into the other half of the screen, so the
            // side is checked after every placement.
            FollowSide();
            return false;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [&](float* r, float* total) { Lay(r, total); });
            return true;
        case UI_MSG_HERO_DATA_ADDED:
            Chooser();
            return true;
        case UI_MSG_PARTY_BUSY:
            if (const HFrame chooser = Child(PT_PLAYER_CHOOSER); chooser != 0) {
                // The chooser shows only when the first word is 0. A message without its words
                // counts as busy and hides it.
                const auto* w = FrUiArg<UI_MSG_PARTY_BUSY>(arg);
                FrShow(chooser, w != nullptr && w->w[0] == 0 ? 1 : 0);
                Relayout();
            }
            return true;
        case UI_MSG_PARTY_HERO_ADDED: {
            const auto* e = FrUiArg<UI_MSG_PARTY_HERO_ADDED>(arg);
            const auto* h = e != nullptr ? static_cast<const PyCliHero*>(e->entry) : nullptr;
            // The same message reaches the rows of all players, so both party and owner must match
            // before a slot is used.
            if (h != nullptr && e->party == party && h->owner == player)
                AddHero(h->agent);
            return true;
        }
        case UI_MSG_PARTY_HERO_REMOVED: {
            // {party, hero agent, owner, value}
            const auto* w = FrUiArg<UI_MSG_PARTY_HERO_REMOVED>(arg);
            // The removal carries plain words instead of an entry, so party and owner are compared
            // from positions 0 and 2.
            if (w != nullptr && w->w[0] == party && w->w[2] == player)
                RemoveHero(w->w[1]);
            return true;
        }
        case UI_MSG_PARTY_MARK:
            if (const auto* w = FrUiArg<UI_MSG_PARTY_MARK>(arg); w != nullptr)
                OnMark(*w);
            return true;
        case UI_MSG_PARTY_PLAYER_FLAG0_SET:
        case UI_MSG_PARTY_PLAYER_FLAG0_CLEARED: {
            const auto* e = FrUiArgOf<UI_MSG_PARTY_PLAYER_FLAG0_SET, UI_MSG_PARTY_PLAYER_FLAG0_CLEARED>(record->message, arg);
            const auto* p = e != nullptr ? static_cast<const PyCliPlayer*>(e->entry) : nullptr;
            if (p == nullptr) {
                LogMsg(LOG_LEVEL_WARNING, "PtPlayer: a player flag message without its entry");
                return true;
            }
            if (p->player != player)
                return true;
            const HFrame bar = Child(PT_ROW_BAR);
            // Setting the flag ties the bar to the player again, as attaching does. Clearing it
            // makes the bar inactive and hides the indicator, which stays hidden until a mark
            // message names this player as caller.
            if (record->message == UI_MSG_PARTY_PLAYER_FLAG0_SET) {
                FrSendMsg(bar, GMSTATUS_MSG_PLAYER, player, nullptr);
            } else {
                FrSendMsg(bar, GMSTATUS_MSG_ACTIVE, 0, nullptr);
                if (const HFrame assist = Assist(); assist != 0)
                    FrShow(assist, 0);
            }
            return true;
        }
        default:
            return false;
        }
    }
};

// The henchman row -------------------------------------------------------------------------

class CPtHenchman : public CtlInstanceOps {
public:
    uint32_t agent = 0;

    void OnAttach(const uintptr_t* param)
    {
        const PyCliUiEntry* e = EntryOf(param);
        const auto* entry = e != nullptr ? static_cast<const PyCliHenchman*>(e->entry) : nullptr;
        ED_ASSERT_MSG(entry != nullptr, "PtHenchman: created without its entry");
        if (entry == nullptr)
            return;
        // The agent is copied because it is needed for every later comparison, while the entry
        // belongs to the creator.
        agent = entry->agent;
        MakeBar(frame, agent, false);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_ROW_MSG_SELECT:
            // A henchman has no owner in its selection value; the bare agent is compared together
            // with the kind, since a player number could be equal to it.
            if (const auto* s = reinterpret_cast<const PtSelection*>(arg);
                s != nullptr && s->kind == PT_SEL_HENCHMAN && s->value == agent)
                Highlight(frame, s->present != 0);
            return true;
        case FR_MSG_ENABLE:
            EnableRow(frame, arg);
            return false;
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
                n != nullptr && n->childId == PT_ROW_BAR && n->code == FR_NOTIFY_CONTROL)
                RaiseSelect(frame, PT_SEL_HENCHMAN, n->arg, agent);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [&](float* r, float* total) {
                // Measuring keeps the bar's own height, placing gives it the whole row. This row
                // has no other control to make room for.
                MarginsLay(FrGetChildById(frame, PT_ROW_BAR), total != nullptr ? kTopWidth : kFill, r, total);
            });
            return true;
        default:
            return false;
        }
    }
};

// The ally row ---------------------------------------------------------------------------------

class CPtTeamAgent : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    // The number on the button, or 0 when there is none. It is also the reply to
    // GM_PET_CMD_MSG_NUMBER.
    uint32_t number = 0;

    void OnAttach(const uintptr_t* param)
    {
        const PyCliUiEntry* e = EntryOf(param);
        // For an ally the entry pointer leads straight to the agent's id and not to a record as in
        // the other rows.
        const auto* id = e != nullptr ? static_cast<const uint32_t*>(e->entry) : nullptr;
        ED_ASSERT_MSG(id != nullptr, "PtTeamAgent: created without its agent");
        if (id == nullptr)
            return;
        agent = *id;
        MakeBar(frame, agent, false);
        const HFrame button = FrCreate(frame, 0, PT_ROW_COMMANDER, PtAgentCommanderBtn, 0, nullptr);
        // The button is made in advance and hidden, because the ally's skill bar may only become
        // known later; Refresh then shows it.
        FrShow(button, 0);
        FrRegisterMsg(frame, UI_MSG_PET_ADDED);
        Refresh();
    }

    void Refresh()
    {
        const HFrame button = FrGetChildById(frame, PT_ROW_COMMANDER);
        const bool bar = CharCliHasSkillBar(agent) != 0;
        FrShow(button, bar ? 1 : 0);
        if (bar) {
            // An ally the skill-bar table does not list shows no number.
            const uint32_t place = CharCliGetSkillBarPlace(agent);
            // Allies are numbered after the active heroes: with 3 heroes, the ally in place 2
            // shows 5.
            number = place != 0 ? CharCliGetActiveHeroCount() + place : 0;
            if (number != 0)
                SetCaption(button, number);
            else
                CtlButtonSetText(button, TextEncodeId(PT_NO_TEXT));
            uint32_t open = 0;
            // Asks for the state of the ally's command window, so that the check is right even if
            // the window was opened before the button appeared.
            FrUiBroadcast<GM_PET_CMD_MSG_ASK>({agent}, &open);
            FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, open != 0 ? 1 : 0, nullptr);
            // These are registered only once the ally has a skill bar, so allies without one take
            // no part in the command-window messages.
            for (const uint32_t id : {GM_PET_CMD_MSG_CLOSED, GM_PET_CMD_MSG_OPENED, GM_PET_CMD_MSG_NUMBER})
                FrRegisterMsg(frame, id);
        }
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ENABLE:
            EnableRow(frame, arg);
            return false;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Only the commander button is followed here. A click on the bar raises no selection
            // in this row.
            if (n != nullptr && n->childId == PT_ROW_COMMANDER && n->code == CTL_BTN_ON)
                FrUiBroadcast<UI_MSG_PET_WINDOW_OPEN>({agent});
            else if (n != nullptr && n->childId == PT_ROW_COMMANDER && n->code == CTL_BTN_OFF)
                FrUiBroadcast<UI_MSG_PET_WINDOW_CLOSE>({agent});
            return true;
        }
        case UI_MSG_PET_ADDED:
            if (const auto* w = FrUiArg<UI_MSG_PET_ADDED>(arg); w != nullptr && w->w[0] == agent) {
                // Refresh broadcasts a question, and whoever handles it could destroy this row, so
                // the handle is kept outside the object and checked before the parent is told.
                const HFrame self = frame;
                Refresh();
                if (FrIsValid(self))
                    FrNotifyParent(frame, PT_ROW_NOTIFY_SKILL_BAR, agent, 0);
            }
            return true;
        case GM_PET_CMD_MSG_CLOSED:
        case GM_PET_CMD_MSG_OPENED: {
            const auto* w = FrUiArgOf<GM_PET_CMD_MSG_CLOSED, GM_PET_CMD_MSG_OPENED>(record->message, arg);
            if (w != nullptr && w->w[0] == agent)
                FrSendMsg(FrGetChildById(frame, PT_ROW_COMMANDER), CTL_BTN_MSG_SET_CHECK,
                          record->message == GM_PET_CMD_MSG_OPENED ? 1 : 0, nullptr);
            return true;
        }
        case GM_PET_CMD_MSG_NUMBER:
            // The question reaches every registered ally row, but only the one showing that agent
            // writes, so the others do not overwrite its answer.
            if (const auto* w = FrUiArg<GM_PET_CMD_MSG_NUMBER>(arg); w != nullptr && w->w[0] == agent && out != nullptr)
                *static_cast<uint32_t*>(out) = number;
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [&](float* r, float* total) {
                const HFrame button = FrGetChildById(frame, PT_ROW_COMMANDER);
                // A hidden button is replaced by 0 so that it reserves no width and the bar starts
                // at the row's edge.
                MarginsLay(button != 0 && FrIsShown(button) != 0 ? button : 0, kTopLeft, r, total);
                MarginsLay(FrGetChildById(frame, PT_ROW_BAR), total != nullptr ? kTopWidth : kFill, r, total);
            });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The two flag bits change places: flags 1 give cell 2, flags 2 give cell 1, while 0 and 3 stay as
// they are.
uint32_t PtAssistCell(uint32_t flags) { return (flags & 1) << 1 | (flags >> 1 & 1); }

// On the right the indicator starts where the row ends. On the left it lies outside the row and
// has to clear the ready menu's width too: 32 and 20 give -52.
float PtAssistX(bool right, float rowWidth, float assistWidth, float readyWidth)
{
    return right ? rowWidth : -(assistWidth + readyWidth);
}

// The classes are local to this source, so this function and those below are how other modules
// create their frames.
uint32_t PtPlayerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtPlayer>::Proc(record, arg, out);
}
uint32_t PtHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtHero>::Proc(record, arg, out);
}
uint32_t PtHenchmanProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtHenchman>::Proc(record, arg, out);
}
uint32_t PtTeamAgentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtTeamAgent>::Proc(record, arg, out);
}
// Shared by hero and ally rows; the row, not the button, decides which command window a press
// opens.
uint32_t PtAgentCommanderBtn(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtCommanderBtn>::Proc(record, arg, out);
}
uint32_t PtAssistButton(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtAssist>::Proc(record, arg, out);
}
