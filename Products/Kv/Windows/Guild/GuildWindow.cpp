// GuildWindow: the guild window and its navigation panel.
#include "Products/Kv/Windows/Guild/GuildWindow.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"

namespace {

// Builds the guild window and keeps its panel in step with the guild state. CGuildWindow owns the
// request tracker for as long as it is attached and swaps one child panel: the navigation for a
// player in a guild, the invitations otherwise. CGuildNav shows name, travel button, status text
// and the four pages, and redraws just the part a guild message touches. The two procs at the end
// route registered messages to these objects and leave everything else to the control base. The
// chosen page lives in the guild context, so a rebuilt panel can reopen it.
constexpr uint32_t kNameStyle = 0x21000;
constexpr uint32_t kTravelStyle = 0x8000;
constexpr uint32_t kStatusStyle = 0;
constexpr uint32_t kPagesStyle = 0;
constexpr uint32_t kTextName = 510, kTextStatus = 31242, kTextNone = 537, kTextNumber = 4;
constexpr uint32_t kTextTravelHome = 512, kTextTravel = 511;
constexpr uint32_t kNoSide = 4;
constexpr uint32_t kTravelType = 1;         // a mission record's type word that forbids travel
constexpr uint32_t kButtonClicked = 6, kPageSwitched = 6;

struct PageRow {
    int32_t id;
    uint32_t caption;
    FrProc proc;
};
const PageRow kPages[] = {
    {GUILD_PAGE_ROSTER, 535, GuildRosterProc},
    {GUILD_PAGE_STATUS, 536, GuildStatusPageProc},
    {GUILD_PAGE_INVITATIONS, 534, GuildInvitationsPanelProc},
    {GUILD_PAGE_ALLIANCE, 533, GuildAlliancePageProc},
};

// Every id here also needs a case in GuildNavProc, which is what hands it to OnGuildMsg; an id
// added only here would go to the base proc instead.
const uint32_t kNavMessages[] = {
    UI_MSG_GUILD_LONG,  UI_MSG_GUILD_STORED, UI_MSG_GUILD_ALLIANCE_ADDED, UI_MSG_GUILD_ALLIANCE_REMOVED,
    UI_MSG_GUILD_VALUE3, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_STATUS,       UI_MSG_GUILD_VALUE1,
    UI_MSG_GUILD_VALUE2, UI_MSG_GUILD_298,
};


// Keeps a null guild name or tag from reaching the text encoder.
const char16_t* OrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

// The navigation panel ------------------------------------------------------------------------

class CGuildNav : public CtlInstanceOps {
public:
    // The order matters: the children are created first, then the pages added and one shown, then
    // messages registered, and ShowAll fills the texts last because it looks the children up by
    // id.
    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kNameStyle, GUILD_NAV_NAME, UiCtlHeadingProc, 0, u"TxtGuild");
        const HFrame travel = UiCtlBtnCreate(frame, kTravelStyle, GUILD_NAV_TRAVEL, TravelCaption(), u"BtnTravel");
        FrSetProcFlags(travel, UiCtlBtnProc, 1, 0);
        FrSetOrder(travel, 1);
        const HFrame status = FrCreate(frame, kStatusStyle, GUILD_NAV_STATUS, CtlTextMlProc, 0, u"TxtStatus");
        FrSetMouseFlags(status, 0, ~0u);
        const HFrame pages = FrCreate(frame, kPagesStyle, GUILD_NAV_PAGES, UiCtlPageProc, 0, u"Pages");
        for (const PageRow& page : kPages) {
            const CtlPageAdd add = {TextEncodeId(page.caption), 0, page.id, page.proc, 0};
            FrSendMsg(pages, CTL_PAGE_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
            // Adding a page sends a message, and the panel may no longer exist when it returns;
            // nothing below may touch the frame then.
            if (FrIsValid(frame) == 0) return;
        }
        // Reopens the page that OnChildNotify stored. A stored value of 4 or more, or no context
        // at all, falls back to page 0.
        const uint32_t chosen = GuildContextExists() ? GuildContextGet()->page : 0;
        FrSendMsg(pages, CTL_PAGE_MSG_SHOW, chosen < 4 ? chosen : 0, nullptr);
        for (const uint32_t id : kNavMessages) FrRegisterMsg(frame, id);
        FrApplyForm(frame, u"GuildNav");
        ShowAll();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    static uint32_t TravelCaption() { return GuildInOwnHall() ? kTextTravelHome : kTextTravel; }

    void ShowAll()
    {
        ShowTravel(GuCliGetGuildStatus(0));
        ShowName();
        ShowStatus();
    }

    // The status is a parameter so that a status message can pass the value it carries, while
    // ShowAll reads the current one.
    void ShowTravel(uint32_t status)
    {
        const HFrame travel = Child(GUILD_NAV_TRAVEL);
        if (travel == 0) return;
        // Shown only when the map allows travel and the status has reached GUILD_HALL_STATUS. The
        // caption is set even while hidden, so it is right once the button appears.
        FrShow(travel, GuildTravelPossible() && status >= GUILD_HALL_STATUS ? 1 : 0);
        FrSendMsg(travel, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeId(TravelCaption())), nullptr);
    }

    void ShowName() const
    {
        CtlTextSetText(Child(GUILD_NAV_NAME),
                       TextEncodeIdArgs(kTextName, 7, OrEmpty(GuCliGetGuildName(0)), 8, OrEmpty(GuCliGetGuildTag(0)), 0));
    }

    void ShowStatus() const
    {
        // The side starts as kNoSide, so if the call leaves it unset the text reads as none.
        uint32_t side = kNoSide, score = 0;
        GuCliGetAllianceFaction(&side, &score);
        const uint32_t value3 = GuCliGetGuildValue3(0);
        // A zero is shown as the none text rather than as a number; 5 becomes text 4 with
        // parameter 1 = 5.
        const EncodedText third = value3 != 0 ? TextEncodeIdArgs(kTextNumber, 1, value3, 0) : TextEncodeId(kTextNone);
        const EncodedText sideText = side != kNoSide ? TextEncodeId(ConstGetCharTableValue(side)) : TextEncodeId(kTextNone);
        const uint32_t region = UiGetRegionTextId(int32_t(GuCliGetGuildValue4(0)));
        CtlTextMlSetText(Child(GUILD_NAV_STATUS),
                         TextEncodeIdArgs(kTextStatus, 1, GuCliGetGuildValue1(0), 2, score, 3, GuCliGetGuildValue2(0), 10,
                                          TextEncodeId(region), 11, third, 12, sideText, 0));
    }

    // Inside the own hall the button leads back out, elsewhere it leads to the hall named by the
    // alliance key. With a null key nothing is broadcast, yet the button is still disabled.
    void Travel()
    {
        if (GuildInOwnHall()) {
            FrUiBroadcast<UI_MSG_TRAVEL_NO_MISSION>();
        } else {
            if (const uint8_t* const key = GuCliGetAlliance()) FrUiBroadcast<UI_MSG_TRAVEL_INSTANCE>(key);
        }
        // The button is looked up after the broadcast, not before, so a handler that removed it
        // leaves nothing to disable.
        if (const HFrame travel = Child(GUILD_NAV_TRAVEL)) FrEnable(travel, 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        // Both notification codes are 6, so only the child id tells a click on the travel button
        // from a page switch.
        if (note->childId == GUILD_NAV_TRAVEL && note->code == kButtonClicked) Travel();
        else if (note->childId == GUILD_NAV_PAGES && note->code == kPageSwitched && GuildContextExists())
            GuildContextGet()->page = uint32_t(note->arg);
    }

    void OnGuildMsg(uint32_t message, uintptr_t arg)
    {
        switch (message) {
        case UI_MSG_GUILD_STATUS: {
            const auto* const words = FrUiArg<UI_MSG_GUILD_STATUS>(arg);
            // Status messages about other guilds are ignored, as the button depends on the own
            // guild's status alone.
            if (words != nullptr && words->w[0] == GuCliGetOwnGuildId()) ShowTravel(words->w[1]);
            break;
        }
        case UI_MSG_GUILD_298: ShowAll(); break;
        // The remaining messages refresh only the status text; name and travel button stay as they
        // are.
        default: ShowStatus(); break;
        }
    }
};

// The window ----------------------------------------------------------------------------------

class CGuildWindow : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        // The tracker comes before Build so that a panel can start requests from the moment it
        // exists; a start without a tracker asserts.
        GuildTransactionCreate();
        FrRegisterMsg(frame, UI_MSG_GUILD_JOINED);
        FrRegisterMsg(frame, UI_MSG_GUILD_LEFT);
        FrRegisterMsg(frame, UI_MSG_GUILD_AUTH_LINK);
        FrRegisterMsg(frame, UI_MSG_GUILD_RESULT);
        Build();
    }

    void OnDetach() override { GuildTransactionDestroy(); }

    // Runs on attach and again whenever the player joins or leaves a guild or the auth link
    // message arrives. The old panel goes first because the new one takes the same child id.
    void Build()
    {
        if (const HFrame old = FrGetChildById(frame, GUILD_WINDOW_PANEL)) FrDestroy(old);
        // Without the auth link the window stays empty until a later message calls Build again.
        if (!GuCliHasAuthLink()) return;
        const FrProc proc = GuCliGetOwnGuildId() != 0 ? GuildNavProc : GuildInvitationsPanelProc;
        FrCreate(frame, GUILD_PANEL_STYLE, GUILD_WINDOW_PANEL, proc, 0, nullptr);
        // Creating the panel runs its attach code, so the window is checked before a layout is
        // requested. OnClientSize then stretches the panel over the whole client area.
        if (FrIsValid(frame) != 0) FrRequestLayout(frame);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // A missing or zero size is skipped, so the panel keeps its last layout instead of
        // collapsing.
        if (size == nullptr || size->width == 0 || size->height == 0) return;
        float r[4] = {0, 0, size->width, size->height};
        if (const HFrame panel = FrGetChildById(frame, GUILD_WINDOW_PANEL))
            MarginsLay(panel, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

bool GuildTravelPossible()
{
    // An observer is judged by the map they came from, not the one being watched.
    const uint32_t map = MsCliIsObserving() ? MsCliGetPrevMapId() : MsCliGetMapId();
    const ConstMissionRecord* const record = map != 0 && map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
    // Map 0, an id past the table or a missing record counts as possible; only a record of type 1
    // forbids travel.
    return record == nullptr || record->value1 != kTravelType;
}

bool GuildInOwnHall()
{
    // Being on a hall map is not enough: the guild flag must also be clear.
    return MsCliGetMapKind() == GUILD_MAP_KIND_HALL && !GuCliGetGuildFlag2(0);
}

uint32_t GuildNavProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The object is fetched only while the control is attached; other messages, including those
    // that create it, go to the base proc.
    if (CtlAttached(record)) {
        switch (record->message) {
        case UI_MSG_GUILD_LONG:
        case UI_MSG_GUILD_STORED:
        case UI_MSG_GUILD_ALLIANCE_ADDED:
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
        case UI_MSG_GUILD_VALUE3:
        case UI_MSG_GUILD_FACTION:
        case UI_MSG_GUILD_STATUS:
        case UI_MSG_GUILD_VALUE1:
        case UI_MSG_GUILD_VALUE2:
        case UI_MSG_GUILD_298: UiCtlInstance<CGuildNav>::Get(record)->OnGuildMsg(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildNav>::Proc(record, arg, out);
}

uint32_t GuildWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_LEFT:
        case UI_MSG_GUILD_AUTH_LINK: UiCtlInstance<CGuildWindow>::Get(record)->Build(); return 0;
        case UI_MSG_GUILD_RESULT:
            // The words are request id and result code. A result without an argument is dropped,
            // but still counts as handled.
            if (const auto* const words = FrUiArg<UI_MSG_GUILD_RESULT>(arg))
                GuildTransactionComplete(words->w[0], words->w[1]);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CGuildWindow>::Proc(record, arg, out);
}
