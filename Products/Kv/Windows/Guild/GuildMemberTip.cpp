// GuildMemberTip: the look of a member row's menu button (its status icon)
// and the member tooltip.
#include <algorithm>

#include "Base/platform/OsTime.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Guild/GuildRoster.h"

namespace {

// The status icon: cells of 32 x 16 on a 64 x 32 sheet; cell 0 enabled,
// cell 2 disabled. It is drawn over the button's whole frame in content
// layers 1 and 2 (the frame view: the button's insets take nothing off).
constexpr uint32_t kIconFormat = 19, kIconOp = 7, kIconFlags = 18, kIconCells = 3;
// Bit n of this mask stands for layer n, so the value is 6. Building tests these bits and enabling
// invalidates the same mask, so a change of layers has to be made here and in the loop that draws
// them.
constexpr uint32_t kIconLayers = (1u << 1) | (1u << 2);
// One image list shared by the icon instances: ClassStartup creates it and ClassShutdown gives it
// back. While it is 0 the icon shows just what its base button draws.
HFrameImageList g_icons = 0;

constexpr uint32_t kTextStyle = 0x20300;
// The status text is computed from the current time, so the tip is refreshed at this interval even
// when no message about the member arrives.
constexpr float kTipRefreshS = 30;
constexpr uint32_t kPlain = 8;

// The tip keeps the member's id and looks the record up at each refresh, so a member removed
// meanwhile gives null and not a stale pointer.
class CGuildMemberTip : public CtlInstanceOps {
public:
    // The member's slot in the guild client. 0 means none, and Refresh then does not ask the
    // client at all.
    uint32_t id = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }

    // The creation parameter is a word holding the address of the id, which is how the member row
    // hands its id to FrSetTip. A null at either level leaves the id at 0.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const data = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        id = data != nullptr ? *data : 0;
        FrSetMouseFlags(frame, 0, ~0u);
        FrRegisterMsg(frame, UI_MSG_GUILD_MEMBER_CHANGED);
        Refresh();
        FrSetTimer(frame, 0, kTipRefreshS);
    }

    HFrame Child(int32_t child) const { return FrGetChildById(frame, child); }

    // Makes one line of the tip match its wanted state. A line not shown is destroyed, not
    // emptied, so Stack and OnMeasure find no child and give it no height; a shown line is created
    // at first need and reused afterwards.
    void Set(int32_t child, bool shown, EncodedText text)
    {
        HFrame control = Child(child);
        if (!shown) {
            if (control != 0) FrDestroy(control);
            return;
        }
        if (control == 0) {
            control = FrCreate(frame, kTextStyle, child, CtlTextProc, 0, nullptr);
            FrSetMouseFlags(control, 0, ~0u);
        }
        CtlTextSetText(control, text);
    }

    void Refresh()
    {
        const GuCliMember* const member = id != 0 ? GuCliGetMemberByIndex(id) : nullptr;
        if (member == nullptr) {
            // A broadcast may race the member's removal: the tip keeps what it showed.
            LogMsg(LOG_LEVEL_WARNING, "Guild: tooltip: member %u is no longer held", id);
            return;
        }
        const uint32_t kind = member->rank;
        // The arguments after a text id come as a tag and a value, closed by 0. Tag 7 carries a
        // string here, while 10 and 11 below carry encoded texts that are nested in the outer one.
        Set(GUILD_TIP_HEADER, true, TextEncodeIdArgs(kPlain, 7, member->characterName, 0));
        // This line appears when the two names differ within their first 20 characters; if they
        // are equal, the header already says it.
        Set(GUILD_TIP_MEMBER_NAME, StrCmpNW(member->name, member->characterName, 20) != 0,
            TextEncodeIdArgs(559, 7, member->name, 0));
        Set(GUILD_TIP_JOINED, true,
            TextEncodeIdArgs(kind == GUILD_KIND_INVITED || kind == GUILD_KIND_GUEST ? 553u : 554u, 10,
                             ConstFormatDate(0, OsTimeDayMinuteToFileTime(member->valueC)), 0));
        Set(GUILD_TIP_SECOND, true, TextEncodeIdArgs(555, 7, member->thirdName, 0));
        const bool invitee = kind == GUILD_KIND_INVITED || kind == GUILD_KIND_GUEST;
        // Invitees get no note line even if their record holds text, and an empty text removes the
        // line for the others.
        Set(GUILD_TIP_NOTE, !invitee && member->text[0] != 0, TextEncodeIdArgs(kPlain, 7, member->text, 0));
        uint32_t colour = 0;
        const EncodedText status = GuildMemberStatusText(*member, TimeGetMs(), &colour);
        // An offline member with a nonzero valueA gets a line made of both the state and the
        // status text. With online 0 and valueA 0 the state stands alone in text 557.
        const bool reported = member->online == 0 && member->valueA != 0;
        const EncodedText state = TextEncodeId(GuildStatusTextId(member->online));
        Set(GUILD_TIP_STATUS, !invitee,
            reported ? TextEncodeIdArgs(38395, 10, state, 11, status, 0) : TextEncodeIdArgs(557, 10, state, 0));
        // Lines may have appeared, vanished or grown, so both the children's places and the tip's
        // own size have to be worked out again.
        FrRequestLayout(frame);
        FrInvalidateSize(frame);
    }

    void OnTimer(const FrTimerMsg*) override
    {
        Refresh();
        FrSetTimer(frame, 0, kTipRefreshS);
    }

    // The message reports changes of other members too, so the slot is compared first and a change
    // elsewhere costs no refresh.
    void Changed(uintptr_t arg)
    {
        const GuCliMemberChangeMsg* const changed = FrUiArg<UI_MSG_GUILD_MEMBER_CHANGED>(arg);
        if (changed == nullptr || changed->member == nullptr || changed->member->slot != id) return;
        Refresh();
        FrSetTimer(frame, 0, kTipRefreshS);
    }

    // The children stacked at full width, a font height after child 1.
    void Stack(float width, float height, float* total) const
    {
        // r is the area still free: a child laid with MARGINS_TAKE_HEIGHT takes its height off the
        // top, so the next one lands below it. Laying in id order is therefore what sets the order
        // on screen.
        float r[4] = {0, 0, width, height};
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        for (int32_t child = GUILD_TIP_HEADER; child <= GUILD_TIP_STATUS; ++child) {
            if (const HFrame f = Child(child)) MarginsLay(f, top, r, total);
            // The test is on the child id and not on the frame, so the gap below the names is kept
            // when the member name line does not exist.
            if (child == GUILD_TIP_MEMBER_NAME) MarginsLayInset(MARGINS_TOP, r, FrGetFontHeight(frame), total);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size != nullptr && size->width > 0) Stack(size->width, size->height, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->size[1] = 0;
        float widest = 0;
        for (int32_t child = GUILD_TIP_HEADER; child <= GUILD_TIP_STATUS; ++child) {
            const HFrame f = Child(child);
            if (f == 0) continue;
            const float offered[2] = {m->width, 100000.0f};
            float size[2] = {0, 0};
            FrMeasure(f, offered, size);
            widest = std::max(widest, size[0]);
        }
        Stack(widest, 100000.0f, m->size);
        m->size[0] = std::max(m->size[0], widest);
    }
};

// The status icon: the front end's button drawn as a cell of the shared
// status icons in layers 1 and 2, at the icon's size.
class CMemberIcon : public CtlInstanceOps {
public:
    // Names the standard button as base class, so whatever OnMessage does not answer keeps the
    // button's behaviour.
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        info->baseParam = 0;
    }
    static void ClassStartup()
    {
        // A second start without a shutdown between would overwrite the handle and lose the first
        // list.
        ED_ASSERT_MSG(g_icons == 0, "GuildMemberIcon: the icons exist");
        const uint32_t cell[2] = {32, 16}, sheet[2] = {64, 32};
        g_icons = FrImageListCreate(ImgFormat(kIconFormat), kIconOp, kIconFlags, cell, sheet,
                                    UiCtlArtName(GUILD_ART_STATUS_ICONS).text, kIconCells);
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_icons); }

    // Each message below goes to the base first.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_BUILD: {
            *result = FrCallBaseProc(record, arg, out);
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // The base has run by now, so the frame is checked again before it is asked for its
            // state or drawn on.
            if (build == nullptr || g_icons == 0 || FrIsValid(frame) == 0) return true;
            const uint32_t cell = GuildMemberIconCell(FrIsEnabled(frame));
            // build->layers tells which layers are being built. With bit 2 set alone, the icon is
            // added to layer 2 and layer 1 is left as it is.
            for (uint32_t layer = 1; layer <= 2; ++layer)
                if ((build->layers & kIconLayers & (1u << layer)) != 0)
                    FrAddImageListItem(frame, build->frame, g_icons, cell, layer, nullptr);
            return true;
        }
        case FR_MSG_ENABLE:
            *result = FrCallBaseProc(record, arg, out);
            // The cell is picked while the layers are built, so a change of the enabled state
            // shows once they are built again.
            if (FrIsValid(frame) != 0) FrInvalidateLayers(frame, kIconLayers);
            return true;
        case FR_MSG_MEASURE: {
            // The base still sees the message, but its size is then replaced by the fixed icon
            // size, so the button's own measure does not affect the row.
            FrCallBaseProc(record, arg, out);
            *result = 0;
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (measure != nullptr && measure->size != nullptr) {
                measure->size[0] = GUILD_ICON_WIDTH;
                measure->size[1] = GUILD_ICON_HEIGHT;
            }
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GuildMemberIconProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMemberIcon>::Proc(record, arg, out);
}

uint32_t GuildMemberTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The change message is taken ahead of the usual dispatch, but just when the record's
    // parameter word is set; with a zero word there is no instance to ask, and the message goes on
    // to Proc.
    if (record->message == UI_MSG_GUILD_MEMBER_CHANGED && record->param != nullptr && *record->param != 0) {
        UiCtlInstance<CGuildMemberTip>::Get(record)->Changed(arg);
        return 0;
    }
    return UiCtlInstance<CGuildMemberTip>::Proc(record, arg, out);
}
