// GmMapInfo: see the header.
#include "Products/Kv/Windows/World/GmMapInfo.h"

#include <cstring>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlIme.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiMissionPicture.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "Products/Kv/Windows/World/GmMapWindow.h"

namespace {

// The class style bits added to the dialog's.
constexpr uint32_t kClassStyle = FR_STYLE_TOP_LEVEL | FR_STYLE_POPUP;
// Children's styles, orders and fonts.
constexpr uint32_t kCancelStyle = 0x88800, kTravelStyle = 0x89000, kDistrictStyle = 0x400;
constexpr uint32_t kGapStyle = 0x1000, kListViewStyle = 0x8000, kListStyle = 0x6000, kRowStyle = 0x1000;
constexpr uint32_t kThumbStyle = 0x400, kDescViewStyle = 0x8000, kPortsTextStyle = 0x20000, kTitleStyle = 0x29000;
constexpr int32_t kBorderOrder = 2, kThumbOrder = 0, kTabardOrder = 1;
constexpr uint32_t kTextFont = 8;
// The bordered look: the front end's panel with parameter 0.
constexpr uint32_t kBorderLook = 0;
// Mission record values: a guild hall's kind, the flag of a mission standing
// for its linked one, a name or text id that is none.
constexpr uint32_t kGuildHallKind = 4;
constexpr uint32_t kLinkedFlag = 0x8000000;
constexpr uint32_t kNoText = 99835;
// The owner's side texts: sides 0 and 1 from the character table, others string 3.
constexpr uint32_t kOtherSideString = 3;
// The description's text buffer chunk.
constexpr uint32_t kDescChunk = 128;
// The callout wedge's content layer.
constexpr uint32_t kWedgeLayer = 0;
// The cape frame's border: its texture, size and operation; its margins.
constexpr uint32_t kTabardBorderSize[2] = {32, 32};
constexpr uint32_t kTabardBorderOp = 7;
constexpr float kTabardInsets[4] = {8, 5, 8, 8};
// The selecting row's notification that it was chosen, and its mouse record's double-click bit.
constexpr uint32_t kRowChosen = CTL_SELTEXT_CHOSEN;
constexpr uint32_t kDoubleClick = 0x1;
// The selecting list's notification of a new selection.
constexpr uint32_t kListSelected = 8;

// Copies the name out of the local buffer, so the result owns its text. A caller that passes
// c_str() of the returned temporary may rely on it only until the end of that full expression.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// A name typed by a player shown as plain text in the marked-up description:
// behind a counted quote tag the control shows its characters as they stand.
std::u16string Literal(const char16_t* text)
{
    // A null name counts as empty, and an empty one comes back without a tag, so no quote of
    // length 0 is ever written.
    const std::u16string s = text != nullptr ? text : u"";
    if (s.empty()) return s;
    // The count is in UTF-16 units, not visible characters: "Ab" becomes <quote=2>Ab, and a
    // surrogate pair counts as 2. The digits are ASCII, so widening them one by one is exact.
    const std::string count = std::to_string(s.size());
    return u"<quote=" + std::u16string(count.begin(), count.end()) + u">" + s;
}

// Turns an id past the end of the mission table into null, so callers test the pointer and need no
// range check of their own.
const ConstMissionRecord* Record(uint32_t mission)
{
    return mission < CONST_MISSION_COUNT ? ConstGetMission(mission) : nullptr;
}

bool HasText(uint32_t id) { return id != 0 && id != kNoText; }

// The panel's state is one location and the district choice made for it. ShowLocation replaces
// both and Refresh pushes them to the children; the district control's changes come back through
// OnChildNotify, and GmMapInfoProc hands the current values to whoever asks with
// GM_MAP_INFO_MSG_CHOICE.
class CGmMapInfo : public CtlInstanceOps {
public:
    // These starting values mean nothing is chosen. They stay in place when OnAttach returns
    // early, so a choice query then reports no location.
    uint32_t language = DISTRICT_NO_LANGUAGE;
    int32_t district = DISTRICT_NO_NUMBER;
    uint32_t location = CONST_MISSION_NONE;
    int32_t region = DISTRICT_NO_TERRITORY;
    // Kept from the creation parameter because the wedge is added again at each build of its
    // layer, long after that parameter was read.
    float calloutX = 0, calloutY = 0;

    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlDlgProc;
        if (info->style != nullptr) *info->style |= kClassStyle;
    }

    // Builds the children, applies the form, and only then shows a location, because Refresh finds
    // its targets by child id. param points to a word that holds the address of the
    // GmMapInfoParam.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const p = param != nullptr ? reinterpret_cast<const GmMapInfoParam*>(*param) : nullptr;
        ED_ASSERT_MSG(p != nullptr, "GmMapInfo: no creation parameter");
        if (p == nullptr) return;
        const ConstMissionRecord* const r = Record(p->location);
        ED_ASSERT_MSG(r != nullptr, "GmMapInfo: no location");
        // Without a record there is nothing to choose children or form by, so the panel stays
        // empty if execution continues past the assert.
        if (r == nullptr) return;
        const bool hall = r->mapType == kGuildHallKind;
        const bool ports = (r->flags & MAP_MISSION_FLAG_PORT) != 0;
        // The two kinds must exclude each other: the form choice below tests hall first, so a hall
        // with ports would get the port children under a form chosen for a guild hall.
        ED_ASSERT_MSG(!(hall && ports), "GmMapInfo: a guild hall with a port list");
        const HFrame border = FrCreate(frame, 0, GM_MAP_INFO_BORDER_THUMB, nullptr, 0, u"BorderThumb");
        FrAddProc(border, UiCtlPanelProc, kBorderLook);
        FrSetOrder(border, kBorderOrder);
        UiCtlBtnCreate(frame, kCancelStyle, GM_MAP_INFO_CANCEL, GM_MAP_INFO_CANCEL_STRING, u"BtnCancel");
        UiCtlBtnCreate(frame, kTravelStyle, GM_MAP_INFO_TRAVEL, GM_MAP_INFO_TRAVEL_STRING, u"BtnTravel");
        // A guild hall gets no district control. Refresh does not test the kind again; it looks
        // the child up and skips the district step when there is none.
        if (!hall) FrCreate(frame, kDistrictStyle, GM_MAP_INFO_DISTRICT, UiCtlDistrictProc, 0, u"District");
        const HFrame thumb = FrCreate(frame, kThumbStyle, GM_MAP_INFO_THUMB, UiMissionPictureProc, p->location, u"ImgThumb");
        FrSetOrder(thumb, kThumbOrder);
        const HFrame tabard = FrCreate(frame, 0, GM_MAP_INFO_TABARD, GmMapInfoTabardProc, 0, u"TabardAlliance");
        FrSetOrder(tabard, kTabardOrder);
        // This descriptor is on the stack and is passed by address, so it is valid only until
        // OnAttach returns. The same holds for the port list's descriptor.
        const CtlViewFrameDesc desc = {0, CtlTextMlProc, 0};
        FrCreate(frame, kDescViewStyle, GM_MAP_INFO_DESC, UiCtlViewProc, reinterpret_cast<uintptr_t>(&desc), u"TxtDesc");
        const HFrame title = FrCreate(frame, kTitleStyle, GM_MAP_INFO_TITLE, CtlTextProc, 0, u"TxtTitle");
        FrSetFont(title, kTextFont);
        if (ports) {
            FrCreate(frame, kGapStyle, GM_MAP_INFO_GAP_PORTS, UiCtlHeaderBarProc, 0, u"GapPorts");
            const CtlViewFrameDesc list = {kListStyle, CtlFrameListSelProc, 0};
            const HFrame view =
                FrCreate(frame, kListViewStyle, GM_MAP_INFO_PORTS, UiCtlViewProc, reinterpret_cast<uintptr_t>(&list), u"ListPorts");
            FrAddProc(view, UiCtlPanelProc, kBorderLook);
            const HFrame text = FrCreate(frame, kPortsTextStyle, GM_MAP_INFO_PORTS_TEXT, CtlTextProc, 0, u"TxtPorts");
            CtlTextSetText(text, TextEncodeId(GM_MAP_INFO_PORTS_STRING));
            FrSetFont(text, kTextFont);
            // Must follow the creation of the list view, which AddPorts looks up by id. The second
            // argument is the port's own world, the one whose missions are left out.
            AddPorts(p->location, r->value1);
        }
        FrApplyForm(frame, hall ? u"GmMapInfo-GuildHall" : ports ? u"GmMapInfo-UsingPortList" : u"GmMapInfo");
        calloutX = p->calloutX;
        calloutY = p->calloutY;
        uint32_t shown = p->location;
        if (ports) {
            // Starts as no selection, so a request that goes unanswered reads the same as an empty
            // list. A row's child id is its mission id, which is why it can be used directly as
            // the location to show.
            CtlFrameListSelection selection = {0, 0};
            FrSendMsg(FrGetChildById(frame, GM_MAP_INFO_PORTS), CTL_FRAMELIST_MSG_SEL_GET, 0, &selection);
            // The port list comes from the account's chapters: without a port
            // of another world the panel describes the location itself.
            if (selection.selected != 0)
                shown = uint32_t(selection.childId);
            else
                LogMsg(LOG_LEVEL_WARNING, "GmMapInfo: port %u lists no port of another world", p->location);
        }
        ShowLocation(shown);
        // The message arrives in GmMapInfoProc, which calls Refresh, so the owner's lines and cape
        // follow new guild data while the district choice stays as it was.
        FrRegisterMsg(frame, UI_MSG_GUILD_MAP_LIST);
    }

    void AddPorts(uint32_t port, uint32_t world)
    {
        // Zeroed first, so the loop adds no rows if the call leaves the list untouched.
        MapMissionList list{};
        MapChapterMissions(world, &list);
        const HFrame view = FrGetChildById(frame, GM_MAP_INFO_PORTS);
        for (uint32_t i = 0; i < list.count; ++i) {
            const ConstMissionRecord* const r = Record(list.ids[i]);
            // Keeps only missions of other worlds: with world 1, a record whose value1 is 1 is
            // skipped and one whose value1 is 3 gets a row. Ids without a record are dropped
            // before value1 is read.
            if (r == nullptr || r->value1 == world || list.ids[i] == port) continue;
            const CtlFrameListAdd add = {kRowStyle, int32_t(list.ids[i]), UiCtlSelectableTextProc, 0};
            // Stays 0 when no row is handed back, and the text is then not sent. A row whose
            // mission has no name is still listed, without text.
            HFrame row = 0;
            FrSendMsg(view, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &row);
            if (row != 0 && HasText(r->name))
                FrSendMsg(row, CTL_SELTEXT_MSG_SET_ENCODED, reinterpret_cast<uintptr_t>(TextEncodeId(r->name)), nullptr);
        }
    }

    // The single way to change the location. It starts the district choice over from the defaults
    // for the new location, so a territory or language picked for the previous one does not carry
    // over.
    void ShowLocation(uint32_t a)
    {
        // Preset to the none values, so whatever UiGetDistrictDefaults leaves unset is stored as
        // no choice.
        int32_t r = DISTRICT_NO_TERRITORY;
        uint32_t l = DISTRICT_NO_LANGUAGE;
        UiGetDistrictDefaults(a, &r, &l);
        location = a;
        region = r;
        language = l;
        district = 0;
        Refresh();
    }

    // Rewrites the children from the current location and a fresh owner lookup, without changing
    // any member. That makes it fit to run again whenever guild data changes.
    void Refresh()
    {
        const ConstMissionRecord* const r = Record(location);
        if (r == nullptr) return;
        // Filled by the lookup below and meaningful only when owned is true; each later read is
        // under that condition.
        GuCliLocationOwner owner;
        // A nonzero value10 marks a location that can have a holder. Others skip the lookup and
        // get no holder lines at all.
        const bool held = r->value10 != 0;
        const bool owned = held && GuCliFindLocationOwner(location, &owner);
        if (const HFrame chooser = FrGetChildById(frame, GM_MAP_INFO_DISTRICT)) {
            // For a linked mission only the district control works on the other id. If location 10
            // is linked to 20, the control gets 20 while picture, title and description still use
            // 10. OnChildNotify takes no mission id back, so location remains 10.
            uint32_t target = location;
            if ((r->flags & kLinkedFlag) != 0) {
                ED_ASSERT(r->linked != CONST_MISSION_NONE);
                target = r->linked;
            }
            const DistrictRecord record = {target, region, language, district};
            FrSendMsg(chooser, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&record), nullptr);
        }
        FrSendMsg(FrGetChildById(frame, GM_MAP_INFO_THUMB), UI_MISSION_PICTURE_SET, location, nullptr);
        const HFrame title = FrGetChildById(frame, GM_MAP_INFO_TITLE);
        if (HasText(r->name))
            CtlTextSetText(title, TextEncodeId(r->name));
        else
            CtlTextSetDisplayText(title, u"");
        TArray<uint16_t> text{kDescChunk};
        if (held) {
            if (owned) {
                // Player-typed names go through Literal so that markup characters in them are not
                // read as tags. The strings are named locals because the encoder below receives
                // raw pointers into them.
                const std::u16string name = Literal(owner.name), tag = Literal(owner.tag);
                const EncodedText holder = TextEncodeIdArgs(GM_MAP_INFO_HOLDER_STRING, 7, name.c_str(), 8, tag.c_str(), 0);
                // The text is nested: name and tag are encoded into the holder string first, and
                // that result then fills parameter 10 of the held string.
                const TextParam holderParam[] = {TextParam::Text(10, holder)};
                TextBufferAppendIdPairs(&text, GM_MAP_INFO_HELD_STRING, holderParam, 1);
                TextBufferAppendId(&text, GM_MAP_INFO_LINE_STRING);
                // Any side other than 0 or 1 takes string 3, so the line always has a side text.
                const uint32_t side = owner.side == 0 ? ConstGetCharTableValue(0)
                                      : owner.side == 1 ? ConstGetCharTableValue(1)
                                                        : kOtherSideString;
                const TextParam sides[] = {TextParam::Text(11, TextEncodeId(side)), TextParam::Number(1, owner.count)};
                TextBufferAppendIdPairs(&text, GM_MAP_INFO_SIDE_STRING, sides, 2);
            } else {
                // A location that can be held but whose owner was not found says so, which keeps
                // it distinct from one that cannot be held.
                TextBufferAppendId(&text, GM_MAP_INFO_UNKNOWN_STRING);
            }
            // Separates the holder lines from the description, so it is added in both held cases
            // and not for other locations.
            TextBufferAppendId(&text, GM_MAP_INFO_PARAGRAPH_STRING);
        }
        if (HasText(r->desc)) TextBufferAppendId(&text, r->desc);
        if (text.Count() != 0)
            FrSendMsg(FrGetChildById(frame, GM_MAP_INFO_DESC), CTL_TEXTML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text.Data()), nullptr);
        const HFrame tabard = FrGetChildById(frame, GM_MAP_INFO_TABARD);
        // The cape comes from the owner record, so without an owner the frame is hidden and
        // receives no data.
        if (owned) {
            FrShow(tabard, 1);
            const UiTabardSet set = {0, owner.cape};
            FrSendMsg(tabard, UI_TABARD_MSG_SET, reinterpret_cast<uintptr_t>(&set), nullptr);
        } else {
            FrShow(tabard, 0);
        }
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        switch (n->childId) {
        case GM_MAP_INFO_CANCEL:
            // This destroys the panel from within its own notification handler, so no member may
            // be touched afterwards; the break leads straight out.
            if (n->code == FR_NOTIFY_CONTROL) FrDestroy(frame);
            break;
        case GM_MAP_INFO_TRAVEL:
            // The notification carries no destination. The parent can ask for it with
            // GM_MAP_INFO_MSG_CHOICE while the panel exists.
            if (n->code == FR_NOTIFY_CONTROL) FrNotifyParent(frame, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
            break;
        case GM_MAP_INFO_DISTRICT:
            if (n->code == FR_NOTIFY_CONTROL && n->arg != 0) {
                const auto* const d = reinterpret_cast<const DistrictRecord*>(n->arg);
                // Only the choice is stored. Refresh is not called, since the district control is
                // the source of these values and nothing else in the panel depends on them.
                region = d->territory;
                language = d->language;
                district = d->district;
            }
            break;
        case GM_MAP_INFO_PORTS:
            // The list reports in two forms. Here arg points to a record wrapping a row's own
            // notification, and a double click on the row acts like the travel button; with
            // kListSelected, arg is the plain id of the selected row.
            if (n->code == FR_NOTIFY_CONTROL && n->arg != 0) {
                const auto* const e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
                const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(e->arg);
                if (e->code == kRowChosen && mouse != nullptr && (mouse->doubleClick & kDoubleClick) != 0)
                    FrNotifyParent(frame, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
            } else if (n->code == kListSelected && n->arg < CONST_MISSION_COUNT) {
                // The id was compared with the mission count at full width before this cast, so
                // narrowing cannot turn a large value into a valid id.
                ShowLocation(uint32_t(n->arg));
            }
            break;
        default: break;
        }
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // The mask has one bit per layer; layer 0 is bit value 1. Builds that do not include the
        // wedge's layer add nothing.
        if (build == nullptr || (build->layers & (1u << kWedgeLayer)) == 0) return;
        const HFrame parent = FrGetParent(frame);
        if (parent == 0) return;
        MapWindowAddCallout(frame, parent, Vec2{calloutX, calloutY}, build, GM_MAP_INFO_WEDGE_COLOUR, kWedgeLayer);
    }
};

} // namespace

uint32_t GmMapInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // True once the frame's slot holds an instance. The two messages below use that instance
    // directly, so without one they go to the ordinary procedure instead.
    const bool attached = record->param != nullptr && *record->param != 0;
    if (attached && record->message == GM_MAP_INFO_MSG_CHOICE) {
        const auto* const info = UiCtlInstance<CGmMapInfo>::Get(record);
        ED_ASSERT(out != nullptr);
        // The answer is a copy of the four values, so it remains usable after the panel is
        // destroyed.
        if (out != nullptr)
            *static_cast<GmMapInfoChoice*>(out) = GmMapInfoChoice{info->language, info->district, info->location, info->region};
        return 1;
    }
    if (attached && record->message == UI_MSG_GUILD_MAP_LIST) {
        UiCtlInstance<CGmMapInfo>::Get(record)->Refresh();
        return 0;
    }
    return UiCtlInstance<CGmMapInfo>::Proc(record, arg, out);
}

namespace {

// The cape frame: the tabard with a border and insets of its own.
class CGmMapInfoTabard : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiTabardProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            // The border is added only when layer 0 is being built. The case then returns false,
            // as for a message this class does not handle, whereas the insets case returns true
            // with result 1.
            if (build != nullptr && (build->layers & 1u) != 0)
                FrAddTextureBorder(frame, build->client, IdName(GM_MAP_INFO_TABARD_BORDER_FILE).c_str(), kTabardBorderSize,
                                   kTabardBorderOp, 0, 0, nullptr);
            return false;
        }
        case FR_MSG_INSETS:
            // Writes four floats, 16 bytes, so out must point to room for all of them.
            std::memcpy(out, kTabardInsets, sizeof kTabardInsets);
            *result = 1;
            return true;
        default: return false;
        }
    }
};

} // namespace

uint32_t GmMapInfoTabardProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CGmMapInfoTabard>::Proc(r, a, o); }
